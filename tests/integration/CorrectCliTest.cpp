// tovalis-cli calibrate and correct with the through's reflection: the enhanced response, and
// all four S-parameters from a device swept forward and turned around on a simulated
// instrument; the refusals; and cal files of the earlier form corrected as before.
#include "CliProcess.hpp"
#include "core/Calibration.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <numbers>

namespace {

// A coupler with a poor source match behind cables; loadMatch on port 1.
ErrorBox mismatchedBox(Complex loadMatch) {
    // Every term set here is off its ideal value, so a correction that drops one misses the
    // expected numbers. The two delays differ, so taking one port's cable for the other's shows
    // too.
    ErrorBox box;
    box.directivity = {0.03, -0.02};
    box.sourceMatch = {-0.12, 0.09};
    box.reflectionTracking = {0.8, 0.35};
    box.isolation = {0.0004, -0.0002};
    box.transmissionTracking = {0.6, -0.45};
    box.loadMatch = loadMatch;
    box.port0Delay = 1e-9;
    box.port1Delay = 2e-9;
    return box;
}

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The name serves twice, as the stem of the sweep file and as the option of calibrate: "short"
// becomes short.s1p and --short. The suffix decides whether the file holds S11 alone or S21 as
// well.
struct Standard {
    const char* name;
    DutModel dut;
    const char* suffix;
};

// Each standard swept to a file, then the calibration from the files.
QString calibrateFromSweeps(SimulatedInstrument& sim, const QStringList& range, const QTemporaryDir& dir) {
    // Isolation and through are stored as .s2p because their S21 is needed. The through's file
    // also brings its S11, from which the load match comes.
    const Standard standards[] = {
        {"short", DutModel::shortCircuit(), ".s1p"}, {"open", DutModel::open(), ".s1p"},
        {"load", DutModel::load(), ".s1p"},          {"isolation", DutModel::load(), ".s2p"},
        {"through", DutModel::through(), ".s2p"},
    };
    const QString port = QString::fromStdString(sim.portPath());
    QStringList args{"calibrate"};
    for (const Standard& s : standards) {
        sim.setDut(s.dut);
        const QString file = dir.filePath(QString(s.name) + s.suffix);
        const CliRun swept =
            cli(QStringList{"sweep", "--port", port} + range + QStringList{"--output", file});
        EXPECT_EQ(swept.status, 0) << swept.err;
        args << QString("--") + s.name << file;
    }
    const QString cal = dir.filePath("kit.cal");
    const CliRun made = cli(args + QStringList{"--output", cal});
    EXPECT_EQ(made.status, 0) << made.err;
    // The words "with load match" prove that the through's reflection reached the cal file;
    // without it a later correct --reverse is refused.
    EXPECT_EQ(made.out,
              "Wrote " + cal.toStdString() + ": 2-port calibration with load match, 11 frequencies\n");
    return cal;
}

} // namespace

