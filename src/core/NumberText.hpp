#pragma once
// Locale-free number text: the forms written to files and shown with fixed decimals.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Shortest text that reads back to the same double: positional with at least one decimal
// (0.5, 1.0, -0.25, 123456.0), exponent form when the decimal exponent is below -4 or at
// least 16 (1e-05, 1.5e+16); "inf", "-inf", "nan".
std::string shortest_double(double value);

// The same text written to out, which must hold SHORTEST_DOUBLE_MAX characters; returns the
// length. For writers of many numbers: no allocation per number.
inline constexpr std::size_t SHORTEST_DOUBLE_MAX = 32;
std::size_t shortest_double_to(char* out, double value);

// Fixed-point with the given decimals, correctly rounded from the exact double (halves to
// even), like printf's %.Nf; infinities print as "inf"/"-inf".
std::string fixed_decimals(double value, int decimals);

// Whole text as a decimal floating-point number (optional sign, digits, point, exponent;
// also "inf"/"nan" forms that from_chars accepts). Empty on anything else.
std::optional<double> parse_double(std::string_view text);

// A decimal number text ([sign] digits [. digits] [e [sign] digits], at least one digit)
// times 10^scale, rounded half to even to a whole number from the exact decimal value: no
// double in between, so 1.0000000015 with scale 9 gives 1000000002.
struct ScaledInteger {
    enum class Status { Ok, NotANumber, OutOfRange };
    Status status = Status::NotANumber;
    int64_t value = 0;
};
ScaledInteger parse_scaled_integer(std::string_view text, int scale);
