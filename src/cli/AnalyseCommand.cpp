// analyse: the analyses of the analysis window over a Touchstone file, printed as the
// window's form shows them ("Caption: value" lines).
#include "Commands.hpp"
#include "core/Analysis/FilterAnalysis.hpp"
#include "core/Analysis/PeakSearch.hpp"
#include "core/Analysis/VswrAnalysis.hpp"
#include "core/Formatting.hpp"
#include "core/MarkerSearch.hpp"
#include "core/NumberText.hpp"
#include "core/Touchstone.hpp"

#include <cmath>
#include <iostream>
#include <map>
#include <set>

namespace {

// The first marker as the main window names it.
const char* const FIRST_MARKER_NAME = "Marker 1";

enum class Type { LowPass, HighPass, BandPass, BandStop, Peak, Vswr, MagLoop };

// Ties a --type word to its analysis and to the options it accepts; runAnalyse refuses the listed
// options that are missing from the set.
struct TypeInfo {
    Type type;
    std::set<std::string> options; // the analysis's own options
};

// The keys are the words accepted after --type. The table is built on the first call and shared by
// later ones.
const std::map<std::string, TypeInfo>& types() {
    static const std::map<std::string, TypeInfo> all = {
        {"lowpass", {Type::LowPass, {"marker"}}},     {"highpass", {Type::HighPass, {"marker"}}},
        {"bandpass", {Type::BandPass, {"marker"}}},   {"bandstop", {Type::BandStop, {}}},
        {"peak", {Type::Peak, {"source", "lowest"}}}, {"vswr", {Type::Vswr, {"limit"}}},
        {"magloop", {Type::MagLoop, {"limit"}}},
    };
    return all;
}

// Prints the rows of a filter form that the run filled; the result line only when complete.
int printFilter(FilterKind kind, const Touchstone& ts, int markerLocation) {
    // The report holds the values and filter_form the order and captions; the loop joins the two
    // by field. markerLocation is -1 when no marker was given.
    const FilterReport report =
        analyse_filter(kind, ts.s11data(), ts.s21data(), markerLocation, FIRST_MARKER_NAME);
    const std::vector<FormRow> rows = filter_form(kind, FIRST_MARKER_NAME);
    for (size_t i = 0; i < rows.size(); ++i) {
        const FormRow& row = rows[i];
        if (row.kind == FormRow::Kind::Section) {
            // A side heading only above filled fields.
            if (i + 1 < rows.size() && rows[i + 1].kind == FormRow::Kind::Field &&
                !report.field(rows[i + 1].field).empty()) {
                std::cout << row.text << "\n";
            }
            continue;
        }
        // After an incomplete run the Result field holds the reason for stopping. It is held back
        // here and goes to printError below, so it does not appear among the results.
        if (row.kind != FormRow::Kind::Field || report.field(row.field).empty() ||
            (row.field == FilterField::Result && !report.complete)) {
            continue;
        }
        std::cout << row.text << " " << report.field(row.field) << "\n";
    }
    // Flushed before printError, so the rows found so far come out ahead of the reason for
    // stopping.
    std::cout << std::flush;
    if (!report.complete) {
        printError(report.field(FilterField::Result));
        return EXIT_FAILURE_STATUS;
    }
    return EXIT_OK;
}

// Prints one peak, or its absence as an error. The source defaults to gain, which needs S21 data;
// the other sources have their own message when nothing is found.
int printPeak(const Touchstone& ts, const ParsedArgs& args) {
    static const std::map<std::string, PeakSource> sources = {
        {"vswr", PeakSource::Vswr},
        {"resistance", PeakSource::Resistance},
        {"reactance", PeakSource::Reactance},
        {"gain", PeakSource::S21Gain},
    };
    const std::string name = args.value("source").value_or("gain");
    const auto source = sources.find(name);
    if (source == sources.end()) {
        throw UsageError("argument --source: unknown source " + name +
                         " (vswr, resistance, reactance or gain)");
    }
    const auto peak = peak_search(ts.s11data(), ts.s21data(), source->second, args.has("lowest"));
    if (!peak) {
        printError(source->second == PeakSource::S21Gain ? "No S21 data to analyse." : "No data to analyse.");
        return EXIT_FAILURE_STATUS;
    }
    // Here frequencyText carries a message instead of a frequency, so it is printed as the error
    // and no peak lines follow.
    if (!peak->aboveNoise) {
        printError(peak->frequencyText + ".");
        return EXIT_FAILURE_STATUS;
    }
    std::cout << "Peak frequency: " << peak->frequencyText << "\n"
              << "Peak value: " << peak->valueText << "\n"
              << std::flush;
    return EXIT_OK;
}

// The limit as the window's spin box holds it: 1 to 25, two decimals.
double limitOption(const ParsedArgs& args, double fallback) {
    // The fallback must itself lie within 1 to 25: the message below dereferences the option's
    // text, which exists only if the user gave one.
    const double limit = decimalOption(args, "limit", fallback);
    if (limit < 1.0 || limit > 25.0) {
        throw UsageError("argument --limit: must be from 1 to 25: " + *args.value("limit"));
    }
    // Rounding goes through decimal text, so 1.499 becomes "1.50" and then 1.5. The range is
    // checked first, so 25.004 is refused and not rounded down to 25.
    return parse_double(fixed_decimals(limit, 2)).value_or(limit);
}

// Bold and plain text print alike, and a Line row, a rule in the form, becomes an empty line.
void printRows(const std::vector<ResultRow>& rows) {
    for (const ResultRow& row : rows) {
        switch (row.kind) {
        case ResultRow::Kind::Field:
            std::cout << row.caption << ": " << row.text << "\n";
            break;
        case ResultRow::Kind::Text:
        case ResultRow::Kind::BoldText:
            std::cout << row.text << "\n";
            break;
        case ResultRow::Kind::Line:
            std::cout << "\n";
            break;
        }
    }
    std::cout << std::flush;
}

// Serves both analyses: a magloop report contains a VSWR report, so the plain analysis fills just
// that part and the code below handles either. The sweep range is assigned only by
// analyse_magloop.
int printVswr(const Touchstone& ts, const ParsedArgs& args, bool magLoop) {
    const double limit = limitOption(args, magLoop ? MAGLOOP_LIMIT_VALUE : VSWR_LIMIT_VALUE);
    MagLoopReport report;
    if (magLoop) {
        report = analyse_magloop(ts.s11data(), limit);
    } else {
        report.vswr = analyse_vswr(ts.s11data(), limit);
    }
    // With no minimum found, the first row is the explanation and becomes the error. This relies
    // on the analysis leaving at least one row even then.
    if (report.vswr.minimums.empty()) {
        printError(report.vswr.rows.front().text);
        return EXIT_FAILURE_STATUS;
    }
    printRows(report.vswr.rows);
    if (report.sweepRange) {
        // What the sweep control's fields would show for the next sweep.
        std::cout << "Sweep start: " << format_frequency_sweep(static_cast<double>(report.sweepRange->first))
                  << "\n"
                  << "Sweep stop: " << format_frequency_sweep(static_cast<double>(report.sweepRange->second))
                  << "\n"
                  << std::flush;
    }
    return EXIT_OK;
}

} // namespace

