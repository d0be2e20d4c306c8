/*
 * Reads numbers typed with an SI prefix and unit, and prints numbers back in that form. tryParse
 * strips spaces, unit and prefix, then readDecimal builds a coefficient and a power of ten, so no
 * binary rounding enters before the limits are checked. A Value holds the nearest double and,
 * after parsing or setInteger, the exact decimal too; comparisons and integer conversion prefer
 * the exact one, and setValue discards it. Value::toString and format_si share formatNumber, the
 * latter without an exact decimal.
 */
#include "SITools.hpp"

#include "Errors.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>

namespace {

using u128 = DecimalCoefficient;

// IEEE decimal128 precision; the text form of a typed number never needs more.
constexpr int KEPT_DIGITS = 34;
// Exponent digits beyond this only make the number infinite or zero anyway.
constexpr int64_t EXPONENT_CAP = 1'000'000'000'000'000;
// Index of the entry without a prefix in the 17-entry tables. Offsets count steps of 1000 from it,
// so kilo is offset 1 at index 9.
constexpr int PREFIX_CENTER = 8;

// 10^0 to 10^38, the last being the largest power of ten below 2^128.
constexpr std::array<u128, 39> POW10 = [] {
    std::array<u128, 39> table{};
    u128 p = 1;
    for (auto& entry : table) {
        entry = p;
        p *= 10;
    }
    return table;
}();

// Powers of ten that doubles hold exactly.
constexpr std::array<double, 23> EXACT_POW10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The double nearest to 10^(3·(i − 8)): the divisor of the mantissa for each prefix.
constexpr std::array<double, 17> PREFIX_FACTOR = {1e-24, 1e-21, 1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e0,
                                                  1e3,   1e6,   1e9,   1e12,  1e15,  1e18, 1e21, 1e24};

// Whether the double n is at least 10^k, exactly, for |k| <= 27: n = M·2^e is compared with
// 5^k·2^k through integers (A·2^s against B).
constexpr bool atLeastPow10(double n, int k) {
    // Reads mantissa and exponent straight from the bits and adds the implicit leading one, so n
    // must be a positive normal double. The bias 1075 is 1023 + 52, which makes the mantissa a
    // whole number.
    const auto bits = std::bit_cast<uint64_t>(n);
    const int e = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
    u128 a = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
    u128 b = 1;
    for (int i = 0; i < (k < 0 ? -k : k); ++i) {
        (k < 0 ? a : b) *= 5;
    }
    // The fives were multiplied in above, on the side that keeps both numbers whole; only a power
    // of two is left to compare.
    const int s = e - k;
    if (s >= 0) {
        // With a at least 2^52, a shift of 70 already exceeds 5^27, so the answer is known without
        // shifting bits out of the integer.
        return s >= 70 || (a << s) >= b;
    }
    return a >= (b << -s);
}

// Smallest double not below 10^(3·(max_offset + 1)), per max_offset from −8 to 8: the start of
// the infinite range, compared exactly rather than with the rounded power.
constexpr std::array<double, 17> INFINITY_LIMIT = [] {
    constexpr std::array<double, 17> nearest = {1e-21, 1e-18, 1e-15, 1e-12, 1e-9, 1e-6, 1e-3, 1e0, 1e3,
                                                1e6,   1e9,   1e12,  1e15,  1e18, 1e21, 1e24, 1e27};
    std::array<double, 17> table{};
    for (int i = 0; i < 17; ++i) {
        const double n = nearest[i];
        // Entry i belongs to max_offset i - 8, so its limit is 10^(3·(i - 7)): index 8 gives 1000.
        // Where the nearest double falls short of the power, adding one to its bits gives the next
        // double up.
        table[i] = atLeastPow10(n, 3 * (i - 7)) ? n : std::bit_cast<double>(std::bit_cast<uint64_t>(n) + 1);
    }
    return table;
}();
static_assert(INFINITY_LIMIT[16] == 1e27); // the double 1e27 lies above 10^27

// Zero counts as one digit. The bound of 39 keeps the index inside POW10.
int digitCount(u128 c) {
    int n = 1;
    while (n < 39 && c >= POW10[n]) {
        ++n;
    }
    return n;
}

int compareMagnitude(const ExactDecimal& a, const ExactDecimal& b) {
    // Zero has no leading digit position, so it must be settled before positions are compared.
    if (a.coefficient == 0 || b.coefficient == 0) {
        return static_cast<int>(a.coefficient != 0) - static_cast<int>(b.coefficient != 0);
    }
    // Digits plus exponent locate the leading digit, which decides most comparisons: 1500e0 and
    // 15e2 both give 4, so 15 is scaled by 10^2 and they compare equal.
    const int64_t pa = digitCount(a.coefficient) + a.exponent;
    const int64_t pb = digitCount(b.coefficient) + b.exponent;
    if (pa != pb) {
        return pa < pb ? -1 : 1;
    }
    // Same leading position: the exponents differ by less than 38, and scaling one side up
    // gives it the digit count of the other, so nothing overflows.
    u128 ca = a.coefficient;
    u128 cb = b.coefficient;
    if (a.exponent > b.exponent) {
        ca *= POW10[static_cast<size_t>(a.exponent - b.exponent)];
    } else {
        cb *= POW10[static_cast<size_t>(b.exponent - a.exponent)];
    }
    return static_cast<int>(ca > cb) - static_cast<int>(ca < cb);
}

int sign(const ExactDecimal& d) {
    return d.coefficient == 0 ? 0 : (d.negative ? -1 : 1);
}

int compare(const ExactDecimal& a, const ExactDecimal& b) {
    const int sa = sign(a);
    const int sb = sign(b);
    if (sa != sb) {
        return sa < sb ? -1 : 1;
    }
    // Both signs agree here. For two negatives the larger magnitude is the smaller number, hence
    // the reversal.
    return sa >= 0 ? compareMagnitude(a, b) : -compareMagnitude(a, b);
}

// The double as a decimal, when its exact value has at most 38 significant digits (every
// integer below 10^38, halves, quarters and the like).
std::optional<ExactDecimal> exactDecimal(double b) {
    if (!std::isfinite(b)) {
        return std::nullopt;
    }
    ExactDecimal d;
    d.negative = std::signbit(b);
    if (b == 0) {
        return d;
    }
    int e = 0;
    // frexp gives a fraction from 0.5 up to 1, so scaling by 2^53 yields the whole mantissa
    // without loss. 0.375 becomes 3·2^-3 after the loop below, then 3·125 = 375 with exponent -3.
    auto m = static_cast<uint64_t>(std::ldexp(std::frexp(std::fabs(b), &e), 53));
    e -= 53;
    // Each binary place left below the point costs a factor of 5 later, so trailing zero bits are
    // removed first to keep the coefficient short.
    while ((m & 1) == 0) {
        m >>= 1;
        ++e;
    }
    u128 c = m;
    if (e >= 0) {
        // Keeps the shifted value below 2^126, so no bits are lost.
        if (std::bit_width(m) + e > 126) {
            return std::nullopt;
        }
        c <<= e;
    } else {
        // m·2^e = m·5^−e·10^e
        for (int i = 0; i < -e; ++i) {
            // Tested before multiplying, so c cannot pass 10^38. The double 0.1 ends here: its
            // exact value has 55 significant digits.
            if (c > POW10[38] / 5) {
                return std::nullopt;
            }
            c *= 5;
        }
        d.exponent = e;
    }
    if (c >= POW10[38]) {
        return std::nullopt;
    }
    d.coefficient = c;
    return d;
}

// Exact comparison where the bound has a short decimal form (every bound in use does);
// otherwise through the correctly rounded double of a, counting a tie as equal.
int compareWithDouble(const ExactDecimal& a, double aDouble, double b) {
    // A decimal is finite, so an infinite bound lies strictly beyond it.
    if (std::isinf(b)) {
        return b > 0 ? -1 : 1;
    }
    if (const auto eb = exactDecimal(b)) {
        return compare(a, *eb);
    }
    // A NaN bound makes both tests false and so counts as equal, which means it limits nothing.
    return static_cast<int>(aDouble > b) - static_cast<int>(aDouble < b);
}

// Digits come out lowest first and are then copied in reverse. Zero still writes one digit because
// the loop tests at its end. No terminator is written; the caller needs room for up to 39
// characters.
char* writeDigits(char* out, u128 c) {
    std::array<char, 40> digits{};
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + static_cast<int>(c % 10));
        c /= 10;
    } while (c != 0);
    while (n > 0) {
        *out++ = digits[--n];
    }
    return out;
}

