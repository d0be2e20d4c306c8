/*
 * Checks how numbers with SI prefixes are read, held and printed. Text is read into an exact
 * decimal, scaled by its prefix and clamped; only then does toInteger() round it to a whole
 * number, value() to the nearest double, or toString() to a prefix and a limited number of digits.
 * Many cases sit just beside a limit or a halfway point, where a detour through double would
 * change the answer. A Format steers both directions, and its rules are asserted when a Value is
 * constructed, not when it is printed.
 */
#include "core/SITools.hpp"

#include "core/Errors.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <random>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Goes through the constructor for doubles, so the cases that use it test printing without any
// parsing.
std::string text(double value, const Format& fmt = {}, const std::string& unit = "Hz") {
    return Value(value, unit, fmt).toString();
}

TEST(ClampValue, KeepsInsideAndLimitsOutside) {
    EXPECT_EQ(clamp_value(5, 0, 10), 5);
    EXPECT_EQ(clamp_value(-1, 0, 10), 0);
    EXPECT_EQ(clamp_value(11, 0, 10), 10);
    EXPECT_EQ(clamp_value(3, 3, 3), 3);
    EXPECT_EQ(clamp_value(-INF, -1.5, 2.5), -1.5);
    EXPECT_EQ(clamp_value(INF, -1.5, 2.5), 2.5);
    EXPECT_EQ(clamp_value(size_t{7}, 0, 4), 4U);
    // The death is expected in debug builds only; with NDEBUG defined the macro just runs the
    // statement, so reversed bounds must at least not crash there.
    EXPECT_DEBUG_DEATH(clamp_value(1, 2, 1), "rmin <= rmax");
}

