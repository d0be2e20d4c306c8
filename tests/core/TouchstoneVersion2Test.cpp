// Touchstone 2.0 reading: the keywords, both two-port data orders, per-port references, the
// refusals; and whole files read in pieces giving what the same text in memory gives.
#include "CapturedLog.hpp"
#include "core/Touchstone.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using spdlog::level::warn;

// A 2 × 2 complex matrix [[a, b], [c, d]].
struct M2 {
    // Row by row, so a, b, c, d stand for S11, S12, S21, S22. The brace initialisers below and
    // distance() rely on this order.
    Complex a, b, c, d;
};

// Rows of x times columns of y; the order of the arguments matters, because these matrices do not
// commute in general.
M2 mul(const M2& x, const M2& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

// The adjugate over the determinant. The determinant must not be zero, and nothing checks for that
// here; S with an eigenvalue of 1 (an ideal open) would make I − S singular in sAt50().
M2 inv(const M2& m) {
    const Complex det = m.a * m.d - m.b * m.c;
    return {m.d / det, -m.b / det, -m.c / det, m.a / det};
}

// S at 50 Ω by way of the impedance matrix: Z = √R (I − S)⁻¹ (I + S) √R for real per-port
// references R, then S = (Z − 50)(Z + 50)⁻¹.
M2 sAt50(const M2& s, double r1, double r2) {
    // I − S and I + S written out by entry; the identity touches only the diagonal, so off the
    // diagonal just the sign differs.
    const M2 iMinus{1.0 - s.a, -s.b, -s.c, 1.0 - s.d};
    const M2 iPlus{1.0 + s.a, s.b, s.c, 1.0 + s.d};
    // The references sit on the diagonal of R, so its square root is taken entry by entry.
    const M2 root{std::sqrt(r1), 0, 0, std::sqrt(r2)};
    // The root has to stand on both sides: with r1 ≠ r2 it does not commute with the middle
    // factor, and multiplying once by R would scale Z12 and Z21 wrongly. With one port the formula
    // shrinks to z = r (1 + s) / (1 − s), for example 75 · 1.2 / 0.8 = 112.5 Ω.
    const M2 z = mul(mul(root, mul(inv(iMinus), iPlus)), root);
    // Only the diagonal shifts by 50. With both references at 50 this gives back the S that came
    // in, apart from rounding.
    return mul(M2{z.a - 50.0, z.b, z.c, z.d - 50.0}, inv(M2{z.a + 50.0, z.b, z.c, z.d + 50.0}));
}

// The largest absolute error over the four entries, so one tolerance bounds them all. It indexes
// all four data vectors at i, so it is only for two-port results that hold that point.
double distance(const Touchstone& t, size_t i, const M2& want) {
    return std::max({std::abs(t.s11data()[i].z() - want.a), std::abs(t.s12data()[i].z() - want.b),
                     std::abs(t.s21data()[i].z() - want.c), std::abs(t.s22data()[i].z() - want.d)});
}

// All four entries differ, S12 and S21 included, so a swap or a transposition cannot go unnoticed.
const M2 SAMPLE{{0.1, 0.2}, {0.3, -0.1}, {0.5, 0.05}, {-0.2, 0.4}}; // S11, S12, S21, S22

TEST(TouchstoneVersion2, BothTwoPortDataOrdersGiveTheSameMatrix) {
    // Hz and R 50 with RI data keep the numbers in the file equal to the expected ones, which lets
    // the checks below compare exactly.
    const std::string head = "! 2-port\n[Version] 2.0\n# Hz S RI R 50\n[Number of Ports] 2\n";
    const std::string tail = "[Number of Frequencies] 1\n[Network Data]\n";
    // The same matrix written both ways.
    Touchstone a("a.s2p");
    // With 12_21 the second pair on the line is S12 (0.3 −0.1) and the third is S21 (0.5 0.05).
    a.loads(head + "[Two-Port Data Order] 12_21\n" + tail +
            "100 0.1 0.2 0.3 -0.1 0.5 0.05 -0.2 0.4\n[End]\n");
    Touchstone b("b.s2p");
    // Here pairs two and three trade places to match 21_12. The lower-case keyword and [END] also
    // check that keywords are matched without regard to case.
    b.loads(head + "[two-port data order] 21_12\n" + tail +
            "100 0.1 0.2 0.5 0.05 0.3 -0.1 -0.2 0.4\n[END]\n");
    for (const Touchstone* t : {&a, &b}) {
        ASSERT_FALSE(t->readError()) << t->readError()->text();
        // Stops the test before the [0] lookups below if no point was read.
        ASSERT_EQ(t->s21data().size(), 1u);
        EXPECT_EQ(t->s11data()[0], (Datapoint{100, 0.1, 0.2}));
        EXPECT_EQ(t->s12data()[0], (Datapoint{100, 0.3, -0.1}));
        EXPECT_EQ(t->s21data()[0], (Datapoint{100, 0.5, 0.05}));
        EXPECT_EQ(t->s22data()[0], (Datapoint{100, -0.2, 0.4}));
        // The comment is kept with its "!" and without the line ending, even though it comes
        // before [Version].
        EXPECT_EQ(t->comments, std::vector<std::string>{"! 2-port"});
    }
}

// Files that read: each gives S11, S12, S21, S22 of its one or two points.
struct ReadCase {
    // Becomes part of the test's name through the lambda at the end of the instantiation, so it
    // must be unique and hold only letters, digits and underscores.
    std::string name;
    std::string text;
    size_t points;
    M2 first; // expected S at 50 Ω of the first point (a 1-port: a only)
    // Zero demands exact equality and suits RI data at 50 Ω, where nothing has to be converted;
    // the other cases allow for rounding.
    double tolerance;
    // GoogleTest finds this by argument-dependent lookup and prints the name in place of the
    // parameter's raw bytes.
    friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }
};

