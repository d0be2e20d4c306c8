// ports and info: the port list and a description of a connected instrument.
#include "Commands.hpp"
#include "Device.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/InstrumentSession.hpp"

#include <QCoreApplication>
#include <iostream>

// Lists the available ports, or opens the one on --port and describes its instrument. Both
// openSession overloads end in the one taking a port name, which makes the Qt application before
// it creates and opens the session.
void ensureCliApplication() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these
    // must be static like the application itself.
    static int argc = 1;
    static char name[] = "tovalis-cli";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is kept and repeated calls
    // do nothing.
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication app(argc, argv);
    }
}

std::unique_ptr<InstrumentSession> openSession(const ParsedArgs& args) {
    const auto port = args.value("port");
    // An empty --port counts as missing.
    if (!port || port->empty()) {
        throw UsageError("the following arguments are required: --port");
    }
    return openSession(*port);
}

std::unique_ptr<InstrumentSession> openSession(const std::string& port) {
    ensureCliApplication();
    auto session = std::make_unique<InstrumentSession>();
    session->open(port, "tovalis-cli");
    return session;
}

int runPorts(const ParsedArgs&) {
    for (const auto& iface : get_interfaces()) {
        // A port without a value leaves the first column empty, but the tab keeps the comment in
        // the second.
        std::cout << iface->port().value_or("") << '\t' << iface->comment() << '\n';
    }
    return EXIT_OK;
}

int runInfo(const ParsedArgs& args) {
    const auto session = openSession(args);
    const std::shared_ptr<VNA> vna = session->device();
    std::cout << "Device: " << vna->name << '\n';
    std::cout << "Firmware: " << vna->version.toString() << '\n';
    std::string features;
    for (const std::string& f : vna->getFeatures()) { // std::set: sorted
        features += (features.empty() ? "" : ", ") + f;
    }
    std::cout << "Features: " << features << '\n';
    std::cout << "Data points: " << vna->datapoints << '\n';
    // Printed only for instruments that list this feature.
    if (vna->getFeatures().count("Bandwidth")) {
        std::cout << "Bandwidth: " << vna->bandwidth << '\n';
    }
    const FrequencyLimits limits = vna->limits();
    std::cout << "Range: " << frequency_range_text(limits.minHz, limits.maxHz) << '\n';
    std::cout << "Points per segment: " << points_range_text(limits) << '\n';
    return EXIT_OK;
}
