// marker and check: a marker's readout search and the limit line check over a Touchstone file,
// with the core functions the window's markers and limit lines use.
#include "Commands.hpp"
#include "core/Limits/LimitFile.hpp"
#include "core/MarkerSearch.hpp"
#include "core/NumberText.hpp"
#include "core/Touchstone.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>

namespace {

// Searches one readout of a stored sweep as a marker would, or tests a sweep against limit lines.
// runMarker checks its options before reading the file, then builds a Trace, searches it and, if
// asked, measures the bandwidth around the hit. It prints results only after these steps have
// succeeded, so a failed search leaves standard output empty. runCheck first makes sure that each
// limit set really tested something, then prints the verdict and the first failure.
std::string withUnit(const std::string& number, const Readout& r) {
    return r.unit.empty() ? number : number + " " + std::string(r.unit);
}

// A difference for people: six significant digits are plenty and spare "0.5000000000000004".
std::string significant(double value) {
    char buffer[32];
    // Six digits need at most about 13 characters, as in "-1.23457e-308", so the buffer is large
    // enough and the error code needs no test. to_chars writes no terminating zero, hence the end
    // pointer in the next line.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

const Readout& readoutOption(const ParsedArgs& args) {
    const auto id = args.value("readout");
    if (!id) {
        throw UsageError("the following arguments are required: --readout");
    }
    if (const Readout* r = find_readout(*id)) {
        return *r;
    }
    // A name that markers know but that is not one number gets its own message, since searching
    // needs a single value per point.
    if (is_marker_readout(*id)) {
        throw UsageError("argument --readout: " + *id + " is not a single number (use serr, serx or s11z)");
    }
    throw UsageError("argument --readout: unknown readout " + *id + " (see tovalis-cli marker --help)");
}

// The list a readout reads, S21 only where the file has it for every S11 point.
bool hasData(const Touchstone& ts, const Readout& r) {
    // readTouchstone guarantees at least one S11 point, so an empty S21 list fails this comparison
    // too: 0 against 101 is no data.
    return r.source == ReadoutSource::S11 || ts.s21data().size() == ts.s11data().size();
}

void printHit(const char* caption, const SearchHit& hit) {
    std::cout << caption << ": " << hit.hz() << " Hz" << (hit.interpolated ? " (interpolated)" : "") << "\n";
}

// The bandwidth around the hit, or why there is none.
std::optional<Bandwidth> bandwidthOf(const Trace& trace, const SearchHit& extreme, double drop,
                                     BandwidthSide side, const SearchSpec& spec) {
    const Readout& r = *trace.readout;
    // The search for the edges starts from the sample at the extreme's index and stays within the
    // band, if one was given.
    Bandwidth bw = bandwidth_around(trace, extreme.index, drop, side, spec.band);
    if (!bw.complete()) {
        // The lower edge is looked at first, so when both are missing the message speaks of the
        // lower one.
        printError(std::string(r.id) + " does not reach " + withUnit(shortest_double(drop), r) +
                   (side == BandwidthSide::BelowMaximum ? " below its maximum " : " above its minimum ") +
                   (!bw.lower ? "below " : "above ") + std::to_string(extreme.hz()) + " Hz" +
                   (spec.band ? " within the band" : ""));
        return std::nullopt;
    }
    return bw;
}

std::string notFound(const Readout& r, const SearchSpec& spec) {
    const std::string id(r.id);
    const std::string in = spec.band ? " from " + std::to_string(spec.band->start) + " to " +
                                           std::to_string(spec.band->stop) + " Hz"
                                     : "";
    switch (spec.mode) {
    case SearchMode::Target:
        return id + " does not reach " + withUnit(shortest_double(spec.target), r) + in;
    case SearchMode::ZeroCrossing:
        return id + " does not cross zero" + in;
    // runMarker lets four modes through, so what arrives here is a maximum or minimum search.
    default:
        return id + " has no value to search" + in;
    }
}

} // namespace

std::string markerDescription() {
    std::string text =
        "Search a marker readout of the sweep in a Touchstone file as a marker's search does and\n"
        "print the frequency in Hz and the value; with --bandwidth also the points DROP below\n"
        "the maximum (or above the minimum) with centre, span and Q. A target or zero crossing\n"
        "between two points is interpolated where the readout runs on between them.\n"
        "Status 1 with a message when nothing is found.\n\nreadouts:";
    for (const Readout& r : numeric_readouts()) {
        std::string id(r.id);
        // Pads to 16 columns but leaves at least one space: an id of 5 characters becomes 16 long,
        // one of 20 becomes 21.
        id.resize(std::max<size_t>(id.size() + 1, 16), ' ');
        text += "\n  " + id + std::string(r.name) + (r.unit.empty() ? "" : " (" + std::string(r.unit) + ")");
    }
    return text;
}

int runMarker(const ParsedArgs& args) {
    const Readout& r = readoutOption(args);
    const auto modeText = args.value("search");
    if (!modeText) {
        throw UsageError("the following arguments are required: --search");
    }
    const auto mode = parse_search_mode(*modeText);
    // A mode that parses but is none of these four is refused here as well; notFound and the
    // bandwidth check count on that.
    if (!mode || (mode->first != SearchMode::Maximum && mode->first != SearchMode::Minimum &&
                  mode->first != SearchMode::Target && mode->first != SearchMode::ZeroCrossing)) {
        throw UsageError("argument --search: max, min, target:VALUE or zero, not " + *modeText);
    }
    // The second half of the parsed pair is the value of target:VALUE, which notFound quotes when
    // the search fails.
    SearchSpec spec{mode->first, mode->second, std::nullopt};
    if (const auto band = args.value("band")) {
        spec.band = parse_band(*band);
        if (!spec.band) {
            throw UsageError("argument --band: F1:F2 with F1 <= F2, e.g. 7M:7.3M, not " + *band);
        }
    }
    std::optional<double> drop;
    if (args.has("bandwidth")) {
        // A drop is measured from an extreme, so a target or zero crossing gives it nothing to
        // start from.
        if (spec.mode != SearchMode::Maximum && spec.mode != SearchMode::Minimum) {
            throw UsageError("argument --bandwidth: needs --search max or min");
        }
        drop = decimalOption(args, "bandwidth", 3.0);
        // The negated test refuses NaN along with zero and negative drops.
        if (!(*drop > 0)) {
            throw UsageError("argument --bandwidth: the drop must be above 0: " + *args.value("bandwidth"));
        }
    }

    const std::string& input = args.positionals()[0];
    const Touchstone ts = readTouchstone(input);
    if (!hasData(ts, r)) {
        printError(input + " has no S21 data for readout " + std::string(r.id));
        return EXIT_FAILURE_STATUS;
    }
    const Trace trace = readout_trace(r, ts.s11data(), ts.s21data());
    // There are two reasons for no indices: the trace is empty, or the band holds none of its
    // points. The second message reads spec.band, so it relies on a non-empty trace without a band
    // yielding indices.
    if (!band_indices(trace, spec.band)) {
        printError(trace.empty() ? input + " has too few points for readout " + std::string(r.id)
                                 : "no point of " + input + " lies from " + std::to_string(spec.band->start) +
                                       " to " + std::to_string(spec.band->stop) + " Hz");
        return EXIT_FAILURE_STATUS;
    }
    const auto hit = search_trace(trace, spec);
    if (!hit) {
        printError(notFound(r, spec));
        return EXIT_FAILURE_STATUS;
    }
    std::optional<Bandwidth> bw;
    if (drop) {
        // From a maximum of -10 a drop of 3 puts the edges at -13; from a minimum of -30 it puts
        // them at -27. The drop itself stays positive either way.
        const auto side =
            spec.mode == SearchMode::Maximum ? BandwidthSide::BelowMaximum : BandwidthSide::AboveMinimum;
        bw = bandwidthOf(trace, *hit, *drop, side, spec);
        // bandwidthOf has already printed the reason.
        if (!bw) {
            return EXIT_FAILURE_STATUS;
        }
    }
    printHit("Frequency", *hit);
    std::cout << "Value: " << withUnit(shortest_double(hit->value), r) << "\n";
    // bandwidthOf returns a value only for a complete bandwidth, so both edges can be read here
    // without a further test.
    if (bw) {
        printHit("Lower edge", *bw->lower);
        printHit("Upper edge", *bw->upper);
        // Centre and span can fall between whole hertz, so they are rounded to the nearest instead
        // of cut off: 7150000.6 prints as 7150001.
        std::cout << "Centre: " << static_cast<int64_t>(std::nearbyint(bw->centre())) << " Hz\n"
                  << "Span: " << static_cast<int64_t>(std::nearbyint(bw->span())) << " Hz\n"
                  << "Q: " << shortest_double(bw->q()) << "\n";
    }
    std::cout << std::flush;
    return EXIT_OK;
}

int runCheck(const ParsedArgs& args) {
    const auto limitsPath = args.value("limits");
    if (!limitsPath) {
        throw UsageError("the following arguments are required: --limits");
    }
    const std::vector<LimitLines> sets = load_limits(QString::fromStdString(*limitsPath));
    // Without this test an empty limit file would check nothing and could look like a pass.
    if (sets.empty()) {
        printError("no limit lines in " + *limitsPath);
        return EXIT_FAILURE_STATUS;
    }
    const std::string& input = args.positionals()[0];
    const Touchstone ts = readTouchstone(input);
    const LimitVerdict verdict = check_sweep(sets, ts.s11data(), ts.s21data());
    for (size_t i = 0; i < sets.size(); ++i) {
        // This relies on the loaded sets naming only readouts that find_readout knows, and the
        // next line on the verdict holding its checks in the order of the sets.
        const Readout& r = *find_readout(sets[i].readout);
        const LimitCheck& check = verdict.checks[i];
        // A limit that tests nothing is no pass.
        if (check.noData || !hasData(ts, r)) {
            printError(input + " has no " + (r.source == ReadoutSource::S21 ? "S21 " : "") +
                       "data for the limits on " + sets[i].readout);
            return EXIT_FAILURE_STATUS;
        }
        // Limits around 7 MHz on a sweep from 100 to 200 MHz find no failing point either, so the
        // command ends with status 1 instead of reporting a result.
        if (check.checked == 0) {
            printError("no point of " + input + " lies within the limits on " + sets[i].readout);
            return EXIT_FAILURE_STATUS;
        }
    }
    std::cout << "Result: " << verdict.text() << "\n"
              << "Checked points: " << verdict.checkedPoints() << "\n";
    const auto first = verdict.firstFailure();
    if (!first) {
        std::cout << std::flush;
        return EXIT_OK;
    }
    const Readout& r = *find_readout(first->readout);
    const bool upper = first->side == LimitSide::Upper;
    // The value can be NaN, which is printed as "none"; the limit is still shown so that the
    // reader sees what was asked for.
    std::cout << "Failing points: " << verdict.failingPoints() << "\n"
              << "First failure: " << first->readout << " at " << first->frequency << " Hz\n"
              << "Value: " << (std::isnan(first->value) ? "none" : withUnit(shortest_double(first->value), r))
              << "\n"
              << (upper ? "Upper limit: " : "Lower limit: ") << withUnit(shortest_double(first->limit), r)
              << "\n";
    // Without a number for the excess the line is left out.
    if (!std::isnan(first->excess)) {
        std::cout << (upper ? "Above by: " : "Below by: ") << withUnit(significant(first->excess), r) << "\n";
    }
    std::cout << std::flush;
    // A failed limit also ends with status 1, with its report on standard output.
    return EXIT_FAILURE_STATUS;
}
