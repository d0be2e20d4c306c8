#include "gui/Demo.hpp"

#include "core/Hardware/Serial.hpp"
#include "sim/SimulatedInstrument.hpp"

namespace {

SimOptions demoOptions() {
    SimOptions options;
    options.kind = SimKind::NanoVNA_H4;
    // Resonant in the 10 m band, so the range the device reports at connection (27 to
    // 30 MHz) already shows the dip.
    options.dut = DutModel::antenna(28.5e6);
    // A little noise, so the traces look measured rather than drawn.
    options.noiseDb = 60.0;
    options.errorBox = ErrorBox::realistic();
    return options;
}

} // namespace

DemoInstrument::DemoInstrument()
    : sim_(std::make_unique<SimulatedInstrument>(demoOptions())) {}

DemoInstrument::~DemoInstrument() = default;

std::shared_ptr<Interface> DemoInstrument::makeInterface() const {
    auto iface = std::make_shared<Interface>("serial", "Demo NanoVNA-H4");
    iface->setPort(sim_->portPath());
    return iface;
}

void DemoInstrument::connectStandard(std::string_view name) {
    if (name == "short") {
        sim_->setDut(DutModel::shortCircuit());
    } else if (name == "open") {
        sim_->setDut(DutModel::open());
    } else if (name == "load" || name == "isolation") {
        sim_->setDut(DutModel::load());
    } else if (name == "through") {
        sim_->setDut(DutModel::through());
    } else {
        sim_->setDut(sim_->options().dut);
    }
}

const std::string& DemoInstrument::portPath() const {
    return sim_->portPath();
}
