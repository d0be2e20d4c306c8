// The SCPI server on loopback: a query's round trip, and a 10,001-point trace from request to
// last byte. The server runs on a thread of its own, as it runs beside a blocking client.
#include "core/Errors.hpp"
#include "remote/RemoteBackend.hpp"
#include "remote/RemoteServer.hpp"
#include "remote/TraceReplies.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

// Measured-looking data: full-precision doubles, as a calibrated sweep gives them.
class TraceBackend : public RemoteBackend {
public:
    // The fixed seed makes the same points in every run, so reply sizes and times can be compared
    // between runs. With 10001 points the last frequency is 50000 + 10000 * 149995 =
    // 1,500,000,000.
    explicit TraceBackend(int points) {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> uni(-0.9, 0.9);
        auto s11 = std::make_shared<Datapoints>();
        auto s21 = std::make_shared<Datapoints>();
        for (int i = 0; i < points; ++i) {
            const int64_t f = 50000 + int64_t(i) * 149995;
            s11->push_back({f, uni(rng), uni(rng)});
            s21->push_back({f, uni(rng), uni(rng)});
        }
        traces_ = {s11, s21};
    }
    std::vector<std::string> devices() override { return {"/dev/ttyACM0"}; }
    void connectDevice(const std::string&) override {}
    void disconnectDevice() override {}
    std::optional<Device> device() const override { return Device{"NanoVNA-H4", "/dev/ttyACM0", "1.2.27"}; }
    Limits limits() const override { return {}; }
    Settings settings() const override { return {}; }
    // Hands the request back unchanged and stores nothing; settings() goes on returning the
    // defaults.
    Settings applySettings(const Settings& wanted) override { return wanted; }
    void resetSettings() override {}
    void run() override {}
    void stop() override {}
    bool running() const override { return false; }
    void setSingle(bool) override {}
    bool single() const override { return false; }
    // Together with running() being false, this presents the stored traces as those of a completed
    // sweep.
    bool finished() const override { return true; }
    int averagingLevel() const override { return 1; }
    Traces traces() const override { return traces_; }
    bool loadCalibration(const std::string&) override { return false; }
    void saveCalibration(const std::string&) override {}
    CalibrationKind calibration() const override { return CalibrationKind::None; }
    void resetCalibration() override {}

private:
    Traces traces_;
};

// Runs the server on a thread of its own and gives clients its port. Backend, server and event
// loop are locals of the thread's function, so they are made, used and destroyed on that one
// thread, the server before the backend it refers to.
class ServerThread {
public:
    ServerThread() {
        thread_.reset(QThread::create([this] {
            TraceBackend backend(10001);
            RemoteServer server(backend);
            // Port 0 lets the system choose a free port, so the benchmark cannot collide with a
            // port already in use.
            server.listen(QHostAddress::LocalHost, 0);
            // Stored only after listen(), because the constructor takes a non-zero port as its
            // sign to go on. A client that connects before the loop runs waits in the listen
            // queue.
            port_ = server.port();
            QEventLoop loop;
            loop.exec();
        }));
        thread_->start();
        while (port_ == 0) {
            QThread::msleep(1);
        }
    }
    ~ServerThread() {
        // quit() makes the event loop on the thread return, which ends the thread's function.
        // wait() must follow, because that function uses members of this object, which must not go
        // before it has finished.
        thread_->quit();
        thread_->wait();
    }
    quint16 port() const { return port_; }

private:
    std::unique_ptr<QThread> thread_;
    std::atomic<quint16> port_{0};
};

// Started by the first client and shared by all later ones, so starting the thread and generating
// the points happen once, outside the timed loops.
ServerThread& server() {
    static ServerThread s;
    return s;
}

struct Client {
    QTcpSocket socket;
    Client() {
        socket.connectToHost(QHostAddress::LocalHost, server().port());
        if (!socket.waitForConnected(5000)) {
            throw IoError("no connection");
        }
        // Sends small writes at once; otherwise a short query could be held back for an
        // acknowledgement, and the round trip would measure that delay.
        socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }
    // Sends the query and reads its whole reply line.
    qint64 query(const QByteArray& q) {
        socket.write(q);
        // write() only fills the socket's buffer. No event loop runs on this thread to send it, so
        // it is pushed out here.
        socket.flush();
        // A long reply arrives in many pieces, so the loop waits until a line end is buffered. The
        // 5000 ms limit holds for each wait, not for the whole reply.
        while (!socket.canReadLine()) {
            if (!socket.waitForReadyRead(5000)) {
                throw IoError("no reply");
            }
        }
        return socket.readLine().size();
    }
};

void BM_QueryRoundTrip(benchmark::State& state) {
    Client client;
    for (auto _ : state) {
        benchmark::DoNotOptimize(client.query("*IDN?\n"));
    }
}
// Real time, because the client mostly waits while the server works on another thread, which this
// thread's CPU time would not show.
BENCHMARK(BM_QueryRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TraceData10001(benchmark::State& state) {
    Client client;
    qint64 bytes = 0;
    for (auto _ : state) {
        bytes = client.query("VNA:TRAC:DATA? S11\n");
    }
    state.counters["reply_bytes"] = static_cast<double>(bytes);
    // The last reply's length stands for all of them, as the backend returns the same points each
    // time.
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_TraceData10001)->Unit(benchmark::kMillisecond)->UseRealTime();

// The server's share of the above: the reply text alone.
void BM_FormatTrace10001(benchmark::State& state) {
    const TraceBackend backend(10001);
    // The object returned by traces() ends with this statement, but the reference stays valid
    // because the backend holds the same points until the function returns.
    const Datapoints& points = *backend.traces().s11;
    for (auto _ : state) {
        benchmark::DoNotOptimize(TraceReplies::data(points));
    }
}
BENCHMARK(BM_FormatTrace10001)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
