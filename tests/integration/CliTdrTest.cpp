// `tovalis-cli tdr` end to end: a simulated cable swept to a file, its length and profile from
// the command, agreement with the core computation the window uses, and the failures.
#include "CliProcess.hpp"
#include "core/TDR.hpp"
#include "core/Touchstone.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// Checks the tdr command against the same core transform run inside the test, so that text, CSV
// and errors are compared with computed results instead of stored ones. The fixture sweeps one
// simulated cable twice, over a wide and a narrow range, before its tests run, and they share
// those two files without changing them. coreResult loads such a file and transforms it; the tests
// then run the command on the same file and compare. The failures use short hand-written files and
// need no simulator.
TDR::Result coreResult(const QString& path, double velocity) {
    Touchstone ts(path);
    ts.load();
    TDR::Transform transform;
    TDR::Result result;
    EXPECT_EQ(transform.compute(ts.s11data(), velocity, result), TDR::Status::Ok);
    return result;
}

double coreLength(const QString& path, double velocity) {
    return coreResult(path, velocity).length;
}

// Returns void so that ASSERT can be used, but a failure leaves just this function, not the
// calling test. The file is closed and flushed on return.
void writeFile(const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// A 3.5 m open cable of velocity factor 0.66 swept from 50 kHz to 900 MHz.
class CliTdrTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The directory must exist before sweepFile() or narrowFile() is called, since both build
        // their paths from it.
        dir = new QTemporaryDir;
        SimulateProcess sim({"--device", "nanovna-h", "--dut", "cable:3.5,0.66,open"});
        ASSERT_TRUE(sim.port().startsWith("/dev/")) << sim.port().toStdString();
        const CliRun run =
            cli({"sweep", "--port", sim.port(), "--start", "50k", "--stop", "900M", "--output", sweepFile()});
        ASSERT_EQ(run.status, 0) << run.err;
        const CliRun narrow =
            cli({"sweep", "--port", sim.port(), "--start", "27M", "--stop", "30M", "--output", narrowFile()});
        ASSERT_EQ(narrow.status, 0) << narrow.err;
    }
    static void TearDownTestSuite() {
        // Deleting the object also removes the directory with the sweeps and the CSV files.
        delete dir;
        dir = nullptr;
    }
    static QString sweepFile() { return dir->filePath("cable.s1p"); }
    static QString narrowFile() { return dir->filePath("narrow.s1p"); }
    static inline QTemporaryDir* dir = nullptr;
};

TEST_F(CliTdrTest, PrintsTheLengthOfTheSimulatedCable) {
    const CliRun run = cli({"tdr", sweepFile()});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const double length = coreLength(sweepFile(), 0.66);
    // No velocity is passed, so this also fixes the command's default factor at 0.66.
    EXPECT_EQ(run.out, TDR::estimateText(coreResult(sweepFile(), 0.66).estimate) + "\n");
    // rfind with position 0 can match just at the start, which makes this a "begins with" check.
    EXPECT_EQ(run.out.rfind(TDR::lengthText(length) + ", resolution ", 0), 0u) << run.out;
    // One distance bin at 8.9995 MHz steps and factor 0.66, one way.
    const double bin = 0.66 * 299792458.0 / 8'999'500.0 / (TDR::N - 1) / 2;
    // 0.66 · c / 8.9995 MHz is about 21.99 m there and back, or 10.99 m one way, divided into N -
    // 1 bins. The peak falls on a bin, so the length can be off by about one.
    EXPECT_NEAR(length, 3.5, bin + 0.0005);
}

TEST_F(CliTdrTest, VelocityFromTheOptionOrTheCableType) {
    struct Case {
        QStringList options;
        double factor;
    };
    // "rg316" shows that cable names match without regard to case. The delay in the file is fixed,
    // so the length scales with the factor: at 0.5 the 3.5 m cable reads about 2.65 m.
    const std::vector<Case> cases = {
        {{"--velocity", "0.66"}, 0.66}, {{"--cable", "Polyethylene (0.66)"}, 0.66},
        {{"--cable", "rg316"}, 0.695},  {{"--cable", "RG-174 Foam (Belden 7805R)"}, 0.735},
        {{"--velocity", "0.5"}, 0.5},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(QStringList{"tdr", sweepFile()} + c.options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, TDR::estimateText(coreResult(sweepFile(), c.factor).estimate) + "\n")
            << c.options.join(' ').toStdString();
    }
}