// Six digits are shown, so the decimals shrink as the integer part grows: 1.00000, 50.0000,
// 999.000. The prefix is chosen before rounding, which is why 999999.9 prints as 1000.000k and not
// as 1.00000M. Values too small for the smallest prefix print as zero digits but keep their minus
// sign, while negative zero itself prints without one.
TEST(SIPrint, DefaultFormatHz) {
    const std::pair<double, const char*> cases[] = {
        {0, "0.00000Hz"},
        {1, "1.00000Hz"},
        {999, "999.000Hz"},
        {1000, "1.00000kHz"},
        {50000, "50.0000kHz"},
        {14000000, "14.0000MHz"},
        {123456789, "123.457MHz"},
        {144300000, "144.300MHz"},
        {2400000000, "2.40000GHz"},
        {-5, "-5.00000Hz"},
        {999999.9, "1000.000kHz"},
        {1e-30, "0.00000Hz"},
        {1e27, "\u221eHz"},
        {-1e27, "-\u221eHz"},
        {INF, "\u221eHz"},
        {-INF, "-\u221eHz"},
        {1.5e-6, "1.50000\u00b5Hz"},
        {-1e-30, "-0.00000Hz"},
        {-0.0, "0.00000Hz"},
        {2.5e-25, "0.25000yHz"},
        {999.9995, "1000.000Hz"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(text(value), expected) << value;
    }
}

// The limit is 1000 times the largest allowed prefix, and offsets count steps of 1000. Offset 8
// gives 1000 * 10^24 = 10^27, offset 0 gives 1000, and offset -8 gives 10^-21.
TEST(SIPrint, InfinityStartsExactlyAtTheLimit) {
    // The double 1e27 lies just above 10^27; the one below it lies below 10^27.
    EXPECT_EQ(text(std::nextafter(1e27, 0.0)), "1000.000YHz");
    EXPECT_EQ(text(999, Format{.max_offset = 0}), "999.000Hz");
    EXPECT_EQ(text(1000, Format{.max_offset = 0}), "\u221eHz");
    // The space string goes in front of the unit even when no prefix is printed.
    EXPECT_EQ(text(1000, Format{.space_str = " ", .max_offset = 0}), "\u221e Hz");
    EXPECT_EQ(text(1e30, Format{.assume_infinity = false}), "1000000.000YHz");
    // With assume_infinity off large numbers are written out, but a true infinity still has no
    // digits and prints as "inf".
    EXPECT_EQ(text(INF, Format{.assume_infinity = false}), "infHz");
    // Decimals read from text are compared exactly.
    EXPECT_EQ(Value("1e27", "Hz").toString(), "\u221eHz");
    EXPECT_EQ(Value("999999999999999999999999999.9", "Hz").toString(), "1000.000YHz");
    EXPECT_EQ(Value("1e-21", "", Format{.max_offset = -8}).toString(), "\u221e");
    // As a double this text would round to 1e-21 and count as infinite. Compared as a decimal it
    // stays just below the limit.
    EXPECT_EQ(Value("0.99999999999999999999e-21", "", Format{.max_offset = -8}).toString(), "1000.000y");
    EXPECT_EQ(Value("-1e999999999", "Hz").toString(), "-\u221eHz");
}

TEST(SIPrint, ChartAxisStyle) {
    // With one digit the ties show the rounding rule: 2.5 becomes 2 and 3.5 becomes 4, half to
    // even. Digits before the decimal point are not cut, so 12 and 150 stay whole.
    const Format axis{.max_nr_digits = 1};
    const std::pair<double, const char*> cases[] = {
        {1.5e-12, "2p"}, {2.5, "2"}, {12, "12"}, {150, "150"}, {0.35, "350m"}, {3.5, "4"}, {0, "0"},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(text(value, axis, ""), expected) << value;
    }
}

TEST(SIPrint, FormatFields) {
    struct Case {
        double value;
        Format fmt;
        const char* unit;
        const char* expected;
    };
    // Fixed decimals keep three places whatever the integer part, 5.000 and 50.000. The
    // replacement for an unprintable value takes the place of number and prefix, but the unit
    // still follows. A largest offset of 1 stops at kilo, so 1e9 is beyond the limit of 1e6 and
    // prints as infinity, or as 1000000.000k with assume_infinity off. Stripping removes zeros
    // after the decimal point only, so 1000000000 keeps its own.
    const Case cases[] = {
        {5, {.fix_decimals = true}, "Hz", "5.000Hz"},
        {50, {.fix_decimals = true}, "Hz", "50.000Hz"},
        {5, {.space_str = " "}, "Hz", "5.00000 Hz"},
        {5e3, {.space_str = " "}, "Hz", "5.00000 kHz"},
        {5, {.allways_signed = true}, "Hz", "+5.00000Hz"},
        {0, {.allways_signed = true}, "Hz", "+0.00000Hz"},
        {-5, {.allways_signed = true}, "Hz", "-5.00000Hz"},
        {-1, {.printable_min = 0, .unprintable_under = "- "}, "Hz", "- Hz"},
        {0, {.printable_min = 0, .unprintable_under = "- "}, "Hz", "0.00000Hz"},
        {11, {.printable_max = 10, .unprintable_over = "over"}, "V", "overV"},
        // Without a prefix range the infinity limit is 1000, so these need assume_infinity off.
        {1234.56, {.max_nr_digits = 4, .min_offset = 0, .max_offset = 0, .allow_strip = true}, "", "\u221e"},
        {1234.56,
         {.max_nr_digits = 4,
          .assume_infinity = false,
          .min_offset = 0,
          .max_offset = 0,
          .allow_strip = true},
         "",
         "1234.6"},
        {1e9,
         {.max_nr_digits = 4,
          .assume_infinity = false,
          .min_offset = 0,
          .max_offset = 0,
          .allow_strip = true},
         "",
         "1000000000"},
        {0.001, {.min_offset = 0}, "Hz", "0.00100Hz"},
        {1e9, {.max_offset = 1}, "Hz", "\u221eHz"},
        {1e9, {.assume_infinity = false, .max_offset = 1}, "Hz", "1000000.000kHz"},
        {14000000, {.allow_strip = true}, "Hz", "14MHz"},
        {-1e-30, {.allow_strip = true}, "Hz", "-0Hz"},
        {123, {.max_nr_digits = 2}, "", "123"},
        {1.23456789012345, {.max_nr_digits = 15}, "", "1.23456789012345"},
        {1, {.max_nr_digits = 30}, "", "1.00000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value(c.value, c.unit, c.fmt).toString(), c.expected) << c.value;
    }
}

TEST(SIPrint, ReadsBackWithinPrintedPrecision) {
    // Whatever prefix is chosen, the text must name the same number to six digits.
    std::mt19937_64 rng(7);
    // The range keeps clear of both ends of the prefixes: from 10^-23 on there are still six
    // digits in yocto, and 10^26.5 stays below the infinity limit of 10^27.
    std::uniform_real_distribution<double> exponent(-23.0, 26.5);
    for (int i = 0; i < 20000; ++i) {
        const double v = (i % 2 == 0 ? 1 : -1) * std::pow(10.0, exponent(rng));
        const Value printed(v, "Hz");
        const double back = Value(printed.toString(), "Hz").value();
        // Six digits are off by at most half a unit in the last place. That weighs most just above
        // 1.00000, where 0.000005 is 5e-6 of the value; the bound leaves a little room for double
        // rounding.
        EXPECT_NEAR(back, v, std::fabs(v) * 5.1e-6) << printed.toString();
    }
}

TEST(SIParse, SloppyFrequencyTexts) {
    // These options forgive the case of the unit and a capital K for kilo, and the lower clamp
    // turns "-5" into 0.
    const Format fmt{.parse_sloppy_unit = true, .parse_sloppy_kilo = true, .parse_clamp_min = 0};
    // The letter e has two meanings: followed by digits it is an exponent, so "7.1e6" is 7100000,
    // while a capital E at the end is the prefix exa. Exponent and prefix may be combined: "1e-3G"
    // is 10^-3 * 10^9 = 10^6.
    const std::pair<const char*, double> cases[] = {
        {"10 MHz", 10000000},
        {"10mhz", 10000000},
        {"2.4G", 2400000000},
        {"1K", 1000},
        {"7.1e6", 7100000},
        {"-5", 0},
        {"1E", 1e18},
        {"10MHZ", 10000000},
        {"1 0 M", 1e7},
        {"14074 kHz", 14074000},
        {"1k", 1000},
        {"5", 5},
        {"+5", 5},
        {".5", 0.5},
        {"5.", 5},
        {"1e-3G", 1e6},
        {"1.5e+3k", 1.5e6},
        {"0.000001M", 1},
        {"1g", 1e9},
        {"10µ", 10e-6},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(Value(input, "Hz", fmt).value(), expected) << input;
    }
}

TEST(SIParse, StrictTexts) {
    // Without the sloppy options case decides: m is milli and M mega, and p, y and z differ from
    // P, Y and Z in the same way. Blanks between digits are dropped, so "1 2 3" is 123.
    const std::pair<const char*, double> cases[] = {
        {"10m", 0.01},   {"10mHz", 0.01}, {"10MHz", 1e7}, {"3.3n", 3.3e-9}, {"4.7\u00b5", 4.7e-6},
        {"-5", -5},      {"1y", 1e-24},   {"1Y", 1e24},   {"2z", 2e-21},    {"1a", 1e-18},
        {"1f", 1e-15},   {"1p", 1e-12},   {"1T", 1e12},   {"1P", 1e15},     {"1Z", 1e21},
        {"0e999999", 0}, {"1e-99999", 0}, {"-0", -0.0},   {"1 2 3", 123},   {"1.5 kHz", 1500},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(Value(input, "Hz").value(), expected) << input;
    }
}

TEST(SIParse, RejectsWhatIsNotANumber) {
    const Format sloppy{.parse_sloppy_unit = true, .parse_sloppy_kilo = true, .parse_clamp_min = 0};
    // The near misses matter most. The Greek letter mu is refused although it looks like the micro
    // sign, and so is half of the micro sign's two UTF-8 bytes. A prefix or unit without a number
    // is refused, and a lower-case "1e" is an unfinished exponent and not exa. The sloppy options
    // must not let these through either.
    const char* texts[] = {
        "abc",          "",        " ",        "Hz",    "kHz",   "k",    ".",     "e5",       "1e",
        "1e+",          "--1",     "+-1",      "1.2.3", "0x10",  "1,5",  "inf",   "nan",      "+\u221e",
        "\u221e\u221e", "1\u03bc", "\u03bcHz", "1\xb5", "1\xc2", "\xff", "1\xff", "\xc2\xb5", "1e5.5",
        "\u0661",       "1 e",     "1mm",      "--",
    };
    for (const char* input : texts) {
        EXPECT_THROW(Value(input, "Hz"), ValueError) << input;
        EXPECT_THROW(Value(input, "Hz", sloppy), ValueError) << input;
    }
    // A failed parse leaves the value as it was.
    Value v(7.0, "Hz");
    EXPECT_THROW(v.parse("x"), ValueError);
    EXPECT_EQ(v.value(), 7.0);
    // tryParse reports the failure by its return value where parse throws; in both cases the old
    // number stays.
    EXPECT_FALSE(v.tryParse("1.5.k"));
    EXPECT_EQ(v.value(), 7.0);
    EXPECT_TRUE(v.tryParse("2.5k"));
    EXPECT_EQ(v.toInteger(), 2500);
}

TEST(SIParse, Infinity) {
    const Format clamped{.parse_clamp_min = 0, .parse_clamp_max = 1e9};
    // A written infinity is not clamped, even with an upper bound of 1e9. A number that is merely
    // huge, such as "1e400", is clamped to the bound.
    EXPECT_EQ(Value("\u221e", "Hz", clamped).value(), INF);
    EXPECT_EQ(Value("-\u221e", "Hz", clamped).value(), -INF);
    EXPECT_EQ(Value("\u221e Hz", "Hz").value(), INF);
    EXPECT_EQ(Value("\u221ek", "Hz").value(), INF);
    // With assume_infinity off the infinity sign is not accepted as a number.
    EXPECT_THROW(Value("\u221e", "Hz", Format{.assume_infinity = false}), ValueError);
    EXPECT_FALSE(Value("\u221e", "Hz").toInteger());
}

TEST(SIParse, ClampsAfterExactScaling) {
    const Format fmt{.parse_clamp_min = 0.5, .parse_clamp_max = 1e9};
    EXPECT_EQ(Value("-5", "", fmt).value(), 0.5);
    EXPECT_EQ(Value("2G", "", fmt).value(), 1e9);
    EXPECT_EQ(Value("1e400", "", fmt).value(), 1e9);
    EXPECT_EQ(Value("1G", "", fmt).value(), 1e9);
    // Just below the lower bound: clamped to 0.5, which rounds to 0; just above it stays and rounds to 1.
    EXPECT_EQ(Value("0.4999999999999999999999999999", "", fmt).toInteger(), 0);
    EXPECT_EQ(Value("0.5000000000000000000000000001", "", fmt).toInteger(), 1);
    // Clamping compares decimals. 1.5 stays and rounds half to even, to 2. The next text is below
    // the bound and rounds to 1, though its nearest double is 1.5 and would give 2. The last one
    // is above the bound, becomes 1.5 and so gives 2.
    EXPECT_EQ(Value("1.5", "", Format{.parse_clamp_max = 1.5}).toInteger(), 2);
    EXPECT_EQ(Value("1.4999999999999999999999999999", "", Format{.parse_clamp_max = 1.5}).toInteger(), 1);
    EXPECT_EQ(Value("1.5000000000000000000000000001", "", Format{.parse_clamp_max = 1.5}).toInteger(), 2);
}

TEST(SIParse, KeepsWrittenDigitsExact) {
    // Rounding to a whole number happens once, on the decimal, with ties to even: 14.0745k is
    // 14074.5 and gives 14074, 14.0755k is 14075.5 and gives 14076. The range is checked after
    // rounding, so 9223372036854775807.5 goes up to an even number that no longer fits and gives
    // no value.
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"2.5", 2},
        {"3.5", 4},
        {"-2.5", -2},
        {"-3.5", -4},
        {"100.5", 100},
        {"0.5000000000000000000000000001", 1}, // its double is 0.5, which would give 0
        {"14.074000000000000000000000001M", 14074000},
        {"14.0745k", 14074},
        {"14.0755k", 14076},
        {"14074000.5", 14074000},
        {"14074001.5", 14074002},
        {"1.49999999999999999999999999999999995", 2}, // the 35th digit rounds the 34 kept up to 1.5
        {"9007199254740993", 9007199254740993},       // 2^53 + 1: no double holds it
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775806.5", 9223372036854775806},
        {"9223372036854775807.5", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"9.223372036854775807E", INT64_MAX},
        {"9.223372036854775808E", std::nullopt},
        {"1e19", std::nullopt},
        {"1e18", 1000000000000000000},
        {"1E", 1000000000000000000},
        {"1e400", std::nullopt},
        {"1e999999999", std::nullopt},
        {"1e99999999999999999999999999", std::nullopt},
        {"1e-99999", 0},
        {"1e-99999999999999999999999999", 0},
        {"0.5e-38", 0},
        {"-0", 0},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(Value(input).toInteger(), expected) << input;
    }
}

