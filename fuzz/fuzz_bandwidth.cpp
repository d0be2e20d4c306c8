// Replies to "bandwidth": the list of offered bandwidths.
#include "core/Hardware/VNA.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string reply(reinterpret_cast<const char*>(data), size);
    const std::vector<int> widths = parse_bandwidth_usage(reply);
    // The device is set to the last one, so there is always one, and each is a real bandwidth.
    if (widths.empty() || !std::is_sorted(widths.begin(), widths.end()) ||
        std::any_of(widths.begin(), widths.end(), [](int w) { return w <= 0; })) {
        std::abort();
    }
    return 0;
}