class TouchstoneVersion2Read : public ::testing::TestWithParam<ReadCase> {};

TEST_P(TouchstoneVersion2Read, GivesSAtFiftyOhms) {
    const ReadCase& c = GetParam();
    // One name serves the 1-port and the 2-port cases alike, so the port count has to come from
    // [Number of Ports].
    Touchstone t("v2.ts");
    t.loads(c.text);
    ASSERT_FALSE(t.readError()) << t.readError()->text();
    ASSERT_EQ(t.s11data().size(), c.points);
    // Each case starts at 1 in a file in MHz; a new case must do the same to pass here.
    EXPECT_EQ(t.s11data()[0].freq, 1000000);
    // An empty S21 marks a 1-port. distance() would index past the end of the empty vectors, so
    // only S11 is compared.
    if (t.s21data().empty()) {
        EXPECT_LE(std::abs(t.s11data()[0].z() - c.first.a), c.tolerance);
        EXPECT_TRUE(t.s12data().empty());
    } else {
        EXPECT_LE(distance(t, 0, c.first), c.tolerance);
    }
}

const std::string TWO_PORT =
    "[Version] 2.0\n# MHz S RI R 50\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n";
// SAMPLE in 12_21 order behind the frequency: nine numbers, one complete two-port point.
const std::string SAMPLE_LINE = "1 0.1 0.2 0.3 -0.1 0.5 0.05 -0.2 0.4\n";

