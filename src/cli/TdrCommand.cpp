// tdr: the cable length of a reflection sweep file, as the TDR window computes it, and the
// profile along the cable as a CSV file.
#include "Commands.hpp"
#include "core/Errors.hpp"
#include "core/NumberText.hpp"
#include "core/TDR.hpp"
#include "core/Touchstone.hpp"

#include <QSaveFile>
#include <QString>
#include <iostream>

namespace {

// The TDR window's initial cable type, Polyethylene.
constexpr double DEFAULT_VELOCITY = 0.66;

// Gives the factor of the named cable type, else the number of --velocity, else the default. The
// two options exclude each other because both set the same quantity.
double velocityFactor(const ParsedArgs& args) {
    if (args.has("velocity") && args.has("cable")) {
        throw UsageError("argument --cable: not allowed with argument --velocity");
    }
    if (const auto name = args.value("cable")) {
        const auto factor = TDR::cableFactor(*name);
        if (!factor) {
            throw UsageError("argument --cable: unknown cable type: " + *name +
                             " (see tovalis-cli tdr --help)");
        }
        return *factor;
    }
    const double factor = decimalOption(args, "velocity", DEFAULT_VELOCITY);
    // The default of 0.66 passes this check, so the message is reached only with --velocity given
    // and can quote its text.
    if (!TDR::usableVelocityFactor(factor)) {
        throw UsageError("argument --velocity: a velocity factor is above 0 and at most 1: " +
                         *args.value("velocity"));
    }
    return factor;
}

// One row per transform sample: one-way distance, impulse magnitude, impedance.
void writeCsv(const TDR::Result& result, const std::string& path) {
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failure on the
    // way leaves an existing file as it was.
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        throw IoError("cannot write " + path + ": " + file.errorString().toStdString());
    }
    std::string text = "distance_m,impulse_magnitude,impedance_ohm\n";
    // Room for three numbers a row is set aside at once, to spare repeated growth; the string can
    // still grow past it.
    text.reserve(TDR::N * 3 * SHORTEST_DOUBLE_MAX);
    char number[SHORTEST_DOUBLE_MAX];
    // Every number reuses the one buffer, so its characters are copied into the text before the
    // next call overwrites them.
    const auto append = [&](double value, char end) {
        text.append(number, shortest_double_to(number, value));
        text += end;
    };
    for (size_t k = 0; k < TDR::N; ++k) {
        // The axis counts the way there and back, so 10 m on it is written as 5 m of cable.
        append(result.distance_axis[k] / 2, ',');
        append(result.td[k], ',');
        append(result.step_response_Z[k], '\n');
    }
    // A short write throws before commit, and the unfinished temporary file is then discarded. A
    // commit that fails ends in the same error.
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        throw IoError("cannot write " + path + ": " + file.errorString().toStdString());
    }
}

} // namespace

std::string tdrDescription() {
    std::string text =
        "Estimate a cable's length from a reflection sweep (S11 of a .s1p or .s2p file): prints it\n"
        "as metres and feet/inches with the resolution (how far apart two faults must lie to show\n"
        "as two) and the step of the figure; --csv writes the profile along the cable (one-way\n"
        "distance in m, impulse magnitude, impedance in ohm). When the strongest reflection gives\n"
        "no length (span too narrow, beyond the unambiguous range, no distinct reflection) the\n"
        "reason goes to standard error and the status is 1; --csv still writes the profile.\n"
        "Without --velocity or --cable the factor is 0.66.\n"
        "Cable types for --cable (the name with or without its factor):";
    // The names come from the table of cable types, so a type added there shows in the help too.
    for (const TDR::CableType& type : TDR::cableTypes()) {
        text += std::string("\n  ") + type.name;
    }
    return text;
}

// Reads the first positional argument without a check, so the command's syntax has to require one.
// The profile is written before the length is judged: if writing it fails, the exception ends the
// command and no length is printed.
int runTdr(const ParsedArgs& args) {
    const double velocity = velocityFactor(args);
    const std::string& input = args.positionals()[0];
    const Touchstone ts = readTouchstone(input);
    const Datapoints& s11 = ts.s11data();
    TDR::Transform transform;
    TDR::Result result;
    // Every status listed here but Ok throws, so the code after the switch works on a computed
    // result.
    switch (transform.compute(s11, velocity, result)) {
    case TDR::Status::Ok:
        break;
    case TDR::Status::TooFewPoints:
        throw ValueError("TDR needs at least two frequencies; " + input + " has " +
                         std::to_string(s11.size()));
    case TDR::Status::ZeroSpan:
        throw ValueError("cannot compute cable length at 0 span: the first two points of " + input +
                         " have the same frequency");
    case TDR::Status::NotFinite:
        throw ValueError("cannot compute cable length: " + input + " holds values that are not finite");
    case TDR::Status::InvalidVelocity:
        // velocityFactor has checked the factor before this point, with a message that names the
        // option.
        throw UsageError("invalid velocity factor");
    }
    // The profile is measured either way; the length only when the peak is one.
    if (const auto csv = args.value("csv")) {
        writeCsv(result, *csv);
    }
    // estimateText words both outcomes: the reason goes out as an error with a failure status, the
    // length to standard output.
    if (result.estimate.kind != TDR::LengthEstimate::Kind::Length) {
        printError(TDR::estimateText(result.estimate));
        return EXIT_FAILURE_STATUS;
    }
    std::cout << TDR::estimateText(result.estimate) << "\n" << std::flush;
    return EXIT_OK;
}
