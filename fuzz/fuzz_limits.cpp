// Limit line files are written by hand and shared between users.
#include "core/Errors.hpp"
#include "core/Limits/LimitFile.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<LimitLines> sets;
    try {
        sets = parse_limits(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ValueError&) {
        return 0;
    }
    // What was read is written and read back unchanged, and checks a sweep without trouble.
    if (parse_limits(limits_json(sets)) != sets) {
        std::abort();
    }
    const Datapoints sweep = {{0, 0.5, 0.5}, {1'000'000, 0.1, 0.0}, {2'000'000'000, -1.0, 0.0}};
    (void)check_sweep(sets, sweep, sweep);
    return 0;
}
