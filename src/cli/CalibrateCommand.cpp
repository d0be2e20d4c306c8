// calibrate: a calibration file from Touchstone files of the measured standards, or from the
// standards swept one after the other on an instrument, the user swapping them at a prompt.
#include "CliSweep.hpp"
#include "Commands.hpp"
#include "Device.hpp"
#include "core/Calibration.hpp"
#include "core/CalibrationKit.hpp"
#include "core/CalibrationStandards.hpp"
#include "core/Errors.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Touchstone.hpp"

#include <array>
#include <iostream>
#include <sstream>

namespace {

// One row serves both modes: option is the name looked up in the parsed arguments and the label in
// messages, prompt is used only when sweeping.
struct Step {
    CalStandard standard;
    const char* option;
    const char* prompt;
};

// Both modes walk this table from top to bottom, so its order is the order in which files are read
// and the user is prompted. The two transmission standards come last, so a 1-port run is the first
// three rows. The row count is part of the array type and has to change with the rows.
const std::array<Step, 5> STEPS{{
    {CalStandard::Short, "short", "Connect the \"short\" standard to port 0, then press Enter."},
    {CalStandard::Open, "open",
     "Connect the \"open\" standard to port 0 (or leave the end of the cable unconnected), then press "
     "Enter."},
    {CalStandard::Load, "load", "Connect the \"load\" standard to port 0, then press Enter."},
    {CalStandard::Isolation, "isolation",
     "Connect the \"load\" standard to port 1 (and, if available, another load to port 0), then press "
     "Enter."},
    {CalStandard::Through, "through",
     "Connect the \"through\" standard between port 0 and port 1, then press Enter."},
}};

// Decides two things: that a standard is taken from S21 instead of S11, and that a device run
// sweeps it only with --two-port.
bool transmission(CalStandard s) {
    return s == CalStandard::Through || s == CalStandard::Isolation;
}

// The standards of the kit file and those described by options become non-ideal, an option
// overriding the kit's value; the others stay ideal, as in the window with "Use ideal values"
// ticked.
void describeStandards(Calibration& cal, const ParsedArgs& args) {
    // Without --kit the options below are laid over a default-constructed kit.
    CalKit kit;
    if (const auto path = args.value("kit")) {
        try {
            // Whatever the reader throws leaves here as a ValueError that names the path.
            kit = readKitFile(QString::fromStdString(*path));
        } catch (const std::exception& e) {
            throw ValueError("cannot read the kit " + *path + ": " + e.what());
        }
    }
    // Runs after the kit file is read, which is what lets an option win over the kit. A single
    // option marks its whole standard as described; the standard's other parameters keep the texts
    // the kit object already holds.
    for (const StandardParamSpec& entry : standardParams()) {
        if (const auto value = args.value(entry.option)) {
            try {
                // Called only to reject text that is no number, while the option's name is still
                // at hand for the message. The result is dropped, and the text itself is stored
                // below.
                standardFieldValue(*value);
            } catch (const ValueError&) {
                throw UsageError(std::string("argument --") + entry.option + ": not a number: " + *value);
            }
            // The enum values are used as array indexes here, so the order of the parameters and
            // standards has to match the layout of texts and described.
            kit.texts[static_cast<size_t>(entry.param)] = *value;
            kit.described[static_cast<size_t>(entry.standard)] = true;
        }
    }
    try {
        // Also reached with neither a kit nor an option, so the calibration always receives a set
        // of standards before measurements are inserted.
        cal.setStandards(kit.standards());
    } catch (const ValueError& e) {
        throw UsageError(e.what());
    }
}

// data is what the standard is taken from (S11, or S21 for isolation and through); the
// through keeps the S11 of the same sweep as well, which measures the load match of port 1.
void insertStandard(Calibration& cal, CalStandard standard, const Datapoints& s11, const Datapoints& data) {
    if (standard == CalStandard::Through) {
        cal.insertThrough(s11, data);
    } else {
        // CAL_NAMES is indexed by the enum value; reordering CalStandard without it would file the
        // data under another standard's name.
        cal.insert(Calibration::CAL_NAMES[static_cast<size_t>(standard)], data);
    }
}

// Splits at newlines only. "a\n\nb" gives three lines, the middle one empty; empty text gives
// none, and a newline at the end adds no further line.
std::vector<std::string> noteLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

// The options are checked in full before the first file is opened.
void calibrateFromFiles(Calibration& cal, const ParsedArgs& args) {
    std::string missing;
    // Collects the absent names instead of stopping at the first: with only --open given, the
    // message lists "--short, --load".
    for (const char* name : {"short", "open", "load"}) {
        if (!args.value(name)) {
            missing += std::string(missing.empty() ? "" : ", ") + "--" + name;
        }
    }
    if (!missing.empty()) {
        throw UsageError("the following arguments are required: " + missing + " (or --port to sweep them)");
    }
    // Unequal means exactly one of the two is present; both or neither pass.
    if (args.value("isolation").has_value() != args.value("through").has_value()) {
        throw UsageError("a 2-port calibration needs both --isolation and --through");
    }
    for (const Step& step : STEPS) {
        const auto path = args.value(step.option);
        // Only isolation and through can be absent at this point, since the check above has
        // stopped a run that lacks one of the others.
        if (!path) {
            continue;
        }
        const Touchstone ts = readTouchstone(*path);
        const Datapoints& data = transmission(step.standard) ? ts.s21data() : ts.s11data();
        if (data.empty()) {
            throw ValueError("no S21 data in " + *path + " for the " + step.option +
                             " standard (a 2-port .s2p file is needed)");
        }
        insertStandard(cal, step.standard, ts.s11data(), data);
    }
}

void calibrateFromDevice(Calibration& cal, const ParsedArgs& args) {
    // A file option is refused before the port is opened, so that it is not silently ignored in
    // favour of a sweep.
    for (const Step& step : STEPS) {
        if (args.value(step.option)) {
            throw UsageError(std::string("--port sweeps the standards itself; leave out --") + step.option);
        }
    }
    // Read ahead of openSession, so a missing or malformed range option fails before the
    // instrument is contacted.
    const SweepRange range = sweepRangeOptions(args);
    const bool twoPort = args.has("two-port");
    const auto session = openSession(args);
    // configureDevice returns its refusal as text; here it becomes an exception, before the user
    // is asked to connect anything.
    if (const std::string refusal = configureDevice(*session->device(), args); !refusal.empty()) {
        throw ValueError(refusal);
    }
    for (const Step& step : STEPS) {
        if (transmission(step.standard) && !twoPort) {
            continue;
        }
        // Prompts and point counts go to standard error, leaving standard output to the final
        // "Wrote" line. std::endl flushes the prompt before the read below blocks.
        std::cerr << step.prompt << std::endl;
        std::string answer;
        // Without an answer (standard input closed or at its end) nobody swaps standards.
        if (!std::getline(std::cin, answer)) {
            throw IoError(std::string("standard input ended before the \"") + step.option +
                          "\" standard was connected; no calibration written");
        }
        // The offset delay is set to 0 explicitly, so each standard is recorded without a delay
        // shift.
        const CliSweepResult outcome = sweepOnce(*session, range, 0.0);
        if (!outcome.error.empty()) {
            throw IoError("sweeping the " + std::string(step.option) + " standard failed: " + outcome.error);
        }
        const Datapoints& data = transmission(step.standard) ? *outcome.data21 : *outcome.data11;
        insertStandard(cal, step.standard, *outcome.data11, data);
        std::cerr << step.option << ": " << data.size() << " points" << std::endl;
    }
}

} // namespace

