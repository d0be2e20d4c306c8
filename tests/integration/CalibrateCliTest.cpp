// tovalis-cli calibrate against a simulated instrument with a known error box, from files and
// sweeping the standards itself; and the simulator's error box and device swapping.
#include "CliProcess.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

namespace {

// A bridge without mismatch: the program's transmission model is then exact for any device.
ErrorBox matchedBox() {
    // Sets no sourceMatch, so that term keeps the default of ErrorBox, and gives every other term
    // a value that visibly alters the raw readings.
    ErrorBox box;
    box.directivity = {0.03, -0.02};
    box.reflectionTracking = {0.8, 0.35};
    box.isolation = {0.002, -0.001};
    box.transmissionTracking = {0.6, -0.45};
    // The delays are in seconds and differ between the ports. At the 50 MHz end of the sweep 1 ns
    // is 0.05 of a period, at 1 MHz only 0.001, so the error to be corrected changes with
    // frequency.
    box.port0Delay = 1e-9;
    box.port1Delay = 2e-9;
    return box;
}

// A file that cannot be opened gives a null string, which compares equal to the text of another
// unreadable or empty file. A comparison of two files therefore needs a separate check that one of
// them has the expected content.
QString fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Polls until done() holds or ms pass; no event loop needed.
bool waitUntil(const std::function<bool()>& done, int ms) {
    // done() runs at least once, even with ms at 0, and the time is looked at only after it has
    // failed. The loop does not sleep, so the callers pass a done() that blocks for up to 50 ms in
    // waitForReadyRead; the limit can be overrun by one such call.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
    }
    return true;
}

// Returns void because ASSERT_TRUE leaves a function with a plain return; a failure ends this
// helper but not the test calling it. The QFile closes on leaving, so the text is on disk before a
// command reads it.
void writeText(const QString& path, const char* text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The name serves both as the command's option, "short" becoming --short, and as the base of the
// file name. The prompt is the part of standard error that shows the command is waiting for this
// device.
struct Standard {
    const char* name;
    DutModel dut;
    const char* prompt;
};

// The order must be the one in which the command asks, since the interactive run below walks this
// table and waits for each prompt in turn. Isolation uses the load device again, so its prompt
// differs from that of the load only in the port number; without that the earlier prompt, still in
// the collected text, would match at once.
const Standard STANDARDS[] = {
    {"short", DutModel::shortCircuit(), "Connect the \"short\" standard to port 0"},
    {"open", DutModel::open(), "Connect the \"open\" standard to port 0"},
    {"load", DutModel::load(), "Connect the \"load\" standard to port 0"},
    {"isolation", DutModel::load(), "Connect the \"load\" standard to port 1"},
    {"through", DutModel::through(), "Connect the \"through\" standard between port 0 and port 1"},
};

} // namespace