// Worked values: −6.0206 dB is 20 log10(0.5), so at 90° S11 is 0.5i. A reflection of 0.2 at 75 Ω
// means 112.5 Ω, hence 62.5 / 162.5 at 50 Ω. Z = 150 Ω gives 100 / 200 = 0.5, and Y = 0.01 S is
// 100 Ω, giving 50 / 150 = 1/3; scaling by the stated references would miss both. The lower
// triangle lists S11, S21, S22 and the upper one S11, S12, S22; the absent entry mirrors the given
// one, so the same numbers yield the same matrix.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneVersion2Read,
    ::testing::Values(
        ReadCase{"OnePortAnyCaseAnyFormat",
                 "! c\n[VERSION] 2.0\n# mhz s db r 50\n[number of PORTS] 1\n[Number of Frequencies] 2\n"
                 "[Network Data]\n1 -6.0205999132796239 90 ! quarter\n2 0 0\n[End]\n",
                 2, M2{{0, 0.5}, 0, 0, 0}, 1e-12},
        ReadCase{"OnePortReference",
                 "[Version] 2.0\n# MHz S RI R 50\n[Number of Ports] 1\n[Reference] 75\n"
                 "[Number of Frequencies] 1\n[Network Data]\n1 0.2 0\n[End]\n",
                 1, M2{Complex(75.0 * 1.2 / 0.8 - 50.0) / Complex(75.0 * 1.2 / 0.8 + 50.0), 0, 0, 0}, 1e-15},
        // The option line's R holds for every port without [Reference].
        ReadCase{"OptionLineReference",
                 "[Version] 2.0\n# MHz S RI R 75\n[Number of Ports] 2\n[Two-Port Data Order] 12_21\n"
                 "[Number of Frequencies] 1\n[Network Data]\n" +
                     SAMPLE_LINE,
                 1, sAt50(SAMPLE, 75, 75), 1e-15},
        // Per-port references, on the keyword's line and the next.
        ReadCase{"ReferencePerPortOverTwoLines",
                 TWO_PORT + "[Reference] 25 ! port 1\n 150\n[Number of Frequencies] 1\n[Network Data]\n" +
                     SAMPLE_LINE + "[End]\n",
                 1, sAt50(SAMPLE, 25, 150), 1e-14},
        ReadCase{"ReferenceAfterOneLine",
                 TWO_PORT + "[Reference]\n33 0.5\n[Number of Frequencies] 1\n[Network Data]\n" + SAMPLE_LINE +
                     "[End]\n",
                 1, sAt50(SAMPLE, 33, 0.5), 1e-13},
        // A frequency's values may run on over lines.
        ReadCase{"ValuesOverSeveralLines",
                 TWO_PORT + "[Number of Frequencies] 2\n[Network Data]\n1 0.1 0.2 0.3 -0.1\n0.5 0.05\n-0.2 "
                            "0.4\n2 0 0 0 0 0 0 0 0\n[End]\n",
                 2, SAMPLE, 0},
        ReadCase{"LowerMatrix",
                 TWO_PORT +
                     "[Number of Frequencies] 1\n[Matrix Format] Lower\n[Network Data]\n1 0.1 0.2 0.3 -0.1 "
                     "-0.2 0.4\n[End]\n",
                 1, M2{{0.1, 0.2}, {0.3, -0.1}, {0.3, -0.1}, {-0.2, 0.4}}, 0},
        ReadCase{"UpperMatrix",
                 TWO_PORT +
                     "[Number of Frequencies] 1\n[Matrix Format] upper\n[Network Data]\n1 0.1 0.2 0.3 -0.1 "
                     "-0.2 0.4\n[End]\n",
                 1, M2{{0.1, 0.2}, {0.3, -0.1}, {0.3, -0.1}, {-0.2, 0.4}}, 0},
        // Noise data, information blocks and a missing [End] are passed over.
        ReadCase{"NoiseAndInformationSkipped",
                 TWO_PORT +
                     "[Number of Frequencies] 1\n[Number of Noise Frequencies] 1\n[Begin Information]\n"
                     "[Manufacturer] x\n[End Information]\n[Network Data]\n" +
                     SAMPLE_LINE + "[Noise Data]\n1 2.5 0.3 40 0.4\n[End]\n",
                 1, SAMPLE, 0},
        ReadCase{"NoEnd", TWO_PORT + "[Number of Frequencies] 1\n[Network Data]\n" + SAMPLE_LINE, 1, SAMPLE,
                 0},
        // Version 2.0 holds Z in ohms, whatever the reference.
        ReadCase{
            "ImpedanceInOhms",
            "[Version] 2.0\n# MHz Z RI R 75\n[Number of Ports] 1\n[Reference] 20\n[Number of Frequencies] 1\n"
            "[Network Data]\n1 150 0\n[End]\n",
            1, M2{0.5, 0, 0, 0}, 1e-15},
        ReadCase{"AdmittanceInSiemens",
                 "[Version] 2.0\n# MHz Y RI R 75\n[Number of Ports] 1\n[Number of Frequencies] 1\n"
                 "[Network Data]\n1 0.01 0\n[End]\n",
                 1, M2{1.0 / 3.0, 0, 0, 0}, 1e-15}),
    [](const auto& info) { return info.param.name; });

