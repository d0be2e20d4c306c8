// Decimal numbers read from files and instrument replies.
#include "core/NumberText.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = parse_double(text);
    if (value && std::isfinite(*value)) {
        // What we print must read back to the same double.
        const auto back = parse_double(shortest_double(*value));
        if (!back || *back != *value) {
            std::abort();
        }
        (void)fixed_decimals(*value, 9);
    }
    // Exact rounding to whole numbers lands within half a unit of the double's reading.
    const ScaledInteger whole = parse_scaled_integer(text, 3);
    if (whole.status == ScaledInteger::Status::Ok && value && std::isfinite(*value)) {
        const double thousands = *value * 1000.0;
        if (!(std::abs(thousands - static_cast<double>(whole.value)) <= 0.5 + std::abs(thousands) * 1e-15)) {
            std::abort();
        }
    }
    return 0;
}
