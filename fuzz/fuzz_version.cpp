// Version texts come from instruments and from the update-check file.
#include "core/Version.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Version v(std::string_view(reinterpret_cast<const char*>(data), size));
    const Version other(1, 2, 3);
    (void)(v > other);
    (void)(v <= other);
    (void)v.toString();
    return 0;
}
