/*
 * Checks how Touchstone reads option lines and data, converts to S parameters at 50 ohms, writes
 * files and interpolates. Text goes in through loads() or load(), and the points land in the four
 * lists of sdata, which s11data() and its siblings return. A failed parse is logged and kept in
 * readError() with the points read so far, whereas saving and interpolating throw. Tests that look
 * at messages create their CapturedLog before the read. Interpolation needs gen_interpolation()
 * after loading, and one test lowers the file size limit of the whole process and must put it
 * back.
 */
#include "core/Touchstone.hpp"

#include "CapturedLog.hpp"
#include "core/Errors.hpp"
#include "core/NumberText.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using spdlog::level::err;
using spdlog::level::info;
using spdlog::level::warn;

// The text for a file that cannot be opened differs from any contents the tests expect, so a lost
// file fails the comparison and shows why.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return f.readAll().toStdString();
}

// A failed ASSERT leaves this helper but not the test calling it. The destructor of the QFile
// closes and flushes the file, so the text can be read back once this returns.
void writeFile(const QString& path, const std::string& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// Plain == would take -0.0 for 0.0 and would find a NaN unequal to itself.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// ---- Options ----

TEST(TouchstoneOptions, DefaultsTextAndFactor) {
    const Options o;
    EXPECT_EQ(o.text(), "# GHZ S MA R 50");
    EXPECT_EQ(o.factor(), 1000000000);
    // Names are taken in either case and written in capitals. The factor is the number of hertz in
    // the unit.
    EXPECT_EQ(Options("mhz").factor(), 1000000);
    EXPECT_EQ(Options("kHz").factor(), 1000);
    EXPECT_EQ(Options("Hz", "z", "Ri", 75).text(), "# HZ Z RI R 75");
    EXPECT_EQ(Options("Hz", "s", "Ri", 0.5).text(), "# HZ S RI R 0.5");
}

// Values passed in by code give std::invalid_argument, while the same mistakes in the option line
// of a file are logged and end the reading without an exception.
TEST(TouchstoneOptions, IllegalValuesAreProgrammingErrors) {
    EXPECT_THROW(Options("thz"), std::invalid_argument);
    EXPECT_THROW(Options("hz", "t"), std::invalid_argument);
    EXPECT_THROW(Options("hz", "s", "xy"), std::invalid_argument);
    EXPECT_THROW(Options("hz", "s", "ri", 0), std::invalid_argument);
    EXPECT_THROW(Options("hz", "s", "ri", -50), std::invalid_argument);
    // A NaN compares false with everything, so a test for "zero or less" alone would let it
    // through.
    EXPECT_THROW(Options("hz", "s", "ri", std::nan("")), std::invalid_argument);
}

// What the options must hold after reading the line, names in lower case. With ok false the other
// expected fields are not looked at.
struct OptionCase {
    std::string line;
    std::string unit, parameter, format;
    double resistance;
    bool ok;
};

class TouchstoneOptionLine : public ::testing::TestWithParam<OptionCase> {};

TEST_P(TouchstoneOptionLine, Parses) {
    const OptionCase& c = GetParam();
    CapturedLog log;
    Touchstone t("opt.s1p");
    // The same data line follows each option line, so a good option line leaves one point and a
    // refused one none.
    t.loads(c.line + "\n1 0.5 0.25\n");
    if (c.ok) {
        EXPECT_EQ(t.opts.unit, c.unit);
        EXPECT_EQ(t.opts.parameter, c.parameter);
        EXPECT_EQ(t.opts.format, c.format);
        EXPECT_EQ(t.r(), c.resistance);
        EXPECT_EQ(t.s11data().size(), 1u);
        EXPECT_EQ(log.countPrefix(err, "Failed to parse"), 0u);
    } else {
        // The log message carries the error twice: after the file name, and again on a second line
        // behind the name of the exception.
        EXPECT_EQ(log.count(err, "Failed to parse opt.s1p: Illegal option line: " + c.line +
                                     "\nValueError: "
                                     "Illegal option line: " +
                                     c.line),
                  1u);
        EXPECT_TRUE(t.s11data().empty());
    }
}

// The accepted lines show that what is left out takes its default, that the fields may come in
// another order, and that tabs, doubled spaces or no space after the # do not matter. Refused are
// a field given twice (two units, two parameters, two resistances), an R without a number, an
// unknown word, and a resistance that is zero, negative or infinite, although "inf" reads as a
// number.
INSTANTIATE_TEST_SUITE_P(Lines, TouchstoneOptionLine,
                         ::testing::Values(OptionCase{"# MHz S DB R 75", "mhz", "s", "db", 75, true},
                                           OptionCase{"#", "ghz", "s", "ma", 50, true},
                                           OptionCase{"# ri hz", "hz", "s", "ri", 50, true},
                                           OptionCase{"#KHZ\tZ  ma r 100", "khz", "z", "ma", 100, true},
                                           OptionCase{"# HZ S RI R 50 R 75", "", "", "", 0, false},
                                           OptionCase{"# HZ MHZ", "", "", "", 0, false},
                                           OptionCase{"# HZ S Y", "", "", "", 0, false},
                                           OptionCase{"# HZ S RI R", "", "", "", 0, false},
                                           OptionCase{"# HZ S RI R abc", "", "", "", 0, false},
                                           OptionCase{"# HZ S RI R 0", "", "", "", 0, false},
                                           OptionCase{"# HZ S RI R -75", "", "", "", 0, false},
                                           OptionCase{"# HZ S RI R inf", "", "", "", 0, false},
                                           OptionCase{"# HZ S RI R 0.5", "hz", "s", "ri", 0.5, true},
                                           OptionCase{"# HZ Y RI R 1e3", "hz", "y", "ri", 1000, true},
                                           OptionCase{"# HZ S RI X", "", "", "", 0, false}));

TEST(TouchstoneOptionLine, NonIntegerResistanceIsUsedAsWritten) {
    CapturedLog log;
    Touchstone t("r.s1p");
    t.loads("# HZ S RI R 50.5\n1 0 0\n");
    // The resistance is neither rounded nor refused; the warning is all that sets it apart. S = 0
    // at 50.5 ohms is a load of 50.5 ohms, and (50.5 - 50) / (50.5 + 50) is the small real part
    // expected below.
    EXPECT_EQ(t.r(), 50.5);
    EXPECT_EQ(log.count(warn, "Non integer resistance value: 50.5"), 1u);
    ASSERT_EQ(t.s11data().size(), 1u);
    // A match at 50.5 ohms, seen from 50 ohms.
    EXPECT_NEAR(t.s11data()[0].re, 0.5 / 100.5, 1e-15);
    EXPECT_EQ(t.s11data()[0].im, 0.0);
}

TEST(TouchstoneOptionLine, HybridParametersAreRefused) {
    for (const char* parameter : {"H", "G"}) {
        CapturedLog log;
        Touchstone t("h.s2p");
        t.loads(std::string("! first\n# HZ ") + parameter + " RI R 50\n1 1 0 0 0 0 0 1 0\n");
        EXPECT_TRUE(t.s11data().empty()) << parameter;
        ASSERT_TRUE(t.readError()) << parameter;
        EXPECT_EQ(t.readError()->line, 2u);
        EXPECT_NE(t.readError()->message.find("(" + std::string(parameter) + ") parameters cannot be read"),
                  std::string::npos)
            << t.readError()->message;
    }
}

// ---- Reading ----

TEST(TouchstoneRead, DbFormatInMegahertz) {
    Touchstone t("db.s1p");
    // DB pairs are 20 * log10 of the magnitude and an angle in degrees. -3 dB at 90 degrees is
    // 10^(-0.15), about 0.708, on the imaginary axis.
    t.loads("# MHz S DB R 50\n14.2 -3 90\n");
    ASSERT_EQ(t.s11data().size(), 1u);
    const Datapoint& p = t.s11data()[0];
    EXPECT_EQ(p.freq, 14200000);
    EXPECT_NEAR(p.re, 0.0, 1e-15);
    EXPECT_NEAR(p.im, std::pow(10.0, -3.0 / 20.0), 1e-15);
    // A number worked out separately, so that a mistake shared by the formula above and the reader
    // would show.
    EXPECT_NEAR(p.im, 0.7079, 1e-4);

    // The same line at 75 ohms: the reflection of the impedance it stands for, seen from 50.
    Touchstone r75("db75.s1p");
    r75.loads("# MHz S DB R 75\n14.2 -3 90\n");
    ASSERT_EQ(r75.s11data().size(), 1u);
    const Complex g(0.0, std::pow(10.0, -3.0 / 20.0));
    // Undoes the reflection at 75 ohms to get the impedance; the check below then forms its
    // reflection at 50 ohms.
    const Complex z = 75.0 * (1.0 + g) / (1.0 - g);
    EXPECT_NEAR(std::abs(r75.s11data()[0].z() - (z - 50.0) / (z + 50.0)), 0.0, 1e-15);
}

TEST(TouchstoneRead, MagnitudeAngleAndFourPairs) {
    Touchstone t("ma.s2p");
    // The pairs of a 2-port line come in the order S11, S21, S12, S22, so "2 -90" is S21 and "0.25
    // 45" is S12. Swapping the middle two would exchange forward and reverse transmission.
    t.loads("! two-port\n# KHZ S MA R 50\n1000 0.5 180 2 -90 0.25 45 1 0\n2000 0.1 0 0.2 0 0.3 0 0.4 0\n");
    for (const char* name : {"11", "21", "12", "22"}) {
        ASSERT_EQ(t.s(name).size(), 2u) << name;
        EXPECT_EQ(t.s(name)[0].freq, 1000000);
        EXPECT_EQ(t.s(name)[1].freq, 2000000);
    }
    EXPECT_NEAR(t.s11data()[0].re, -0.5, 1e-15);
    EXPECT_NEAR(t.s11data()[0].im, 0.0, 1e-15);
    EXPECT_NEAR(t.s21data()[0].re, 0.0, 1e-15);
    EXPECT_NEAR(t.s21data()[0].im, -2.0, 1e-15);
    // 0.25 at 45 degrees has two equal parts of 0.25 * sqrt(0.5), about 0.177.
    EXPECT_NEAR(t.s12data()[0].re, 0.25 * std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(t.s12data()[0].im, 0.25 * std::sqrt(0.5), 1e-15);
    EXPECT_DOUBLE_EQ(t.s22data()[1].re, 0.4);
    EXPECT_EQ(t.comments, std::vector<std::string>{"! two-port"});
    EXPECT_EQ(t.min_freq(), 1000000);
    EXPECT_EQ(t.max_freq(), 2000000);
}

TEST(TouchstoneRead, LineEndingsCommentsAndBlankLines) {
    CapturedLog log;
    // LF, CR LF and lone CR; indented lines; a trailing remark; a comment after the header.
    const std::string text = "  ! first  \r\n!second\r# HZ S RI R 50\n\n  1e6 0.1 0.2 ! remark\r\n"
                             "! late\r2000000 0.3 0.4";
    Touchstone t("mixed.s1p");
    t.loads(text);
    ASSERT_EQ(t.s11data().size(), 2u);
    EXPECT_EQ(t.s11data()[0], (Datapoint{1000000, 0.1, 0.2}));
    EXPECT_EQ(t.s11data()[1], (Datapoint{2000000, 0.3, 0.4}));
    // Comments are kept in file order, stripped of the blanks around them but with their mark. The
    // remark behind the data values is dropped.
    EXPECT_EQ(t.comments, (std::vector<std::string>{"! first", "!second", "! late"}));
    EXPECT_EQ(log.count(info, "! first"), 1u);
    // A comment after the option line is kept like the others but logged as a warning instead of
    // as information.
    EXPECT_EQ(log.count(warn, "Comment after header: ! late"), 1u);
    EXPECT_EQ(log.countPrefix(err, "Failed"), 0u);
}

TEST(TouchstoneRead, GigahertzRoundsHalfToEven) {
    Touchstone t("g.s1p");
    // Exactly from the text: 1.0000000015 GHz is 1000000001.5 Hz, even upwards.
    t.loads("# GHZ S RI R 50\n1.0000000015 0 0\n");
    ASSERT_EQ(t.s11data().size(), 1u);
    EXPECT_EQ(t.s11data()[0].freq, 1000000002);
    // loads() appends, so the point from the first text has to go before the next ones are
    // counted.
    t.sdata[0].clear();
    t.loads("# GHZ S RI R 50\n1.0000000005 0 0\n");
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, just as 1000000000.5 above
    // becomes 1000000000. Rounding halves up would give 3 and 1000000001.
    t.loads("# HZ S RI R 50\n2.5 0 0\n3.5 0 0\n");
    ASSERT_EQ(t.s11data().size(), 3u);
    EXPECT_EQ(t.s11data()[0].freq, 1000000000);
    EXPECT_EQ(t.s11data()[1].freq, 2);
    EXPECT_EQ(t.s11data()[2].freq, 4);
}

TEST(TouchstoneRead, DescendingFrequenciesAreReordered) {
    CapturedLog log;
    Touchstone t("desc.s2p");
    t.loads("# HZ S RI R 50\n3 3 0 30 0\n2 2 0 20 0\n1 1 0 10 0\n2 2.5 0 25 0\n");
    // Each line is compared with the one before it, not with the highest so far: 2 after 3 and 1
    // after 2 are reported, while the last 2 follows 1 and passes.
    EXPECT_EQ(log.countPrefix(warn, "Frequency not ascending: "), 2u);
    EXPECT_EQ(log.count(warn, "Frequency not ascending: 2 2 0 20 0"), 1u);
    EXPECT_EQ(log.count(warn, "Reordering data"), 1u);
    const Datapoints want11{{1, 1, 0}, {2, 2, 0}, {2, 2.5, 0}, {3, 3, 0}};
    // The S21 values move together with their S11 values; sorting the lists differently would pair
    // values from different lines.
    const Datapoints want21{{1, 10, 0}, {2, 20, 0}, {2, 25, 0}, {3, 30, 0}};
    EXPECT_EQ(t.s11data(), want11); // equal frequencies keep their order in the file
    EXPECT_EQ(t.s21data(), want21);
}

TEST(TouchstoneRead, WhatWasReadBeforeAnErrorIsStillOrdered) {
    CapturedLog log;
    Touchstone t("desc.s1p");
    // The third data line stops the reading, yet the two points before it must still be put in
    // order, so the sorting cannot be left to a successful end.
    t.loads("# HZ S RI R 50\n3 3 0\n2 2 0\n1 x 0\n");
    EXPECT_EQ(log.count(warn, "Reordering data"), 1u);
    EXPECT_EQ(t.s11data(), (Datapoints{{2, 2, 0}, {3, 3, 0}}));
}

TEST(TouchstoneRead, ZeroFirstFrequencyCountsAsNotAscending) {
    CapturedLog log;
    Touchstone t("zero.s1p");
    // The order check starts from a previous frequency of 0 and wants a higher one, so 0 Hz is
    // reported although it is the first point. The point is kept all the same.
    t.loads("# HZ S RI R 50\n0 1 0\n5 1 0\n");
    EXPECT_EQ(log.count(warn, "Frequency not ascending: 0 1 0"), 1u);
    EXPECT_EQ(t.s11data().size(), 2u);
}

TEST(TouchstoneRead, ByteOrderMarkBeforeTheFirstLineIsIgnored) {
    // The empty text puts the option line right behind the mark, where the mark would otherwise
    // hide the # that the line must begin with.
    for (const std::string first : {"! comment\n", ""}) {
        Touchstone t("bom.s1p");
        t.loads("\xEF\xBB\xBF" + first + "# HZ S RI R 50\n1 0.5 0\n");
        EXPECT_FALSE(t.readError()) << t.readError()->text();
        EXPECT_EQ(t.s11data(), (Datapoints{{1, 0.5, 0}}));
    }
}

TEST(TouchstoneRead, NoiseParametersAfterTwoPortDataAreSkipped) {
    CapturedLog log;
    Touchstone t("amp.s2p");
    // After four pairs per line, a line of five numbers at a lower frequency starts the noise
    // parameters: 100 MHz after 200 MHz. Without this rule it would fail as an inconsistent number
    // of pairs.
    t.loads("# MHZ S MA R 50\n"
            "100 0.5 10 4 90 0.01 0 0.4 -10\n"
            "200 0.5 20 4 80 0.01 0 0.4 -20\n"
            "! noise parameters\n"
            "100 1.2 0.3 45 0.25\n"
            "200 1.4 0.35 50 0.3\n");
    EXPECT_FALSE(t.readError()) << t.readError()->text();
    EXPECT_EQ(t.s21data().size(), 2u);
    EXPECT_EQ(t.s21data().back().freq, 200000000);
    EXPECT_EQ(log.count(info, "Noise parameters from line 5 on are skipped"), 1u);
    // The drop from 200 to 100 MHz marks the noise part and must not be taken as data out of
    // order.
    EXPECT_EQ(log.countPrefix(warn, "Frequency not ascending"), 0u);
    EXPECT_EQ(log.countPrefix(warn, "Reordering"), 0u);
}

// Conversions checked by another route: through the impedance each port sees.
struct ConversionCase {
    const char* name;
    const char* optionLine;
    Complex value; // RI value of every pair in the file
    Complex s50;   // expected S at 50 ohms (1-port)
};

TEST(TouchstoneRead, ParameterAndReferenceBecomeSAtFiftyOhms) {
    const auto gamma50 = [](Complex z) { return (z - 50.0) / (z + 50.0); };
    const Complex g(0.3, -0.4);
    // Z and Y values in the file are relative to the reference: 0.8 + 0.6j at 75 ohms is 60 + 45j
    // ohms, and an admittance of 0.5 - 0.5j at 25 ohms is 25 / (0.5 - 0.5j) = 25 + 25j ohms. For S
    // values the impedance is the reference times (1 + g) / (1 - g).
    const ConversionCase cases[] = {
        {"S at 75", "# HZ S RI R 75", g, gamma50(75.0 * (1.0 + g) / (1.0 - g))},
        {"S at 0.5", "# HZ S RI R 0.5", g, gamma50(0.5 * (1.0 + g) / (1.0 - g))},
        {"S at 50", "# HZ S RI R 50", g, g},
        {"Z normalised to 75", "# HZ Z RI R 75", {0.8, 0.6}, gamma50(Complex(60, 45))},
        {"Z normalised to 50", "# HZ Z RI R 50", {1, 0}, {0, 0}},
        {"Y normalised to 25", "# HZ Y RI R 25", {0.5, -0.5}, gamma50(25.0 / Complex(0.5, -0.5))},
    };
    for (const ConversionCase& c : cases) {
        Touchstone one("c.s1p");
        one.loads(std::string(c.optionLine) + "\n1000 " + shortest_double(c.value.real()) + " " +
                  shortest_double(c.value.imag()) + "\n");
        ASSERT_FALSE(one.readError()) << c.name << ": " << one.readError()->text();
        ASSERT_EQ(one.s11data().size(), 1u) << c.name;
        EXPECT_NEAR(std::abs(one.s11data()[0].z() - c.s50), 0.0, 1e-14) << c.name;

        // A 2-port without coupling: each port converts as the 1-port does, and the
        // transmission stays zero.
        Touchstone two("c.s2p");
        const std::string v = shortest_double(c.value.real()) + " " + shortest_double(c.value.imag());
        // The value goes into the first and last pair (S11 and S22), zeros into the two between.
        two.loads(std::string(c.optionLine) + "\n1000 " + v + " 0 0 0 0 " + v + "\n");
        ASSERT_FALSE(two.readError()) << c.name << ": " << two.readError()->text();
        EXPECT_NEAR(std::abs(two.s11data()[0].z() - c.s50), 0.0, 1e-14) << c.name;
        EXPECT_NEAR(std::abs(two.s22data()[0].z() - c.s50), 0.0, 1e-14) << c.name;
        // Compared exactly, not within a tolerance: with no coupling there must be no rounding
        // residue in the transmission.
        EXPECT_EQ(two.s21data()[0].z(), Complex(0, 0)) << c.name;
        EXPECT_EQ(two.s12data()[0].z(), Complex(0, 0)) << c.name;
    }
}

TEST(TouchstoneRead, TwoPortRenormalisationOfAThroughLine) {
    // A through of zero length is the same through at any reference.
    Touchstone t("thru.s2p");
    // A through has no impedance matrix, because the identity minus its S matrix is singular. A
    // 2-port conversion that went by way of Z would break down on this line.
    t.loads("# HZ S RI R 75\n1 0 0 1 0 1 0 0 0\n");
    ASSERT_FALSE(t.readError()) << t.readError()->text();
    EXPECT_NEAR(std::abs(t.s11data()[0].z()), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(t.s21data()[0].z() - 1.0), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(t.s12data()[0].z() - 1.0), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(t.s22data()[0].z()), 0.0, 1e-15);
}

// The error is expected in three places: in the log, in the message of readError(), and in its
// text() behind the line number. Lines are counted from 1.
struct ParseFailure {
    std::string name;
    std::string text;
    std::string error; // the message after "Failed to parse f.s2p: "
    size_t pointsKept;
    size_t line; // where the reading stopped
};

class TouchstoneParseFailure : public ::testing::TestWithParam<ParseFailure> {};

TEST_P(TouchstoneParseFailure, LogsAndKeepsWhatWasRead) {
    const ParseFailure& c = GetParam();
    CapturedLog log;
    Touchstone t("f.s2p");
    t.loads(c.text);
    EXPECT_EQ(log.count(err, "Failed to parse f.s2p: " + c.error + "\nValueError: " + c.error), 1u)
        << (log.records().empty() ? "" : log.records().back().message);
    EXPECT_EQ(t.s11data().size(), c.pointsKept);
    // Stops the test if no error was kept, since the checks below read it.
    ASSERT_TRUE(t.readError());
    EXPECT_EQ(t.readError()->line, c.line);
    EXPECT_EQ(t.readError()->message, c.error);
    EXPECT_EQ(t.readError()->text(), "line " + std::to_string(c.line) + ": " + c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneParseFailure,
    ::testing::Values(
        ParseFailure{"BlankOptionLine", "! c\n\n# HZ S RI R 50\n1 0 0\n", "Not an option line: ", 0, 2},
        ParseFailure{"CommentsOnly", "! a\n! b\n", "Missing option line", 0, 3},
        ParseFailure{"DataFirst", "1 0 0\n", "Not an option line: 1 0 0", 0, 1},
        ParseFailure{"OddCount", "# HZ S RI R 50\n1 1 2 3 4 5\n", "Data values aren't pairs: 1 1 2 3 4 5", 0,
                     2},
        ParseFailure{"Inconsistent", "# HZ S RI R 50\n1 1 2\n2 1 2 3 4\n3 1 2\n",
                     "Inconsistent number of pairs: 2 1 2 3 4", 1, 3},
        ParseFailure{"FivePairs", "# HZ S RI R 50\n1 1 2 3 4 5 6 7 8 9 10\n",
                     "More than four pairs of values: 1 1 2 3 4 5 6 7 8 9 10", 0, 2},
        // The bad line is not half stored: its first pair is good, its second is not.
        ParseFailure{"NotANumber", "# HZ S RI R 50\n1 1 2 3 4\n2 1 2 3 x\n", "Not a number: x", 1, 3},
        ParseFailure{"BadFrequency", "# HZ S RI R 50\n1 1 2\n1,5 1 2\n", "Not a number: 1,5", 1, 3},
        ParseFailure{"InfiniteFrequency", "# HZ S RI R 50\n1 1 2\ninf 1 2\n", "Illegal frequency: inf 1 2", 1,
                     3},
        ParseFailure{"HugeFrequency", "# GHZ S RI R 50\n1e12 1 2\n", "Illegal frequency: 1e12 1 2", 0, 2},
        ParseFailure{"Truncated", "# HZ S RI R 50\n1 1 2 3 4\n2 1 2 3",
                     "Inconsistent number of pairs: 2 1 2 3", 1, 3},
        ParseFailure{"Binary",
                     std::string("\x7f"
                                 "ELF\x02\x01\x01\0\0\0",
                                 10) +
                         "\x89PNG\r\n",
                     "Not an option line: binary data, not text (it begins \".ELF.......PNG\")", 0, 1},
        ParseFailure{
            "TwoPairsAt75Ohms", "# HZ S RI R 75\n1 0 0 1 0\n",
            "Only 1-port and 2-port data (1 or 4 pairs) can be converted to S parameters at 50 ohms: "
            "1 0 0 1 0",
            0, 2},
        ParseFailure{"NoSAtFiftyOhms", "# HZ Z RI R 50\n1 0 0\n2 -1 0\n",
                     "Values that have no S parameters at 50 ohms: 2 -1 0", 1, 3},
        ParseFailure{"NetworkDataAfterNoise",
                     "# HZ S RI R 50\n1 0 0 0 0 0 0 0 0\n2 0 0 0 0 0 0 0 0\n1 3 0.5 20 0.2\n"
                     "3 0 0 0 0 0 0 0 0\n",
                     "Network data after the noise parameters: 3 0 0 0 0 0 0 0 0", 2, 5}),
    [](const auto& info) { return info.param.name; });

TEST(TouchstoneRead, EmptyAndBinaryFilesAreSaidToBeSo) {
    Touchstone empty("f.s1p");
    empty.loads("");
    ASSERT_TRUE(empty.readError());
    // An empty text has no line to point at, so the message carries no line number.
    EXPECT_EQ(empty.readError()->text(), "The file is empty");

    // A long run of binary data: a short excerpt that prints, not the bytes themselves.
    std::string image("\x89PNG\x1a\0\0\0IHDR", 12);
    image += std::string(5000, '\x01');
    Touchstone binary("f.s1p");
    binary.loads(image);
    ASSERT_TRUE(binary.readError());
    // Bytes that do not print are shown as dots, and the excerpt stays short although 5000 more
    // bytes follow on the same line.
    EXPECT_EQ(binary.readError()->text(), "line 1: Not an option line: binary data, not text (it begins "
                                          "\".PNG....IHDR....\")");
}

TEST(TouchstoneRead, NonFiniteValuesReadBackAsWritten) {
    Touchstone t("nan.s1p");
    // NaN and infinity are allowed as values, unlike an infinite frequency, which ends the
    // reading. A file written from such values can therefore be read again.
    t.loads("# HZ S RI R 50\n1 nan inf\n2 -inf 0.5\n");
    ASSERT_EQ(t.s11data().size(), 2u);
    EXPECT_TRUE(std::isnan(t.s11data()[0].re));
    EXPECT_EQ(t.s11data()[0].im, std::numeric_limits<double>::infinity());
    EXPECT_EQ(t.s11data()[1].re, -std::numeric_limits<double>::infinity());
}

TEST(TouchstoneRead, HugeLineIsQuotedShortInTheLog) {
    CapturedLog log;
    Touchstone t("huge.s1p");
    // The long run of digits ends in an x, so the whole of it is one field that is not a number.
    // Quoting it in full would put five million characters into the log.
    t.loads("# HZ S RI R 50\n1 0 0\n" + std::string(5'000'000, '7') + "x 1 2\n");
    EXPECT_EQ(t.s11data().size(), 1u);
    const auto records = log.records();
    ASSERT_FALSE(records.empty());
    EXPECT_LT(records.back().message.size(), 1000u);
    // rfind from position 0 that returns 0 means the message begins with this text.
    EXPECT_EQ(records.back().message.rfind("Failed to parse huge.s1p: Not a number: 777", 0), 0u);
}

TEST(TouchstoneRead, LoadsAppendsToWhatIsThere) {
    Touchstone t("a.s1p");
    t.loads("# HZ S RI R 50\n5 1 0\n");
    t.loads("# HZ S RI R 50\n1 2 0\n");
    // Each text's order check starts again from 0, so the second text's lower line is not
    // taken as out of order.
    EXPECT_EQ(t.s11data(), (Datapoints{{5, 1, 0}, {1, 2, 0}}));
}

TEST(TouchstoneRead, LoadFromFixtureFile) {
    CapturedLog log;
    Touchstone t(QString(TOVALIS_TEST_DATA) + "/filter_db.s2p");
    t.load();
    EXPECT_EQ(log.count(info, "Attempting to open file " + t.filename.toStdString()), 1u);
    ASSERT_EQ(t.s21data().size(), 3u);
    EXPECT_EQ(t.opts.unit, "mhz");
    EXPECT_EQ(t.s21data()[1].freq, 14000000);
    // The file is in dB: -0.5 dB is a magnitude of 10^(-0.025), about 0.944. The angle is in
    // degrees there and in radians from std::arg.
    EXPECT_NEAR(std::abs(t.s21data()[1].z()), std::pow(10.0, -0.5 / 20.0), 1e-15);
    EXPECT_NEAR(std::arg(t.s21data()[1].z()), -45.0 * std::numbers::pi / 180.0, 1e-15);
    EXPECT_EQ(t.comments.size(), 2u);
}

TEST(TouchstoneRead, MissingFileIsLoggedAndChangesNothing) {
    CapturedLog log;
    Touchstone t("/nonexistent/dir/none.s1p");
    // A point that is already there shows that a failed load() leaves the lists alone. The failure
    // goes to the log, not to the caller as an exception.
    t.loads("# HZ S RI R 50\n1 1 0\n");
    t.load();
    EXPECT_EQ(t.s11data().size(), 1u);
    EXPECT_EQ(log.countPrefix(err, "Failed to open /nonexistent/dir/none.s1p: "), 1u);
}

// ---- Writing ----

TEST(TouchstoneWrite, FixedFormWithWholeNumberZeros) {
    Touchstone t("out.s2p");
    t.opts = Options("mhz", "z", "db", 75); // the writer ignores what was read
    // The values are picked for their spelling: 1e-05 and 1e+16 are written with an exponent,
    // 123456789 is written out with .0 to keep it a floating-point number, and -0.0 keeps its
    // sign.
    t.setS11data({{14000000, 0.5, -0.25}, {15000000, 1e-05, 123456789.0}});
    t.setS21data({{14000000, 0.01, 0.0}, {15000000, -0.0, 1e16}});
    // Called once S11 is set, so that S12 and S22 have a point at both of its frequencies, as
    // saves(4) requires. These zeros appear as a bare 0, while a zero given as a value appears as
    // 0.0.
    t.fillZeros("12");
    t.fillZeros("22");
    EXPECT_EQ(t.saves(4), "# HZ S RI R 50\n"
                          "14000000 0.5 -0.25 0.01 0.0 0 0 0 0\n"
                          "15000000 1e-05 123456789.0 -0.0 1e+16 0 0 0 0\n");
    // Without an argument the 1-port form is written, and the other three lists are left out even
    // though they are filled.
    EXPECT_EQ(t.saves(), "# HZ S RI R 50\n14000000 0.5 -0.25\n15000000 1e-05 123456789.0\n");
    EXPECT_EQ(t.saves(1), t.saves());
}

TEST(TouchstoneWrite, NonFiniteValuesAndEmptyLists) {
    Touchstone t("nf.s1p");
    // No points is not an error: the option line stands alone.
    EXPECT_EQ(t.saves(), "# HZ S RI R 50\n");
    t.setS11data({{1, std::nan(""), std::numeric_limits<double>::infinity()}});
    EXPECT_EQ(t.saves(), "# HZ S RI R 50\n1 nan inf\n");
}

TEST(TouchstoneWrite, UncorrelatedListsCannotBeWritten) {
    Touchstone t("bad.s2p");
    // S21 is one point short here. Further down it has the right length but 3 Hz where S11 has 2
    // Hz, so comparing sizes would not be enough.
    t.setS11data({{1, 0, 0}, {2, 0, 0}});
    t.setS21data({{1, 0, 0}});
    t.fillZeros("12");
    t.fillZeros("22");
    EXPECT_THROW(
        {
            try {
                (void)t.saves(4);
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), "Frequencies of sdata not correlated");
                // Thrown on so that the EXPECT_THROW around it still sees the exception after its
                // text has been checked.
                throw;
            }
        },
        ValueError);
    t.setS21data({{1, 0, 0}, {3, 0, 0}});
    EXPECT_THROW((void)t.saves(4), ValueError);
    // A wrong count of pairs or a wrong name is a mistake in the calling code, hence
    // invalid_argument and not the ValueError used for bad data.
    EXPECT_THROW((void)t.saves(2), std::invalid_argument);
    EXPECT_THROW((void)t.s("13"), std::invalid_argument);
}

TEST(TouchstoneWrite, FileRoundTripKeepsEveryBit) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::array<Datapoints, 4> lists;
    // Values that a rounded or shortened text would lose: negative zero, the smallest subnormal,
    // the largest finite double.
    const std::array<double, 6> special{-0.0, 5e-324, 1e-300, 1.7976931348623157e308, 1e-05, 0.1};
    for (int i = 0; i < 2000; ++i) {
        const int64_t f = 100000 + int64_t(i) * 137'000;
        for (auto& list : lists) {
            // The exponent runs from -20 to 19, so the text has both plain and exponent forms to
            // get right.
            double re = uni(rng) * std::pow(10.0, static_cast<int>(rng() % 40) - 20);
            double im = uni(rng);
            // The first six points carry the special values in all four lists, negated in the
            // imaginary part, so that positive zero is covered too.
            if (i < static_cast<int>(special.size())) {
                re = special[static_cast<size_t>(i)];
                im = -special[static_cast<size_t>(i)];
            }
            list.push_back({f, re, im});
        }
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int nr : {1, 4}) {
        Touchstone out(dir.filePath(nr == 1 ? "rt.s1p" : "rt.s2p"));
        // All four lists are set for the 1-port file as well, so that the check at the end can
        // tell that the other three were not written.
        out.setS11data(lists[0]);
        out.setS21data(lists[1]);
        out.setS12data(lists[2]);
        out.setS22data(lists[3]);
        out.save(nr);
        Touchstone in(out.filename);
        in.load();
        for (size_t k = 0; k < (nr == 1 ? 1u : 4u); ++k) {
            ASSERT_EQ(in.sdata[k].size(), lists[k].size());
            for (size_t i = 0; i < lists[k].size(); ++i) {
                ASSERT_EQ(in.sdata[k][i].freq, lists[k][i].freq);
                ASSERT_TRUE(sameBits(in.sdata[k][i].re, lists[k][i].re)) << k << " " << i;
                ASSERT_TRUE(sameBits(in.sdata[k][i].im, lists[k][i].im)) << k << " " << i;
            }
        }
        if (nr == 1) {
            EXPECT_TRUE(in.s21data().empty());
        }
    }
}

