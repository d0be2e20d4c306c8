#include "NumberText.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Decimal exponent of the first significant digit, roughly: positive for huge numbers,
// negative for tiny ones. Only called on text that from_chars has accepted.
long long decimalMagnitude(std::string_view text) {
    long long position = 0; // digits before the point, minus leading zeros
    bool seenPoint = false;
    bool seenSignificant = false;
    size_t i = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (c != '0') {
                seenSignificant = true;
            }
            if (!seenPoint && seenSignificant) {
                ++position;
            } else if (seenPoint && !seenSignificant) {
                --position;
            }
        } else if (c == 'e' || c == 'E') {
            break;
        }
    }
    if (i < text.size()) {
        long long exponent = 0;
        std::string_view e = text.substr(i + 1);
        const bool neg = !e.empty() && e.front() == '-';
        if (!e.empty() && (e.front() == '-' || e.front() == '+')) {
            e.remove_prefix(1);
        }
        for (char c : e) {
            exponent = std::min<long long>(exponent * 10 + (c - '0'), 1'000'000'000);
        }
        position += neg ? -exponent : exponent;
    }
    return position;
}

} // namespace

std::size_t shortest_double_to(char* out, double value) {
    char* o = out;
    const auto put = [&o](std::string_view s) {
        std::memcpy(o, s.data(), s.size());
        o += s.size();
    };
    if (std::isnan(value)) {
        put("nan");
        return 3;
    }
    if (std::isinf(value)) {
        put(value < 0 ? "-inf" : "inf");
        return static_cast<std::size_t>(o - out);
    }
    std::array<char, 40> sci{};
    auto [end, ec] = std::to_chars(sci.data(), sci.data() + sci.size(), value, std::chars_format::scientific);
    (void)ec; // 40 characters always suffice for a double
    // sci is [-]d[.ddd]e(+|-)dd[d]
    const char* p = sci.data();
    if (*p == '-') {
        *o++ = '-';
        ++p;
    }
    std::array<char, 20> digits{};
    size_t nd = 0;
    for (; *p != 'e'; ++p) {
        if (*p != '.') {
            digits[nd++] = *p;
        }
    }
    ++p;
    const bool negativeExponent = *p == '-';
    ++p;
    int exponent = 0;
    for (; p < end; ++p) {
        exponent = exponent * 10 + (*p - '0');
    }
    if (negativeExponent) {
        exponent = -exponent;
    }
    if (exponent < -4 || exponent >= 16) {
        *o++ = digits[0];
        if (nd > 1) {
            *o++ = '.';
            put(std::string_view(digits.data() + 1, nd - 1));
        }
        *o++ = 'e';
        *o++ = exponent < 0 ? '-' : '+';
        const int mag = std::abs(exponent);
        if (mag >= 100) {
            *o++ = static_cast<char>('0' + mag / 100);
        }
        *o++ = static_cast<char>('0' + mag / 10 % 10);
        *o++ = static_cast<char>('0' + mag % 10);
        return static_cast<std::size_t>(o - out);
    }
    if (exponent < 0) {
        put("0.");
        for (int i = 0; i < -exponent - 1; ++i) {
            *o++ = '0';
        }
        put(std::string_view(digits.data(), nd));
        return static_cast<std::size_t>(o - out);
    }
    const auto intDigits = static_cast<size_t>(exponent) + 1;
    if (nd <= intDigits) {
        put(std::string_view(digits.data(), nd));
        for (size_t i = nd; i < intDigits; ++i) {
            *o++ = '0';
        }
        put(".0");
    } else {
        put(std::string_view(digits.data(), intDigits));
        *o++ = '.';
        put(std::string_view(digits.data() + intDigits, nd - intDigits));
    }
    return static_cast<std::size_t>(o - out);
}

std::string shortest_double(double value) {
    std::array<char, SHORTEST_DOUBLE_MAX> buf{};
    return {buf.data(), shortest_double_to(buf.data(), value)};
}

std::string fixed_decimals(double value, int decimals) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 400> buf{};
    auto [end, ec] =
        std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) {
        return {};
    }
    return {buf.data(), end};
}

