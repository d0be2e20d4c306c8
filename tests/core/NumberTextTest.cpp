/*
 * Checks number formatting and parsing at the limits where rounding, signs and range matter.
 * shortest_double is compared with fixed texts and then sent back through parse_double;
 * fixed_decimals is tested on halves and signs. parse_scaled_integer turns decimal text times a
 * power of ten into a 64-bit integer, first against a table and then against plain integer
 * arithmetic. The random tests use fixed seeds, so a failure can be repeated.
 */
#include "core/NumberText.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

TEST(NumberText, ShortestForms) {
    // The form changes with the size: 0.0001 and 1e15 are written out, 1e-05 and 1e+16 take an
    // exponent. Whole numbers keep a ".0", and zero keeps its sign.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {1.0, "1.0"},
        {-0.25, "-0.25"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1.5e-05, "1.5e-05"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {123456.0, "123456.0"},
        {0.1, "0.1"},
        {2.5e-300, "2.5e-300"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {0.30000000000000004, "0.30000000000000004"},
        {-123.456, "-123.456"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortest_double(value), text);
    }
}

TEST(NumberText, ShortestRoundTripsRandomDoubles) {
    std::mt19937_64 rng(42);
    for (int i = 0; i < 20000; ++i) {
        double v = 0;
        const uint64_t bits = rng();
        std::memcpy(&v, &bits, sizeof v);
        // Random bits also give infinities and NaN, about one in 2048; the round trip is asked of
        // finite values only.
        if (!std::isfinite(v)) {
            continue;
        }
        const auto back = parse_double(shortest_double(v));
        ASSERT_TRUE(back.has_value()) << shortest_double(v);
        // Compares the bits, as == would take -0.0 and 0.0 for the same.
        EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << shortest_double(v);
    }
}

TEST(NumberText, FixedDecimalsRoundsHalfToEvenOnTheExactValue) {
    EXPECT_EQ(fixed_decimals(2.5, 0), "2");
    EXPECT_EQ(fixed_decimals(3.5, 0), "4");
    EXPECT_EQ(fixed_decimals(0.125, 2), "0.12"); // exact half
    EXPECT_EQ(fixed_decimals(2.675, 2), "2.67"); // 2.67499999...
    // Trailing zeros stay, so the text has as many decimals as asked for.
    EXPECT_EQ(fixed_decimals(-3.0103, 3), "-3.010");
    // A negative value that rounds to zero keeps its minus sign.
    EXPECT_EQ(fixed_decimals(-0.0001, 3), "-0.000");
    EXPECT_EQ(fixed_decimals(-std::numeric_limits<double>::infinity(), 3), "-inf");
}

TEST(NumberText, ParseIsStrict) {
    EXPECT_EQ(parse_double("1.5"), 1.5);
    EXPECT_EQ(parse_double("+1.5"), 1.5);
    EXPECT_EQ(parse_double("-2e3"), -2000.0);
    EXPECT_EQ(parse_double(".5"), 0.5);
    // Out of range is not an error here: too large gives infinity with the sign kept, too small
    // gives 0. The long texts below do the same without an exponent.
    EXPECT_EQ(parse_double("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_double("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_double("1e-999"), 0.0);
    EXPECT_EQ(parse_double("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(parse_double("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
    for (const char* bad : {"", "+", "-", "1,5", "1.5 ", " 1.5", "abc", "1e", "+-1", "0x10", "1.5x"}) {
        EXPECT_FALSE(parse_double(bad).has_value()) << bad;
    }
}

TEST(NumberText, ScaledIntegerRoundsHalfToEvenFromTheExactText) {
    using Status = ScaledInteger::Status;
    struct Case {
        const char* text;
        int scale;
        Status status;
        int64_t value;
    };
    // The value is the text times 10^scale: "25e-1" at scale 0 is 2.5 and goes to the even 2. At
    // the top, 9223372036854775807.4 still rounds down and fits, while .5 would go to the even
    // number above, which int64_t cannot hold. A zero stays 0 whatever its exponent.
    const Case cases[] = {
        // Through a double, 1.0000000015e9 is 1000000001.4999998 and rounds down.
        {"1.0000000015", 9, Status::Ok, 1000000002},
        {"1.0000000025", 9, Status::Ok, 1000000002},
        {"1.0000000005", 9, Status::Ok, 1000000000},
        {"1.00000000050000000000000000000000000000001", 9, Status::Ok, 1000000001}, // beyond 38 digits
        {"2.5", 0, Status::Ok, 2},
        {"3.5", 0, Status::Ok, 4},
        {"-2.5", 0, Status::Ok, -2},
        {"-3.5", 0, Status::Ok, -4},
        {"+7", 0, Status::Ok, 7},
        {"14.2", 6, Status::Ok, 14200000},
        {".5", 3, Status::Ok, 500},
        {"5.", 3, Status::Ok, 5000},
        {"0.0004999", 3, Status::Ok, 0},
        {"1e6", 0, Status::Ok, 1000000},
        {"1E+06", 0, Status::Ok, 1000000},
        {"25e-1", 0, Status::Ok, 2},
        {"000123.4500", 2, Status::Ok, 12345},
        {"0", 9, Status::Ok, 0},
        {"0e999999999999", 0, Status::Ok, 0},
        {"1e-999999999999", 9, Status::Ok, 0},
        {"9223372036854775807", 0, Status::Ok, INT64_MAX},
        {"9223372036854775807.4", 0, Status::Ok, INT64_MAX},
        {"9223372036854775807.5", 0, Status::OutOfRange, 0},
        {"9223372036854775808", 0, Status::OutOfRange, 0},
        {"1e12", 9, Status::OutOfRange, 0},
        {"1e999999999999", 0, Status::OutOfRange, 0},
        {"", 0, Status::NotANumber, 0},
        {"-", 0, Status::NotANumber, 0},
        {".", 0, Status::NotANumber, 0},
        {"+-1", 0, Status::NotANumber, 0},
        {"1,5", 0, Status::NotANumber, 0},
        {"1.5.2", 0, Status::NotANumber, 0},
        {"1e", 0, Status::NotANumber, 0},
        {"1e+", 0, Status::NotANumber, 0},
        {"1x", 0, Status::NotANumber, 0},
        {"inf", 0, Status::NotANumber, 0},
        {"nan", 0, Status::NotANumber, 0},
        {"0x10", 0, Status::NotANumber, 0},
    };
    for (const Case& c : cases) {
        const ScaledInteger got = parse_scaled_integer(c.text, c.scale);
        EXPECT_EQ(got.status, c.status) << c.text;
        // The value is compared only for Ok; the zeros in the other rows just fill the field.
        if (c.status == Status::Ok) {
            EXPECT_EQ(got.value, c.value) << c.text;
        }
    }
}

TEST(NumberText, ScaledIntegerAgreesWithExactIntegerArithmetic) {
    // n + k/1000 at scale 0 for random n, k: the rounding needs nothing but integers.
    std::mt19937_64 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const int64_t whole = static_cast<int64_t>(rng() % 4'000'000'000'000ULL);
        const int thousandths = static_cast<int>(rng() % 1000);
        char frac[4];
        // The padding matters: 5 thousandths must become "005", since ".5" would be 500 of them.
        std::snprintf(frac, sizeof frac, "%03d", thousandths);
        const std::string text = std::to_string(whole) + "." + frac;
        int64_t expected = whole + (thousandths > 500 ? 1 : 0);
        // An exact half goes to the even neighbour: 6.500 gives 6 and 7.500 gives 8.
        if (thousandths == 500) {
            expected = whole % 2 == 0 ? whole : whole + 1;
        }
        const ScaledInteger got = parse_scaled_integer(text, 0);
        ASSERT_EQ(got.status, ScaledInteger::Status::Ok) << text;
        ASSERT_EQ(got.value, expected) << text;
        // The same number in thousands with three more decimals, scaled back by 10^3.
        char kilo[8];
        std::snprintf(kilo, sizeof kilo, "%03d", static_cast<int>(whole % 1000));
        // With whole 1234567 and 89 thousandths the first text is "1234567.089" and this one
        // "1234.567089"; at scale 3 both give 1234567.
        const std::string kiloText = std::to_string(whole / 1000) + "." + kilo + frac;
        const ScaledInteger scaled = parse_scaled_integer(kiloText, 3);
        ASSERT_EQ(scaled.status, ScaledInteger::Status::Ok) << kiloText;
        ASSERT_EQ(scaled.value, expected) << kiloText;
    }
}

} // namespace
