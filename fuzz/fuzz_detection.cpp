// Detection: the answer to a lone CR picks the protocol, the "info" text the device class.
#include "core/Hardware/Hardware.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Detection reads at most 128 bytes of the answer.
    (void)detection_answer_version(text.substr(0, 128));
    (void)info_family(text);
    return 0;
}
