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
} // namespace

ScaledInteger parse_scaled_integer(std::string_view text, int scale) {
    using Status = ScaledInteger::Status;
    // 38 digits always fit; a whole number beyond int64 needs only 19 of them, so the digits
    // dropped past 38 lie below the units place whenever the result is in range.
    constexpr int MAX_DIGITS = 38;
    static constexpr std::array<Wide, MAX_DIGITS + 1> POW10 = [] {
        std::array<Wide, MAX_DIGITS + 1> p{};
        p[0] = 1;
        for (size_t k = 1; k < p.size(); ++k) {
            p[k] = p[k - 1] * 10;
        }
        return p;
    }();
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
    if (!anyDigit) {
        return {};
    }
    if (i < text.size()) {
        if (text[i] != 'e' && text[i] != 'E') {
            return {};
        }
        ++i;
        bool expNegative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            expNegative = text[i] == '-';
            ++i;
        }
        if (i == text.size()) {
            return {};
        }
        long long e = 0;
        for (; i < text.size(); ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return {};
            }
            e = std::min<long long>(e * 10 + (text[i] - '0'), 1'000'000'000);
        }
        exponent += expNegative ? -e : e;
    }
    exponent += scale;
    if (mantissa == 0) {
        return {Status::Ok, 0}; // sticky digits only follow a full mantissa
    }

    constexpr auto LIMIT = static_cast<Wide>(INT64_MAX);
    Wide magnitude = 0;
    if (exponent >= 0) {
        // Dropped digits stand left of the point here: far more than 19 digits.
        if (sticky || exponent > 18 || mantissa > LIMIT / POW10[static_cast<size_t>(exponent)]) {
            return {Status::OutOfRange, 0};
        }
        magnitude = mantissa * POW10[static_cast<size_t>(exponent)];
    } else if (exponent < -MAX_DIGITS) {
        magnitude = 0; // below 10^38 × 10^-39: less than a tenth
    } else {
        const Wide divisor = POW10[static_cast<size_t>(-exponent)];
        magnitude = mantissa / divisor;
        const Wide rest = mantissa % divisor;
        const Wide half = divisor / 2; // a power of ten above one: even
        if (rest > half || (rest == half && (sticky || magnitude % 2 == 1))) {
            ++magnitude;
        }
    }
    if (magnitude > LIMIT) {
        return {Status::OutOfRange, 0};
    }
    const auto value = static_cast<int64_t>(magnitude);
    return {Status::Ok, negative ? -value : value};
}