TEST(TouchstoneWrite, FailedSaveThrowsAndKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Touchstone t(dir.path()); // a directory
    t.setS11data({{1, 0.5, 0.5}});
    // A directory stands at the target path and cannot be replaced by a file, even for a
    // privileged user.
    EXPECT_THROW(t.save(), IoError);
    EXPECT_TRUE(QFileInfo(dir.path()).isDir());

    writeFile(dir.filePath("plain"), "x");
    Touchstone under(dir.filePath("plain") + "/sub.s1p"); // the parent is a file
    under.setS11data({{1, 0.5, 0.5}});
    EXPECT_THROW(under.save(), IoError);
    EXPECT_EQ(readFile(dir.filePath("plain")), "x");

    // Lists that cannot be written leave the old file alone too.
    const QString old = dir.filePath("old.s2p");
    writeFile(old, "old contents\n");
    Touchstone bad(old);
    bad.setS11data({{1, 0, 0}});
    // The other lists are empty while S11 has a point. The mismatch must be found before the
    // target is touched, or the old contents would be lost.
    EXPECT_THROW(bad.save(4), ValueError);
    EXPECT_EQ(readFile(old), "old contents\n");
}

TEST(TouchstoneWrite, WriteFailingMidwayKeepsTheOldFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big.s1p");
    writeFile(path, "old contents\n");
    Touchstone t(path);
    Datapoints many;
    // About 30 bytes a line make some 600 kB, far above the limit of 4096 bytes set below, so the
    // write is sure to hit it.
    for (int i = 0; i < 20000; ++i) {
        many.push_back({i + 1, 0.123456789, -0.987654321});
    }
    t.setS11data(many);
    // A file size limit makes the write fail part-way, even for a privileged user.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write return an error that save() can turn into an IoError.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Lowers the soft limit alone. The hard limit stays, so an unprivileged process may raise the
    // soft one again.
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept in a flag and checked after the limit and the handler are back. An
    // assertion that returned early in between would leave the limit on the tests that follow.
    bool threw = false;
    try {
        t.save();
    } catch (const IoError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_TRUE(threw);
    EXPECT_EQ(readFile(path), "old contents\n");
    // The listing shows that the old file is still there under its name and that the partly
    // written data did not stay beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"big.s1p"}); // no temporary left behind
}

TEST(TouchstoneWrite, UnwritableDirectoryThrows) {
    // The superuser may write whatever the permission bits say, so the save would succeed and the
    // test would fail for no reason.
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind a privileged user";
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("x.s1p");
    writeFile(path, "old\n");
    // Takes away the right to create files in the directory, while the file itself stays writable.
    // The save must fail even so, which rules out overwriting the old file in place.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    Touchstone t(path);
    t.setS11data({{1, 0, 0}});
    EXPECT_THROW(t.save(), IoError);
    // Write permission is needed again for the QTemporaryDir to delete the file and itself.
    QFile::setPermissions(dir.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(readFile(path), "old\n");
}

// ---- Interpolation ----

TEST(TouchstoneInterpolation, LinearInsideHeldOutside) {
    Touchstone t("i.s2p");
    // The points are at 100, 200 and 400 Hz, unevenly spaced on purpose of the checks: 150 lies
    // halfway between the first two, giving (0.5, -1), and 300 halfway between the last two,
    // giving (1.5, -2).
    t.loads("# HZ S RI R 50\n100 0 0 1 1 0 0 0 0\n200 1 -2 3 1 0 0 0 0\n400 2 -2 3 1 0 0 0 0\n");
    // Has to come after the data is loaded and before s_freq() is called.
    t.gen_interpolation();
    EXPECT_EQ(t.s_freq("11", 150), (Datapoint{150, 0.5, -1.0}));
    EXPECT_EQ(t.s_freq("11", 300), (Datapoint{300, 1.5, -2.0}));
    EXPECT_EQ(t.s_freq("11", 200), (Datapoint{200, 1.0, -2.0}));
    // Below 100 Hz the first value is held and above 400 Hz the last, with no extrapolation. The
    // returned point carries the frequency asked for, not that of the end point.
    EXPECT_EQ(t.s_freq("21", 50), (Datapoint{50, 1.0, 1.0}));
    EXPECT_EQ(t.s_freq("21", 1000), (Datapoint{1000, 3.0, 1.0}));
}

TEST(TouchstoneInterpolation, OnePortFileCannotBeInterpolated) {
    Touchstone t("i.s1p");
    t.loads("# HZ S RI R 50\n100 0 0\n200 1 1\n");
    // Interpolation wants all four lists, and a 1-port file fills one. So s_freq() fails even for
    // S11, which does have data.
    EXPECT_THROW(t.gen_interpolation(), ValueError);
    EXPECT_THROW((void)t.s_freq("11", 150), ValueError);
}

} // namespace
