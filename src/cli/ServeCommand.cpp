// serve: the SCPI server on the instrument of --port, until SIGINT or SIGTERM.
#include "Commands.hpp"
#include "Device.hpp"
#include "core/Acquisition.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Limits/LimitFile.hpp"
#include "core/Logging.hpp"
#include "core/Settings/Sweep.hpp"
#include "remote/AcquisitionBackend.hpp"
#include "remote/RemoteServer.hpp"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <csignal>

namespace {

std::atomic<bool> g_stopServing{false};

extern "C" void onStopSignal(int) {
    g_stopServing.store(true); // lock-free atomic: safe in a signal handler
}

spdlog::logger& log() {
    static const auto logger = Logging::get("Serve");
    return *logger;
}

// The command line's stand-in for the main window: one instrument, one sweep record, one
// calibration, lent to the sweep owner and the server.
class ServeHost : public SweepHost, public RemoteHost {
public:
    explicit ServeHost(std::string givenPort)
        : givenPort_(std::move(givenPort))
        , sweep_(Sweep::DEFAULT_START, Sweep::DEFAULT_END, Sweep::DEFAULT_POINTS, Sweep::DEFAULT_SEGMENTS,
                 std::make_shared<Properties>("", SweepMode::CONTINOUS)) {}

    // SweepHost: read by the sweep task too.
    std::shared_ptr<VNA> vna() const override { return vna_.load(); }
    Sweep& sweep() override { return sweep_; }
    std::shared_ptr<Calibration> calibration() const override { return calibration_.load(); }

    std::vector<std::string> ports() override {
        // The instrument of --port first: a pseudo-terminal or an unknown adapter is not in the scan.
        std::vector<std::string> out{givenPort_};
        for (const auto& iface : get_interfaces()) {
            const std::string port = iface->port().value_or("");
            if (!port.empty() && std::find(out.begin(), out.end(), port) == out.end()) {
                out.push_back(port);
            }
        }
        return out;
    }
    void openDevice(const std::string& port) override {
        closeDevice();
        vna_.store(connectPort(port));
        port_ = port;
        log().info("Connected to {} on {}", vna_.load()->name, port);
    }
    void closeDevice() override {
        const std::shared_ptr<VNA> vna = vna_.load();
        if (!vna) {
            return;
        }
        {
            QMutexLocker lock(&vna->serial->lock);
            vna->serial->close();
        }
        log().info("Closed {}", port_);
        vna_.store(nullptr);
        port_.clear();
    }
    std::shared_ptr<VNA> device() const override { return vna_.load(); }
    std::string devicePort() const override { return port_; }
    Sweep& sweepRecord() override { return sweep_; }

    void loadCalibration(const std::string& path) override { calibration_.store(::loadCalibration(path)); }
    void saveCalibration(const std::string& path) override {
        const auto cal = calibration_.load();
        if (!cal || !cal->isValid1Port()) {
            throw ValueError("no calibration to save");
        }
        cal->save(QString::fromStdString(path));
    }
    void resetCalibration() override { calibration_.store(nullptr); }

private:
    std::string givenPort_;
    std::atomic<std::shared_ptr<VNA>> vna_;
    std::string port_;
    Sweep sweep_;
    std::atomic<std::shared_ptr<Calibration>> calibration_;
};

quint16 portOption(const ParsedArgs& args) {
    const long long port = wholeNumberOption(args, "scpi-port", RemoteServer::DEFAULT_PORT);
    if (port < 0 || port > 65535) {
        throw UsageError("argument --scpi-port: not a TCP port: " + std::to_string(port));
    }
    return static_cast<quint16>(port);
}

QHostAddress listenOption(const ParsedArgs& args) {
    const std::string text = args.value("listen").value_or("127.0.0.1");
    QHostAddress address;
    if (text == "localhost") {
        return QHostAddress(QHostAddress::LocalHost);
    }
    if (text == "any" || text == "*") {
        return QHostAddress(QHostAddress::Any);
    }
    if (!address.setAddress(QString::fromStdString(text))) {
        throw UsageError("argument --listen: not an IP address: " + text);
    }
    return address;
}

} // namespace

int runServe(const ParsedArgs& args) {
    const auto port = args.value("port");
    if (!port || port->empty()) {
        throw UsageError("the following arguments are required: --port");
    }
    const quint16 scpiPort = portOption(args);
    const QHostAddress address = listenOption(args);
    std::vector<LimitLines> limits;
    if (const auto path = args.value("limits")) {
        // Read before anything is connected: a bad file ends here with its message.
        limits = load_limits(QString::fromStdString(*path));
        if (limits.empty()) {
            printError("no limit lines in " + *path);
            return EXIT_FAILURE_STATUS;
        }
    }

    static int argc = 1;
    static char name[] = "tovalis-cli";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);

    ServeHost host(*port);
    Acquisition acquisition(host);
    AcquisitionBackend backend(host, acquisition);
    if (!limits.empty()) {
        backend.setLimitSource([limits] { return RemoteBackend::LimitSetup{limits, {}}; });
    }
    RemoteServer server(backend);
    try {
        server.listen(address, scpiPort);
    } catch (const IoError& e) {
        printError(e.what());
        return EXIT_FAILURE_STATUS;
    }
    // The instrument as `sweep` connects it; acquisition then runs.
    try {
        backend.connectDevice(*port);
    } catch (const std::exception& e) {
        server.close();
        printError(e.what());
        return EXIT_FAILURE_STATUS;
    }

    // A signal handler may only set a flag; the event loop looks at it.
    g_stopServing = false;
    std::signal(SIGINT, onStopSignal);
    std::signal(SIGTERM, onStopSignal);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (g_stopServing) {
            app.quit();
        }
    });
    poll.start(50);
    app.exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    log().info("Stopping");
    server.close();
    acquisition.stop("shutdown");
    if (!acquisition.waitForIdle(AcquisitionBackend::STOP_WAIT_MS)) {
        printError("the sweep under way did not stop; the port is closed under it");
    }
    host.closeDevice();
    return EXIT_OK;
}
