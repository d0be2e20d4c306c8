#pragma once
// A simulated instrument that misbehaves as its faults say, on a pseudo-terminal of its own
// for the length of a test: the simulator's tests talk to it through the port, the
// command-line tests run the built tovalis-cli against it.
#include "sim/SimulatedInstrument.hpp"

#include <QString>
#include <utility>

// Faults with one of them set: withFault(&SimFaults::silent, true).
template <typename T> SimFaults withFault(T SimFaults::*fault, T value) {
    SimFaults faults;
    faults.*fault = value;
    return faults;
}

class FaultyInstrument : public SimulatedInstrument {
public:
    // Measures a 75 Ω load unless given another device.
    explicit FaultyInstrument(SimKind kind, const SimFaults& faults = {}, DutModel dut = DutModel::load(75))
        : SimulatedInstrument(optionsOf(kind, faults, std::move(dut))) {}
    // For options beyond the kind, the device and the faults.
    explicit FaultyInstrument(SimOptions options)
        : SimulatedInstrument(std::move(options)) {}

    static SimOptions optionsOf(SimKind kind, const SimFaults& faults = {},
                                DutModel dut = DutModel::load(75)) {
        SimOptions options;
        options.kind = kind;
        options.dut = std::move(dut);
        options.faults = faults;
        return options;
    }

    QString port() const { return QString::fromStdString(portPath()); }
};