TEST(SIParse, ExactDecimalConvertsToNearestDouble) {
    // The nearest double is chosen once, after the prefix is applied. At the ends of the range,
    // 1.7976931348623159e308 is past the halfway point above the largest double and becomes
    // infinity, and 2e-324 is less than half the smallest one and becomes 0.
    const std::pair<const char*, double> cases[] = {
        {"0.1", 0.1},
        {"14.074M", 14074000.0},
        {"123456789012345678901234567890", 1.2345678901234568e29},
        {"1.7976931348623157e308", 1.7976931348623157e308},
        {"1.7976931348623159e308", INF},
        {"4.9406564584124654e-324", 4.9406564584124654e-324},
        {"2e-324", 0.0},
        {"1e999999999", INF},
        {"-1e999999999", -INF},
        {"1e-999999999", 0.0},
        {"0.30000000000000004", 0.30000000000000004},
        {"1.5k", 1500},
        {"1p", 1e-12},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(Value(input).value(), expected) << input;
    }
}

TEST(SIParse, LongTextIsLinearAndExact) {
    // The digits and the exponent cancel out to 1, so neither a long run of digits nor a large
    // exponent may be judged alone. A parser that kept only the leading digits without counting
    // the dropped places would get a wrong size.
    std::string digits = "1" + std::string(200000, '0') + "e-200000";
    EXPECT_EQ(Value(digits).toInteger(), 1);
    // The same from the other side: 200000 zeros after the point must be counted but not use up
    // the digits that are kept.
    std::string fraction = "0." + std::string(200000, '0') + "1e200001";
    EXPECT_EQ(Value(fraction).toInteger(), 1);
    // The fault is at the very end, so the whole text is read before it is refused.
    EXPECT_THROW(Value(std::string(100000, '1') + "x"), ValueError);
}

