#pragma once
// SI-prefixed numbers: printing with a fixed count of significant digits and the prefix that
// brings the mantissa into 1..999, and reading typed text with an optional prefix and unit.
#include <array>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

// Index i stands for 10^(3·(i − 8)); index 6 is the micro sign U+00B5.
inline constexpr std::array<std::string_view, 17> PREFIXES = {"y", "z", "a", "f", "p", "n", "\u00b5", "m", "",
                                                              "k", "M", "G", "T", "P", "E", "Z",      "Y"};

template <typename T>
constexpr T clamp_value(T value, std::type_identity_t<T> rmin, std::type_identity_t<T> rmax) {
    assert(rmin <= rmax);
    if (value < rmin) {
        return rmin;
    }
    if (value > rmax) {
        return rmax;
    }
    return value;
}

// Printing and parsing options. Build with designated initialisers, e.g.
// Format{.max_nr_digits = 4, .allow_strip = true}; Value checks the rules in its constructor.
struct Format {
    int max_nr_digits = 6; // 1..30
    bool fix_decimals = false;
    std::string space_str{};
    bool assume_infinity = true;
    int min_offset = -8; // -8..max_offset
    int max_offset = 8;  // min_offset..8
    bool allow_strip = false;
    bool allways_signed = false;
    double printable_min = -std::numeric_limits<double>::infinity();
    double printable_max = std::numeric_limits<double>::infinity();
    std::string unprintable_under{};
    std::string unprintable_over{};
    bool parse_sloppy_unit = false;
    bool parse_sloppy_kilo = false;
    double parse_clamp_min = -std::numeric_limits<double>::infinity();
    double parse_clamp_max = std::numeric_limits<double>::infinity();
};

__extension__ typedef unsigned __int128 DecimalCoefficient;

// ±coefficient · 10^exponent, as read from text: the written digits are kept exactly up to 34
// significant digits (more are rounded half to even). The exponent is not limited to the double
// range, so "1e999999" stays a finite number whose double is infinite.
struct ExactDecimal {
    DecimalCoefficient coefficient = 0; // below 10^38
    int64_t exponent = 0;
    bool negative = false;
};

// A number with a unit and a Format. Numbers handed in are stored unchanged (doubles and
// integers exactly); text keeps its written digits as an ExactDecimal. Text beyond the double
// range ("1e999999") stays finite there: it clamps exactly, converts to ±inf as a double, prints
// as ∞ (with assume_infinity) and has no integer; text below it ("1e-99999") reads as 0.
class Value {
public:
    explicit Value(double value = 0, std::string unit = {}, Format fmt = {});
    template <std::integral T>
    explicit Value(T value, std::string unit = {}, Format fmt = {})
        : Value(0.0, std::move(unit), std::move(fmt)) {
        setValue(value);
    }
    // Parses the text (throws ValueError when it is not a number).
    explicit Value(std::string_view text, std::string unit = {}, Format fmt = {});
    explicit Value(const char* text, std::string unit = {}, Format fmt = {})
        : Value(std::string_view(text), std::move(unit), std::move(fmt)) {}

    // The stored number as a double (±inf for text beyond the double range).
    double value() const { return value_; }
    void setValue(double value);
    template <std::integral T> void setValue(T value) {
        if constexpr (std::is_signed_v<T>) {
            // Magnitude through unsigned arithmetic so that the most negative value works too.
            const auto magnitude = static_cast<uint64_t>(value);
            setInteger(value < 0, value < 0 ? 0 - magnitude : magnitude);
        } else {
            setInteger(false, static_cast<uint64_t>(value));
        }
    }
    const std::string& unit() const { return unit_; }
    const Format& fmt() const { return fmt_; }

    // Reads text with optional blanks, unit and prefix; throws ValueError on anything else.
    // The result is clamped into [parse_clamp_min, parse_clamp_max], except for "∞" and "-∞".
    Value& parse(std::string_view text);
    Value& parse(const char* text) { return parse(std::string_view(text)); }
    // As parse, but gives false instead of throwing (the value is then unchanged).
    bool tryParse(std::string_view text);
    Value& parse(double value) {
        setValue(value);
        return *this;
    }
    template <std::integral T> Value& parse(T value) {
        setValue(value);
        return *this;
    }

    // Nearest integer, halves to even, exact on the decimal read from text; empty when the
    // number is not finite or outside the int64 range.
    std::optional<int64_t> toInteger() const;
    // As toInteger, but throws ValueError where that gives nothing.
    explicit operator int64_t() const;
    explicit operator double() const { return value_; }

    std::string toString() const;

private:
    void setInteger(bool negative, uint64_t magnitude);

    double value_ = 0;
    ExactDecimal exact_{};
    bool hasExact_ = false; // else the double is the exact number
    std::string unit_;
    Format fmt_;
};

// The text form of Value(value, unit, fmt) without building one (no checks of fmt).
std::string format_si(double value, std::string_view unit, const Format& fmt);
