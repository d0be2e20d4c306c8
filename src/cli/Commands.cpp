/*
 * Holds the table of subcommands, each a syntax paired with the function that runs it, and the
 * helpers that turn option text into numbers. The parser stores values as plain text, so a run
 * function calls wholeNumberOption or decimalOption at the point of use. Both return the caller's
 * fallback for an absent option and throw UsageError for text that is not entirely a number, which
 * keeps a mistyped value from passing as the default.
 */
#include "Commands.hpp"

#include "core/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <iostream>

// Goes to standard error, so a message does not mix with results that are piped from standard
// output. The prefix tells the user which program in a pipeline is speaking.
void printError(const std::string& message) {
    std::cerr << "tovalis-cli: " << message << "\n" << std::flush;
}

// Accepts the text only when all of it is one decimal integer: "-5" gives -5, while "12x", "1e3",
// "+5" and " 5" give nothing. Signs and ranges are the caller's business, as in averagesOption,
// which sets its own limits.
std::optional<long long> parse_whole_number_text(std::string_view text) {
    long long value = 0;
    // from_chars works on the bounds of the view, which need not end in a null character, and does
    // not depend on the locale.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow shows up in ec. Comparing ptr with the end catches trailing characters, since
    // from_chars itself is content to stop at the "x" of "12x".
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The fallback is returned as it is and says nothing about validity. sweepRangeOptions relies on
// the throw alone: it calls this for --points and --bandwidth and drops the result, to have the
// text checked early.
long long wholeNumberOption(const ParsedArgs& args, const std::string& name, long long fallback) {
    const auto text = args.value(name);
    if (!text) {
        return fallback;
    }
    const auto value = parse_whole_number_text(*text);
    // Tests for presence and not for the value, so a "0" the user typed is returned as 0 and does
    // not turn into the fallback.
    if (!value) {
        throw UsageError("argument --" + name + ": not a whole number: " + *text);
    }
    return *value;
}

// The counterpart of wholeNumberOption for decimals, with the same treatment of an absent option.
// Negative values pass, so a command that needs a limited range has to check it afterwards.
double decimalOption(const ParsedArgs& args, const std::string& name, double fallback) {
    const auto text = args.value(name);
    if (!text) {
        return fallback;
    }
    const auto value = parse_double(*text);
    // Infinity and NaN are refused along with unreadable text, because either would spread through
    // later arithmetic without raising an error.
    if (!value || !std::isfinite(*value)) {
        throw UsageError("argument --" + name + ": not a number: " + *text);
    }
    return *value;
}

// The table is built on the first call and not during static initialisation, so the syntax
// functions it calls do not depend on the order in which globals of other source files are set up.
// Later calls return the same vector.
const std::vector<Command>& commands() {
    // The two numbers closing a syntax are the least and greatest count of positionals. parseArgs
    // checks only these and prints the positionals text, so "INPUT OUTPUT" has to go with 2 and 2.
    // An empty metavar makes an option a flag that refuses a value. "(required)" and "default" in
    // a help text enforce nothing: the run function has to check or supply them, as runCalibrate
    // does for --output. An option has to be listed here or in the command's syntax function, or
    // parseArgs rejects it.
    static const std::vector<Command> all = {
        {{"ports", "", "List the serial ports with a known instrument: port, tab, type.", {}, 0, 0},
         runPorts},
        {{"info",
          "",
          "Connect to an instrument and describe it.",
          {{"port", 0, "PORT", "serial port of the instrument (required)"}},
          0,
          0},
         runInfo},
        {{"sweep",
          "",
          "Sweep a range and write a Touchstone file (.s1p: S11; .s2p: S11, S21 and zero S12, S22)\n"
          "or a CSV table of S11 and S21 (.csv).",
          {{"port", 0, "PORT", "serial port of the instrument (required)"},
           {"start", 0, "F", "first frequency, e.g. 14.074M, 2.4g, 7100000 (required)"},
           {"stop", 0, "F", "last frequency (required)"},
           {"points", 0, "N", "points per segment (default: the device's current count)"},
           {"segments", 0, "N", "number of segments (default 1)"},
           {"log", 0, "", "logarithmic segment widths"},
           {"average", 0, "N[/D]", "read each segment N times, discard D outliers, average"},
           {"bandwidth", 0, "HZ", "IF bandwidth to set first"},
           {"cal", 0, "FILE", "calibration file to apply (with the standards it records)"},
           {"offset-delay", 0, "PS", "offset delay in picoseconds"},
           {"attenuator", 0, "DB", "attenuator in the S21 path, in dB"},
           {"validate", 0, "", "reject implausible values (|value| > 9.5) and re-read"},
           {"output", 0, "FILE", "output file, .s1p, .s2p or .csv (required)"}},
          0,
          0},
         runSweep},
        {{"screenshot",
          "",
          "Save the instrument's screen as an image file (PNG, or the format the suffix names).",
          {{"port", 0, "PORT", "serial port of the instrument (required)"},
           {"output", 0, "FILE", "image file to write, e.g. screen.png (required)"}},
          0,
          0},
         runScreenshot},
        {{"convert",
          "INPUT OUTPUT",
          "Read a Touchstone file (version 1.x or 2.0, one or two ports) and write it in the program's\n"
          "own form: Touchstone 1.1, S parameters at 50 ohms. S data of any reference resistances are\n"
          "renormalised, Y and Z data converted; a file that cannot be read to its end is refused.\n"
          "OUTPUT ending in .csv gives a CSV table (S21's columns when the input has S21 data).",
          {},
          2,
          2},
         runConvert},
        {{"correct",
          "INPUT OUTPUT",
          "Apply a calibration to the raw data of a Touchstone file, with the standards the calibration\n"
          "file records (ideal ones for files written before they recorded them). With a 2-port\n"
          "calibration that holds the through's reflection, S21 is corrected for the source match with\n"
          "the same line's S11 (enhanced response). With --reverse, INPUT is the forward sweep, REVERSED\n"
          "the same device turned around, and OUTPUT (.s2p) gets all four S-parameters fully corrected.",
          {{"cal", 0, "FILE", "calibration file (required)"},
           {"reverse", 0, "REVERSED",
            "2-port sweep of the device turned around (needs the through's reflection in the calibration)"}},
          2,
          2},
         runCorrect},
        {{"simulate",
          "",
          "Serve a simulated instrument on a pseudo-terminal until interrupted; prints its port first.\n"
          "Each line on standard input (a --dut model, e.g. short, open, load, thru) connects that device "
          "instead, as a user swaps standards; \"reverse\" turns the connected device around; \"Connected: "
          "MODEL\" on standard output confirms either.",
          {{"device", 0, "KIND",
            "nanovna, nanovna-h, nanovna-h4, nanovna-f, avna or v2 (default nanovna-h4)"},
           {"firmware", 0, "VERSION", "firmware version the device reports"},
           {"hardware-revision", 0, "N", "v2: the board, 2 (V2_2, default), 3 (V2 Plus) or 4 (V2 Plus4)"},
           {"dut", 0, "MODEL",
            "open, short, load, rlc:R,L,C, lowpass:FC, highpass:FC, bandpass:F0,BW, bandstop:F0,BW, "
            "cable:LENGTH,VF,ZLOAD, lpad:RS,RP (default antenna); \" reversed\" after it turns it around"},
           {"noise", 0, "DB", "noise level in dB below full scale, e.g. 50 (or -50)"},
           {"point-time", 0, "SECONDS",
            "time each measured point takes, as on the instrument (e.g. 0.007 for a NanoVNA-H4); default 0"},
           {"error-box", 0, "NAME", "the instrument's own errors: ideal (default) or realistic"},
           {"directivity", 0, "Z", "port 0 directivity, e.g. 0.02+0.01j or -32dB@60 (dB, degrees)"},
           {"source-match", 0, "Z", "port 0 source match"},
           {"reflection-tracking", 0, "Z", "port 0 reflection tracking (default 1)"},
           {"isolation", 0, "Z", "port 1 isolation"},
           {"transmission-tracking", 0, "Z", "port 1 transmission tracking (default 1)"},
           {"load-match", 0, "Z", "port 1 load match"},
           {"port0-delay", 0, "T", "delay of the cable on port 0 in seconds, e.g. 4n"},
           {"port1-delay", 0, "T", "delay of the cable on port 1 in seconds"}},
          0,
          0},
         runSimulate},
        {{"serve",
          "",
          "Connect to an instrument as sweep does and serve LibreVNA's SCPI commands over TCP until\n"
          "SIGINT or SIGTERM; logs \"Listening on port N\". One client at a time: a new connection\n"
          "takes over. See REMOTE CONTROL in the manual for the commands.",
          {{"port", 0, "PORT", "serial port of the instrument (required)"},
           {"scpi-port", 0, "N", "TCP port to listen on (default 19542; 0 picks a free one)"},
           {"listen", 0, "ADDR",
            "address to listen on (default 127.0.0.1; another lets anyone who reaches it drive the "
            "instrument)"},
           {"limits", 0, "FILE",
            "limit lines (JSON, as check reads them) for :VNA:ACQ:LIMit?, which answers PASS or FAIL for "
            "the last completed sweep"}},
          0,
          0},
         runServe},
        {{"analyse",
          "INPUT",
          "Analyse the sweep in a Touchstone file as the analysis window does; prints its results as\n"
          "'Caption: value' lines. Status 1 with the window's result text when the analysis fails.",
          {{"type", 0, "TYPE", "lowpass, highpass, bandpass, bandstop, peak, vswr or magloop (required)"},
           {"marker", 0, "F", "lowpass, highpass, bandpass: frequency of the first marker, in the passband"},
           {"source", 0, "SOURCE", "peak: vswr, resistance, reactance or gain (S21, default)"},
           {"lowest", 0, "", "peak: search the lowest value instead of the highest"},
           {"limit", 0, "VSWR", "vswr, magloop: VSWR limit from 1 to 25 (default 1.5; magloop 2.56)"}},
          1,
          1},
         runAnalyse},
        {{"tdr",
          "INPUT",
          tdrDescription(),
          {{"velocity", 0, "V", "velocity factor of the cable, above 0 and at most 1 (default 0.66)"},
           {"cable", 0, "NAME", "cable type whose velocity factor to use (list below)"},
           {"csv", 0, "FILE", "also write distance, impulse magnitude and impedance per row"}},
          1,
          1},
         runTdr},
        {calibrateSyntax(), runCalibrate},
        {deembedSyntax(), runDeembed},
        {gateSyntax(), runGate},
        {{"marker",
          "INPUT",
          markerDescription(),
          {{"readout", 0, "ID", "the readout to search, by its id (listed above; required)"},
           {"search", 0, "MODE", "max, min, target:VALUE (in the readout's unit) or zero (required)"},
           {"band", 0, "F1:F2", "search from F1 to F2 only, e.g. 7M:7.3M"},
           {"bandwidth", 0, "DROP",
            "with max or min: the points DROP (readout's unit, 3 for 3 dB) below the maximum or above "
            "the minimum"}},
          1,
          1},
         runMarker},
        {{"check",
          "INPUT",
          "Check the sweep in a Touchstone file against limit lines (a JSON file, described in the\n"
          "README); prints PASS or FAIL and the first failing point with how far it lies beyond its\n"
          "limit. Status 0 pass, 1 fail (or a file that cannot be checked, message on standard error).",
          {{"limits", 0, "FILE", "the limit lines (required)"}},
          1,
          1},
         runCheck},
    };
    // The reference stays valid until the program exits, so callers may keep pointers to entries;
    // the vector is const and does not grow.
    return all;
}