// Takes the quickest route that still rounds correctly: one exact multiplication or division for
// short numbers, otherwise from_chars on the decimal text. The sign is applied last, so a negative
// zero keeps it.
double toDouble(const ExactDecimal& d) {
    double r = 0;
    if (d.coefficient == 0) {
        r = 0;
    } else if (d.coefficient <= (u128{1} << 53) && d.exponent >= -22 && d.exponent <= 22) {
        // Both operands exact, one rounding: correctly rounded.
        const auto c = static_cast<double>(static_cast<uint64_t>(d.coefficient));
        r = d.exponent >= 0 ? c * EXACT_POW10[static_cast<size_t>(d.exponent)]
                            : c / EXACT_POW10[static_cast<size_t>(-d.exponent)];
    } else {
        const int64_t position = digitCount(d.coefficient) + d.exponent; // 10^(position−1) <= |d|
        // Far outside the double range the result is known without conversion. This also bounds
        // the exponent's length, so the text fits the buffer.
        if (position > 310) {
            r = HUGE_VAL;
        } else if (position < -330) {
            r = 0;
        } else {
            std::array<char, 64> buf{};
            char* end = writeDigits(buf.data(), d.coefficient);
            *end++ = 'e';
            end = std::to_chars(end, buf.data() + buf.size(), d.exponent).ptr;
            const auto result = std::from_chars(buf.data(), end, r);
            // from_chars leaves r untouched on a range error, so the leading position tells
            // overflow from underflow: 1e309 has position 310 and becomes infinite.
            if (result.ec == std::errc::result_out_of_range) {
                r = position > 0 ? HUGE_VAL : 0.0;
            }
        }
    }
    return d.negative ? -r : r;
}

