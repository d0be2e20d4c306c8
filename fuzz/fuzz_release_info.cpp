// The update-check file as a web server sends it: any bytes, UTF-8 or not.
#include "core/Errors.hpp"
#include "core/UpdateInfo.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const ReleaseInfo info = parse_release_info(text);
        // Deciding whether the link may be offered must never fail.
        static_cast<void>(is_web_location(info.releaseUrl));
        // Cut values have no blanks, quotes or line ends left at their ends.
        const std::string& url = info.releaseUrl;
        if (release_line_value(url) != url) {
            std::abort();
        }
        // The version read is one that its own text form gives again.
        if (!(Version(info.latest.toString()) == info.latest)) {
            std::abort();
        }
    } catch (const ValueError&) {
        // Not UTF-8: reported as a data error.
    }
    return 0;
}
