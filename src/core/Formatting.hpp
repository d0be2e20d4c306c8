#pragma once
// How each kind of quantity is shown, and how typed frequencies are read. Texts are UTF-8.
#include "core/SITools.hpp"

#include <QString>
#include <complex>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

inline const Format FMT_FREQ{};
inline const Format FMT_FREQ_SHORT{.max_nr_digits = 4};
inline const Format FMT_FREQ_SPACE{.space_str = " "};
inline const Format FMT_FREQ_SWEEP{.max_nr_digits = 9, .allow_strip = true};
inline const Format FMT_FREQ_INPUTS{
    .max_nr_digits = 10, .allow_strip = true, .printable_min = 0, .unprintable_under = "- "};
inline const Format FMT_Q_FACTOR{
    .max_nr_digits = 4, .assume_infinity = false, .min_offset = 0, .max_offset = 0, .allow_strip = true};
inline const Format FMT_GROUP_DELAY{.max_nr_digits = 5, .space_str = " "};
inline const Format FMT_REACT{.max_nr_digits = 5, .space_str = " ", .allow_strip = true};
inline const Format FMT_COMPLEX{
    .max_nr_digits = 3, .allow_strip = true, .printable_min = 0, .unprintable_under = "- "};
inline const Format FMT_COMPLEX_NEG{.max_nr_digits = 3, .allow_strip = true};
inline const Format FMT_WAVELENGTH{.max_nr_digits = 4, .space_str = " "};
inline const Format FMT_PARSE{.parse_sloppy_unit = true, .parse_sloppy_kilo = true, .parse_clamp_min = 0};

// A figure the point does not define (NaN) prints as this dash in every display function
// below; the VSWR prints +∞ as "∞".
inline constexpr std::string_view UNDEFINED_TEXT = "\u2014";

std::string format_frequency(double freq);
std::string format_frequency_inputs(double freq);
// Text is read with the input format itself (unit Hz exactly, no clamping) and printed again;
// throws ValueError when it is not a frequency.
std::string format_frequency_inputs(std::string_view freq);
std::string format_frequency_short(double freq);
std::string format_frequency_space(double freq, const Format& fmt = FMT_FREQ_SPACE);
std::string format_frequency_sweep(double freq);
std::string format_gain(double val, bool invert = false);
std::string format_q_factor(double val, bool allow_negative = false);
std::string format_vswr(double val);
std::string format_magnitude(double val);
std::string format_resistance(double val, bool allow_negative = false);
std::string format_capacitance(double val, bool allow_negative = true);
std::string format_inductance(double val, bool allow_negative = true);
std::string format_group_delay(double val);
std::string format_phase(double val);
std::string format_complex_imp(std::complex<double> z, bool allow_negative = false);
std::string format_wavelength(double length);

// Frequency in Hz from typed text (unit in any case, final K/m/g read as k/M/G, negatives
// become 0, halves to even); −1 when the text is not a number or the result is infinite or
// beyond the int64 range.
int64_t parse_frequency(std::string_view freq);
inline int64_t parse_frequency(const char* freq) {
    return parse_frequency(std::string_view(freq));
}
int64_t parse_frequency(const QString& freq);
// A number already read passes unchanged but for the rounding to an integer (halves to even).
int64_t parse_frequency(double freq);
template <std::integral T> int64_t parse_frequency(T freq) {
    if constexpr (std::is_unsigned_v<T>) {
        if (freq > static_cast<uint64_t>(INT64_MAX)) {
            return -1;
        }
    }
    return static_cast<int64_t>(freq);
}
