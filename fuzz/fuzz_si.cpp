// Typed numbers and frequencies: every text field of the program reads through Value.
#include "core/Errors.hpp"
#include "core/Formatting.hpp"
#include "core/SITools.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::array<Format, 8> FORMATS = {
    FMT_FREQ,        FMT_FREQ_SHORT,
    FMT_FREQ_INPUTS, FMT_Q_FACTOR,
    FMT_REACT,       FMT_COMPLEX,
    FMT_PARSE,       Format{.max_nr_digits = 30, .min_offset = 0, .max_offset = 0}};
const std::array<const char*, 4> UNITS = {"Hz", "", "\u2126", "F"};

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte picks the format and unit; the rest is the typed text.
    const Format& fmt = FORMATS[data[0] % FORMATS.size()];
    const char* unit = UNITS[(data[0] / FORMATS.size()) % UNITS.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    Value value(0.0, unit, fmt);
    if (value.tryParse(text)) {
        const double v = value.value();
        // Parsing clamps into the format's range, but for the infinity sign (blanks are dropped first).
        std::string compact(text);
        std::erase(compact, ' ');
        const bool infinityText = compact.find("\u221e") != std::string::npos;
        check(infinityText || std::isnan(v) || (v >= fmt.parse_clamp_min && v <= fmt.parse_clamp_max));
        if (const auto integer = value.toInteger()) {
            // The integer is the rounded number: within one half (plus the double's own rounding).
            check(std::fabs(static_cast<double>(*integer) - v) <= 0.5 + std::fabs(v) * 1e-15);
        }
        (void)value.toString();
    } else {
        try {
            value.parse(text);
            std::abort(); // parse must throw where tryParse refuses
        } catch (const ValueError&) {
        }
    }

    // Typed frequencies: −1 or a non-negative number of Hz.
    const int64_t hz = parse_frequency(text);
    check(hz >= -1);
    if (hz >= 0) {
        (void)format_frequency_inputs(static_cast<double>(hz));
    }
    try {
        (void)format_frequency_inputs(text);
    } catch (const ValueError&) {
    }
    return 0;
}