// Makes one calibration by two routes, demands identical files, and then applies it to a filter
// whose true response the model gives.
TEST(CalibrateCli, FromThePortAndFromFilesTheSameCalibrationRecoversAFilter) {
    SimOptions options;
    options.kind = SimKind::NanoVNA_H;
    options.errorBox = matchedBox();
    // One simulator serves both routes and the final filter sweep, so the error box stays the same
    // throughout and only the connected device changes.
    SimulatedInstrument sim(options);
    const QString port = QString::fromStdString(sim.portPath());
    QTemporaryDir dir;
    const QStringList range{"--start", "1M", "--stop", "50M"};

    // The standards swept to files, as a user does with the sweep command.
    QStringList fromFiles{"calibrate"};
    for (const Standard& s : STANDARDS) {
        sim.setDut(s.dut);
        // The names are wrapped in std::string because == on two const char* would compare
        // addresses. These two standards need S21, which a one-port .s1p file cannot hold.
        const bool twoPort = std::string(s.name) == "isolation" || std::string(s.name) == "through";
        const QString file = dir.filePath(QString(s.name) + (twoPort ? ".s2p" : ".s1p"));
        const CliRun swept =
            cli(QStringList{"sweep", "--port", port} + range + QStringList{"--output", file});
        ASSERT_EQ(swept.status, 0) << swept.err;
        fromFiles << QString("--") + s.name << file;
    }
    const QString filesCal = dir.filePath("files.cal");
    // The line break inside the notes is deliberate: each line must come out as its own "! " line
    // in the calibration file, as checked below.
    const CliRun made = cli(fromFiles + QStringList{"--notes", "kit 3\nbench cables", "--output", filesCal});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out,
              "Wrote " + filesCal.toStdString() + ": 2-port calibration with load match, 101 frequencies\n");

    // The command sweeps them itself; the user swaps each standard when asked.
    const QString portCal = dir.filePath("port.cal");
    // Started directly instead of through cli(), because the test has to swap devices while the
    // command is still running.
    QProcess p;
    p.start(TOVALIS_CLI_EXE,
            QStringList{"calibrate", "--port", port} + range +
                QStringList{"--two-port", "--notes", "kit 3\nbench cables", "--output", portCal});
    QString err;
    for (const Standard& s : STANDARDS) {
        const bool asked = waitUntil(
            [&] {
                p.waitForReadyRead(50);
                // Output is appended, not replaced, because a prompt may arrive split over several
                // reads.
                err += QString::fromUtf8(p.readAllStandardError());
                return err.contains(s.prompt);
            },
            30000);
        ASSERT_TRUE(asked) << s.name << ": " << err.toStdString();
        // The swap must come before the newline. The newline is the user's answer that the
        // standard is connected, and the command may sweep as soon as it reads it.
        sim.setDut(s.dut);
        p.write("\n");
        p.waitForBytesWritten(1000);
    }
    ASSERT_TRUE(p.waitForFinished(60000));
    // Picks up what was written between the last prompt and the exit, including the report on the
    // through, which can only come after the last answer.
    err += QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("through: 101 points")) << err.toStdString();

    const QString text = fileText(portCal);
    EXPECT_TRUE(
        text.startsWith("# Calibration data for Tovalis\n# Standard short: ideal\n# Standard open: ideal\n"
                        "# Standard load: ideal\n# Standard through: ideal\n! kit 3\n! bench cables\n# Hz "))
        << text.toStdString();
    // Equality to the character also shows that passing the sweeps through Touchstone files loses
    // nothing that reaches the calibration. The check of the heading above rules out two empty
    // texts.
    EXPECT_EQ(text, fileText(filesCal));

    // A filter behind the same error box, swept with the calibration: S11 and S21 as they are.
    const DutModel filter = DutModel::lowpass(20e6);
    sim.setDut(filter);
    const QString out = dir.filePath("filter.s2p");
    const CliRun run =
        cli(QStringList{"sweep", "--port", port} + range + QStringList{"--cal", portCal, "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const Touchstone ts = readBack(out);
    // The limit is wider than the 5.1e-10 used for uncorrected readings further down, which leaves
    // room for rounding in the standards and in the correction itself.
    expectNear(
        ts.s11data(), [&](int64_t f) { return filter.s11(f); }, 2e-8);
    expectNear(
        ts.s21data(), [&](int64_t f) { return filter.s21(f); }, 2e-8);
}

TEST(CalibrateCli, WithoutAnswersOnStandardInputItEndsWithAClearError) {
    SimOptions options;
    options.kind = SimKind::NanoVNA_H;
    SimulatedInstrument sim(options);
    QTemporaryDir dir;
    const QString out = dir.filePath("never.cal");
    const CliRun run = cli({"calibrate", "--port", QString::fromStdString(sim.portPath()), "--start", "1M",
                            "--stop", "2M", "--output", out}); // standard input closed at once
    // Status 1 marks a run that failed after its arguments were accepted; wrong arguments give 2,
    // as in the table of the next test.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Connect the \"short\" standard to port 0"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("standard input ended before the \"short\" standard was connected"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(QFile::exists(out));
}

TEST(CalibrateCli, ErrorsGiveTheirStatusAndMessage) {
    QTemporaryDir dir;
    const auto file = [&](const char* name, const char* text) {
        const QString path = dir.filePath(name);
        writeText(path, text);
        return path;
    };
    // Real and imaginary parts at 1000 and 2000 Hz: the short lies near -1, the open near +1 and
    // the load near 0, so the three are distinct at both frequencies.
    const QString s = file("s.s1p", "# Hz S RI R 50\n1000 -0.9 0.01\n2000 -0.9 0.02\n");
    const QString o = file("o.s1p", "# Hz S RI R 50\n1000 0.9 0.01\n2000 0.9 0.02\n");
    const QString l = file("l.s1p", "# Hz S RI R 50\n1000 0.01 0.0\n2000 0.02 0.0\n");
    // The values of the open at 1500 and 2500 Hz, so no frequency is shared with the short and the
    // load.
    const QString shifted = file("shifted.s1p", "# Hz S RI R 50\n1500 0.9 0.01\n2500 0.9 0.02\n");
    const QString s1 = file("s1.s1p", "# Hz S RI R 50\n1000 -0.9 0.01\n");
    const QString o1 = file("o1.s1p", "# Hz S RI R 50\n1000 0.9 0.01\n");
    const QString l1 = file("l1.s1p", "# Hz S RI R 50\n1000 0.01 0.0\n");
    const QString out = dir.filePath("out.cal");
    const QStringList sol{"--short", s, "--open", o, "--load", l};

    struct Case {
        const char* name;
        QStringList args;
        int status;
        const char* message;
    };
    // Status 2 goes with arguments that are missing, conflicting or unreadable, status 1 with
    // files or data that fail later. The load of -50 ohm has reflection (R - 50) / (R + 50) = -100
    // / 0, hence no finite value. In "one-port through" the file given has S11 only.
    const std::vector<Case> cases = {
        {"no output", sol, 2, "--output"},
        {"no open", {"--short", s, "--load", l, "--output", out}, 2, "required: --open"},
        {"through alone", sol + QStringList{"--through", s, "--output", out}, 2,
         "both --isolation and --through"},
        {"port and files",
         {"--port", "/dev/null", "--short", s, "--start", "1M", "--stop", "2M", "--output", out},
         2,
         "leave out --short"},
        {"port without range", {"--port", "/dev/null", "--output", out}, 2, "--start"},
        {"zero C0", sol + QStringList{"--open-c0", "0", "--output", out}, 2,
         "the open standard: C0 cannot be 0."},
        {"unreadable R", sol + QStringList{"--load-r", "abc", "--output", out}, 2,
         "argument --load-r: not a number: abc"},
        {"other frequencies",
         {"--short", s, "--open", shifted, "--load", l, "--output", out},
         1,
         "All of short, open and load calibration stepsmust be completed for calibration to be applied."},
        {"open equals short",
         {"--short", s, "--open", s, "--load", l, "--output", out},
         1,
         "Two of short, open and load returned the same values at frequency 1000Hz."},
        {"one frequency",
         {"--short", s1, "--open", o1, "--load", l1, "--output", out},
         1,
         "At least two calibration frequencies are needed."},
        {"load of -50 ohm", sol + QStringList{"--load-r", "-50", "--output", out}, 1,
         "The load standard has no finite reflection at frequency 1000Hz."},
        {"one-port through", sol + QStringList{"--isolation", s, "--through", s, "--output", out}, 1,
         "no S21 data in"},
        {"missing file",
         {"--short", dir.filePath("none.s1p"), "--open", o, "--load", l, "--output", out},
         1,
         "cannot read"},
        {"unwritable output", sol + QStringList{"--output", dir.filePath("no/such/dir/x.cal")}, 1, "x.cal"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(QStringList{"calibrate"} + c.args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    // Nearly every case names this same path, so one check covers them, and it also makes sure
    // that the file found at the end comes from the successful run.
    EXPECT_FALSE(QFile::exists(out));

    // Described standards that make sense are taken.
    const CliRun described = cli(QStringList{"calibrate"} + sol +
                                 QStringList{"--open-c0", "45", "--short-delay", "3.5", "--output", out});
    EXPECT_EQ(described.status, 0) << described.err;
    EXPECT_TRUE(QFile::exists(out));
}

TEST(CalibrateCli, SimulatorReadsThroughItsErrorBoxAndSwapsDevices) {
    SimulateProcess sim({"--device", "nanovna-h", "--dut", "open", "--directivity", "0.04+0.03j",
                         "--source-match", "-18dB@-120", "--reflection-tracking", "0.85-0.3j",
                         "--port0-delay", "2n"});
    ASSERT_TRUE(sim.port().startsWith("/dev/")) << sim.port().toStdString();
    ErrorBox box;
    box.directivity = {0.04, 0.03};
    box.sourceMatch = *ErrorBox::parseTerm("-18dB@-120");
    box.reflectionTracking = {0.85, -0.3};
    box.port0Delay = 2e-9;
    QTemporaryDir dir;
    // Sweeps without --cal, so the file holds raw readings, to be compared with what the local
    // copy of the error box predicts for the device. The ASSERT leaves only the lambda, and each
    // call overwrites the same file.
    const auto sweepAndCompare = [&](const DutModel& dut) {
        const QString out = dir.filePath("read.s1p");
        const CliRun run =
            cli({"sweep", "--port", sim.port(), "--start", "1M", "--stop", "60M", "--output", out});
        ASSERT_EQ(run.status, 0) << run.err;
        expectNear(
            readBack(out).s11data(), [&](int64_t f) { return box.measure(dut, f).first; }, 5.1e-10);
    };
    sweepAndCompare(DutModel::open());

    sim.process().write("short\n");
    // Waiting for the reply ensures the swap is done before the next sweep. canReadLine holds only
    // once a whole line has arrived, so readLine cannot return half of it.
    ASSERT_TRUE(waitUntil(
        [&] {
            sim.process().waitForReadyRead(50);
            return sim.process().canReadLine();
        },
        30000));
    EXPECT_EQ(sim.process().readLine().trimmed(), "Connected: short");
    sweepAndCompare(DutModel::shortCircuit());

    // A device that looks different from its other side, turned around.
    for (const auto& [line, connected] : {std::pair{"lpad:30,100\n", "Connected: lpad:30.0,100.0"},
                                          {" reverse\n", "Connected: lpad:30.0,100.0 reversed"}}) {
        // The order of the two lines matters, since "reverse" acts on the device connected just
        // before. Its leading space must be ignored, and the reply writes 30 as 30.0.
        sim.process().write(line);
        ASSERT_TRUE(waitUntil(
            [&] {
                sim.process().waitForReadyRead(50);
                return sim.process().canReadLine();
            },
            30000));
        EXPECT_EQ(sim.process().readLine().trimmed(), connected);
    }
    sweepAndCompare(DutModel::lpad(30, 100).reversed());
    // Puts a known device back, so that the sweep after the refused line can show that the refusal
    // left it connected.
    sim.process().write("short\n");
    ASSERT_TRUE(waitUntil(
        [&] {
            sim.process().waitForReadyRead(50);
            return sim.process().canReadLine();
        },
        30000));
    sim.process().readLine();

    sim.process().write("a teapot\n");
    // Standard error is unbuffered: the message may come in pieces.
    QByteArray refused;
    ASSERT_TRUE(waitUntil(
        [&] {
            sim.process().waitForReadyRead(50);
            refused += sim.process().readAllStandardError();
            return refused.contains("cannot read the device \"a teapot\"");
        },
        30000))
        << refused.toStdString();
    sweepAndCompare(DutModel::shortCircuit());

    struct Case {
        QStringList args;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{{{"--directivity", "abc"}, "argument --directivity"},
                                           {{"--error-box", "lab"}, "argument --error-box"},
                                           {{"--port1-delay", "-1n"}, "argument --port1-delay"}}) {
        // cli() returns with a status here because a bad argument ends the simulator at once
        // instead of letting it wait for commands.
        const CliRun run = cli(QStringList{"simulate"} + c.args);
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}