// Files refused: the reason and the line it was found on.
struct Refusal {
    std::string name;
    std::string text;
    // Compared as a whole with the message, offending text included; the line number is held apart
    // from it.
    std::string error;
    // Counted from 1. A fault noticed only when the text runs out is placed one past the last
    // line: NoNetworkData has six lines and expects 7.
    size_t line;
    friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }
};

class TouchstoneVersion2Refusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(TouchstoneVersion2Refusal, SaysWhyAndWhere) {
    const Refusal& c = GetParam();
    Touchstone t("bad.ts");
    t.loads(c.text);
    // Has to be fatal, because the next two checks dereference the error.
    ASSERT_TRUE(t.readError());
    EXPECT_EQ(t.readError()->message, c.error);
    EXPECT_EQ(t.readError()->line, c.line);
}

const std::string HEAD = TWO_PORT + "[Number of Frequencies] 2\n";

// The line is where the fault shows, not always where it was made. A missing data order or
// frequency count is reported at [Network Data]. A short [Reference] is reported at the next
// keyword, since its values may run on over lines, while one value too many is refused on its own
// line. In PartOfAFrequency the broken-off point is named rather than the count, though only one
// of two points is complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, TouchstoneVersion2Refusal,
    ::testing::Values(
        Refusal{"FourPorts", "[Version] 2.0\n# GHz S MA R 50\n[Number of Ports] 4\n",
                "Only 1-port and 2-port files can be read, not 4 ports", 3},
        Refusal{"MixedMode",
                "[Version] 2.0\n# GHz S MA R 50\n[Number of Ports] 2\n[Mixed-Mode Order] D2,1 C2,1\n",
                "Mixed-mode data cannot be read: [Mixed-Mode Order] D2,1 C2,1", 4},
        Refusal{"UnknownKeyword", HEAD + "[Frobnicate] 3\n[Network Data]\n",
                "Unknown keyword: [Frobnicate] 3", 6},
        Refusal{"NoNetworkData", HEAD + "! nothing\n", "Missing [Network Data]", 7},
        Refusal{"EndBeforeNetworkData", HEAD + "[End]\n", "Missing [Network Data]", 6},
        Refusal{"OtherVersion", "[Version] 3.0\n# GHz S MA R 50\n",
                "Touchstone version 3.0 cannot be read; versions 1.x and 2.0 can", 1},
        Refusal{"KeywordBeforeVersion", "[Number of Ports] 1\n",
                "Neither an option line nor [Version]: [Number of Ports] 1", 1},
        Refusal{"NoOptionLine",
                "[Version] 2.0\n[Number of Ports] 1\n[Number of Frequencies] 1\n[Network Data]\n",
                "Missing option line", 4},
        Refusal{"NoDataOrder",
                "[Version] 2.0\n# Hz S RI\n[Number of Ports] 2\n[Number of Frequencies] 1\n[Network Data]\n",
                "Missing [Two-Port Data Order]", 5},
        Refusal{"BadDataOrder", "[Version] 2.0\n# Hz S RI\n[Two-Port Data Order] 11_22\n",
                "[Two-Port Data Order] is 12_21 or 21_12, not 11_22", 3},
        Refusal{"NoFrequencyCount", TWO_PORT + "[Network Data]\n", "Missing [Number of Frequencies]", 5},
        Refusal{"ZeroFrequencyCount", TWO_PORT + "[Number of Frequencies] 0\n",
                "Not a positive whole number: [Number of Frequencies] 0", 5},
        Refusal{"FewerFrequencies", HEAD + "[Network Data]\n" + SAMPLE_LINE + "[End]\n",
                "[Number of Frequencies] is 2, but the network data hold 1", 8},
        Refusal{"FewerFrequenciesNoEnd", HEAD + "[Network Data]\n" + SAMPLE_LINE,
                "[Number of Frequencies] is 2, but the network data hold 1", 8},
        Refusal{"MoreFrequencies",
                HEAD + "[Network Data]\n" + SAMPLE_LINE + SAMPLE_LINE + "3 0 0 0 0 0 0 0 0\n",
                "More frequencies than [Number of Frequencies] 2: 3 0 0 0 0 0 0 0 0", 9},
        Refusal{"PartOfAFrequency", HEAD + "[Network Data]\n" + SAMPLE_LINE + "2 0 0 0 0\n[End]\n",
                "The network data end part-way through a frequency", 8},
        Refusal{"TwoFrequenciesOnALine", HEAD + "[Network Data]\n1 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0\n",
                "More values than one frequency holds: 1 0 0 0 0 0 0 0 0 2 0 0 0 0 0 0 0 0", 7},
        Refusal{"NotANumber", HEAD + "[Network Data]\n1 0 0 0 0 0 x 0 0\n", "Not a number: x", 7},
        Refusal{"DataBeforeNetworkData", HEAD + SAMPLE_LINE,
                "Data before [Network Data]: 1 0.1 0.2 0.3 -0.1 "
                "0.5 0.05 -0.2 0.4",
                6},
        Refusal{"ShortReference", TWO_PORT + "[Reference] 50\n[Number of Frequencies] 1\n",
                "[Reference] needs 2 values, one per port; it has 1", 6},
        Refusal{"LongReference", TWO_PORT + "[Reference] 50 50 50\n",
                "More [Reference] values than ports: 50 50 50", 5},
        Refusal{"NegativeReference", TWO_PORT + "[Reference] 50 -50\n", "Not a reference resistance: -50", 5},
        Refusal{"ReferenceBeforePorts", "[Version] 2.0\n# Hz S RI\n[Reference] 50\n",
                "[Reference] before [Number of Ports]", 3},
        Refusal{"KeywordInData", HEAD + "[Network Data]\n" + SAMPLE_LINE + "[Reference] 50 50\n",
                "Keyword inside the network data: [Reference] 50 50", 8},
        Refusal{"UnclosedInformation", TWO_PORT + "[Begin Information]\n[Manufacturer] x\n",
                "Missing [End Information]", 7},
        Refusal{"SecondOptionLine", TWO_PORT + "# Hz S RI\n", "Second option line: # Hz S RI", 5},
        Refusal{"HybridParameters", "[Version] 2.0\n# Hz H RI\n",
                "Hybrid (H) parameters cannot be read; only S, Y and Z data can: # Hz H RI", 2}),
    [](const auto& info) { return info.param.name; });

