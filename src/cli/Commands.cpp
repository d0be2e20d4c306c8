#include "Commands.hpp"

#include "core/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <iostream>

void printError(const std::string& message) { std::cerr << "tovalis-cli: " << message << "\n" << std::flush; }

std::optional<long long> parse_whole_number_text(std::string_view text) {
    long long value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

long long wholeNumberOption(const ParsedArgs& args, const std::string& name, long long fallback) {
    const auto text = args.value(name);
    if (!text) {
        return fallback;
    }
    const auto value = parse_whole_number_text(*text);
    if (!value) {
        throw UsageError("argument --" + name + ": not a whole number: " + *text);
    }
    return *value;
}

double decimalOption(const ParsedArgs& args, const std::string& name, double fallback) {
    const auto text = args.value(name);
    if (!text) {
        return fallback;
    }
    const auto value = parse_double(*text);
    if (!value || !std::isfinite(*value)) {
        throw UsageError("argument --" + name + ": not a number: " + *text);
    }
    return *value;
}

const std::vector<Command>& commands() {
    static const std::vector<Command> all = {
        {{"ports", "", "List the serial ports with a known instrument: port, tab, type.", {}, 0, 0}, runPorts},
        {{"info",
          "",
          "Connect to an instrument and describe it.",
          {{"port", 0, "PORT", "serial port of the instrument (required)"}},
          0,
          0},
         runInfo},
        {{"sweep",
          "",
          "Sweep a range and write a Touchstone file (.s1p: S11; .s2p: S11, S21 and zero S12, S22).",
          {{"port", 0, "PORT", "serial port of the instrument (required)"},
           {"start", 0, "F", "first frequency, e.g. 14.074M, 2.4g, 7100000 (required)"},
           {"stop", 0, "F", "last frequency (required)"},
           {"points", 0, "N", "points per segment (default: the device's current count)"},
           {"segments", 0, "N", "number of segments (default 1)"},
           {"log", 0, "", "logarithmic segment widths"},
           {"average", 0, "N[/D]", "read each segment N times, discard D outliers, average"},
           {"bandwidth", 0, "HZ", "IF bandwidth to set first"},
           {"cal", 0, "FILE", "calibration file to apply (ideal standards)"},
           {"offset-delay", 0, "PS", "offset delay in picoseconds"},
           {"attenuator", 0, "DB", "attenuator in the S21 path, in dB"},
           {"validate", 0, "", "reject implausible values (|value| > 9.5) and re-read"},
           {"output", 0, "FILE", "output file, .s1p or .s2p (required)"}},
          0,
          0},
         runSweep},
        {{"convert",
          "INPUT OUTPUT",
          "Read a Touchstone 1.1 file and write it in the program's own form: S parameters at 50 ohms.\n"
          "S data of any reference resistance are renormalised, Y and Z data converted; a file that\n"
          "cannot be read to its end is refused.",
          {},
          2,
          2},
         runConvert},
        {{"correct",
          "INPUT OUTPUT",
          "Apply a calibration (ideal standards) to the raw data of a Touchstone file.",
          {{"cal", 0, "FILE", "calibration file (required)"}},
          2,
          2},
         runCorrect},
        {{"simulate",
          "",
          "Serve a simulated instrument on a pseudo-terminal until interrupted; prints its port first.",
          {{"device", 0, "KIND", "nanovna, nanovna-h, nanovna-h4, nanovna-f, avna or v2 (default nanovna-h4)"},
           {"firmware", 0, "VERSION", "firmware version the device reports"},
           {"dut", 0, "MODEL",
            "open, short, load, rlc:R,L,C, lowpass:FC, bandpass:F0,BW, cable:LENGTH,VF,ZLOAD (default antenna)"},
           {"noise", 0, "DB", "noise level in dB below full scale, e.g. 50 (or -50)"}},
          0,
          0},
         runSimulate},
    };
    return all;
}