TEST(CorrectCli, ReversalRecoversATurnedDeviceAndTheEnhancedResponseItsTerminatedSelf) {
    SimOptions options;
    options.kind = SimKind::V2;
    options.errorBox = mismatchedBox({-0.1, 0.12});
    SimulatedInstrument sim(options);
    const QString port = QString::fromStdString(sim.portPath());
    QTemporaryDir dir;
    // From 1 MHz to 61 MHz in 11 points gives steps of 6 MHz. The standards and both sweeps of the
    // device share this range, so their points coincide.
    const QStringList range{"--start", "1M", "--stop", "61M", "--points", "11"};
    const QString cal = calibrateFromSweeps(sim, range, dir);

    // An L-pad looks different from its two ends, so exchanging S11 and S22 in the result would
    // not go unnoticed.
    const DutModel pad = DutModel::lpad(30, 100);
    sim.setDut(pad);
    const QString forward = dir.filePath("forward.s2p");
    ASSERT_EQ(cli(QStringList{"sweep", "--port", port} + range + QStringList{"--output", forward}).status, 0);
    // With the device turned around, what the instrument reads as S11 and S21 belongs to the
    // device's S22 and S12. The forward file has to be written before this line.
    sim.setDut(sim.dut().reversed());
    const QString reversed = dir.filePath("reversed.s2p");
    ASSERT_EQ(cli(QStringList{"sweep", "--port", port} + range + QStringList{"--output", reversed}).status,
              0);

    const QString full = dir.filePath("full.s2p");
    const CliRun run = cli({"correct", "--cal", cal, "--reverse", reversed, forward, full});
    ASSERT_EQ(run.status, 0) << run.err;
    const Touchstone ts = readBack(full);
    // One step of 2^-30 is about 9.3e-10, so this leaves room for about 21 steps of error.
    const double tol = 2e-8; // the instrument's 2^-30 steps, through the correction
    expectNear(
        ts.s11data(), [&](int64_t f) { return pad.s11(f); }, tol);
    expectNear(
        ts.s21data(), [&](int64_t f) { return pad.s21(f); }, tol);
    expectNear(
        ts.s12data(), [&](int64_t f) { return pad.s12(f); }, tol);
    expectNear(
        ts.s22data(), [&](int64_t f) { return pad.s22(f); }, tol);

    // One direction sees the device terminated by port 1's match, seen through its cable.
    const QString enhanced = dir.filePath("enhanced.s2p");
    ASSERT_EQ(cli({"correct", "--cal", cal, forward, enhanced}).status, 0);
    const Touchstone e = readBack(enhanced);
    // The match is seen through port 1's cable there and back, twice 2 ns. At 61 MHz that is 0.244
    // of a turn, about -88 degrees; at 1 MHz it is only about -1.4 degrees.
    const auto loadMatch = [&](int64_t f) {
        const double turn =
            -2.0 * std::numbers::pi * static_cast<double>(f) * 2.0 * options.errorBox.port1Delay;
        return options.errorBox.loadMatch * std::polar(1.0, turn);
    };
    expectNear(
        e.s11data(),
        [&](int64_t f) {
            // delta is the determinant of the S-matrix. The quotient below equals S11 + S12 S21 G
            // / (1 - S22 G) for a load match G, and falls back to S11 when G is zero.
            const Complex delta = pad.s11(f) * pad.s22(f) - pad.s21(f) * pad.s12(f);
            return (pad.s11(f) - loadMatch(f) * delta) / (1.0 - loadMatch(f) * pad.s22(f));
        },
        tol);
    expectNear(
        e.s21data(), [&](int64_t f) { return pad.s21(f) / (1.0 - loadMatch(f) * pad.s22(f)); }, tol);
}