TEST(TouchstoneVersion2, PointsBeforeAMismatchStayWithTheError) {
    // Set up before either load so that it can catch their warnings.
    CapturedLog log;
    Touchstone t("short.ts");
    // HEAD promises two frequencies and one follows, with no [End].
    t.loads(HEAD + "[Network Data]\n" + SAMPLE_LINE);
    ASSERT_TRUE(t.readError());
    // The reader keeps what it read; callers decide (the command line refuses the file).
    EXPECT_EQ(t.s21data().size(), 1u);

    // Without the shortfall the missing [End] is only noted.
    Touchstone whole("whole.ts");
    whole.loads(TWO_PORT + "[Number of Frequencies] 1\n[Network Data]\n" + SAMPLE_LINE);
    EXPECT_FALSE(whole.readError());
    // The short text lacks [End] as well, but there the shortfall is reported as an error; the one
    // note belongs to the whole file.
    EXPECT_EQ(log.count(warn, "Missing [End]"), 1u);
}

// ---- Whole files read in pieces ----

void writeFile(const QString& path, const std::string& text) {
    QFile f(path);
    // Opened without QIODevice::Text, so CR and LF reach the disk exactly as given, which the
    // line-ending tests need. Closing, and with it flushing, happens when f goes out of scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(text.data(), static_cast<qint64>(text.size())), static_cast<qint64>(text.size()));
}