// Checks the type and its options before reading the file, so a wrong combination is reported even
// if the file cannot be read. Values of --marker, --source and --limit are checked after reading.
// Misuse throws UsageError; an analysis without a result returns EXIT_FAILURE_STATUS.
int runAnalyse(const ParsedArgs& args) {
    const auto typeName = args.value("type");
    if (!typeName) {
        throw UsageError("the following arguments are required: --type");
    }
    const auto type = types().find(*typeName);
    if (type == types().end()) {
        throw UsageError("argument --type: unknown analysis " + *typeName);
    }
    // Refuses an option the chosen analysis would ignore: --type vswr with --marker fails, and
    // bandstop takes none of the four. A new analysis option must be added here as well as in
    // types(), or it is silently ignored where it does not apply.
    for (const char* option : {"marker", "source", "lowest", "limit"}) {
        if (args.has(option) && !type->second.options.count(option)) {
            throw UsageError(std::string("argument --") + option + ": not used by --type " + *typeName);
        }
    }
    int markerLocation = -1;
    // The file name is taken without a check, so args must already hold at least one positional
    // argument.
    const Touchstone ts = readTouchstone(args.positionals()[0]);
    if (const auto marker = args.value("marker")) {
        const int64_t hz = parse_frequency(std::string_view(*marker));
        // parse_frequency gives a negative number for text it cannot read, so zero still counts as
        // a frequency.
        if (hz < 0) {
            throw UsageError("argument --marker: not a frequency: " + *marker);
        }
        // The filter analyses take a place in the S11 data, not a frequency, so the typed value is
        // turned into one here.
        markerLocation = find_marker_place(ts.s11data(), hz).location;
    }
    // There is no default label, so a compiler that warns about unhandled enum values can point
    // out a Type added without a case.
    switch (type->second.type) {
    case Type::LowPass:
        return printFilter(FilterKind::LowPass, ts, markerLocation);
    case Type::HighPass:
        return printFilter(FilterKind::HighPass, ts, markerLocation);
    case Type::BandPass:
        return printFilter(FilterKind::BandPass, ts, markerLocation);
    case Type::BandStop:
        return printFilter(FilterKind::BandStop, ts, markerLocation);
    case Type::Peak:
        return printPeak(ts, args);
    case Type::Vswr:
        return printVswr(ts, args, false);
    case Type::MagLoop:
        return printVswr(ts, args, true);
    }
    return EXIT_OK;
}
