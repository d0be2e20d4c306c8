// serve: the SCPI server on the instrument of --port, until SIGINT or SIGTERM.
#include "Commands.hpp"
#include "Device.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Limits/LimitFile.hpp"
#include "core/Logging.hpp"
#include "core/Settings/Sweep.hpp"
#include "remote/RemoteServer.hpp"
#include "remote/SessionBackend.hpp"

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

// Ports with an instrument: the one of --port first (a pseudo-terminal or an unknown adapter is
// not in the scan), then what a scan finds.
std::vector<std::string> portsWith(const std::string& given) {
    std::vector<std::string> out{given};
    for (const auto& iface : get_interfaces()) {
        const std::string port = iface->port().value_or("");
        if (!port.empty() && std::find(out.begin(), out.end(), port) == out.end()) {
            out.push_back(port);
        }
    }
    return out;
}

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

    ensureCliApplication();
    InstrumentSession session;
    // A server runs for days: a pulled cable is looked for again rather than the end.
    session.setReconnectAutomatically(true);
    session.editSweep([](Sweep& sweep) { sweep.properties->setMode(SweepMode::CONTINOUS); });
    SessionBackend backend(session);
    const std::string given = *port;
    backend.setPortLister([given] { return portsWith(given); });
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
    QObject::connect(&poll, &QTimer::timeout, &session, [&] {
        if (g_stopServing) {
            QCoreApplication::quit();
        }
    });
    poll.start(50);
    QCoreApplication::exec();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);

    log().info("Stopping");
    server.close();
    if (!session.acquisition().stopAndWait("shutdown", InstrumentSession::STOP_WAIT_MS)) {
        printError("the sweep under way did not stop; the port is closed under it");
    }
    session.close();
    return EXIT_OK;
}
