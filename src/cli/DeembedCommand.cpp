// deembed and gate: the de-embedding chain and time gating on Touchstone files, written in
// the program's own form with a comment line saying what was done.
#include "Commands.hpp"
#include "core/Deembedding.hpp"
#include "core/Errors.hpp"
#include "core/NumberText.hpp"
#include "core/SITools.hpp"
#include "core/TimeGate.hpp"
#include "core/Touchstone.hpp"

#include <QFileInfo>
#include <algorithm>
#include <cmath>

namespace {

// Turns one Touchstone file into another with the same ports, either through a DeembeddingChain or
// through a time gate. Both commands parse their options, let readMatching read the input and tie
// the output's suffix to its ports, copy the lists into a FourParameters with measured, change
// that copy and hand it to write. An empty list in the FourParameters means "not measured": write
// takes an empty S21 for a 1-port file and an empty S12 for a sweep that holds S11 and S21 alone.
bool allZero(const Datapoints& list) {
    return std::all_of(list.begin(), list.end(),
                       [](const Datapoint& p) { return p.re == 0.0 && p.im == 0.0; });
}

// What a file holds: S11 alone, S11 and S21 (a 2-port file whose S12 and S22 are all zero, as
// `sweep` writes the ones it does not measure), or all four.
FourParameters measured(const Touchstone& ts) {
    FourParameters data{ts.s11data(), ts.s21data(), {}, {}};
    // One non-zero value in either list keeps both: an S12 of zeros beside a real S22 is still
    // taken as measured. all_of is true for an empty list, so missing S12 and S22 count as zero
    // too.
    if (!data.s21.empty() && !(allZero(ts.s12data()) && allZero(ts.s22data()))) {
        data.s12 = ts.s12data();
        data.s22 = ts.s22data();
    }
    return data;
}

// INPUT read whole; OUTPUT must have its ports (UsageError otherwise).
Touchstone readMatching(const std::string& input, const std::string& output) {
    // Only the part after the last dot counts, in any letter case: "out.v2.S1P" gives "s1p". The
    // name is checked before the input is read, so a wrong suffix is refused early.
    const QString suffix = QFileInfo(QString::fromStdString(output)).suffix().toLower();
    if (suffix != "s1p" && suffix != "s2p") {
        throw UsageError("output file must end in .s1p or .s2p: " + output);
    }
    Touchstone ts = readTouchstone(input);
    const bool twoPort = !ts.s21data().empty();
    // Both sides are booleans, so this catches either mismatch: a 1-port input with an .s2p output
    // (false against true) and a 2-port input with an .s1p output.
    if (twoPort != (suffix == "s2p")) {
        throw UsageError(input + " is a " + (twoPort ? "2-port" : "1-port") +
                         " file: the output must end in ." + (twoPort ? "s2p" : "s1p") + " as well");
    }
    return ts;
}

// ts is the object read from the input and is reused for the output, so whatever is not replaced
// here, such as the reference, is written as the caller left it.
void write(Touchstone& ts, const FourParameters& data, const std::string& output,
           const std::string& comment) {
    const bool twoPort = !data.s21.empty();
    ts.setS11data(data.s11);
    if (twoPort) {
        ts.setS21data(data.s21);
        // The .s2p form needs all four parameters, so the two unmeasured ones become zeros, which
        // measured recognises when the file is read again.
        if (data.s12.empty()) {
            ts.fillZeros("12");
            ts.fillZeros("22");
        } else {
            ts.setS12data(data.s12);
            ts.setS22data(data.s22);
        }
    }
    // Replaces the whole list: comments taken from the input do not reach the output.
    ts.headerComments = {comment};
    // This decides where the file goes. saveTouchstone uses its path argument for the error
    // message alone and calls save with just the count.
    ts.filename = QString::fromStdString(output);
    saveTouchstone(ts, output, twoPort ? 4 : 1);
}

// Gives a null pointer without the option, which stands for "no fixture" in the chain.
std::shared_ptr<const Fixture> fixtureOption(const ParsedArgs& args, const char* name) {
    const auto path = args.value(name);
    return path ? std::make_shared<const Fixture>(Fixture::read(QString::fromStdString(*path))) : nullptr;
}

// Without the option the result is a default PortExtension. A malformed value is rethrown as
// UsageError so that the message names the option it came from.
PortExtension extensionOption(const ParsedArgs& args, const char* name) {
    const auto spec = args.value(name);
    if (!spec) {
        return {};
    }
    try {
        return parsePortExtension(*spec);
    } catch (const ValueError& e) {
        throw UsageError(std::string("argument --") + name + ": " + e.what());
    }
}

// Unlike extensionOption, a missing option is an error here, because a gate has no default start
// or stop.
double secondsOption(const ParsedArgs& args, const char* name) {
    const auto text = args.value(name);
    if (!text) {
        throw UsageError(std::string("the following arguments are required: --") + name);
    }
    try {
        return parseSeconds(*text);
    } catch (const ValueError& e) {
        throw UsageError(std::string("argument --") + name + ": " + e.what());
    }
}

} // namespace