// The standards' own options come from standardParams(), the table describeStandards walks too, so
// an entry added there is both accepted and applied. The fixed names have to match those in STEPS
// and in the value() and has() calls.
CommandSpec calibrateSyntax() {
    CommandSpec command{
        "calibrate",
        "",
        "Compute a calibration from measured standards and write it as a calibration file.\nFrom "
        "Touchstone files (S11 of short, open and load; S21 of isolation; S11 and S21 of the through, "
        "which measure the load match of port 1), or, with --port, by sweeping each standard after a "
        "prompt. Standards described by a kit file (--kit) or by their options are used with those values\n"
        "(an option overrides the kit), the others as ideal; the calibration file records them.",
        {{"short", 0, "FILE", "Touchstone file of the short standard"},
         {"open", 0, "FILE", "Touchstone file of the open standard"},
         {"load", 0, "FILE", "Touchstone file of the load standard"},
         {"isolation", 0, "FILE", "2-port Touchstone file of the isolation (loads on both ports)"},
         {"through", 0, "FILE", "2-port Touchstone file of the through (its S11 and S21)"},
         {"port", 0, "PORT", "sweep the standards on this instrument instead"},
         {"start", 0, "F", "with --port: first frequency, e.g. 1M"},
         {"stop", 0, "F", "with --port: last frequency"},
         {"points", 0, "N", "with --port: points per segment"},
         {"segments", 0, "N", "with --port: number of segments (default 1)"},
         {"average", 0, "N[/D]", "with --port: read each segment N times, discard D outliers"},
         {"two-port", 0, "", "with --port: also sweep isolation and through"}},
        0,
        0};
    for (const StandardParamSpec& param : standardParams()) {
        const std::string standard(Calibration::CAL_NAMES[static_cast<size_t>(param.standard)]);
        // The default is help text only. parseArgs fills nothing in, so an option left out stays
        // absent and does not mark its standard as described.
        command.options.push_back({param.option, 0, "VALUE",
                                   standard + " standard: " + param.label +
                                       ", as in the calibration window (default " + param.defaultText + ")"});
    }
    command.options.push_back({"kit", 0, "FILE", "calibration kit file (JSON) describing the standards"});
    command.options.push_back({"notes", 0, "TEXT", "notes saved with the calibration (one per line)"});
    command.options.push_back({"output", 0, "FILE", "calibration file to write (required)"});
    return command;
}

int runCalibrate(const ParsedArgs& args) {
    const auto output = args.value("output");
    if (!output) {
        throw UsageError("the following arguments are required: --output");
    }
    Calibration cal;
    // Kit and option values are checked before anything is measured, so a typing error does not
    // surface after the user has swapped all the standards.
    describeStandards(cal, args);
    if (const auto notes = args.value("notes")) {
        cal.notes = noteLines(*notes);
    }
    if (args.value("port")) {
        calibrateFromDevice(cal, args);
    } else {
        calibrateFromFiles(cal, args);
    }
    // Has to follow the last insert and precede save: if the calculation throws, save is not
    // reached.
    cal.calc_corrections(); // the model's own message on failure
    try {
        cal.save(QString::fromStdString(*output));
    } catch (const IoError& e) {
        throw IoError("cannot write " + *output + ": " + e.what());
    }
    // Tests the more specific case first, because a calibration with the through's reflection
    // would otherwise be reported as a plain 2-port one.
    const char* kind = cal.hasThroughReflection() ? "2-port calibration with load match"
                       : cal.isValid2Port()       ? "2-port calibration"
                                                  : "1-port calibration";
    std::cout << "Wrote " << *output << ": " << kind << ", " << cal.size() << " frequencies\n";
    return EXIT_OK;
}
