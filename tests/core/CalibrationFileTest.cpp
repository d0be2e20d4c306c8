/*
 * Pins down the text form of calibration files: what Calibration writes, what it reads back and
 * how it treats damaged input. The tests insert standards or parse a string with loads, then
 * compare the text from saves, the stored values, or the warnings gathered by CapturedLog. Where
 * save or load must fail, the exception has to leave the old file or the old data in place. A data
 * line holds the frequency followed by six numbers for a 1-port set, ten for a 2-port set and
 * twelve with the reflection of the through.
 */
#include "CapturedLog.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

using spdlog::level::warn;

const std::string TITLE = "# Calibration data for Tovalis\n";
// What the writer puts after the title for a fresh calibration: its standards, all ideal.
const std::string IDEAL_STANDARDS = "# Standard short: ideal\n# Standard open: ideal\n"
                                    "# Standard load: ideal\n# Standard through: ideal\n";
// Data lines count only after this line; before it the reader warns and drops them.
const std::string HEADER =
    "# Hz ShortR ShortI OpenR OpenI LoadR LoadI ThroughR ThroughI IsolationR IsolationI\n";

// The marker makes a file that cannot be opened differ from an empty one in comparisons.
std::string readFile(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return "<missing>";
    }
    return f.readAll().toStdString();
}