TEST(CorrectCli, ReversalRefusesWhatItCannotCorrect) {
    QTemporaryDir dir;
    const auto write = [&](const char* name, const std::string& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
        return path;
    };
    Calibration kit;
    // Short -1, open 1, load 0 and a through that reflects 0 and passes 1 are perfect standards,
    // so correction with this kit must leave the numbers unchanged. The last check relies on that.
    const Datapoints ideal11{{1000, -1, 0}, {2000, -1, 0}};
    kit.insert("short", ideal11);
    kit.insert("open", {{1000, 1, 0}, {2000, 1, 0}});
    kit.insert("load", {{1000, 0, 0}, {2000, 0, 0}});
    kit.insert("isolation", {{1000, 0, 0}, {2000, 0, 0}});
    kit.insertThrough({{1000, 0, 0}, {2000, 0, 0}}, {{1000, 1, 0}, {2000, 1, 0}});
    const QString cal = write("kit.cal", kit.saves());
    // The header names all columns, but each row holds seven numbers: the frequency and the pairs
    // for short, open and load. With no through or isolation it is a 1-port calibration.
    const QString onePort = write("one.cal", "# Calibration data for Tovalis\n"
                                             "# Hz ShortR ShortI OpenR OpenI LoadR LoadI ThroughR ThroughI "
                                             "IsolationR IsolationI\n1000 -1 0 1 0 0 0\n2000 -1 0 1 0 0 0\n");
    const QString legacy = QString(TOVALIS_TEST_DATA) + "/legacy_two_port.cal";
    const QString sweep =
        write("f.s2p", "# Hz S RI R 50\n1000 0.1 0 0.5 0 0 0 0 0\n2000 0.1 0 0.5 0 0 0 0 0\n");
    // Differs from the sweep at the second frequency only, 3000 against 2000, so the refusal must
    // name point 2, counting from 1.
    const QString other =
        write("o.s2p", "# Hz S RI R 50\n1000 0.1 0 0.5 0 0 0 0 0\n3000 0.1 0 0.5 0 0 0 0 0\n");
    const QString s1p = write("f.s1p", "# Hz S RI R 50\n1000 0.1 0\n2000 0.1 0\n");
    const QString out = dir.filePath("out.s2p");
    struct Case {
        const char* name;
        QStringList args;
        int status;
        const char* message;
    };
    // Each case is aimed at one refusal. Bad usage exits with 2, input that cannot be corrected
    // with 1.
    const Case cases[] = {
        {"not .s2p",
         {"--cal", cal, "--reverse", sweep, sweep, dir.filePath("out.csv")},
         2,
         "must end in .s2p"},
        {"no load match",
         {"--cal", legacy, "--reverse", sweep, sweep, out},
         1,
         "holds no reflection of the through"},
        {"one-port calibration",
         {"--cal", onePort, "--reverse", sweep, sweep, out},
         1,
         "needs a 2-port calibration"},
        {"other frequencies",
         {"--cal", cal, "--reverse", other, sweep, out},
         1,
         "The reversed sweep is not on the forward sweep's frequencies: point 2 is at 2000Hz against "
         "3000Hz."},
        {"reversed without S21",
         {"--cal", cal, "--reverse", s1p, sweep, out},
         1,
         "the reversed sweep must be a 2-port"},
        {"forward without S21",
         {"--cal", cal, "--reverse", sweep, s1p, out},
         1,
         "the forward sweep must be a 2-port"},
        {"missing reversed",
         {"--cal", cal, "--reverse", dir.filePath("none.s2p"), sweep, out},
         1,
         "cannot read"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(QStringList{"correct"} + c.args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    // Must stand before the successful run below, which writes the same path.
    EXPECT_FALSE(QFile::exists(out));
    // The ideal kit passes the sweep as it is.
    const CliRun run = cli({"correct", "--cal", cal, "--reverse", sweep, sweep, out});
    ASSERT_EQ(run.status, 0) << run.err;
    // The input's S12 and S22 columns are zero, so the 0.5 and 0.1 in the last two pairs come from
    // the reversed sweep: its S21 becomes S12 and its S11 becomes S22.
    EXPECT_EQ(fileBytes(out), "# HZ S RI R 50\n1000 0.1 0.0 0.5 0.0 0.5 0.0 0.1 0.0\n"
                              "2000 0.1 0.0 0.5 0.0 0.5 0.0 0.1 0.0\n");
}

// The output recorded from the program before the through's reflection was kept.
TEST(CorrectCli, EarlierCalFilesCorrectAsBefore) {
    QTemporaryDir dir;
    const QString data(TOVALIS_TEST_DATA);
    const QString out = dir.filePath("corrected.s2p");
    const CliRun run =
        cli({"correct", "--cal", data + "/legacy_two_port.cal", data + "/legacy_raw.s2p", out});
    ASSERT_EQ(run.status, 0) << run.err;
    // Compares bytes, not numbers, so a change in digits, spacing or header fails as well.
    EXPECT_EQ(fileBytes(out), fileBytes(data + "/legacy_corrected.s2p"));
}
