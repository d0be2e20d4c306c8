// The identification texts of the simulated firmware: "info" and "help" per variant.
#include "sim/TextShellSim.hpp"

namespace {
constexpr const char* CRLF = "\r\n";
} // namespace

// The variant chosen by line_ decides the whole text; options_.firmware goes in unchanged after
// "Version: ". Each branch ends its last line with CRLF, so whatever follows starts on a new line.
std::string TextShellSim::cmdInfo() const {
    const std::string& fw = options_.firmware;
    switch (line_) {
    case Line::Original:
        return "NanoVNA - Very tiny handheld Vector Network Analyzer\r\n"
               "2016-2020 Copyright (c) NanoVNA authors\r\n"
               "Licensed under GPL.\r\n"
               "Version: " +
               fw +
               "\r\n"
               "Build Time: Jan 10 2020 - 12:00:00\r\n"
               "Kernel: 4.0.0\r\n"
               "Architecture: ARMv6-M Core Variant: Cortex-M0\r\n"
               "Platform: STM32F072xB Entry Level Medium Density devices\r\n";
    case Line::OneX: {
        const bool h4 = options_.kind == SimKind::NanoVNA_H4;
        // The explicit std::string starts the chain, because two C string literals cannot be
        // joined with +. With maxPoints at 401 on an H4, the bracket after the version reads
        // "[p:401, IF:12k, ADC:384k, Lcd:480x320]".
        return std::string("Board: ") + (h4 ? "NanoVNA-H 4" : "NanoVNA-H") +
               "\r\n"
               "2019-2024 Copyright (c) NanoVNA authors\r\n"
               "Licensed under GPL.\r\n"
               "Version: " +
               fw + " [p:" + std::to_string(options_.maxPoints) + ", IF:12k, ADC:" + (h4 ? "384k" : "192k") +
               ", Lcd:" + (h4 ? "480x320" : "320x240") +
               "]\r\n"
               "Build Time: Mar  1 2024 - 12:00:00\r\n"
               "Architecture: ARMv7E-M Core Variant: Cortex-M4F\r\n"
               "Platform: STM32F303xC Analog & DSP\r\n";
    }
    case Line::F:
        return "NanoVNA-F\r\n"
               "Copyright (c) NanoVNA-F authors\r\n"
               "Version: " +
               fw +
               "\r\n"
               "Build Time: Jun  1 2020 - 12:00:00\r\n"
               "Platform: GD32F303\r\n";
    case Line::Avna:
        return "AVNA + Teensy 3.6\r\n"
               "Version: " +
               fw + "\r\n";
    }
    // Reached only if line_ holds none of the four named values; the text is then empty.
    return {};
}

// Builds one line of names, leaving out those whose option is off, so that the list follows the
// same SimOptions as the simulated device.
std::string TextShellSim::cmdHelp() const {
    std::string out = "Commands:";
    // The space goes in front of each name, so the list has no trailing space before CRLF:
    // "Commands: scan data".
    auto add = [&](const char* name) {
        out += ' ';
        out += name;
    };
    // This branch lists scan without asking scanCommand, and it is the one place where scan_bin
    // can appear.
    if (line_ == Line::OneX) {
        add("scan");
        if (options_.scanBin) {
            add("scan_bin");
        }
        for (const char* n : {"data", "frequencies", "freq", "sweep", "power", "offset"}) {
            add(n);
        }
        if (options_.bandwidth) {
            add("bandwidth");
        }
        for (const char* n : {"time", "reset", "saveconfig"}) {
            add(n);
        }
        if (options_.pauseResume) {
            add("pause");
            add("resume");
        }
        for (const char* n :
             {"cal", "capture", "vbat", "transform", "threshold", "help", "info", "version", "color"}) {
            add(n);
        }
    } else {
        for (const char* n :
             {"version", "reset", "freq", "offset", "time", "saveconfig", "data", "frequencies", "sweep"}) {
            add(n);
        }
        if (options_.pauseResume) {
            add("pause");
            add("resume");
        }
        add("cal");
        // For the Avna variant, these seven names are left out, as is color below.
        if (line_ != Line::Avna) {
            for (const char* n : {"trace", "marker", "edelay", "capture", "vbat", "transform", "threshold"}) {
                add(n);
            }
        }
        add("help");
        add("info");
        if (line_ != Line::Avna) {
            add("color");
        }
        // Both conditions must hold: Avna does not list scan even when scanCommand is set.
        if (options_.scanCommand && line_ != Line::Avna) {
            add("scan");
        }
        if (options_.bandwidth) {
            add("bandwidth");
        }
    }
    return out + CRLF;
}
