/*
 * Sets the name and a 10 Hz to 40 kHz range before initialising; each sweep command is followed by
 * "resume".
 */
#include "AVNA.hpp"

AVNA::AVNA(std::shared_ptr<Interface> iface)
    : VNA(std::move(iface), Deferred{}) {
    name = "AVNA";
    // An audio-frequency instrument.
    minHz_ = 10;
    maxHz_ = 40000;
    initialize();
    features.insert("Customizable data points");
}

void AVNA::resetSweep(int64_t start, int64_t stop) {
    sendSweep(start, stop);
    exec_command("resume");
}