std::optional<double> parse_double(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    double value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ptr != text.data() + text.size() || text.empty()) {
        return std::nullopt;
    }
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here; the text still names a number that is
        // either beyond the largest double or below the smallest one.
        const bool negative = text.front() == '-';
        return decimalMagnitude(text) > 0 ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0);
    }
    if (ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

namespace {

__extension__ typedef unsigned __int128 Wide; // NOLINT: a GCC/Clang built-in type

// "e[sign]digits" from text[i] on, to the end; false when malformed. Clamped far beyond any
// exponent that matters.
bool readExponent(std::string_view text, size_t i, long long& exponent) {
    if (i == text.size()) {
        exponent = 0;
        return true;
    }
    if (text[i] != 'e' && text[i] != 'E') {
        return false;
    }
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == text.size()) {
        return false;
    }
    long long e = 0;
    for (; i < text.size(); ++i) {
        const auto digit = static_cast<unsigned>(text[i] - '0');
        if (digit > 9) {
            return false;
        }
        e = std::min<long long>(e * 10 + digit, 1'000'000'000);
    }
    exponent = negative ? -e : e;
    return true;
}

// Rounds mantissa × 10^exponent (+ a nonzero fraction of the last place when sticky) half to
// even into the magnitude of an int64.
template <typename U, size_t N>
ScaledInteger scaleRounded(U mantissa, long long exponent, bool sticky, bool negative,
                           const std::array<U, N>& pow10) {
    using Status = ScaledInteger::Status;
    constexpr auto LIMIT = static_cast<U>(INT64_MAX);
    constexpr auto MAX_EXPONENT = static_cast<long long>(N) - 1;
    if (mantissa == 0) {
        return {Status::Ok, 0}; // sticky digits only follow a full mantissa
    }
    U magnitude = 0;
    if (exponent >= 0) {
        // Dropped digits stand left of the point here: far more than 19 digits.
        if (sticky || exponent > 18 || mantissa > LIMIT / pow10[static_cast<size_t>(exponent)]) {
            return {Status::OutOfRange, 0};
        }
        magnitude = mantissa * pow10[static_cast<size_t>(exponent)];
    } else if (exponent >= -MAX_EXPONENT) {
        const U divisor = pow10[static_cast<size_t>(-exponent)];
        magnitude = mantissa / divisor;
        const U rest = mantissa % divisor;
        const U half = divisor / 2; // a power of ten above one: even
        if (rest > half || (rest == half && (sticky || magnitude % 2 == 1))) {
            ++magnitude;
        }
    } // else below one tenth of a unit: 0
    if (magnitude > LIMIT) {
        return {Status::OutOfRange, 0};
    }
    const auto value = static_cast<int64_t>(magnitude);
    return {Status::Ok, negative ? -value : value};
}

template <typename U, size_t N> constexpr std::array<U, N> powersOfTen() {
    std::array<U, N> p{};
    p[0] = 1;
    for (size_t k = 1; k < N; ++k) {
        p[k] = p[k - 1] * 10;
    }
    return p;
}

// Any number of digits: 38 significant ones are kept, and a whole number within int64 needs
// only 19, so the digits dropped past 38 lie below the units place whenever it is in range.
ScaledInteger parseScaledLong(std::string_view text, int scale) {
    constexpr int MAX_DIGITS = 38;
    static constexpr auto POW10 = powersOfTen<Wide, MAX_DIGITS + 1>();
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // The value is (mantissa + a fraction below one, nonzero when `sticky`) × 10^exponent.
    Wide mantissa = 0;
    int digits = 0; // significant digits kept in mantissa
    long long exponent = 0;
    bool sticky = false;
    bool anyDigit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            if (digits < MAX_DIGITS) {
                if (mantissa != 0 || c != '0') {
                    mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
                    ++digits;
                }
                exponent -= point ? 1 : 0;
            } else {
                sticky = sticky || c != '0';
                exponent += point ? 0 : 1;
            }
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    long long written = 0;
    if (!anyDigit || !readExponent(text, i, written)) {
        return {};
    }
    return scaleRounded(mantissa, exponent + written + scale, sticky, negative, POW10);
}

} // namespace

ScaledInteger parse_scaled_integer(std::string_view text, int scale) {
    // The common case in 64 bits: at most 19 digits, every one kept.
    static constexpr auto POW10 = powersOfTen<uint64_t, 20>();
    const size_t n = text.size();
    size_t i = 0;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    uint64_t mantissa = 0;
    int digits = 0;
    int fraction = 0;
    for (; i < n; ++i) {
        const auto digit = static_cast<unsigned>(text[i] - '0');
        if (digit > 9) {
            break;
        }
        mantissa = mantissa * 10 + digit;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        for (++i; i < n; ++i) {
            const auto digit = static_cast<unsigned>(text[i] - '0');
            if (digit > 9) {
                break;
            }
            mantissa = mantissa * 10 + digit;
            ++digits;
            ++fraction;
        }
    }
    if (digits > 19) {
        return parseScaledLong(text, scale);
    }
    long long written = 0;
    if (digits == 0 || !readExponent(text, i, written)) {
        return {};
    }
    return scaleRounded(mantissa, written - fraction + scale, false, negative, POW10);
}