std::optional<int64_t> toInteger(const ExactDecimal& d) {
    constexpr u128 limit = u128{1} << 63; // magnitude of the most negative int64
    u128 q = 0;
    if (d.coefficient == 0) {
        return 0;
    }
    if (d.exponent >= 0) {
        // A nonzero coefficient times 10^20 is already past the int64 range.
        if (d.exponent > 19) {
            return std::nullopt;
        }
        q = d.coefficient;
        for (int64_t i = 0; i < d.exponent; ++i) {
            // Checked before each step, so q is at most 2^63 when multiplied and cannot overflow.
            if (q > limit) {
                return std::nullopt;
            }
            q *= 10;
        }
    } else if (d.exponent >= -38) {
        const u128 p = POW10[static_cast<size_t>(-d.exponent)];
        q = d.coefficient / p;
        // Comparing twice the remainder with the divisor rounds half to even without fractions:
        // 25e-1 leaves 10 against 10 with q = 2 and stays 2, while 35e-1 goes from 3 to 4.
        const u128 twiceRest = (d.coefficient % p) * 2;
        if (twiceRest > p || (twiceRest == p && (q & 1) != 0)) {
            ++q;
        }
    } // else below one half: the coefficient is under 10^38
    // The range is lopsided: a magnitude of 2^63 is valid only with a minus sign.
    if (q > limit || (!d.negative && q == limit)) {
        return std::nullopt;
    }
    if (d.negative) {
        // Negated as unsigned because 2^63 has no positive int64 form.
        return static_cast<int64_t>(0 - static_cast<uint64_t>(q));
    }
    return static_cast<int64_t>(q);
}

std::optional<int64_t> toInteger(double v) {
    if (!std::isfinite(v)) {
        return std::nullopt;
    }
    const double r = std::nearbyint(v); // the default rounding mode: halves to even
    // Both bounds are exact doubles. The upper one is excluded since 2^63 itself does not fit, and
    // the largest int64 has no exact double to compare with.
    if (r < -9223372036854775808.0 || r >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(r);
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Folds ASCII letters only; other bytes, such as those of a multi-byte unit sign, must match
// exactly.
bool endsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    text.remove_prefix(text.size() - suffix.size());
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (asciiLower(text[i]) != asciiLower(suffix[i])) {
            return false;
        }
    }
    return true;
}

// Power of ten of a one-letter prefix; micro is matched by the caller.
std::optional<int> prefixExponent(char c) {
    constexpr std::string_view letters = "yzafpn m kMGTPEZY"; // blanks stand for micro and none
    // Without this a blank would be found at the micro position and read as a prefix.
    if (c == ' ') {
        return std::nullopt;
    }
    const size_t i = letters.find(c);
    if (i == std::string_view::npos) {
        return std::nullopt;
    }
    // 'M' sits at index 10, so it gives 3·(10 - 8) = 6.
    return 3 * (static_cast<int>(i) - PREFIX_CENTER);
}