TEST(SIParse, ArbitraryBytesParseOrThrowValueError) {
    // The pieces are fragments the parser knows, so that random joins often come close to valid
    // numbers. The two bytes of the micro sign also appear singly and may meet by chance.
    const std::string_view pieces[] = {"1",  "0",      ".",      "e",    "E",    "-",    "+",
                                       " ",  "k",      "m",      "M",    "K",    "g",    "Hz",
                                       "hz", "\u00b5", "\u221e", "\xc2", "\xb5", "\xff", "9"};
    std::mt19937 rng(1234);
    const Format sloppy{.parse_sloppy_unit = true, .parse_sloppy_kilo = true, .parse_clamp_min = 0};
    for (int i = 0; i < 30000; ++i) {
        std::string input;
        // Zero to eleven pieces, so the empty text is tried as well.
        const int length = static_cast<int>(rng() % 12);
        for (int j = 0; j < length; ++j) {
            // About one piece in four is a raw random byte, which may be a zero byte or broken
            // UTF-8.
            if (rng() % 4 == 0) {
                input += static_cast<char>(rng() & 0xff);
            } else {
                input += pieces[rng() % std::size(pieces)];
            }
        }
        for (const Format& fmt : {Format{}, sloppy}) {
            // Only ValueError is caught, so another exception type escapes and fails the test. A
            // text that is accepted must also round and print without trouble.
            try {
                const Value v(input, "Hz", fmt);
                (void)v.toInteger();
                EXPECT_FALSE(v.toString().empty());
            } catch (const ValueError&) {
            }
        }
    }
}

