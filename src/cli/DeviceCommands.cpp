// ports and info: the port list and a description of a connected instrument.
#include "Commands.hpp"
#include "Device.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"

#include <iostream>

std::shared_ptr<VNA> connectDevice(const ParsedArgs& args) {
    const auto port = args.value("port");
    if (!port || port->empty()) {
        throw UsageError("the following arguments are required: --port");
    }
    return connectPort(*port);
}

std::shared_ptr<VNA> connectPort(const std::string& port) {
    // The same steps as the window's connect button: open, short time-out, settle, detect.
    auto iface = std::make_shared<Interface>("serial", "tovalis-cli");
    iface->setPort(port);
    iface->open();
    iface->setTimeout(0.05);
    sleep_seconds(0.1);
    return get_VNA(iface);
}

int runPorts(const ParsedArgs&) {
    for (const auto& iface : get_interfaces()) {
        std::cout << iface->port().value_or("") << '\t' << iface->comment() << '\n';
    }
    return EXIT_OK;
}

int runInfo(const ParsedArgs& args) {
    const std::shared_ptr<VNA> vna = connectDevice(args);
    std::cout << "Device: " << vna->name << '\n';
    std::cout << "Firmware: " << vna->version.toString() << '\n';
    std::string features;
    for (const std::string& f : vna->getFeatures()) { // std::set: sorted
        features += (features.empty() ? "" : ", ") + f;
    }
    std::cout << "Features: " << features << '\n';
    std::cout << "Data points: " << vna->datapoints << '\n';
    if (vna->getFeatures().count("Bandwidth")) {
        std::cout << "Bandwidth: " << vna->bandwidth << '\n';
    }
    const FrequencyLimits limits = vna->limits();
    std::cout << "Range: " << frequency_range_text(limits.minHz, limits.maxHz) << '\n';
    std::cout << "Points per segment: " << points_range_text(limits) << '\n';
    return EXIT_OK;
}