// Quotes at most 80 bytes of the input, so a huge text cannot make a huge message.
[[noreturn]] void throwNotANumber(std::string_view text) {
    constexpr size_t shown = 80;
    std::string message = "could not convert string to number: '";
    message += text.substr(0, shown);
    if (text.size() > shown) {
        message += "...";
    }
    message += "'";
    throw ValueError(message);
}

// Optional sign, digits with an optional point (at least one digit), optional exponent.
std::optional<ExactDecimal> readDecimal(std::string_view s, int64_t extraExponent) {
    ExactDecimal d;
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        d.negative = s[i] == '-';
        ++i;
    }
    // The first 34 significant digits go into the coefficient. Of the rest only the count, the
    // first digit and whether anything nonzero followed are kept, which is enough to round half to
    // even.
    int kept = 0;
    int64_t dropped = 0;
    int64_t fractionDigits = 0;
    int firstDropped = 0;
    bool stickyDropped = false;
    bool anyDigit = false;
    bool seenPoint = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '.' && !seenPoint) {
            seenPoint = true;
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        anyDigit = true;
        const int digit = c - '0';
        // Counted before leading zeros are skipped, since they still shift the value: 0.0025 has
        // four fraction digits and becomes 25e-4.
        fractionDigits += seenPoint ? 1 : 0;
        if (kept == 0 && digit == 0) {
            continue;
        }
        if (kept < KEPT_DIGITS) {
            d.coefficient = d.coefficient * 10 + static_cast<unsigned>(digit);
            ++kept;
        } else {
            if (dropped == 0) {
                firstDropped = digit;
            } else if (digit != 0) {
                stickyDropped = true;
            }
            ++dropped;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    int64_t exponent = 0;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
            negativeExponent = s[i] == '-';
            ++i;
        }
        const size_t start = i;
        for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
            // Capping at every digit keeps the product within int64 however long the exponent is.
            exponent = std::min(exponent * 10 + (s[i] - '0'), EXPONENT_CAP);
        }
        // An exponent mark without digits is rejected.
        if (i == start) {
            return std::nullopt;
        }
        exponent = negativeExponent ? -exponent : exponent;
    }
    // Anything left over means the text is not purely a number.
    if (i != s.size()) {
        return std::nullopt;
    }
    if (firstDropped > 5 || (firstDropped == 5 && (stickyDropped || (d.coefficient & 1) != 0))) {
        ++d.coefficient;
        // Rounding up 34 nines gives a 35-digit coefficient. It is stored as 10^33 with one more
        // dropped digit, the same value within 34 digits.
        if (d.coefficient == POW10[KEPT_DIGITS]) {
            d.coefficient = POW10[KEPT_DIGITS - 1];
            ++dropped;
        }
    }
    // Dropped digits raise the power and fraction digits lower it: "2.5" with a mega prefix gives
    // 0 + 0 - 1 + 6, so 25e5. Zero takes exponent 0 whatever was typed.
    d.exponent = d.coefficient == 0 ? 0 : exponent + dropped - fractionDigits + extraExponent;
    return d;
}

// The offset must lie within -8 … 8; a negative index would wrap to a huge one.
size_t prefixIndex(int offset) {
    const int index = offset + PREFIX_CENTER;
    return static_cast<size_t>(index);
}

