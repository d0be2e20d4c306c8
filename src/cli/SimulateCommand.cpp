// simulate: a simulated instrument on a pseudo-terminal, served until SIGINT or SIGTERM;
// devices named on standard input are connected in turn, and "reverse" turns one around.
#include "Commands.hpp"
#include "core/SITools.hpp"
#include "core/Version.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <ctime>
#include <iostream>
#include <map>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

namespace {

ErrorBox errorBoxOptions(const ParsedArgs& args) {
    ErrorBox box;
    if (const auto name = args.value("error-box")) {
        if (*name == "realistic") {
            box = ErrorBox::realistic();
        } else if (*name != "ideal") {
            throw UsageError("argument --error-box: ideal or realistic, not " + *name);
        }
    }
    const std::pair<const char*, Complex ErrorBox::*> terms[] = {
        {"directivity", &ErrorBox::directivity},
        {"source-match", &ErrorBox::sourceMatch},
        {"reflection-tracking", &ErrorBox::reflectionTracking},
        {"isolation", &ErrorBox::isolation},
        {"transmission-tracking", &ErrorBox::transmissionTracking},
        {"load-match", &ErrorBox::loadMatch},
    };
    for (const auto& [option, member] : terms) {
        if (const auto text = args.value(option)) {
            const auto value = ErrorBox::parseTerm(*text);
            if (!value) {
                throw UsageError(std::string("argument --") + option + ": not a complex value: " + *text);
            }
            box.*member = *value;
        }
    }
    const std::pair<const char*, double ErrorBox::*> delays[] = {
        {"port0-delay", &ErrorBox::port0Delay},
        {"port1-delay", &ErrorBox::port1Delay},
    };
    for (const auto& [option, member] : delays) {
        if (const auto text = args.value(option)) {
            Value seconds(0.0, "s");
            if (!seconds.tryParse(*text) || !std::isfinite(seconds.value()) || seconds.value() < 0) {
                throw UsageError(std::string("argument --") + option + ": not a delay: " + *text);
            }
            box.*member = seconds.value();
        }
    }
    return box;
}

// Reads what standard input holds now and connects each complete line's device. False once
// standard input has ended.
bool readDeviceLines(SimulatedInstrument& sim, std::string& pending) {
    char buf[256];
    const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        return false;
    }
    if (n > 0) {
        pending.append(buf, static_cast<size_t>(n));
    }
    size_t end = 0;
    while ((end = pending.find('\n')) != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) {
            continue;
        }
        if (line.substr(first, line.find_last_not_of(" \t") + 1 - first) == "reverse") {
            // Turns the connected device around, as a user does between the two sweeps of a
            // full two-port measurement.
            const DutModel turned = sim.dut().reversed();
            sim.setDut(turned);
            std::cout << "Connected: " << turned.text() << std::endl;
        } else if (const auto model = DutModel::parse(line)) {
            sim.setDut(*model);
            std::cout << "Connected: " << model->text() << std::endl;
        } else {
            std::cerr << "tovalis-cli: cannot read the device \"" << line
                      << "\"; still connected: " << sim.dut().text() << std::endl;
        }
    }
    // A line that never ends is not a device; keep the buffer bounded.
    if (pending.size() > 4096) {
        pending.clear();
    }
    return true;
}

} // namespace

int runSimulate(const ParsedArgs& args) {
    static const std::map<std::string, SimKind> kinds = {
        {"nanovna", SimKind::NanoVNA},
        {"nanovna-h", SimKind::NanoVNA_H},
        {"nanovna-h4", SimKind::NanoVNA_H4},
        {"nanovna-f", SimKind::NanoVNA_F},
        {"avna", SimKind::AVNA},
        {"v2", SimKind::V2},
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
    const long long revision = wholeNumberOption(args, "hardware-revision", options.v2Revision);
    if (revision < 0 || revision > 255) {
        throw UsageError("argument --hardware-revision: not from 0 to 255: " + std::to_string(revision));
    }
    options.v2Revision = static_cast<int>(revision);
    options.dut = DutModel::antenna();
    if (const auto dut = args.value("dut")) {
        const auto model = DutModel::parse(*dut);
        if (!model) {
            throw UsageError("argument --dut: cannot read " + *dut);
        }
        options.dut = *model;
    }
    options.errorBox = errorBoxOptions(args);
    if (args.value("noise")) {
        // dB below full scale; a sign either way means the same level.
        options.noiseDb = std::abs(decimalOption(args, "noise", 0.0));
    }
    if (args.value("point-time")) {
        // The instrument's own pace: a NanoVNA-H4 at its default bandwidth takes about 7 ms a
        // point (0.7 s for 101).
        const double seconds = decimalOption(args, "point-time", 0.0);
        if (!(seconds >= 0.0 && seconds <= 1.0)) {
            throw UsageError("argument --point-time: seconds from 0 to 1, not " + *args.value("point-time"));
        }
        options.secondsPerPoint = seconds;
        if (seconds > 0.0) {
            options.v2PointsPerSecond = 1.0 / seconds;
        }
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
    bool reading = true;
    std::string pending;
    const timespec noWait{0, 0};
    const timespec tick{0, 200'000'000};
    while (sigtimedwait(&stopSignals, nullptr, &noWait) <= 0) {
        // Started in the background of a shell, reading the terminal would stop the process.
        const bool background = isatty(STDIN_FILENO) != 0 && tcgetpgrp(STDIN_FILENO) != getpgrp();
        if (!reading || background) {
            if (sigtimedwait(&stopSignals, nullptr, &tick) > 0) {
                break;
            }
            continue;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 200) > 0) {
            // A closed descriptor reads as ended; a hang-up without data shows in the read.
            reading = (input.revents & POLLNVAL) == 0 && readDeviceLines(sim, pending);
        }
    }
    return EXIT_OK;
}
