#pragma once
// tovalis-cli run as a user runs it, in processes of its own; the files it writes read back.
#include "core/Touchstone.hpp"

#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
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
        // Generous: a sanitizer build on a busy machine takes seconds to start.
        QElapsedTimer started;
        started.start();
        while (!process_.canReadLine() && started.elapsed() < 60000 &&
               process_.state() != QProcess::NotRunning) {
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

inline void expectNear(const Datapoints& data, const std::function<Complex(int64_t)>& exact,
                       double tolerance) {
    ASSERT_FALSE(data.empty());
    for (const Datapoint& p : data) {
        const Complex e = exact(p.freq);
        ASSERT_NEAR(p.re, e.real(), tolerance) << p.freq;
        ASSERT_NEAR(p.im, e.imag(), tolerance) << p.freq;
    }
}
