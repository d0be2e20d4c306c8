#pragma once
// Shared setup of the device tests: a simulated instrument, the program's Interface opened on
// its pseudo-terminal the way the main window opens it, and captured log records.
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace devtest {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// Waits until done() holds, checking every few milliseconds; false when ms pass first. The
// ceiling is reached only when something is broken, so it can be generous for a busy machine.
inline bool eventually(const std::function<bool()>& done, int ms = 30000) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (Clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Records every log line written while it lives.
class LogCapture {
public:
    LogCapture()
        : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(text_)) {
        Logging::addSink(sink_);
    }
    ~LogCapture() { Logging::removeSink(sink_); }
    std::string text() const { return text_.str(); }
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    std::ostringstream text_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

struct Bench {
    explicit Bench(SimOptions options)
        : sim(std::make_unique<SimulatedInstrument>(std::move(options)))
        , iface(std::make_shared<Interface>("serial", "test")) {
        iface->setPort(sim->portPath());
        iface->open();
        iface->setTimeout(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    std::shared_ptr<VNA> connect() {
        vna = get_VNA(iface);
        return vna;
    }
    // Lines the device received since the last clear.
    std::vector<std::string> lines() const { return sim->receivedLines(); }

    std::unique_ptr<SimulatedInstrument> sim;
    std::shared_ptr<Interface> iface;
    std::shared_ptr<VNA> vna;
};

inline SimOptions options(SimKind kind, std::string firmware = {}) {
    SimOptions o;
    o.kind = kind;
    o.firmware = std::move(firmware);
    return o;
}

} // namespace devtest
