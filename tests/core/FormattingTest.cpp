/*
 * Pins the exact texts that the format functions give for numbers, and the numbers that
 * parse_frequency reads from texts. Tables hold an input or a deferred call beside its expected
 * result, and one loop per table runs them, so a failure names its row and the rest still run. The
 * two directions meet in the last test, where displayed frequencies are parsed again and must give
 * the same Hz. Unreadable text is reported in two ways: parse_frequency returns -1, while
 * format_frequency_inputs throws ValueError.
 */
#include "core/Formatting.hpp"

#include "core/Errors.hpp"
#include "core/RFTools.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// The call is stored rather than its result, so functions with different argument types and
// optional flags fit one table. The name only labels a failure; several rows share one.
struct DisplayCase {
    const char* name;
    std::function<std::string()> call;
    const char* expected;
};

// Besides rounding, the rows fix what the optional flags change. For gain, true flips the sign, so
// -3.0103 reads as a loss of 3.010 dB. For Q, resistance and complex values, true lets a negative
// number show; without it Q turns to infinity and a resistance to a hyphen. For capacitance and
// inductance it is the other way round: negatives show unless false is passed.
TEST(Formatting, DisplayFunctions) {
    using C = std::complex<double>;
    // The prefix is not chosen again after rounding: 999999.9 Hz is 999.9999 kHz, which rounds to
    // 1000.000kHz and not to 1 MHz. The input format keeps ten significant digits, so 14123456789
    // becomes 14.12345679GHz. Q is shown up to a magnitude of 10000 and as infinity beyond it,
    // hence the pair 10000 and 10000.5. A reactance of -0.0 must read +j0, so the sign cannot come
    // from the sign bit alone.
    const DisplayCase cases[] = {
        {"frequency", [] { return format_frequency(14074000); }, "14.0740MHz"},
        {"frequency", [] { return format_frequency(2400000000); }, "2.40000GHz"},
        {"frequency", [] { return format_frequency(999999.9); }, "1000.000kHz"},
        {"inputs", [] { return format_frequency_inputs(14074000); }, "14.074MHz"},
        {"inputs", [] { return format_frequency_inputs(123456789); }, "123.456789MHz"},
        {"inputs", [] { return format_frequency_inputs(0); }, "0Hz"},
        {"inputs", [] { return format_frequency_inputs(-1); }, "- Hz"},
        {"inputs", [] { return format_frequency_inputs(14123456789); }, "14.12345679GHz"},
        {"short", [] { return format_frequency_short(14074000); }, "14.07MHz"},
        {"short", [] { return format_frequency_short(123456789); }, "123.5MHz"},
        {"space", [] { return format_frequency_space(14074000); }, "14.0740 MHz"},
        {"space", [] { return format_frequency_space(-500000); }, "-500.000 kHz"},
        {"space", [] { return format_frequency_space(14074000, FMT_FREQ_SHORT); }, "14.07MHz"},
        {"sweep", [] { return format_frequency_sweep(14000000); }, "14MHz"},
        {"sweep", [] { return format_frequency_sweep(123456789); }, "123.456789MHz"},
        {"gain", [] { return format_gain(-3.0103); }, "-3.010 dB"},
        {"gain", [] { return format_gain(-3.0103, true); }, "3.010 dB"},
        {"gain", [] { return format_gain(-INF); }, "-inf dB"},
        {"gain", [] { return format_gain(-INF, true); }, "inf dB"},
        {"q", [] { return format_q_factor(1.5); }, "1.5"},
        {"q", [] { return format_q_factor(12.3456); }, "12.35"},
        {"q", [] { return format_q_factor(1234.56); }, "1234.6"},
        {"q", [] { return format_q_factor(10000); }, "10000"},
        {"q", [] { return format_q_factor(10000.5); }, "\u221e"},
        {"q", [] { return format_q_factor(-3); }, "\u221e"},
        {"q", [] { return format_q_factor(-3, true); }, "-3"},
        {"q", [] { return format_q_factor(-20000, true); }, "\u221e"},
        {"q", [] { return format_q_factor(-1); }, "\u221e"},
        {"q", [] { return format_q_factor(INF); }, "\u221e"},
        {"q", [] { return format_q_factor(0); }, "0"},
        {"vswr", [] { return format_vswr(1.5); }, "1.500"},
        {"vswr", [] { return format_vswr(INF); }, "\u221e"},
        {"magnitude", [] { return format_magnitude(0.70711); }, "0.707"},
        {"resistance", [] { return format_resistance(50); }, "50 \u2126"},
        {"resistance", [] { return format_resistance(49.876); }, "49.876 \u2126"},
        {"resistance", [] { return format_resistance(0.1234); }, "123.4 m\u2126"},
        {"resistance", [] { return format_resistance(1234.5); }, "1.2345 k\u2126"},
        {"resistance", [] { return format_resistance(-1); }, "- \u2126"},
        {"resistance", [] { return format_resistance(-1, true); }, "-1 \u2126"},
        {"capacitance", [] { return format_capacitance(4.7e-12); }, "4.7 pF"},
        {"capacitance", [] { return format_capacitance(-3.3e-12); }, "-3.3 pF"},
        {"capacitance", [] { return format_capacitance(-3.3e-12, false); }, "- pF"},
        {"capacitance", [] { return format_capacitance(INF); }, "\u221e F"},
        {"inductance", [] { return format_inductance(1e-9); }, "1 nH"},
        {"inductance", [] { return format_inductance(2.2e-6); }, "2.2 \u00b5H"},
        {"inductance", [] { return format_inductance(-2.2e-6, false); }, "- nH"},
        {"group delay", [] { return format_group_delay(1.5e-9); }, "1.5000 ns"},
        {"group delay", [] { return format_group_delay(-2.3456e-10); }, "-234.56 ps"},
        {"phase", [] { return format_phase(std::numbers::pi / 4); }, "45.00\u00b0"},
        {"phase", [] { return format_phase(-std::numbers::pi); }, "-180.00\u00b0"},
        {"phase", [] { return format_phase(INF); }, "inf\u00b0"},
        {"complex", [] { return format_complex_imp(C(50, 10)); }, "50+j10 \u2126"},
        {"complex", [] { return format_complex_imp(C(1.234, -0.5)); }, "1.23-j500m \u2126"},
        {"complex", [] { return format_complex_imp(C(123.4, 1234.5)); }, "123+j1.23k \u2126"},
        {"complex", [] { return format_complex_imp(C(-3, 2)); }, "- +j2 \u2126"},
        {"complex", [] { return format_complex_imp(C(-3, 2), true); }, "-3+j2 \u2126"},
        {"complex", [] { return format_complex_imp(C(INF, 0)); }, "\u221e+j0 \u2126"},
        {"complex", [] { return format_complex_imp(C(0, 0)); }, "0+j0 \u2126"},
        {"complex", [] { return format_complex_imp(C(0, -0.0)); }, "0+j0 \u2126"},
        {"complex", [] { return format_complex_imp(C(50, -INF)); }, "50-j\u221e \u2126"},
        {"wavelength", [] { return format_wavelength(21.4137); }, "21.41 m"},
        {"wavelength", [] { return format_wavelength(0.124914); }, "124.9 mm"},
    };
    for (const auto& c : cases) {
        // The left side is a std::string, so this compares the characters and not the pointers.
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
}

// NaN gives a lone em dash without a unit. That differs from the hyphen with a unit, such as "-
// Hz", which stands for a negative number where none is allowed.
TEST(Formatting, AFigureThePointDoesNotDefineIsADash) {
    // Every ordered comparison with NaN is false, so a range check such as x < 0 does not catch
    // it. Being constexpr, the value can be used in the lambdas below without a capture.
    constexpr double NONE = std::numeric_limits<double>::quiet_NaN();
    const std::pair<const char*, std::function<std::string()>> cases[] = {
        {"gain", [] { return format_gain(NONE, true); }},
        {"q", [] { return format_q_factor(NONE); }},
        {"vswr", [] { return format_vswr(NONE); }},
        {"magnitude", [] { return format_magnitude(NONE); }},
        {"resistance", [] { return format_resistance(NONE, true); }},
        {"capacitance", [] { return format_capacitance(NONE); }},
        {"inductance", [] { return format_inductance(NONE); }},
        {"group delay", [] { return format_group_delay(NONE); }},
        {"phase", [] { return format_phase(NONE); }},
        {"wavelength", [] { return format_wavelength(NONE); }},
        // The parallel equivalent of an ideal open: ∞ / ∞ for its resistance.
        {"complex",
         [] {
             // One undefined part turns the whole text into a single dash, unlike a refused
             // negative resistance, which leaves the reactance readable as in "- +j2".
             return format_complex_imp(serial_to_parallel({INF, 0}));
         }},
    };
    for (const auto& [name, call] : cases) {
        EXPECT_EQ(call(), "\u2014") << name;
    }
}

// The text overload reads a number and formats it anew, so trailing zeros and spaces vanish.
// Prefixes are case-sensitive here: "10m" is ten millihertz, while parse_frequency takes the same
// text as 10 MHz. A negative number is readable, so "-1" gives the hyphen and no exception.
TEST(Formatting, InputTextIsReadWithTheInputFormat) {
    const std::pair<const char*, const char*> cases[] = {
        {"14074000", "14.074MHz"},
        {"14.074MHz", "14.074MHz"},
        {"14.0740MHz", "14.074MHz"},
        {"123456789.5", "123.4567895MHz"},
        {"-1", "- Hz"},
        {"10m", "10mHz"},
        {"1 GHz", "1GHz"},
        {"0", "0Hz"},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(format_frequency_inputs(std::string_view(input)), expected) << input;
    }
    // No sloppy reading: the unit must match exactly.
    EXPECT_THROW(format_frequency_inputs(std::string_view("10mhz")), ValueError);
    EXPECT_THROW(format_frequency_inputs(std::string_view("abc")), ValueError);
}

// Building a Value from a record is what runs the rule checks. Where asserts are compiled out, the
// test still shows that 1.0 is kept unchanged. The list is written by hand, so a new record is
// covered once it is added here.
TEST(Formatting, FixedRecordsSatisfyTheFormatRules) {
    for (const Format* fmt :
         {&FMT_FREQ, &FMT_FREQ_SHORT, &FMT_FREQ_SPACE, &FMT_FREQ_SWEEP, &FMT_FREQ_INPUTS, &FMT_Q_FACTOR,
          &FMT_GROUP_DELAY, &FMT_REACT, &FMT_COMPLEX, &FMT_COMPLEX_NEG, &FMT_WAVELENGTH, &FMT_PARSE}) {
        EXPECT_EQ(Value(1.0, "", *fmt).value(), 1.0); // asserts in debug builds when a rule is broken
    }
}

// Halves go to the even neighbour: 100.5 gives 100, 101.5 gives 102, and 14.0745k is 14074.5 Hz,
// which gives 14074. A negative text gives 0, which keeps it apart from -1 for unreadable or too
// large. INT64_MAX must come out exactly, which a double could not hold, and huge exponents must
// end in -1 or 0. "1E" is the exa prefix, not an unfinished exponent.
TEST(ParseFrequency, Texts) {
    const std::pair<const char*, int64_t> cases[] = {
        {"14.074M", 14074000},
        {"14074 kHz", 14074000},
        {"144.3mhz", 144300000},
        {"2.4g", 2400000000},
        {"7100000", 7100000},
        {"100.5", 100},
        {"101.5", 102},
        {"-5", 0},
        {"abc", -1},
        {"14,074k", -1},
        {"", -1},
        {"\u221e", -1},
        {"-\u221e", -1},
        {"1E", 1000000000000000000},
        {"10m", 10000000},
        {"10 MHZ", 10000000},
        {"14.0740MHz", 14074000},
        {"1000.000kHz", 1000000},
        {"14.074000000000000000000000001M", 14074000},
        {"14.0745k", 14074},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", -1},
        {"1e400", -1},
        {"1e999999999", -1},
        {"1e-999999999", 0},
        {"\xff\xfe", -1},
        {"1\xc2", -1},
        {"4.7\u00b5", 0},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(parse_frequency(input), expected) << input;
        // fromUtf8 puts replacement characters in place of malformed bytes, so the QString
        // overload sees other input than the raw text, yet must give the same answer.
        EXPECT_EQ(parse_frequency(QString::fromUtf8(input)), expected) << input;
    }
}

// Numbers, unlike texts, keep their sign: -5.0 stays -5. 9007199254740993 is 2^53 + 1, which no
// double holds, so the integer path must not pass through one. Infinity, NaN and values beyond
// int64_t give -1.
TEST(ParseFrequency, NumbersPassUnchangedButForRounding) {
    EXPECT_EQ(parse_frequency(14074000), 14074000);
    EXPECT_EQ(parse_frequency(int64_t{9007199254740993}), 9007199254740993);
    EXPECT_EQ(parse_frequency(100.5), 100);
    EXPECT_EQ(parse_frequency(101.5), 102);
    EXPECT_EQ(parse_frequency(-5.0), -5);
    EXPECT_EQ(parse_frequency(INF), -1);
    EXPECT_EQ(parse_frequency(std::nan("")), -1);
    EXPECT_EQ(parse_frequency(1e19), -1);
    EXPECT_EQ(parse_frequency(std::numeric_limits<uint64_t>::max()), -1);
}

TEST(ParseFrequency, ReadsBackEveryDisplayedFrequency) {
    // The sweep fields show these texts and read them back: nothing may drift.
    // Nine significant digits for the sweep fields, ten for the inputs.
    for (int64_t f = 1; f < 10000000000; f = f * 3 + 7) {
        // Nine digits hold every whole Hz below 1 GHz. From there on the sweep text could drop the
        // last digit, so only the input format is checked. The loop's steps (1, 10, 37, 118 and so
        // on) visit each magnitude with varied digits.
        if (f < 1000000000) {
            EXPECT_EQ(parse_frequency(format_frequency_sweep(static_cast<double>(f))), f) << f;
        }
        EXPECT_EQ(parse_frequency(format_frequency_inputs(static_cast<double>(f))), f) << f;
    }
}

} // namespace