CommandSpec deembedSyntax() {
    return {
        "deembed",
        "INPUT OUTPUT",
        "Remove what lies between the calibration's reference plane and the device from a Touchstone file,\n"
        "in this order: port extensions (a line of delay and loss on a port), test fixtures (2-port files;\n"
        "fixture 1's port 1 faces the instrument, fixture 2's port 1 the device: measured = fixture1, "
        "device,\n"
        "fixture2 in cascade), then renormalisation to another reference impedance (written as its R).\n"
        "INPUT and OUTPUT have the same ports (.s1p: port 1 only). A 2-port file whose S12 and S22 are\n"
        "all zero (as sweep writes it) holds S11 and S21 alone: the device's S12 and S22 are taken as 0.\n"
        "Fixture frequencies are interpolated; a sweep beyond them is refused.",
        {{"fixture1", 0, "F.s2p", "fixture between the instrument's port 1 and the device"},
         {"fixture2", 0, "F.s2p", "fixture between the device and the instrument's port 2"},
         {"extend1", 0, "SPEC",
          "port 1 extension DELAY[,DCLOSS[,LOSS@FREQ]], one way, e.g. 85ps,0.05,0.4@1G (dB; the loss "
          "grows with the square root of frequency)"},
         {"extend2", 0, "SPEC", "port 2 extension, as --extend1"},
         {"z0", 0, "OHMS", "reference impedance to renormalise to, e.g. 75"}},
        2,
        2};
}

int runDeembed(const ParsedArgs& args) {
    const std::string& input = args.positionals()[0];
    const std::string& output = args.positionals()[1];
    DeembeddingChain chain;
    chain.extension = {extensionOption(args, "extend1"), extensionOption(args, "extend2")};
    chain.referenceImpedance = decimalOption(args, "z0", REF_IMPEDANCE);
    // Written as a negated comparison so that NaN is refused as well. Reading the option's text in
    // the message relies on the fallback REF_IMPEDANCE being above 0: then only a given --z0 can
    // get here.
    if (!(chain.referenceImpedance > 0.0)) {
        throw UsageError("argument --z0: a reference impedance is above 0 ohm: " + *args.value("z0"));
    }
    // The fixtures are loaded further down, so isIdentity cannot see them yet and the two options
    // have to be asked for by name.
    if (!args.has("fixture1") && !args.has("fixture2") && chain.isIdentity()) {
        throw UsageError("nothing to remove: give --fixture1, --fixture2, --extend1, --extend2 or --z0");
    }
    Touchstone ts = readMatching(input, output);
    const bool twoPort = !ts.s21data().empty();
    if (!twoPort && (args.has("fixture2") || args.has("extend2"))) {
        throw ValueError(input + " is a 1-port sweep: --fixture2 and --extend2 belong to port 2");
    }
    // Fixture files are read only after the port check above, so a --fixture2 given with a 1-port
    // sweep is refused without opening it.
    chain.fixture1 = fixtureOption(args, "fixture1");
    chain.fixture2 = fixtureOption(args, "fixture2");
    FourParameters data = measured(ts);
    applyChain(chain, data);
    // The data now refer to this impedance, so the reference written to the file has to change
    // with them; otherwise a reader would scale them wrongly.
    ts.reference = chain.referenceImpedance;
    write(ts, data, output, "De-embedded by Tovalis: " + chain.text());
    return EXIT_OK;
}

// The window names come from TimeGate::windowNames(), as in runGate's error message, so the help
// and the error list the same names.
CommandSpec gateSyntax() {
    return {
        "gate",
        "INPUT OUTPUT",
        "Gate a Touchstone file in time: keep (or with --bandstop remove) what the time-domain response\n"
        "holds from --start to --stop, on the TDR's time axis (round trip for reflections, 0 at the first\n"
        "frequency, up to 1 / frequency step). Every parameter of a 2-port file is gated the same way.\n"
        "The frequencies must be evenly spaced; the middle of the band is exact, the edges as good as the\n"
        "window allows. INPUT and OUTPUT have the same ports.",
        {{"start", 0, "T", "start of the gate, a time with its unit, e.g. 1.5ns (required)"},
         {"stop", 0, "T", "end of the gate, e.g. 7ns (required)"},
         {"bandstop", 0, "", "remove what lies inside the gate instead of keeping it"},
         {"window", 0, "NAME", TimeGate::windowNames() + " (default kaiser)"}},
        2,
        2};
}

int runGate(const ParsedArgs& args) {
    const std::string& input = args.positionals()[0];
    const std::string& output = args.positionals()[1];
    TimeGate::Gate gate;
    gate.start = secondsOption(args, "start");
    gate.stop = secondsOption(args, "stop");
    gate.bandstop = args.has("bandstop");
    // Without --window the gate keeps the window a default Gate starts with.
    if (const auto name = args.value("window")) {
        const auto window = TimeGate::windowNamed(*name);
        if (!window) {
            throw UsageError("argument --window: not one of " + TimeGate::windowNames() + ": " + *name);
        }
        gate.window = *window;
    }
    Touchstone ts = readMatching(input, output);
    FourParameters data = measured(ts);
    TimeGate::Gating gating;
    // S21, S12 and S22 may be empty. Skipping them keeps them empty, which write needs to tell a
    // 1-port file or an unmeasured reverse direction from gated data. The result goes to a
    // separate list and replaces the input list afterwards.
    for (Datapoints* list : {&data.s11, &data.s21, &data.s12, &data.s22}) {
        if (!list->empty()) {
            Datapoints gated;
            gating.apply(*list, gate, gated);
            *list = std::move(gated);
        }
    }
    // The six digits apply to the header comment alone; the gating above used the times as parsed.
    const Format fmt{.max_nr_digits = 6, .space_str = " ", .allow_strip = true};
    write(ts, data, output,
          std::string("Time-gated by Tovalis: ") + (gate.bandstop ? "bandstop " : "bandpass ") +
              format_si(gate.start, "s", fmt) + " to " + format_si(gate.stop, "s", fmt) + ", " +
              TimeGate::windowName(gate.window) + " window");
    return EXIT_OK;
}
