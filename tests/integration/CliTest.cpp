// tovalis-cli run as a user runs it: a simulated instrument in one process, the commands in
// others, and the files they write compared with the simulated device's exact values.
#include "../sim/FaultyInstrument.hpp"
#include "CliProcess.hpp"
#include "core/Calibration.hpp"
#include "core/Csv.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/NumberText.hpp"
#include "sim/DutModel.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A run of tovalis-cli with what it cost: wall time and peak resident memory.
struct MeasuredRun {
    int status = -1; // -1: killed at the time limit, or ended by a signal
    std::string err;
    // Measured from just before the spawn to the last poll, so it includes process start and can
    // exceed the true run time by about one polling sleep of 20 ms.
    double seconds = 0;
    // Taken from ru_maxrss, which Linux reports in kilobytes. A limit compared with it has to be
    // in kilobytes too.
    long maxRssKb = 0;
};

// Starts the program directly and reaps it with wait4, because wait4 hands back the resource usage
// of exactly this child. Standard output is discarded and standard error is kept. A failed start
// or a run over the limit is recorded as a test failure here, and the caller still gets a
// MeasuredRun to look at.
MeasuredRun cliMeasured(const QStringList& args, double limitSeconds) {
    QTemporaryDir dir;
    // Standard error goes to a file and not to a pipe: the loop below doesn't read while it waits,
    // so a child that writes a lot would block on a full pipe and look like a hang. The folder
    // disappears when this function returns, so the text is read before that.
    const std::string errPath = dir.filePath("stderr").toStdString();
    std::vector<std::string> argStrings{TOVALIS_CLI_EXE};
    for (const QString& a : args) {
        argStrings.push_back(a.toStdString());
    }
    // These pointers refer to the buffers inside argStrings. That vector must be complete before
    // this loop and stay unchanged until the spawn, since growing it could move the strings and
    // leave the pointers dangling.
    std::vector<char*> argv;
    for (std::string& a : argStrings) {
        argv.push_back(a.data());
    }
    // posix_spawn finds the end of the argument list by this null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    // The actions run in the child before the program starts. Descriptor 0 gives end of file at
    // once, so a command that reads its input cannot wait for a terminal.
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const auto t0 = std::chrono::steady_clock::now();
    const int spawned = posix_spawn(&pid, TOVALIS_CLI_EXE, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    MeasuredRun run;
    // posix_spawn returns the error number itself, 0 for success. On failure there is no child to
    // wait for, so the function leaves with status still -1.
    if (spawned != 0) {
        ADD_FAILURE() << "cannot start " << TOVALIS_CLI_EXE;
        return run;
    }
    int wstatus = 0;
    rusage usage{};
    for (;;) {
        // With WNOHANG the call returns 0 while the child runs and its pid once it has ended, when
        // wstatus and usage are filled in.
        const pid_t done = wait4(pid, &wstatus, WNOHANG, &usage);
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (done == pid) {
            break;
        }
        // Checked after the test for a finished child, so a run that ended by this poll counts as
        // ended even if it is slightly over the limit.
        if (run.seconds > limitSeconds) {
            kill(pid, SIGKILL);
            // This wait blocks on purpose: it reaps the killed child, which would otherwise stay
            // as a zombie, and fills in wstatus and usage for the lines after the loop.
            wait4(pid, &wstatus, 0, &usage);
            ADD_FAILURE() << "still running after " << limitSeconds << " s: " << args.join(' ').toStdString();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // WEXITSTATUS has meaning only for a normal exit. A child ended by SIGKILL or by a crash
    // therefore maps to -1, which no exit code can equal.
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    run.maxRssKb = usage.ru_maxrss;
    QFile err(QString::fromStdString(errPath));
    if (err.open(QIODevice::ReadOnly)) {
        run.err = err.readAll().toStdString();
    }
    return run;
}

TEST(Cli, SweepOfASimulatedDeviceWritesItsExactValues) {
    // The text after rlc: names the same circuit as seriesRlc(30, 1e-6, 100e-12) below: 30 ohms, 1
    // uH and 100 pF. Change both together, as the expected values are computed from the model and
    // not read from the simulator.
    SimulateProcess sim({"--device", "nanovna-h", "--dut", "rlc:30,1u,100p"});
    ASSERT_TRUE(sim.port().startsWith("/dev/")) << sim.port().toStdString();
    QTemporaryDir dir;
    const QString out = dir.filePath("dut.s1p");
    const CliRun run = cli({"sweep", "--port", sim.port(), "--start", "1M", "--stop", "30M", "--segments",
                            "2", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, ""); // no progress bar without a terminal
    const Touchstone ts = readBack(out);
    // Two segments of 101 points each give 2 x 101 = 202 points. No point count is passed, so this
    // also pins the default for this device.
    ASSERT_EQ(ts.s11data().size(), 202u);
    EXPECT_EQ(ts.s11data().front().freq, 1000000);
    // A value rounded to nine decimals is off by at most half of the last one, 0.5e-9 = 5e-10. The
    // tolerance of 5.1e-10 leaves just a little room for floating-point error on top.
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    // The firmware prints nine decimals.
    expectNear(
        ts.s11data(), [&](int64_t f) { return dut.s11(f); }, 5.1e-10);
}

TEST(Cli, TwoPortSweepOfAV2WithAttenuatorAndAveraging) {
    SimulateProcess sim({"--device", "v2", "--dut", "lowpass:50M"});
    QTemporaryDir dir;
    const QString out = dir.filePath("filter.s2p");
    // The average option takes N/D, here an average of 3 with a discard of 1. The simulated filter
    // doesn't change between sweeps, so averaging must leave the values as the model gives them.
    const CliRun run = cli({"sweep", "--port", sim.port(), "--start", "10M", "--stop", "100M", "--average",
                            "3/1", "--attenuator", "20", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const Touchstone ts = readBack(out);
    // The factor of ten used for S21 below is 10^(20/20), the amplitude ratio of 20 dB. S21 gets a
    // tolerance ten times that of S11 because its errors are multiplied as well.
    const DutModel dut = DutModel::lowpass(50e6);
    expectNear(
        ts.s11data(), [&](int64_t f) { return dut.s11(f); }, 1e-8);
    // The 20 dB attenuator correction multiplies S21 by ten.
    expectNear(
        ts.s21data(), [&](int64_t f) { return dut.s21(f) * 10.0; }, 1e-7);
    // A two-port file has to hold a column pair for S12 as well. It must contain exact zeros here,
    // hence the comparison by equality and not within a tolerance.
    for (const Datapoint& p : ts.s12data()) {
        ASSERT_EQ(p.z(), Complex(0, 0));
    }
}

TEST(Cli, InfoDescribesTheDevice) {
    SimulateProcess sim({"--device", "nanovna-h4"});
    const CliRun run = cli({"info", "--port", sim.port()});
    ASSERT_EQ(run.status, 0) << run.err;
    // The line end is part of the search text, so a longer device name that merely begins the same
    // way would not pass.
    EXPECT_NE(run.out.find("Device: NanoVNA-H4\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Firmware: "), std::string::npos);
    EXPECT_NE(run.out.find("Features: Bandwidth, Customizable data points, "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Data points: "), std::string::npos);
    EXPECT_NE(run.out.find("Bandwidth: "), std::string::npos);
}

// The range and the points per segment of every family, as the instrument tells them or its
// family documents them.
TEST(Cli, InfoStatesEveryFamilysRangeAndPointsPerSegment) {
    struct Case {
        SimKind kind;
        int v2Revision;
        const char* range;
        const char* points;
    };
    // The texts are searched for with their line ends, so a limit of 101 cannot match the
    // beginning of a longer number.
    const Case cases[] = {
        {SimKind::NanoVNA, 2, "Range: 50 kHz - 900 MHz\n", "Points per segment: 11 to 101\n"},
        {SimKind::NanoVNA_H, 2, "Range: 10 kHz - 1.5 GHz\n", "Points per segment: 11 to 101\n"},
        {SimKind::NanoVNA_H4, 2, "Range: 10 kHz - 1.5 GHz\n", "Points per segment: 11 to 201\n"},
        {SimKind::NanoVNA_F, 2, "Range: 10 kHz - 1.5 GHz\n", "Points per segment: 11 to 101\n"},
        {SimKind::AVNA, 2, "Range: 10 Hz - 40 kHz\n", "Points per segment: 11 to 101\n"},
        {SimKind::V2, 2, "Range: 50 kHz - 3 GHz\n", "Points per segment: 11 to 1023\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        SimOptions o;
        o.kind = c.kind;
        o.v2Revision = c.v2Revision;
        // This simulator lives in the test process and goes away at the end of each round, so
        // every case gets an instrument and a port path of its own.
        SimulatedInstrument sim(o);
        const CliRun run = cli({"info", "--port", QString::fromStdString(sim.portPath())});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find(c.range), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.points), std::string::npos) << run.out;
    }
    // A V2 Plus4, simulated as a user starts it.
    SimulateProcess plus4({"--device", "v2", "--hardware-revision", "4"});
    const CliRun run = cli({"info", "--port", plus4.port()});
    ASSERT_EQ(run.status, 0) << run.err;
    // Both lines are searched for as one text, so they must also stand next to each other in this
    // order.
    EXPECT_NE(run.out.find("Range: 50 kHz - 4.4 GHz\nPoints per segment: 11 to 1023\n"), std::string::npos)
        << run.out;
    // A number out of range, a negative one and a word all have to be refused as a wrong command
    // line, status 2, before a simulator starts serving.
    for (const char* wrong : {"300", "-1", "four"}) {
        EXPECT_EQ(cli({"simulate", "--hardware-revision", wrong}).status, 2) << wrong;
    }
}

TEST(Cli, SimulatorEndsCleanlyOnInterrupt) {
    SimulateProcess sim({"--device", "avna"});
    sim.process().terminate();
    // QProcess::terminate sends SIGTERM on Unix. The exit code can be relied on only after the
    // process has ended, so a timeout stops the test here before it is read.
    ASSERT_TRUE(sim.process().waitForFinished(30000));
    EXPECT_EQ(sim.process().exitCode(), 0);
}

TEST(Cli, ConvertWritesTheProgramsOwnForm) {
    QTemporaryDir dir;
    const QString in = dir.filePath("in.s2p");
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The columns after the frequency are S11, S21, S12 and S22, each as dB and degrees. -6.0206
    // dB is 10^(-6.0206/20) = 0.5, so S11 at 90 degrees is 0.5j and S22 at -90 degrees is -0.5j.
    // S12 is -40 dB at 180 degrees, which gives -0.01.
    f.write("! made by hand\n# MHz S DB R 50\n"
            "1 -6.0206 90 -3 0 -40 180 -6.0206 -90\n"
            "2 0 0 0 0 0 0 0 0\n");
    // QFile buffers what it writes. Closing it puts the text on disk before another process reads
    // it.
    f.close();
    const QString out2 = dir.filePath("out.s2p");
    CliRun run = cli({"convert", in, out2});
    ASSERT_EQ(run.status, 0) << run.err;
    Touchstone ts = readBack(out2);
    ASSERT_EQ(ts.s11data().size(), 2u);
    EXPECT_EQ(ts.s11data()[0].freq, 1000000);
    EXPECT_NEAR(ts.s11data()[0].re, 0.0, 1e-12);
    // Looser than the check of the real part, because -6.0206 is itself a rounded figure and the
    // amplitude is only nearly 0.5.
    EXPECT_NEAR(ts.s11data()[0].im, 0.5, 1e-5);
    EXPECT_NEAR(ts.s12data()[0].re, -0.01, 1e-12);
    EXPECT_NEAR(ts.s22data()[0].im, -0.5, 1e-5);
    QFile written(out2);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // The output is in hertz and real/imaginary form although the input was in MHz and dB. The
    // hand-written comment line must not come before the option line either.
    EXPECT_TRUE(written.readAll().startsWith("# HZ S RI R 50\n"));

    // Converting the program's own file again gives the same doubles.
    const QString again = dir.filePath("again.s2p");
    ASSERT_EQ(cli({"convert", out2, again}).status, 0);
    const Touchstone ts2 = readBack(again);
    // Equality without a tolerance: the numbers are written with enough digits to read back as the
    // same doubles. The loop covers all four S-parameters.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(ts2.sdata[static_cast<size_t>(i)], ts.sdata[static_cast<size_t>(i)]);
    }

    // A 1-port output keeps S11 only.
    const QString out1 = dir.filePath("out.s1p");
    // Converted from the dB input, while ts came from the two-port output. They can be equal to
    // the last bit because both runs start from the same text and writing loses nothing.
    ASSERT_EQ(cli({"convert", in, out1}).status, 0);
    EXPECT_EQ(readBack(out1).s11data(), ts.s11data());
}

// The rows of a CSV table split into cells; the header row first.
std::vector<QStringList> csvRows(const QString& path) {
    QFile f(path);
    // An EXPECT and not an ASSERT, because the ASSERT macros work only in functions that return
    // void. A file that cannot be opened gives an empty table, and the row count checks of the
    // callers then stop the test.
    EXPECT_TRUE(f.open(QIODevice::ReadOnly | QIODevice::Text)) << path.toStdString();
    std::vector<QStringList> rows;
    // The text ends with a line end, which would otherwise add an empty last row and shift the row
    // counts by one.
    for (const QString& line : QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts)) {
        // Empty cells are kept in this split, so an index always means the same column.
        rows.push_back(line.split(','));
    }
    return rows;
}

double number(const QString& cell) {
    const auto v = parse_double(cell.toStdString());
    EXPECT_TRUE(v.has_value()) << cell.toStdString();
    // NAN makes a later comparison with a tolerance fail too, so an unreadable cell cannot pass as
    // some ordinary value.
    return v.value_or(NAN);
}

TEST(Cli, ConvertToCsvKeepsS21WhereTheInputHasIt) {
    QTemporaryDir dir;
    const QString s1p = dir.filePath("in.s1p");
    const QString s2p = dir.filePath("in.s2p");
    // The first data row of both inputs has the same S11, so both cases can share the checks on
    // it. In the last row S11 is 0 and, for two ports, S21 is 0 + 1j, which has a phase of 90
    // degrees.
    for (const auto& [path, text] : {std::pair{s1p, "# Hz S RI R 50\n1000 0.5 -0.25\n2000 0 0\n"},
                                     std::pair{s2p, "# Hz S RI R 50\n1000 0.5 -0.25 0.125 0 0 0 0 0\n"
                                                    "2000 0 0 0 1 0 0 0 0\n"}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // A table has 8 columns with S11 alone and 12 with S21. The tests read column 0 as frequency,
    // 1 and 2 as S11, 3 as its dB value, 5 and 6 as R and X, 8 and 9 as S21 and 11 as its phase.
    const struct {
        QString input;
        size_t columns;
    } cases[] = {{s1p, 8}, {s2p, 12}};
    for (const auto& c : cases) {
        const QString out = dir.filePath("out.csv");
        const CliRun run = cli({"convert", c.input, out});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto rows = csvRows(out);
        // The header and two data rows, so rows[1] is the point at 1000 Hz and rows[2] the one at
        // 2000 Hz.
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].join(',').toStdString(), Csv::header(c.columns == 12));
        EXPECT_EQ(rows[1].mid(0, 3), (QStringList{"1000", "0.5", "-0.25"}));
        EXPECT_EQ(static_cast<size_t>(rows[1].size()), c.columns);
        // 20 log10(0) is minus infinity. The table has to hold it as this text and not as an empty
        // cell or a large negative number.
        EXPECT_EQ(rows[2][3], "-inf") << "|S11| of 0 in dB";
        if (c.columns == 12) {
            // Measured values keep a decimal point even when they are whole, as "0.0" here, while
            // the frequency is written as a plain integer.
            EXPECT_EQ(rows[1].mid(8, 2), (QStringList{"0.125", "0.0"}));
            EXPECT_EQ(rows[2][11], "90.0") << "S21 = j";
        }
    }
}

TEST(Cli, SweepToCsvHoldsTheMeasuredValues) {
    SimulateProcess sim({"--device", "nanovna-h", "--dut", "rlc:30,1u,100p"});
    QTemporaryDir dir;
    const QString out = dir.filePath("dut.csv");
    const CliRun run =
        cli({"sweep", "--port", sim.port(), "--start", "1M", "--stop", "30M", "--output", out});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto rows = csvRows(out);
    // One header row and 101 points, as no number of segments is given.
    ASSERT_EQ(rows.size(), 102u);
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    for (size_t i = 1; i < rows.size(); ++i) {
        ASSERT_EQ(rows[i].size(), 12);
        const int64_t f = static_cast<int64_t>(number(rows[i][0]));
        const Complex s11(number(rows[i][1]), number(rows[i][2]));
        ASSERT_NEAR(s11.real(), dut.s11(f).real(), 5.1e-10) << f;
        ASSERT_NEAR(s11.imag(), dut.s11(f).imag(), 5.1e-10) << f;
        // The series circuit itself: R = 30 ohms, X = wL - 1/(wC), from the measured S11.
        const double w = 2 * M_PI * static_cast<double>(f);
        // Impedance comes from dividing by 1 - S11, so rounding in S11 weighs more the closer S11
        // is to 1. The tolerance therefore grows with |Z|. At 1 MHz X is 6.28 - 1591.55, about
        // -1585 ohms, and R may be off by about 0.16 ohms. The added 1e-6 is a floor for small
        // |Z|.
        EXPECT_NEAR(number(rows[i][5]), 30.0, 1e-4 * std::abs(gamma_to_impedance(s11)) + 1e-6) << f;
        EXPECT_NEAR(number(rows[i][6]), w * 1e-6 - 1 / (w * 100e-12),
                    1e-6 * std::abs(gamma_to_impedance(s11)))
            << f;
    }
}

// A user outside the group of a port: `tovalis-cli info` says so and says what to do.
TEST(Cli, RefusedPortSaysWhyAndWhatToDo) {
    SimulateProcess sim({"--device", "nanovna-h"});
    const std::string port = sim.port().toStdString();
    // Mode 0 takes the permission from the owner as well, so the command is refused even when the
    // test runs as the user who owns the port. The simulator is not disturbed, since permissions
    // are checked when a file is opened.
    ASSERT_EQ(::chmod(port.c_str(), 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(port.c_str(), &st), 0);
    // Copied into a string at once, because getgrgid returns a pointer to storage that a later
    // call may overwrite. The same holds for getpwuid below.
    const std::string group = getgrgid(st.st_gid)->gr_name;
    QStringList args = {"info", "--port", sim.port()};
    std::string user = getpwuid(::geteuid())->pw_name;
    QString program = TOVALIS_CLI_EXE;
    if (::geteuid() == 0) {
        // Root opens any file: run the command as "nobody" instead, without root's groups.
        if (getpwnam("nobody") == nullptr || ::access("/usr/bin/setpriv", X_OK) != 0) {
            GTEST_SKIP() << "running as root without the user nobody or setpriv to drop privileges";
        }
        // What follows "--" is the program setpriv runs and its arguments. The old args are read
        // to build the new list before the assignment replaces them.
        args =
            QStringList{"--reuid=nobody", "--regid=nogroup", "--clear-groups", "--", TOVALIS_CLI_EXE} + args;
        program = "/usr/bin/setpriv";
        // The message must name the user the command runs as, which is no longer the user of the
        // test.
        user = "nobody";
    }
    QProcess p;
    p.start(program, args);
    ASSERT_TRUE(p.waitForFinished(60000));
    const std::string err = p.readAllStandardError().toStdString();
    // rfind with position 0 asks whether the text starts with this prefix. setpriv puts it before
    // its own errors, so such a text means tovalis-cli never ran and there is nothing to check.
    if (err.rfind("setpriv:", 0) == 0) {
        GTEST_SKIP() << "the unprivileged user cannot run the program from this folder: " << err;
    }
    EXPECT_EQ(p.exitCode(), 1) << err;
    // The expected reason is made with strerror and not written out, so it follows the wording of
    // the C library in use.
    EXPECT_NE(err.find("could not open port " + port + ": " + std::strerror(EACCES)), std::string::npos)
        << err;
    EXPECT_NE(err.find("group \"" + group + "\""), std::string::npos) << err;
    EXPECT_NE(err.find("user \"" + user + "\""), std::string::npos) << err;
}

TEST(Cli, CorrectRecoversTheDeviceBehindAKnownErrorBox) {
    QTemporaryDir dir;
    // Error box: directivity e00, source match e11, tracking e10e01.
    const Complex e00(0.03, -0.01), e11(0.1, 0.05), track(0.9, -0.2);
    // The one-port error model: what an instrument reads when a reflection g sits behind the error
    // box. A perfect load, g = 0, reads exactly e00, so 0.03 - 0.01j here. The correct command has
    // to invert this formula.
    const auto measure = [&](Complex g) { return e00 + track * g / (1.0 - e11 * g); };
    Calibration cal;
    Datapoints s, o, l;
    for (int64_t f = 1000000; f <= 10000000; f += 1000000) {
        // Ideal standards: a short reflects -1, an open +1 and a load 0. Three known reflections
        // are just enough to solve for the three error terms at each frequency.
        const Complex ms = measure(-1), mo = measure(1), ml = measure(0);
        s.push_back({f, ms.real(), ms.imag()});
        o.push_back({f, mo.real(), mo.imag()});
        l.push_back({f, ml.real(), ml.imag()});
    }
    cal.insert("short", s);
    cal.insert("open", o);
    cal.insert("load", l);
    const QString calFile = dir.filePath("box.cal");
    cal.save(calFile);

    const Complex truth(0.2, -0.4);
    Touchstone raw(dir.filePath("raw.s1p"));
    Datapoints rawData;
    // Steps of 500 kHz give 19 points against 10 in the calibration, so 9 of them, such as 1.5
    // MHz, lie between calibrated frequencies. The error box is the same at all frequencies, so
    // interpolating adds no error of its own and the tight tolerance of 1e-12 still holds.
    for (int64_t f = 1000000; f <= 10000000; f += 500000) {
        const Complex m = measure(truth);
        rawData.push_back({f, m.real(), m.imag()});
    }
    // The name was given to the constructor, and save(1) writes the one-port form that the .s1p
    // suffix calls for.
    raw.setS11data(rawData);
    raw.save(1);

    const QString out = dir.filePath("corrected.s1p");
    const CliRun run = cli({"correct", "--cal", calFile, dir.filePath("raw.s1p"), out});
    ASSERT_EQ(run.status, 0) << run.err;
    expectNear(
        readBack(out).s11data(), [&](int64_t) { return truth; }, 1e-12);
}

struct ErrorCase {
    const char* name;
    QStringList args;
    // Across these cases 2 means that the command line was refused and 1 that the command started
    // its work and failed.
    int status;
    // A part of the expected standard error. An empty text is found in any output, so such a case
    // asks only for the status and, in the test below, for some message.
    const char* message;
};

TEST(Cli, ErrorPathsGiveTheirStatusAndMessage) {
    QTemporaryDir dir;
    const QString good = dir.filePath("good.s1p");
    QFile f(good);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# Hz S RI R 50\n1000 0.5 0.5\n2000 0.25 0.25\n");
    f.close();
    // This file has no bytes at all, while the header-only file further down is well formed but
    // has no data. They reach different checks in the program and have different messages.
    const QString emptyFile = dir.filePath("empty.s1p");
    QFile e(emptyFile);
    ASSERT_TRUE(e.open(QIODevice::WriteOnly));
    e.close();
    const QString headerOnly = dir.filePath("header.s1p");
    QFile h(headerOnly);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    h.write("! nothing measured\n# Hz S RI R 50\n");
    h.close();

    // Many refused sweeps name a port such as "p" that is not an instrument. If the port were
    // opened before the arguments were checked, the outcome would be status 1 and a message about
    // the port, as in the "missing port" case, so status 2 also pins the order of the checks.
    const std::vector<ErrorCase> cases = {
        {"no command", {}, 2, "a command is required"},
        {"unknown command", {"frobnicate"}, 2, "unknown command: frobnicate"},
        {"unknown option", {"ports", "--bogus"}, 2, "unrecognized argument: --bogus"},
        {"sweep without output",
         {"sweep", "--port", "/dev/null", "--start", "1M", "--stop", "2M"},
         2,
         "--output"},
        {"sweep to a bad suffix",
         {"sweep", "--port", "/dev/null", "--start", "1M", "--stop", "2M", "--output", "x.txt"},
         2,
         "must end in .s1p, .s2p or .csv"},
        {"unreadable frequency",
         {"sweep", "--port", "/dev/null", "--start", "1,5M", "--stop", "2M", "--output", "x.s1p"},
         2,
         "not a frequency: 1,5M"},
        {"bad average",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--average", "x", "--output", "a.s1p"},
         2,
         "--average"},
        // Numbers with anything after them are refused, before any device is touched.
        {"average with trailing letters",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--average", "3x/1y", "--output", "a.s1p"},
         2,
         "argument --average: expected N or N/D, got 3x/1y"},
        {"discard with trailing letters",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--average", "3/1y", "--output", "a.s1p"},
         2,
         "--average"},
        {"segments with trailing letters",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--segments", "2x", "--output", "a.s1p"},
         2,
         "argument --segments: not a whole number: 2x"},
        {"points with trailing letters",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--points", "101p", "--output", "a.s1p"},
         2,
         "argument --points: not a whole number: 101p"},
        {"bandwidth with trailing letters",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--bandwidth", "1kHz", "--output",
          "a.s1p"},
         2,
         "argument --bandwidth: not a whole number: 1kHz"},
        {"delay with trailing letters",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--offset-delay", "5ps", "--output",
          "a.s1p"},
         2,
         "argument --offset-delay: not a number: 5ps"},
        {"attenuator with trailing letters",
         {"sweep", "--port", "p", "--start", "1M", "--stop", "2M", "--attenuator", "20dB", "--output",
          "a.s1p"},
         2,
         "argument --attenuator: not a number: 20dB"},
        {"frequency with trailing letters",
         {"sweep", "--port", "p", "--start", "1Mx", "--stop", "2M", "--output", "a.s1p"},
         2,
         "not a frequency: 1Mx"},
        {"noise with trailing letters",
         {"simulate", "--noise", "50dB"},
         2,
         "argument --noise: not a number: 50dB"},
        {"missing port",
         {"sweep", "--port", dir.filePath("no-such-port"), "--start", "1M", "--stop", "2M", "--output",
          "a.s1p"},
         1,
         "no-such-port"},
        {"convert missing input",
         {"convert", dir.filePath("missing.s1p"), dir.filePath("o.s1p")},
         1,
         "cannot read"},
        {"convert empty input", {"convert", emptyFile, dir.filePath("o.s1p")}, 1, "The file is empty"},
        {"convert header only", {"convert", headerOnly, dir.filePath("o.s1p")}, 1, "no data points in"},
        {"convert to a folder", {"convert", good, dir.path() + "/no/such/dir/o.s1p"}, 1, ""},
        {"convert with one argument", {"convert", good}, 2, "required"},
        {"correct without cal", {"correct", good, dir.filePath("o.s1p")}, 2, "--cal"},
        {"correct with missing cal",
         {"correct", "--cal", dir.filePath("none.cal"), good, dir.filePath("o.s1p")},
         1,
         ""},
        {"simulate unknown device", {"simulate", "--device", "hp8510"}, 2, "unknown device"},
        {"simulate unreadable dut", {"simulate", "--dut", "rlc:x"}, 2, "--dut"},
    };
    for (const ErrorCase& c : cases) {
        // The checks in this loop are EXPECTs that print the case name, so one failing case
        // doesn't hide the ones after it.
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
        EXPECT_FALSE(run.err.empty()) << c.name;
    }
    // The convert and correct cases share this output name unless they fail before needing one or
    // write into a missing folder. None may succeed, so one look at the end covers them together.
    EXPECT_FALSE(QFile::exists(dir.filePath("o.s1p")));
}

// Instruments whose replies never come whole. Each run ends with status 1, a message and no
// file, well within its time limit and in little memory (the limits are generous on purpose:
// they separate "ends" from "hangs" and "stays small" from "grows without bound").
struct FaultyDeviceCase {
    const char* name;
    SimKind kind;
    SimFaults faults;
    QStringList args; // after the port
    const char* message;
};

TEST(Cli, MisbehavingInstrumentsEndInAnErrorWithoutAFile) {
    constexpr double LIMIT_SECONDS = 120;
    // In kilobytes, the unit of maxRssKb: 200 x 1024 kB is 200 MiB.
    constexpr long LIMIT_RSS_KB = 200 * 1024;
    // Each of these sets a single fault, chosen by a pointer to the member, so a case shows the
    // effect of one kind of bad reply.
    const SimFaults fewer = withFault(&SimFaults::fewerValues, true);
    const SimFaults shortFifo = withFault(&SimFaults::truncateReplies, true);
    const SimFaults outside = withFault(&SimFaults::indexesOutsideSweep, true);
    const SimFaults endless = withFault(&SimFaults::endlessOutput, true);
    const QStringList sweep11 = {"--start", "10M", "--stop", "100M", "--points", "11"};
    const QStringList sweep = {"--start", "10M", "--stop", "100M", "--segments", "2"};
    // The messages hold the numbers that the faults lead to. With one value missing from each
    // reply, a segment of 101 points yields 100 frequencies, 100 S11 and 100 S21 values, and the
    // program gives up after three reads.
    const FaultyDeviceCase cases[] = {
        {"fewer values than frequencies", SimKind::NanoVNA_H, fewer, sweep,
         "100 frequencies, 100 S11 values and 100 S21 values for a segment of 101 points (read 3 times)"},
        {"short FIFO that never fills", SimKind::V2, shortFifo, sweep11, "FIFO reads came short"},
        {"records with indexes outside the sweep", SimKind::V2, outside, sweep,
         "sent no values for 50 of its 101 points"},
        {"endless output, sweep", SimKind::NanoVNA_H, endless, sweep, "bytes without a line end"},
        {"endless output, info", SimKind::NanoVNA_H, endless, {}, "bytes without a line end"},
    };
    for (const FaultyDeviceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FaultyInstrument sim(c.kind, c.faults, DutModel::lowpass(50e6));
        QTemporaryDir dir;
        const QString out = dir.filePath("out.s2p");
        // Empty arguments select the info command. A sweep always has at least its frequency range
        // in the list.
        const bool info = c.args.isEmpty();
        const QStringList args =
            info ? QStringList{"info", "--port", sim.port()}
                 : QStringList{"sweep", "--port", sim.port()} + c.args + QStringList{"--output", out};
        // If the time limit is reached, cliMeasured records the failure and returns -1, so the
        // status check below fails as well.
        const MeasuredRun run = cliMeasured(args, LIMIT_SECONDS);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(QFile::exists(out));
        // Hidden files are listed too, so a leftover temporary file whose name starts with a dot
        // is noticed. The standard error of the run is kept in another folder and cannot appear
        // here.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
        EXPECT_LT(run.seconds, LIMIT_SECONDS);
        EXPECT_LT(run.maxRssKb, LIMIT_RSS_KB);
        // The figures, in the XML report (--gtest_output=xml).
        testing::Test::RecordProperty(std::string(c.name) + ": seconds", std::to_string(run.seconds));
        testing::Test::RecordProperty(std::string(c.name) + ": max RSS kB", std::to_string(run.maxRssKb));
    }
}

TEST(Cli, FilesThatStopPartWayAreRefused) {
    QTemporaryDir dir;
    // Returns the full path of the new file. The QFile is closed when the lambda ends, so the
    // content is on disk before any command reads it.
    const auto write = [&](const char* name, const std::string& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // Written by length, because the picture below contains zero bytes at which a plain C
        // string would end.
        f.write(text.data(), static_cast<qint64>(text.size()));
        return dir.filePath(name);
    };
    // A typo in line 3 of 5: two good points before it, two after.
    const QString typo = write("typo.s1p", "# MHz S RI R 50\n1 0.1 0.2\n2 0.1 O.2\n3 0.1 0.2\n4 0.1 0.2\n");
    const QString hybrid = write("hybrid.s2p", "! amplifier\n# MHz H RI R 50\n1 0 0 0 0 0 0 0 0\n");
    // 8 bytes of PNG signature, 4 more and the 4 letters IHDR make 16. The length must be given:
    // built from the pointer alone, the string would stop at the first zero byte, after 8.
    const QString picture = write("picture.s2p", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // Version 2.0: one frequency fewer than announced, and data of four ports.
    const QString shortV2 =
        write("short.ts", "[Version] 2.0\n# MHz S RI R 50\n[Number of Ports] 1\n"
                          "[Number of Frequencies] 3\n[Network Data]\n1 0.1 0.2\n2 0.1 0.2\n"
                          "[End]\n");
    const QString fourPort = write("four.s4p", "[Version] 2.0\n# MHz S RI R 50\n[Number of Ports] 4\n");
    QFile calFile(QString(TOVALIS_TEST_DATA) + "/two_port.cal");
    // Without this file the correct case would also end with status 1, but for a reason that has
    // nothing to do with the typo.
    ASSERT_TRUE(calFile.exists());
    struct Case {
        QStringList args;
        QString file;
        const char* where;
        const char* why;
    };
    const Case cases[] = {
        {{"convert", typo, dir.filePath("o.s1p")}, typo, "line 3", "Not a number: O.2"},
        {{"correct", "--cal", calFile.fileName(), typo, dir.filePath("o.s1p")},
         typo,
         "line 3",
         "Not a number: O.2"},
        {{"convert", hybrid, dir.filePath("o.s2p")},
         hybrid,
         "line 2",
         "Hybrid (H) parameters cannot be read"},
        {{"convert", picture, dir.filePath("o.s2p")}, picture, "line 1", "Not an option line"},
        {{"convert", shortV2, dir.filePath("o.s1p")},
         shortV2,
         "line 8",
         "[Number of Frequencies] is 3, but the network data hold 2"},
        {{"convert", fourPort, dir.filePath("o.s2p")},
         fourPort,
         "line 3",
         "Only 1-port and 2-port files can be read, not 4 ports"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("cannot read " + c.file.toStdString() + ", " + c.where + ": " + c.why),
                  std::string::npos)
            << run.err;
        // Points read before the bad line must not be saved either: the typo file has two good
        // ones, and still no output may exist.
        EXPECT_FALSE(QFile::exists(dir.filePath("o.s1p")));
        EXPECT_FALSE(QFile::exists(dir.filePath("o.s2p")));
    }
}

TEST(Cli, FailedWriteKeepsWhatWasThere) {
    QTemporaryDir dir;
    const QString in = dir.filePath("in.s1p");
    QFile f(in);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("# Hz S RI R 50\n1000 0.5 0.5\n");
    f.close();
    // A folder stands where the file should go: the save cannot replace it, even as root.
    const QString out = dir.filePath("taken.s1p");
    ASSERT_TRUE(QDir().mkdir(out));
    // A file inside makes the folder non-empty, so a save that tried to remove the folder and put
    // a file in its place would be noticed by the loss of this text.
    QFile inside(out + "/keep.txt");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly));
    inside.write("previous");
    inside.close();
    const CliRun run = cli({"convert", in, out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("taken.s1p"), std::string::npos) << run.err;
    ASSERT_TRUE(inside.open(QIODevice::ReadOnly));
    EXPECT_EQ(inside.readAll(), "previous");
    // Lists files only, so the folder taken.s1p is not in it and the input is the one name
    // expected.
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(left, QStringList{"in.s1p"}); // no temporary file left behind
}

TEST(Cli, HelpForEveryCommand) {
    // The same names in the same order as in the list expected from the top-level help below. A
    // new command has to be added in both places.
    for (const char* command :
         {"ports", "info", "sweep", "screenshot", "convert", "correct", "simulate", "serve", "analyse", "tdr",
          "calibrate", "deembed", "gate", "marker", "check"}) {
        const CliRun run = cli({command, "--help"});
        EXPECT_EQ(run.status, 0) << command;
        // Found at position 0, so the help must begin with the usage line and go to standard
        // output.
        EXPECT_EQ(run.out.rfind(std::string("usage: tovalis-cli ") + command, 0), 0u) << run.out;
    }
    const CliRun top = cli({"--help"});
    EXPECT_EQ(top.status, 0);
    EXPECT_NE(top.out.find("simulate"), std::string::npos);
    EXPECT_NE(top.out.find("{ports,info,sweep,screenshot,convert,correct,simulate,serve,analyse,tdr,"
                           "calibrate,deembed,gate,marker,check}"),
              std::string::npos)
        << top.out;
    // This test starts no simulator: listing the ports must succeed without one.
    EXPECT_EQ(cli({"ports"}).status, 0);
}

// The picture a correct capture decodes to.
QImage screenOf(SimKind kind) {
    const SimScreen screen = SimulatedInstrument::screen(kind);
    // The same format as the decoded file is converted to before the comparison, since two QImages
    // of different formats are not equal.
    QImage image(screen.width, screen.height, QImage::Format_ARGB32);
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            // Pixels are stored row by row in 16-bit RGB565. With a width of 320, for example, x =
            // 5 and y = 2 is pixel 2 x 320 + 5 = 645.
            image.setPixel(x, y, rgb565_to_argb(screen.pixels[static_cast<size_t>(y) * screen.width + x]));
        }
    }
    return image;
}

TEST(Cli, ScreenshotSavesTheDeviceScreen) {
    QTemporaryDir dir;
    for (SimKind kind : {SimKind::NanoVNA_H, SimKind::NanoVNA_H4, SimKind::NanoVNA_F}) {
        // The name serves both as the value for --device and as the file name, which keeps the
        // three pictures apart in one folder.
        const std::string name = SimulatedInstrument::kindName(kind);
        SimulateProcess sim({"--device", QString::fromStdString(name)});
        ASSERT_TRUE(sim.port().startsWith("/dev/")) << name;
        const QString out = dir.filePath(QString::fromStdString(name) + ".png");
        const CliRun run = cli({"screenshot", "--port", sim.port(), "--output", out});
        ASSERT_EQ(run.status, 0) << name << ": " << run.err;
        QImageReader reader(out);
        EXPECT_EQ(reader.format(), "png") << name;
        // Compared pixel by pixel with the simulator's own screen, so swapped bytes or colours or
        // a shifted row would show. This can be exact because PNG is lossless.
        EXPECT_EQ(reader.read().convertToFormat(QImage::Format_ARGB32), screenOf(kind)) << name;
    }
}

TEST(Cli, ScreenshotFailuresSayWhy) {
    QTemporaryDir dir;
    // Both simulators must be running before the table is built, as it copies their port names,
    // and must stay alive until the loop is done.
    SimulateProcess v2({"--device", "v2"});
    SimulateProcess avna({"--device", "avna"});
    const std::vector<ErrorCase> cases = {
        {"without output", {"screenshot", "--port", "/dev/null"}, 2, "--output"},
        {"without port", {"screenshot", "--output", dir.filePath("a.png")}, 2, "--port"},
        {"unknown image suffix",
         {"screenshot", "--port", "/dev/null", "--output", dir.filePath("a.s1p")},
         2,
         "no image format is known"},
        {"missing port",
         {"screenshot", "--port", dir.filePath("no-such-port"), "--output", dir.filePath("a.png")},
         1,
         "no-such-port"},
        {"device without screenshots",
         {"screenshot", "--port", v2.port(), "--output", dir.filePath("a.png")},
         1,
         "the NanoVNA-V2 offers no screenshots"},
        {"device without a screen",
         {"screenshot", "--port", avna.port(), "--output", dir.filePath("a.png")},
         1,
         "the AVNA offers no screenshots"},
    };
    for (const ErrorCase& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << ": " << run.err;
    }
    // All cases that name an output use a.png in this folder, and all must fail, so the folder has
    // to be empty at the end.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(Cli, ScreenshotThatCannotBeWrittenKeepsWhatWasThere) {
    QTemporaryDir dir;
    SimulateProcess sim({"--device", "nanovna-h"});
    const QString out = dir.filePath("taken.png");
    // A folder takes the place of the picture. The device itself works, so the capture can succeed
    // and the failure comes from the writing, which is what the message has to say.
    ASSERT_TRUE(QDir().mkdir(out));
    const CliRun run = cli({"screenshot", "--port", sim.port(), "--output", out});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
    EXPECT_TRUE(QFileInfo(out).isDir());
    // The folder itself is not a file, so an empty list means that no partly written picture was
    // left beside it.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

} // namespace