// Tests run in a fixed order: infinity, below the printable range, above it, and only then the
// number itself. When exact is given, v must be its rounded double; exact settles sign and limits,
// v supplies the digits.
std::string formatNumber(double v, const ExactDecimal* exact, std::string_view unit, const Format& fmt) {
    // Offsets outside the table would be a broken Format (asserted in Value); keep them harmless.
    const int maxOffset = std::clamp(fmt.max_offset, -PREFIX_CENTER, PREFIX_CENTER);
    const int minOffset = std::clamp(fmt.min_offset, -PREFIX_CENTER, maxOffset);
    // A tiny negative decimal rounds to -0.0, for which v < 0 is false, so the sign comes from the
    // exact form where there is one.
    const bool negative = exact != nullptr ? sign(*exact) < 0 : v < 0;

    if (fmt.assume_infinity) {
        const bool beyond =
            exact != nullptr
                ? compareMagnitude(*exact, ExactDecimal{1, int64_t{3} * (maxOffset + 1), false}) >= 0
                : std::fabs(v) >= INFINITY_LIMIT[prefixIndex(maxOffset)];
        if (beyond) {
            std::string out = negative ? "-\u221e" : "\u221e";
            out += fmt.space_str;
            out += unit;
            return out;
        }
    }
    // Strict on both sides, so a number equal to a limit is still printed. NaN fails both tests
    // and goes on to be printed as nan.
    const bool under =
        exact != nullptr ? compareWithDouble(*exact, v, fmt.printable_min) < 0 : v < fmt.printable_min;
    if (under) {
        return fmt.unprintable_under + std::string(unit);
    }
    const bool over =
        exact != nullptr ? compareWithDouble(*exact, v, fmt.printable_max) > 0 : v > fmt.printable_max;
    if (over) {
        return fmt.unprintable_over + std::string(unit);
    }

    // Infinities (with assume_infinity off) and NaN print as inf, -inf, nan without a prefix.
    int offset = 0;
    if (v != 0 && std::isfinite(v)) {
        // Floor picks the prefix that leaves at least one digit before the point: 4700 gives 3.67
        // / 3, so offset 1 and 4.7 k; 0.02 gives -0.57, so offset -1 and 20 m.
        const double o = std::floor(std::log10(std::fabs(v)) / 3.0);
        // Clamped while still a double, so the cast cannot go out of range.
        offset =
            static_cast<int>(std::clamp(o, static_cast<double>(minOffset), static_cast<double>(maxOffset)));
    }
    double mantissa = v / PREFIX_FACTOR[prefixIndex(offset)];
    if (mantissa == 0) {
        // The sign follows the number: -0.0 is zero, a negative decimal below the double range is not.
        mantissa = negative ? -0.0 : 0.0;
    }

    int decimals = 0;
    if (fmt.max_nr_digits >= 3) {
        int d = fmt.max_nr_digits;
        // Smaller mantissas get more decimals so the digit total stays the same: with 6 digits,
        // 4.7 prints five decimals, 47 four and 470 three. With fix_decimals all three print
        // three.
        if (!fmt.fix_decimals) {
            d += std::fabs(mantissa) < 10 ? 1 : 0;
            d += std::fabs(mantissa) < 100 ? 1 : 0;
        }
        decimals = d - 3;
    }
    // The conversion of fixed_decimals (std::to_chars, correctly rounded; inf, -inf, nan), written
    // into a stack buffer: charts print many labels, and this keeps it to one string at most.
    std::array<char, 512> buf; // NOLINT: filled before use
    char* const begin = buf.data();
    char* end = begin;
    if (fmt.allways_signed && !negative && !std::isnan(mantissa)) {
        *end++ = '+';
    }
    const auto converted =
        std::to_chars(end, begin + buf.size(), mantissa, std::chars_format::fixed, decimals);
    end = converted.ec == std::errc() ? converted.ptr : begin; // too long only for a broken Format
    std::string_view number(begin, static_cast<size_t>(end - begin));

    // Nothing but zeros was printed, so a prefix would be meaningless: 1e-30 at the smallest
    // prefix shows as plain zero.
    if (number.find_first_not_of("+-0.") == std::string_view::npos) {
        offset = 0;
    }
    // Only text with a point is stripped; otherwise 100 would become 1. 4.70000 becomes 4.7, and
    // 5.000 loses its point as well.
    if (fmt.allow_strip && number.find('.') != std::string_view::npos) {
        number.remove_suffix(number.size() - number.find_last_not_of('0') - 1);
        if (number.back() == '.') {
            number.remove_suffix(1);
        }
    }
    const std::string_view prefix = PREFIXES[prefixIndex(offset)];
    std::string text;
    text.reserve(number.size() + fmt.space_str.size() + prefix.size() + unit.size());
    text += number;
    text += fmt.space_str;
    text += prefix;
    text += unit;
    return text;
}

} // namespace

Value::Value(double value, std::string unit, Format fmt)
    : value_(value)
    , unit_(std::move(unit))
    , fmt_(std::move(fmt)) {
    assert(fmt_.max_nr_digits >= 1 && fmt_.max_nr_digits <= 30);
    assert(fmt_.min_offset >= -PREFIX_CENTER && fmt_.min_offset <= fmt_.max_offset &&
           fmt_.max_offset <= PREFIX_CENTER);
    assert(fmt_.parse_clamp_min < fmt_.parse_clamp_max);
    assert(fmt_.printable_min < fmt_.printable_max);
}

