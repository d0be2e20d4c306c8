#pragma once
// tovalis-cli as a child process: one run with its status and output, and `tovalis-cli
// simulate` serving an instrument in the background for the length of a test.
#include "core/Touchstone.hpp"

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

inline Touchstone readBack(const QString& path) {
    Touchstone ts(path);
    ts.load();
    return ts;
}