TEST(SIValue, IntegersAndDoublesAreStoredExactly) {
    EXPECT_EQ(Value(INT64_MIN).toInteger(), INT64_MIN);
    EXPECT_EQ(Value(INT64_MAX).toInteger(), INT64_MAX);
    // A value above the signed range gives no integer; it does not wrap round to -1.
    EXPECT_EQ(Value(std::numeric_limits<uint64_t>::max()).toInteger(), std::nullopt);
    EXPECT_EQ(Value(14074000).toString(), "14.0740M");
    EXPECT_EQ(Value(2.5).toInteger(), 2);
    EXPECT_EQ(Value(3.5).toInteger(), 4);
    EXPECT_EQ(Value(-0.5).toInteger(), 0);
    // The range is lopsided: -2^63 is a valid 64-bit integer, +2^63 in the next line is one too
    // many.
    EXPECT_EQ(Value(-9.223372036854775808e18).toInteger(), INT64_MIN);
    EXPECT_EQ(Value(9.223372036854775808e18).toInteger(), std::nullopt);
    EXPECT_EQ(Value(std::nan("")).toInteger(), std::nullopt);
    EXPECT_EQ(Value(-INF).toInteger(), std::nullopt);
    EXPECT_EQ(static_cast<int64_t>(Value("1.5k")), 1500);
    // A plain cast has no way to return "no value", so it throws where toInteger() gives an empty
    // optional.
    EXPECT_THROW((void)static_cast<int64_t>(Value(INF)), ValueError);
    EXPECT_EQ(static_cast<double>(Value("1.5k")), 1500.0);
}