// Delegates first, so unit and format are in place when parse needs them.
Value::Value(std::string_view text, std::string unit, Format fmt)
    : Value(0.0, std::move(unit), std::move(fmt)) {
    parse(text);
}

void Value::setValue(double value) {
    value_ = value;
    // The old decimal no longer matches the value, and toString and toInteger would otherwise
    // prefer it.
    hasExact_ = false;
}

// Sign and magnitude come separately so that the whole uint64 range and -2^63 can be held. The
// double may round above 2^53, but toInteger reads the exact form.
void Value::setInteger(bool negative, uint64_t magnitude) {
    exact_ = ExactDecimal{magnitude, 0, negative};
    hasExact_ = true;
    value_ = negative ? -static_cast<double>(magnitude) : static_cast<double>(magnitude);
}

// Throws where tryParse returns false; the value is unchanged then, because tryParse stores
// nothing before the text has been accepted.
Value& Value::parse(std::string_view text) {
    if (!tryParse(text)) {
        throwNotANumber(text);
    }
    return *this;
}

bool Value::tryParse(std::string_view text) {
    std::string compact;
    std::string_view s = text;
    if (text.find(' ') != std::string_view::npos) {
        compact.reserve(text.size());
        for (const char c : text) {
            if (c != ' ') {
                compact += c;
            }
        }
        // s now points into compact, which must outlive every use of s below.
        s = compact;
    }
    // The unit goes first because the prefix stands before it: "4.7 MHz" with unit Hz becomes
    // 4.7M, then 4.7 with exponent 6.
    if (!unit_.empty() && s.size() >= unit_.size() &&
        (s.ends_with(unit_) || (fmt_.parse_sloppy_unit && endsWithIgnoringCase(s, unit_)))) {
        s.remove_suffix(unit_.size());
    }
    int prefix = 0;
    if (s.ends_with(PREFIXES[6])) {
        prefix = -6;
        s.remove_suffix(PREFIXES[6].size());
    } else if (!s.empty()) {
        char last = s.back();
        if (fmt_.parse_sloppy_kilo) {
            // In this mode a trailing m means mega, so 5m reads as 5e6 and milli cannot be
            // entered.
            last = last == 'K' ? 'k' : last == 'm' ? 'M' : last == 'g' ? 'G' : last;
        }
        if (const auto exponent = prefixExponent(last)) {
            prefix = *exponent;
            s.remove_suffix(1);
        }
    }
    if (fmt_.assume_infinity && (s == "\u221e" || s == "-\u221e")) {
        setValue(s.front() == '-' ? -HUGE_VAL : HUGE_VAL);
        return true;
    }
    const auto decimal = readDecimal(s, prefix);
    if (!decimal) {
        return false;
    }
    const double rounded = toDouble(*decimal);
    // A number outside the clamp range is still accepted but replaced by the limit. setValue then
    // drops the typed decimal, so the exact form never disagrees with the clamped value.
    if (compareWithDouble(*decimal, rounded, fmt_.parse_clamp_min) < 0) {
        setValue(fmt_.parse_clamp_min);
    } else if (compareWithDouble(*decimal, rounded, fmt_.parse_clamp_max) > 0) {
        setValue(fmt_.parse_clamp_max);
    } else {
        exact_ = *decimal;
        hasExact_ = true;
        value_ = rounded;
    }
    return true;
}

std::optional<int64_t> Value::toInteger() const {
    // The leading :: selects the free functions; inside the class the plain name finds this
    // member.
    return hasExact_ ? ::toInteger(exact_) : ::toInteger(value_);
}

// Throws ValueError for NaN, infinities and numbers beyond int64, where toInteger returns empty.
Value::operator int64_t() const {
    const auto integer = toInteger();
    if (!integer) {
        throw ValueError("cannot convert " + toString() + " to an integer");
    }
    return *integer;
}

std::string Value::toString() const {
    return formatNumber(value_, hasExact_ ? &exact_ : nullptr, unit_, fmt_);
}

std::string format_si(double value, std::string_view unit, const Format& fmt) {
    return formatNumber(value, nullptr, unit, fmt);
}
