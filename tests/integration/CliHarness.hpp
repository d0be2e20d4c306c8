#pragma once
// tovalis-cli run as a separate process, and `tovalis-cli simulate` in the background.
#include <QProcess>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

inline CliRun cli(const QStringList& args) {
    QProcess p;
    p.start(TOVALIS_CLI_EXE, args);
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(60000)) << args.join(' ').toStdString();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            p.readAllStandardOutput().toStdString(), p.readAllStandardError().toStdString()};
}

// `tovalis-cli simulate` in the background for the length of a test.
class SimulateProcess {
public:
    explicit SimulateProcess(const QStringList& args) {
        process_.start(TOVALIS_CLI_EXE, QStringList{"simulate"} + args);
        for (int i = 0; i < 100 && !process_.canReadLine(); ++i) {
            process_.waitForReadyRead(100);
        }
        port_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~SimulateProcess() {
        process_.terminate(); // SIGTERM: the simulator ends cleanly
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    const QString& port() const { return port_; }
    QProcess& process() { return process_; }

private:
    QProcess process_;
    QString port_;
};
