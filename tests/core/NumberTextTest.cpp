#include "core/NumberText.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

TEST(NumberText, ShortestForms) {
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
        if (!std::isfinite(v)) {
            continue;
        }
        const auto back = parse_double(shortest_double(v));
        ASSERT_TRUE(back.has_value()) << shortest_double(v);
        EXPECT_EQ(std::memcmp(&*back, &v, sizeof v), 0) << shortest_double(v);
    }
}

TEST(NumberText, FixedDecimalsRoundsHalfToEvenOnTheExactValue) {
    EXPECT_EQ(fixed_decimals(2.5, 0), "2");
    EXPECT_EQ(fixed_decimals(3.5, 0), "4");
    EXPECT_EQ(fixed_decimals(0.125, 2), "0.12"); // exact half
    EXPECT_EQ(fixed_decimals(2.675, 2), "2.67"); // 2.67499999...
    EXPECT_EQ(fixed_decimals(-3.0103, 3), "-3.010");
    EXPECT_EQ(fixed_decimals(-0.0001, 3), "-0.000");
    EXPECT_EQ(fixed_decimals(-std::numeric_limits<double>::infinity(), 3), "-inf");
}

TEST(NumberText, ParseIsStrict) {
    EXPECT_EQ(parse_double("1.5"), 1.5);
    EXPECT_EQ(parse_double("+1.5"), 1.5);
    EXPECT_EQ(parse_double("-2e3"), -2000.0);
    EXPECT_EQ(parse_double(".5"), 0.5);
    EXPECT_EQ(parse_double("1e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_double("-1e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(parse_double("1e-999"), 0.0);
    EXPECT_EQ(parse_double("0." + std::string(400, '0') + "1"), 0.0);
    EXPECT_EQ(parse_double("1" + std::string(400, '0')), std::numeric_limits<double>::infinity());
    for (const char* bad : {"", "+", "-", "1,5", "1.5 ", " 1.5", "abc", "1e", "+-1", "0x10", "1.5x"}) {
        EXPECT_FALSE(parse_double(bad).has_value()) << bad;
    }
}

} // namespace