TEST(SIValue, AssigningAndParsing) {
    Value v(0.0, "Hz", Format{.parse_clamp_min = 0});
    EXPECT_EQ(v.unit(), "Hz");
    EXPECT_EQ(v.fmt().parse_clamp_min, 0.0);
    v.setValue(-5.0); // assignment does not clamp
    EXPECT_EQ(v.value(), -5.0);
    // Clamping belongs to reading text: the number -7.0 is taken as it is, the text "-7" becomes
    // 0.
    EXPECT_EQ(v.parse(-7.0).value(), -7.0);
    EXPECT_EQ(v.parse("-7").value(), 0.0);
    EXPECT_EQ(v.parse("2.5kHz").toInteger(), 2500);
    v.setValue(2.5);
    // Had the decimal 2500 from the text been kept beside the new double, toInteger() would still
    // return it.
    EXPECT_EQ(v.toInteger(), 2); // the earlier decimal is gone
    v.setValue(int64_t{-3});
    EXPECT_EQ(v.value(), -3.0);
    EXPECT_EQ(v.toString(), "-3.00000Hz");
}

// Construction asserts that digits lie within 1 to 30, offsets within -8 to 8 with the smaller one
// first, and that the clamp bounds differ, as equal ones are refused too. The expected text is
// part of the assertion's condition, so rewording a condition can break these checks.
TEST(SIValue, FormatRulesAreAssertions) {
    EXPECT_DEBUG_DEATH(Value(1.0, "", Format{.max_nr_digits = 0}), "max_nr_digits");
    EXPECT_DEBUG_DEATH(Value(1.0, "", Format{.max_nr_digits = 31}), "max_nr_digits");
    EXPECT_DEBUG_DEATH(Value(1.0, "", Format{.min_offset = -9}), "min_offset");
    EXPECT_DEBUG_DEATH(Value(1.0, "", Format{.max_offset = 9}), "min_offset");
    EXPECT_DEBUG_DEATH(Value(1.0, "", Format{.min_offset = 1, .max_offset = 0}), "min_offset");
    EXPECT_DEBUG_DEATH(Value(1.0, "", Format{.parse_clamp_min = 1, .parse_clamp_max = 1}), "parse_clamp_min");
    EXPECT_DEBUG_DEATH(Value(1.0, "", Format{.printable_min = 2, .printable_max = 1}), "printable_min");
}

TEST(SIValue, BrokenFormatsNeverCrashPrinting) {
    // Printing does not re-check the rules; out-of-range fields must still give some text.
    const Format broken[] = {{.max_nr_digits = 0},
                             {.max_nr_digits = 400},
                             {.min_offset = -20, .max_offset = 20},
                             {.min_offset = 5, .max_offset = -5}};
    // format_si is called directly because constructing a Value with such a format would stop at
    // the assertions in a debug build. The results are not compared; the loop shows only that the
    // calls return, also for values far beyond the prefixes and for NaN.
    for (const Format& fmt : broken) {
        for (const double v : {0.0, 1e-300, 5.0, 1e300, -1e200, INF, std::nan("")}) {
            (void)format_si(v, "Hz", fmt);
        }
    }
    // Offsets beyond the prefixes that exist do not disturb a value that needs none.
    EXPECT_EQ(format_si(5.0, "Hz", Format{.min_offset = -20, .max_offset = 20}), "5.00000Hz");
}

} // namespace
