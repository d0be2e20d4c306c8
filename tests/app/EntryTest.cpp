// The tovalis executable's command line, information text and logging, run as a user would.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// runWindow() leaves exitCode at -1 because it kills the program; only results of runToEnd() carry
// a meaningful code.
struct ProcessRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs tovalis to completion (only for options that end the program by themselves).
ProcessRun runToEnd(const QStringList& args) {
    QProcess p;
    p.start(TOVALIS_EXE, args);
    // Closing standard input gives the program end-of-file at once if it reads from there, instead
    // of leaving it waiting.
    p.closeWriteChannel();
    // A timeout after 20 s fails the test but does not stop it, so the output collected so far is
    // still returned and compared.
    EXPECT_TRUE(p.waitForFinished(20000));
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// Starts the window, waits until stdout shows the information text and stderr (if asked)
// shows text, then ends the process. The wait is generous: a sanitizer build on a busy machine
// takes seconds to start.
ProcessRun runWindow(const QStringList& args, const QString& waitForErr = {},
                     const QString& waitForOut = QStringLiteral("further details")) {
    QProcess p;
    p.start(TOVALIS_EXE, args);
    p.closeWriteChannel();
    ProcessRun r;
    QElapsedTimer started;
    started.start();
    // Also ends when the program exits by itself, so a crash at startup does not use up the full
    // minute.
    while (started.elapsed() < 60000 && p.state() != QProcess::NotRunning) {
        // This waits on standard output only. The short timeout makes sure that standard error is
        // read regularly too.
        p.waitForReadyRead(100);
        r.out += QString::fromUtf8(p.readAllStandardOutput());
        r.err += QString::fromUtf8(p.readAllStandardError());
        // Searches the text gathered so far, since an expected phrase may arrive split over
        // several reads. An empty waitForErr means that standard output alone decides.
        if (r.out.contains(waitForOut) && (waitForErr.isEmpty() || r.err.contains(waitForErr))) {
            break;
        }
    }
    // Give a late log line a moment, then stop the program.
    p.waitForReadyRead(300);
    r.out += QString::fromUtf8(p.readAllStandardOutput());
    r.err += QString::fromUtf8(p.readAllStandardError());
    p.kill();
    // Lets the killed process end before the QProcess is destroyed.
    p.waitForFinished(5000);
    return r;
}

TEST(Entry, VersionPrintsNameAndVersionOnly) {
    const ProcessRun r = runToEnd({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "Tovalis 0.3.7\n");
    // Exact comparisons: an additional line on either stream fails the test.
    EXPECT_EQ(r.err, "");
}

TEST(Entry, HelpShowsDescriptionAndOptions) {
    for (const char* opt : {"-h", "--help"}) {
        const ProcessRun r = runToEnd({opt});
        EXPECT_EQ(r.exitCode, 0);
        EXPECT_TRUE(r.out.startsWith("usage: tovalis"));
        EXPECT_TRUE(r.out.contains("Tovalis\n\nA multiplatform tool to save Touchstone files from the\n"
                                   "NanoVNA, sweep frequency spans in segments to gain more\n"
                                   "data points, and generally display and analyze the\n"
                                   "resulting data.\n"));
        EXPECT_TRUE(r.out.contains("Set loglevel to debug"));
        EXPECT_TRUE(r.out.contains("File to write debug logging output to"));
        // The line break and the indentation tie the match to an entry of the option list, not to
        // a mention in the usage line.
        EXPECT_TRUE(r.out.contains("\n  --demo  ")) << r.out.toStdString();
        EXPECT_FALSE(r.out.contains("further details")); // no information text
    }
}

TEST(Entry, UsageErrorsExitWithStatusTwo) {
    // Unknown long and short options, options without their value, -D followed by another option
    // instead of a file name, and a stray positional argument.
    const QList<QStringList> cases = {{"--bogus"}, {"-x"}, {"-D"}, {"--debug-file"}, {"-D", "-d"}, {"stray"}};
    for (const QStringList& args : cases) {
        const ProcessRun r = runToEnd(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.startsWith("usage: tovalis")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("tovalis: error: ")) << r.err.toStdString();
        // The usage text of an error belongs on standard error, whereas --help prints it to
        // standard output.
        EXPECT_EQ(r.out, "");
    }
}

TEST(Entry, InvalidUtf8ArgumentIsAUsageError) {
    const ProcessRun r = runToEnd({QString::fromLocal8Bit("\xff\xfe")});
    EXPECT_EQ(r.exitCode, 2);
}

TEST(Entry, StartPrintsInformationTextAndEmptyLineAndLogsNothingByDefault) {
    // Waits for the blank line too. With the default text, the wait could end before the final
    // line breaks have arrived.
    const ProcessRun r = runWindow({}, {}, "further details\n\n");
    EXPECT_TRUE(r.out.startsWith("Tovalis 0.3.7\n"));
    EXPECT_TRUE(r.out.contains("further details\n\n")) << r.out.toStdString();
    EXPECT_FALSE(r.err.contains("Startup..."));
}

TEST(Entry, StartPrintsTheSettingsPath) {
    const ProcessRun r = runWindow({}, {}, "Tovalis.ini\n");
    // The line breaks on both sides require the path to stand on a line of its own; \S* accepts
    // any directory without white space.
    static const QRegularExpression line(R"(\nSettings: \S*Tovalis/Tovalis\.ini\n)");
    EXPECT_TRUE(line.match(r.out).hasMatch()) << r.out.toStdString();
}

TEST(Entry, DemoOptionStartsTheSimulatedInstrument) {
    const ProcessRun r = runWindow({"--demo", "-d"}, "Demo instrument on /dev/");
    EXPECT_TRUE(r.err.contains("Demo instrument on /dev/")) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains("Unable to start the demo instrument"));
}

TEST(Entry, DebugOptionLogsStartupToStandardErrorInTheRecordLayout) {
    const ProcessRun r = runWindow({"-d"}, "Startup...");
    // MultilineOption lets ^ and $ match at each line, so the record is found among other log
    // lines but must fill its line completely.
    static const QRegularExpression line(
        R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - Tovalis - INFO - Startup\.\.\.$)",
        QRegularExpression::MultilineOption);
    EXPECT_TRUE(line.match(r.err).hasMatch()) << r.err.toStdString();
}

TEST(Entry, DebugFileGetsDebugRecordsAndIsAppended) {
    // Declared before the QFile below, so the file is closed before the directory and its contents
    // are removed.
    QTemporaryDir dir;
    const QString log = dir.filePath("log.txt");
    // Both runs use the same file. runWindow() kills the program, so a record counts only if it
    // was written out before that.
    for (int run = 0; run < 2; ++run) {
        // The settings path is printed after the start is logged (the information text before).
        const ProcessRun r = runWindow({"-D", log}, {}, "Tovalis.ini\n");
        EXPECT_FALSE(r.err.contains("Startup...")); // console stays at WARNING
    }
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Two start records show that the second run kept the first one's text; a truncated file would
    // hold one.
    EXPECT_EQ(text.count(" - Tovalis - INFO - Startup..."), 2) << text.toStdString();
}

TEST(Entry, UnopenableDebugFileStopsBeforeTheWindow) {
    // The parent directory does not exist, so the file cannot be created. If the window opened all
    // the same, runToEnd() would time out and fail.
    const ProcessRun r = runToEnd({"-D", "/nonexistent-dir/sub/log.txt"});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_TRUE(r.err.contains("/nonexistent-dir/sub/log.txt")) << r.err.toStdString();
}

} // namespace
