#include "NumberText.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <algorithm>
#include <cstdlib>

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

std::string shortest_double(double value) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 64> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
    (void)ec; // 64 characters always suffice for a double
    const std::string_view sci(buf.data(), static_cast<size_t>(end - buf.data()));
    const size_t epos = sci.find('e');
    const int exponent = std::atoi(std::string(sci.substr(epos + 1)).c_str());
    const bool negative = sci.front() == '-';
    std::string digits;
    for (char c : sci.substr(0, epos)) {
        if (c >= '0' && c <= '9') {
            digits += c;
        }
    }
    std::string out = negative ? "-" : "";
    if (exponent < -4 || exponent >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int mag = std::abs(exponent);
        if (mag < 10) {
            out += '0';
        }
        out += std::to_string(mag);
        return out;
    }
    if (exponent < 0) {
        out += "0.";
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
        out += digits;
        out.append(intDigits - digits.size(), '0');
        out += ".0";
    } else {
        out += digits.substr(0, intDigits);
        out += '.';
        out += digits.substr(intDigits);
    }
    return out;
}

std::string fixed_decimals(double value, int decimals) {
    if (std::isnan(value)) {
        return "nan";
    }
    if (std::isinf(value)) {
        return value < 0 ? "-inf" : "inf";
    }
    std::array<char, 400> buf{};
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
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
