// simulate: a simulated instrument on a pseudo-terminal, served until SIGINT or SIGTERM.
#include "Commands.hpp"

#include "core/Version.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <cmath>
#include <csignal>
#include <iostream>
#include <map>
#include <pthread.h>

int runSimulate(const ParsedArgs& args) {
    static const std::map<std::string, SimKind> kinds = {
        {"nanovna", SimKind::NanoVNA},       {"nanovna-h", SimKind::NanoVNA_H}, {"nanovna-h4", SimKind::NanoVNA_H4},
        {"nanovna-f", SimKind::NanoVNA_F},   {"avna", SimKind::AVNA},           {"v2", SimKind::V2},
    };
    SimOptions options;
    const std::string device = args.value("device").value_or("nanovna-h4");
    const auto kind = kinds.find(device);
    if (kind == kinds.end()) {
        throw UsageError("argument --device: unknown device " + device);
    }
    options.kind = kind->second;
    if (const auto firmware = args.value("firmware")) {
        if (Version(*firmware).toString() == "0.0.0" && *firmware != "0.0.0") {
            throw UsageError("argument --firmware: not a version: " + *firmware);
        }
        options.firmware = *firmware;
    }
    options.dut = DutModel::antenna();
    if (const auto dut = args.value("dut")) {
        const auto model = DutModel::parse(*dut);
        if (!model) {
            throw UsageError("argument --dut: cannot read " + *dut);
        }
        options.dut = *model;
    }
    if (args.value("noise")) {
        // dB below full scale; a sign either way means the same level.
        options.noiseDb = std::abs(decimalOption(args, "noise", 0.0));
    }

    // Block the stop signals in every thread (the simulator's thread inherits the mask) and
    // wait for them here.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SimulatedInstrument sim(options);
    std::cout << sim.portPath() << std::endl; // flushed: callers read it to connect
    int received = 0;
    sigwait(&stopSignals, &received);
    return EXIT_OK;
}