TEST(TouchstoneFileRead, PiecesGiveWhatTheWholeTextGives) {
    // Several megabytes with every line ending, a long comment line and CR LF pairs that the
    // buffer's edge falls between at one place or another.
    std::string text = "! mixed\r\n# HZ S RI R 75\r";
    // Taken in turn by i % 3, so each kind of ending follows and precedes the others throughout
    // the text.
    const char* endings[] = {"\n", "\r\n", "\r"};
    for (int i = 0; i < 120000; ++i) {
        // Row 10000, for instance, reads "11000 0.27 -0.2081". The remainders vary in length, so
        // line endings fall at shifting offsets instead of in step with a buffer's size.
        text +=
            std::to_string(1000 + i) + " 0." + std::to_string(i % 9973) + " -0." + std::to_string(i % 7919);
        text += endings[i % 3];
        // 50000 % 3 is 2, so the row just written ended in a bare CR; the comment is recognised
        // only if that CR closes the line. Its three million characters must then come back as one
        // comment.
        if (i == 50000) {
            text += "! " + std::string(3'000'000, 'c') + "\r\n";
        }
    }
    // Deletes the directory and the file in its destructor, so it has to outlive load().
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big.s1p");
    writeFile(path, text);
    Touchstone fromFile(path);
    fromFile.load();
    // Given the same file name, so both readers start from the same .s1p ending; loads() takes its
    // data from the string.
    Touchstone fromText("big.s1p");
    fromText.loads(text);
    ASSERT_FALSE(fromFile.readError()) << fromFile.readError()->text();
    ASSERT_FALSE(fromText.readError()) << fromText.readError()->text();
    // Pins the count, so that two equally empty or cut-off results cannot pass the comparison that
    // follows.
    EXPECT_EQ(fromFile.s11data().size(), 120000u);
    // Exact equality is fair even with the change from 75 Ω, since both sides go through the same
    // arithmetic on the same digits.
    EXPECT_EQ(fromFile.s11data(), fromText.s11data());
    EXPECT_EQ(fromFile.comments, fromText.comments);
}

TEST(TouchstoneFileRead, ErrorLinesCountEveryLineEnding) {
    std::string text = "# HZ S RI R 50\r\n";
    for (int i = 0; i < 300000; ++i) {
        // Even rows end in CR LF and odd ones in a bare CR. Counting CR LF as two lines would put
        // the error too far down, and missing a bare CR would put it too early.
        text += std::to_string(1 + i) + " 0.25 0.5" + (i % 2 ? "\r" : "\r\n");
    }
    // Follows row 299999, an odd one, so a bare CR is what separates it from the data.
    text += "x 1 2\n";
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.s1p");
    writeFile(path, text);
    Touchstone t(path);
    t.load();
    ASSERT_TRUE(t.readError());
    EXPECT_EQ(t.readError()->line, 300002u);
    EXPECT_EQ(t.readError()->message, "Not a number: x");
    // All points read before the bad line are kept along with the error.
    EXPECT_EQ(t.s11data().size(), 300000u);
}

} // namespace