// Replaces any existing content. On failure only this helper returns, and the calling test goes
// on.
void writeFile(const QString& path, const std::string& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

// Unlike ==, this tells -0.0 from 0.0, a difference the file must preserve.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The short is given in descending order to show that the writer sorts by frequency. The load
// holds -0.0 and 5e-324, the smallest positive double, as hard cases for the number text.
void fillOnePort(Calibration& cal) {
    cal.insert("short", {{2000000, -1.0, 0.0}, {1000000, -0.5, 1e-05}});
    cal.insert("open", {{1000000, 1.0, -0.25}, {2000000, 0.9, 0.1}});
    cal.insert("load", {{1000000, 0.0, -0.0}, {2000000, 0.0123, 5e-324}});
}

TEST(CalibrationFile, WriterForm) {
    Calibration cal;
    fillOnePort(cal);
    cal.notes = {"first note", ""};
    cal.insert("through", {{2000000, 0.5, -0.5}});
    cal.insert("isolation", {{2000000, 1e-06, 0.0}});
    cal.insert("through", {{1000000, 0.7, 0.0}}); // no isolation at 1 MHz: a 1-port line
    // Numbers appear in a short form that still reads back exactly, with ".0" on whole values.
    // Each note gets its own "! " line, even an empty one.
    EXPECT_EQ(cal.saves(), TITLE + IDEAL_STANDARDS + "! first note\n! \n" + HEADER +
                               "1000000 -0.5 1e-05 1.0 -0.25 0.0 -0.0\n"
                               "2000000 -1.0 0.0 0.9 0.1 0.0123 5e-324 0.5 -0.5 1e-06 0.0\n");
}

TEST(CalibrationFile, IncompleteSetIsNotWritten) {
    QTemporaryDir dir;
    Calibration cal;
    cal.insert("short", {{1000000, -1, 0}});
    cal.insert("open", {{1000000, 1, 0}});
    const QString path = dir.filePath("x.cal");
    try {
        cal.save(path);
        // Reached only if save fails to throw.
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Not a valid 1-Port calibration");
    }
    // A refused save must not leave an empty or partial file behind.
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST(CalibrationFile, RoundTripKeepsEveryBitAndTheNotes) {
    // The fixed seed gives the same sequence in each run, so a failure can be repeated.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    Calibration out;
    out.notes = {"Cable A, 2 m", "  indented", "ümlaut"};
    for (const char* name : {"short", "open", "load", "through", "isolation"}) {
        Datapoints pts;
        for (int i = 0; i < 300; ++i) {
            // The exponent runs from -15 to 14, which spreads the real parts over many magnitudes.
            // The cast to int comes before the subtraction because rng() is unsigned and would
            // wrap below zero.
            pts.push_back(
                {50000 + int64_t(i) * 3000000, uni(rng) * std::pow(10.0, int(rng() % 30) - 15), uni(rng)});
        }
        // Edge values for the number text: negative zero, the smallest normal double, the most
        // negative finite double and 1e16.
        pts[0].re = -0.0;
        pts[1].im = 2.2250738585072014e-308;
        pts[2].re = -1.7976931348623157e308;
        pts[3].im = 1e16;
        out.insert(name, pts);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("round.cal");
    out.save(path);
    Calibration in;
    in.load(path);
    // The source is the file name without its directory.
    EXPECT_EQ(in.source, "round.cal");
    EXPECT_EQ(in.notes, out.notes);
    ASSERT_TRUE(in.isValid2Port());
    ASSERT_EQ(in.size(), out.size());
    for (int64_t f : out.dataset().frequencies()) {
        const CalData* a = out.dataset().find(f);
        const CalData* b = in.dataset().find(f);
        ASSERT_NE(b, nullptr);
        for (size_t k = 0; k < 5; ++k) {
            ASSERT_TRUE(b->points[k].has_value());
            EXPECT_EQ(b->points[k]->freq, f);
            EXPECT_TRUE(sameBits(a->points[k]->re, b->points[k]->re)) << f;
            EXPECT_TRUE(sameBits(a->points[k]->im, b->points[k]->im)) << f;
        }
    }
}

TEST(CalibrationFile, ReaderRules) {
    CapturedLog log;
    Calibration cal;
    cal.loads("anything at all on the first line\n"
              "! a note before the header\n" +
              std::string("1000 1 2 3 4 5 6\n") + "# another comment\n" + HEADER +
              "!x\n"
              "1000000 -1 0 1 0 0 0\n"
              "\t2000000\t-1  0 1 0 0 0.5 0.9 0.1 0.001 0.002   trailing words\n"
              "3000000 -1 0 1 0 0 0  0.9 0.1 0.001 0.002\n" // two blanks: read as 1-port
              "4000000 -1 0 1 0 0 0x\n"                     // anything may follow the load
              "5000000 -1 0 1 0 0\n"                        // five numbers
              "6000000 -1 0 1 0 0 nan\n"
              "7000000 -1 0 1- 0 0 0\n" // characters of numbers, but not a number
              "8.5 -1 0 1 0 0 0\n"
              "\n"
              "9000000 -1 0 1 0 0 1 0.9 0.1 0.001\n" // through part cut short: 1-port
              "99999999999999999999 -1 0 1 0 0 0\n"
              "10000000 1e+300 0 1 0 0 -1.5e+16\n" // the writer's exponent form
              "11000000 1e999 0 1 0 0 0\n"         // overflows: no finite measurement
              "! a note after the data\n");
    // The note starts after the second character of its line, so "!x" yields an empty note. Notes
    // are accepted before the header as well as after the data.
    EXPECT_EQ(cal.notes, (std::vector<std::string>{"a note before the header", "", "a note after the data"}));
    EXPECT_EQ(
        log.count(warn, "Warning: Read line without having read header: anything at all on the first line"),
        1u);
    EXPECT_EQ(log.count(warn, "Warning: Read line without having read header: 1000 1 2 3 4 5 6"), 1u);
    // The reported numbers count from 0: the line for 5000000 is the eleventh of the text and is
    // reported as 10. The empty line is the fifteenth and counts as illegal data too, as 14.
    for (int line : {10, 11, 12, 13, 14, 16, 18}) {
        EXPECT_EQ(log.count(warn, "Illegal data in cal file. Line " + std::to_string(line)), 1u) << line;
    }
    EXPECT_EQ(log.countPrefix(warn, "Illegal data in cal file."), 7u);
    // Lines whose through part is unusable stay in as 1-port data, so 3000000 and 9000000 are
    // kept.
    EXPECT_EQ(cal.dataset().frequencies(),
              (std::vector<int64_t>{1000000, 2000000, 3000000, 4000000, 9000000, 10000000}));
    EXPECT_EQ(cal.dataset().find(10000000)->operator[](CalStandard::Load)->im, -1.5e16);
    // Only 2000000 has a complete through and isolation, which is why the set as a whole passes as
    // 1-port but not as 2-port.
    EXPECT_EQ(cal.data_size("through"), 1u);
    EXPECT_EQ(cal.data_size("isolation"), 1u);
    const CalData* two = cal.dataset().find(2000000);
    EXPECT_EQ(*(*two)[CalStandard::Load], (Datapoint{2000000, 0, 0.5}));
    EXPECT_EQ(*(*two)[CalStandard::Isolation], (Datapoint{2000000, 0.001, 0.002}));
    EXPECT_TRUE(cal.isValid1Port());
    EXPECT_FALSE(cal.isValid2Port());
}

TEST(CalibrationFile, MissingHeaderLoadsNothing) {
    CapturedLog log;
    Calibration cal;
    fillOnePort(cal);
    cal.loads(TITLE + "1000000 -1 0 1 0 0 0\n2000000 -1 0 1 0 0 0\n");
    // The two frequencies filled in before are gone as well: loads replaces the old set even when
    // the new text yields nothing.
    EXPECT_EQ(cal.size(), 0u);
    EXPECT_FALSE(cal.isValid1Port());
    EXPECT_EQ(log.countPrefix(warn, "Warning: Read line without having read header: "), 2u);
}

TEST(CalibrationFile, DamagedFilesKeepWhatReads) {
    struct Case {
        std::string name, text;
        size_t frequencies;
    };
    std::string binary(4096, '\0');
    std::mt19937 rng(5);
    for (char& c : binary) {
        c = static_cast<char>(rng());
    }
    // "truncated" ends after four of the six numbers, so only its first line counts. "cr only"
    // swaps each line feed for a carriage return, which must also end a line. In the two huge
    // cases the oversized line yields no data, but the good line after the first of them is still
    // read.
    const std::vector<Case> cases{
        {"empty", "", 0},
        {"binary", binary, 0},
        {"binary after data", TITLE + HEADER + "1000000 -1 0 1 0 0 0\n" + binary, 1},
        {"huge line", TITLE + HEADER + std::string(20'000'000, '1') + " 1\n1000000 -1 0 1 0 0 0\n", 1},
        {"huge number run", TITLE + HEADER + "1 " + std::string(10'000'000, '-') + " 0 1 0 0 0\n", 0},
        {"truncated", TITLE + HEADER + "1000000 -1 0 1 0 0 0\n2000000 -1 0 1 0", 1},
        {"cr only",
         TITLE.substr(0, TITLE.size() - 1) + "\r" + HEADER.substr(0, HEADER.size() - 1) +
             "\r1000000 -1 0 1 0 0 0\r2000000 -1 0 1 0 0 0\r",
         2},
    };
    for (const Case& c : cases) {
        // A new log per case keeps the messages of earlier cases out of the check below.
        CapturedLog log;
        Calibration cal;
        cal.loads(c.text);
        EXPECT_EQ(cal.size(), c.frequencies) << c.name;
        for (const auto& r : log.records()) {
            // A warning must not carry a damaged line at full length; the longest here has over
            // twenty million characters.
            EXPECT_LT(r.message.size(), 1000u) << c.name;
        }
    }
}

TEST(CalibrationFile, LoadKeepsTheCalculatedStateUntilRecalculated) {
    QTemporaryDir dir;
    Calibration cal;
    fillOnePort(cal);
    cal.calc_corrections();
    // Loading swaps the measured data, here from two frequencies to one, but leaves the
    // corrections as they were. Until calc_corrections runs again, they still belong to the old
    // data.
    const auto before = cal.state();
    const QString path = dir.filePath("other.cal");
    writeFile(path, TITLE + HEADER + "5 -1 0 1 0 0 0\n");
    cal.load(path);
    EXPECT_EQ(cal.size(), 1u);
    EXPECT_TRUE(cal.isCalculated());
    EXPECT_EQ(cal.state(), before);
    EXPECT_EQ(cal.source, "other.cal");
}

TEST(CalibrationFile, UnreadableFileChangesNothing) {
    QTemporaryDir dir;
    Calibration cal;
    fillOnePort(cal);
    cal.notes = {"keep"};
    // Both calls must throw before anything is cleared, as the checks below expect data, notes and
    // source unchanged.
    EXPECT_THROW(cal.load(dir.filePath("missing.cal")), IoError);
    EXPECT_THROW(cal.load(dir.path()), IoError); // a directory
    EXPECT_EQ(cal.size(), 2u);
    EXPECT_EQ(cal.notes, std::vector<std::string>{"keep"});
    EXPECT_EQ(cal.source, "Manual");
}

TEST(CalibrationFile, FailedSaveThrowsAndKeepsTheOldFile) {
    QTemporaryDir dir;
    Calibration cal;
    fillOnePort(cal);
    EXPECT_THROW(cal.save(dir.path()), IoError);
    const QString old = dir.filePath("old.cal");
    writeFile(old, "old\n");
    // "old.cal" is a plain file, so no file can be created beneath it, and the attempt must not
    // touch its content.
    EXPECT_THROW(cal.save(old + "/x.cal"), IoError);
    EXPECT_EQ(readFile(old), "old\n");
    // The same calibration saves over the existing file, so the two failures above came from their
    // paths and not from the data.
    cal.save(old);
    Calibration back;
    back.load(old);
    EXPECT_EQ(back.size(), 2u);
}

// This line announces the two numbers after the tenth. The reader takes them as the reflection of
// the through only if it is present.
const std::string MORE_COLUMNS = "# More columns: ThroughS11R ThroughS11I\n";

// Uses the two frequencies of fillOnePort so that each gets a full 2-port set. insertThrough takes
// the reflection first and the transmission second; plain insert stores the transmission alone.
void fillTwoPort(Calibration& cal, bool withReflection) {
    fillOnePort(cal);
    cal.insert("isolation", {{1000000, 1e-06, 0.0}, {2000000, -2e-06, 3e-07}});
    const Datapoints t21{{1000000, 0.7, -0.1}, {2000000, 0.6, -0.2}};
    if (withReflection) {
        cal.insertThrough({{1000000, 0.05, 0.02}, {2000000, -0.0, 1.5e-17}}, t21);
    } else {
        cal.insert("through", t21);
    }
}

TEST(CalibrationFile, ThroughReflectionFollowsTheTenNumbersOfToday) {
    Calibration with, without;
    fillTwoPort(with, true);
    fillTwoPort(without, false);
    // These eleven fields, frequency included, must be the same with and without the reflection,
    // which only adds a comment line and two numbers at the end of each data line.
    const std::string lines = "1000000 -0.5 1e-05 1.0 -0.25 0.0 -0.0 0.7 -0.1 1e-06 0.0";
    const std::string lines2 = "2000000 -1.0 0.0 0.9 0.1 0.0123 5e-324 0.6 -0.2 -2e-06 3e-07";
    EXPECT_EQ(without.saves(), TITLE + IDEAL_STANDARDS + HEADER + lines + "\n" + lines2 + "\n");
    EXPECT_EQ(with.saves(), TITLE + IDEAL_STANDARDS + HEADER + MORE_COLUMNS + lines + " 0.05 0.02\n" +
                                lines2 + " -0.0 1.5e-17\n");

    Calibration back;
    back.loads(with.saves());
    ASSERT_TRUE(back.hasThroughReflection());
    for (const int64_t f : {1000000, 2000000}) {
        // The second frequency holds -0.0 and 1.5e-17, so the comparison is made on the bits and
        // not with ==.
        const auto& want = *with.dataset().find(f)->operator[](CalStandard::ThroughReflection);
        const auto& got = *back.dataset().find(f)->operator[](CalStandard::ThroughReflection);
        EXPECT_EQ(got.freq, f);
        EXPECT_TRUE(sameBits(got.re, want.re) && sameBits(got.im, want.im)) << f;
    }

    // Today's reader skips the comment and ignores what follows the tenth number, which is what
    // this reader does without the comment: a 2-port calibration without the reflection.
    std::string older = with.saves();
    // Only the comment goes; the data lines still carry twelve numbers each.
    older.erase(older.find(MORE_COLUMNS), MORE_COLUMNS.size());
    Calibration asBefore;
    asBefore.loads(older);
    EXPECT_TRUE(asBefore.isValid2Port());
    EXPECT_FALSE(asBefore.hasThroughReflection());
    // Saving again drops the ignored numbers, so the text equals that of a calibration that never
    // had them.
    EXPECT_EQ(asBefore.saves(), without.saves());
}

TEST(CalibrationFile, ThroughReflectionOnlyWhereTheFileHasItWhole) {
    CapturedLog log;
    Calibration cal;
    cal.loads(TITLE + HEADER + MORE_COLUMNS +
              "1000000 -1 0 1 0 0 0 0.9 0.1 0.001 0.002 0.05 0.01\n"
              "2000000 -1 0 1 0 0 0 0.9 0.1 0.001 0.002\n"            // no reflection here
              "3000000 -1 0 1 0 0 0 0.9 0.1 0.001 0.002 0.05\n"       // half of one: none
              "4000000 -1 0 1 0 0 0 0.9 0.1 0.001 0.002  0.05 0.01\n" // two blanks: none
              "5000000 -1 0 1 0 0 0 0.9 0.1 0.001 0.002 1e5e 0.01\n"  // not a number
              "6000000 -1 0 1 0 0 0 0.9 0.1 0.001 0.002 0.04 0.03 and words\n");
    EXPECT_EQ(log.countPrefix(warn, "Illegal data in cal file."), 1u);
    // The malformed "1e5e" costs the whole line for 5 MHz, the eighth of the text and so number 7
    // counted from 0. An ending that is cut short or follows two blanks loses just the reflection.
    EXPECT_EQ(log.count(warn, "Illegal data in cal file. Line 7"), 1u);
    EXPECT_EQ(cal.dataset().frequencies(),
              (std::vector<int64_t>{1000000, 2000000, 3000000, 4000000, 6000000}));
    // Only 1 and 6 MHz have both numbers; the words after the second one do no harm.
    EXPECT_EQ(cal.dataset().size_of(CalStandard::ThroughReflection), 2u);
    EXPECT_EQ(*cal.dataset().find(6000000)->operator[](CalStandard::ThroughReflection),
              (Datapoint{6000000, 0.04, 0.03}));
    EXPECT_TRUE(cal.isValid2Port());
    // Part of the frequencies is no measured load match: the calibration does without.
    EXPECT_FALSE(cal.hasThroughReflection());

    // Without the comment, numbers after the tenth are ignored as they always were.
    Calibration old;
    old.loads(TITLE + HEADER + "1000000 -1 0 1 0 0 0 0.9 0.1 0.001 0.002 0.05 0.01\n");
    EXPECT_EQ(old.dataset().size_of(CalStandard::ThroughReflection), 0u);
    EXPECT_EQ(old.data_size("through"), 1u);
}

TEST(CalibrationFile, FixtureFromDisk) {
    Calibration cal;
    cal.load(QString(TOVALIS_TEST_DATA) + "/two_port.cal");
    EXPECT_EQ(cal.notes, std::vector<std::string>{"SMA kit, port cables 30 cm"});
    EXPECT_TRUE(cal.isValid2Port());
    cal.calc_corrections();
    // The fixture is the ideal box: raw values pass unchanged.
    const Datapoint p{1500000, 0.25, -0.5};
    // The magnitude of the complex difference bounds the real and imaginary errors together, and
    // 1e-15 leaves room for little more than rounding.
    EXPECT_NEAR(std::abs(cal.correct11(p).z() - p.z()), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(cal.correct21(p).z() - p.z()), 0.0, 1e-15);
}

} // namespace