TEST_F(CliTdrTest, CsvHoldsDistanceImpulseAndImpedancePerSample) {
    const QString csv = dir->filePath("profile.csv");
    const CliRun run = cli({"tdr", sweepFile(), "--csv", csv});
    ASSERT_EQ(run.status, 0) << run.err;
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = file.readAll().split('\n');
    // split also returns the empty piece after the last newline, so N rows and a header give N + 2
    // pieces.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(TDR::N + 2)); // header, rows, final newline
    EXPECT_EQ(lines[0], "distance_m,impulse_magnitude,impedance_ohm");
    EXPECT_TRUE(lines.back().isEmpty());

    Touchstone ts(sweepFile());
    ts.load();
    TDR::Transform transform;
    TDR::Result result;
    ASSERT_EQ(transform.compute(ts.s11data(), 0.66, result), TDR::Status::Ok);
    // The first two samples, the peak and the last one stand for the whole profile. Row k is line
    // k + 1 because of the header, and its distance is half the axis value, which counts the way
    // there and back.
    for (size_t k : {size_t{0}, size_t{1}, result.peak, TDR::N - 1}) {
        const QList<QByteArray> fields = lines[static_cast<qsizetype>(k) + 1].split(',');
        ASSERT_EQ(fields.size(), 3) << k;
        // Every number reads back exactly, with '.' decimals.
        EXPECT_EQ(fields[0].toDouble(), result.distance_axis[k] / 2) << k;
        EXPECT_EQ(fields[1].toDouble(), result.td[k]) << k;
        EXPECT_EQ(fields[2].toDouble(), result.step_response_Z[k]) << k;
        EXPECT_FALSE(fields[1].contains(' '));
    }
    EXPECT_NEAR(lines[static_cast<qsizetype>(result.peak) + 1].split(',')[0].toDouble(), result.length,
                0.0005);
}

TEST_F(CliTdrTest, NoLengthFromANarrowSpanButStillTheProfile) {
    // 27 to 30 MHz cannot tell a 3.5 m cable from the port: no length, the reason, status 1.
    const QString csv = dir->filePath("narrow.csv");
    const CliRun run = cli({"tdr", narrowFile(), "--csv", csv});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const TDR::Result result = coreResult(narrowFile(), 0.66);
    // A 3 MHz span resolves about 0.66 · c / (2 · 3 MHz) = 33 m, far more than the cable's 3.5 m.
    ASSERT_EQ(result.estimate.kind, TDR::LengthEstimate::Kind::SpanTooNarrow);
    EXPECT_NE(run.err.find("no cable length: span too narrow: sweep from near 0 Hz over at least "),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(result.estimate.reason), std::string::npos) << run.err;
    // The measured profile is written all the same.
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Here newlines are counted, not pieces: one for the header and one for each of the N rows.
    EXPECT_EQ(file.readAll().count('\n'), static_cast<qsizetype>(TDR::N + 1));
}

TEST(CliTdr, FailuresGiveTheirStatusAndMessage) {
    QTemporaryDir dir;
    const QString one = dir.filePath("one.s1p");
    writeFile(one, "# Hz S RI R 50\n1000000 0.5 0.1\n");
    const QString flat = dir.filePath("flat.s1p");
    // Three points at one frequency satisfy the minimum count, so the zero span is what stops the
    // command.
    writeFile(flat, "# Hz S RI R 50\n1000000 0.5 0.1\n1000000 0.4 0.2\n1000000 0.3 0.3\n");
    const QString good = dir.filePath("good.s1p");
    // This file is valid but too short for a length, which alone gives status 1. The option cases
    // use it and expect 2, so bad options must be refused before the transform.
    writeFile(good, "# Hz S RI R 50\n1000000 0.5 0.1\n2000000 0.4 0.2\n3000000 0.3 0.3\n");
    struct Case {
        QStringList args;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {{"tdr", one}, 1, "at least two frequencies"},
        {{"tdr", flat}, 1, "0 span"},
        {{"tdr", good}, 1, "no cable length: too few points"},
        {{"tdr", dir.filePath("absent.s1p")}, 1, "absent.s1p"},
        {{"tdr", good, "--velocity", "0"}, 2, "--velocity"},
        {{"tdr", good, "--velocity", "1.5"}, 2, "at most 1"},
        {{"tdr", good, "--velocity", "fast"}, 2, "not a number"},
        {{"tdr", good, "--cable", "Wet string"}, 2, "unknown cable type"},
        {{"tdr", good, "--cable", "RG316", "--velocity", "0.7"}, 2, "not allowed"},
        {{"tdr"}, 2, "INPUT"},
        {{"tdr", good, "--csv", dir.filePath("missing/dir/out.csv")}, 1, "cannot write"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // Stdout stays empty on each of these failures, including the CSV file that cannot be
        // written.
        EXPECT_EQ(run.out, "") << c.args.join(' ').toStdString();
    }
    // The help lists the cable types; the top help names the command.
    const CliRun help = cli({"tdr", "--help"});
    EXPECT_EQ(help.status, 0);
    // The name is searched for in the form that --cable accepts, so it can be copied from the
    // help.
    EXPECT_NE(help.out.find("Davis Bury-FLEX (0.82)"), std::string::npos);
    EXPECT_NE(cli({"--help"}).out.find("tdr"), std::string::npos);
}

} // namespace
