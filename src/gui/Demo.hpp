#pragma once
// `tovalis --demo`: a simulated NanoVNA-H4 measuring an antenna on a pseudo-terminal, listed
// as the first port so that a newcomer without hardware can connect and sweep at once.
#include <memory>
#include <string>

class Interface;
class SimulatedInstrument;

class DemoInstrument {
public:
    // Throws IoError when no pseudo-terminal can be made.
    DemoInstrument();
    ~DemoInstrument();
    DemoInstrument(const DemoInstrument&) = delete;
    DemoInstrument& operator=(const DemoInstrument&) = delete;

    // A fresh, closed port entry: "/dev/pts/N (Demo NanoVNA-H4)".
    std::shared_ptr<Interface> makeInterface() const;
    const std::string& portPath() const;
    SimulatedInstrument& instrument() { return *sim_; }

private:
    std::unique_ptr<SimulatedInstrument> sim_;
};
