#pragma once
// `tovalis --demo`: a simulated NanoVNA-H4 measuring an antenna on a pseudo-terminal, listed
// as the first port so that a newcomer without hardware can connect and sweep at once. Its
// readings carry the errors of a real bridge and cables, so calibrating changes the picture.
#include <memory>
#include <string>
#include <string_view>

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

    // Plays the user who swaps standards: connects the standard of that name ("short", "open",
    // "load", "isolation" (loads on both ports), "through"); any other name reconnects the antenna.
    void connectStandard(std::string_view name);

private:
    std::unique_ptr<SimulatedInstrument> sim_;
};
