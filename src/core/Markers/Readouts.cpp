/*
 * Computes marker readouts from a table that ties each readout's description to a function for one
 * point and a function for a whole list. A single value goes from the readout's id to its table
 * row and that row's point function; a sweep goes through the row's list function, which writes
 * the values beside the copied frequencies. The readout's source picks the S11 or the S21 data, so
 * one function can serve both. The table, the descriptions copied from it and the cache of traces
 * share the same positions.
 */
#include "core/Markers/Readouts.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using PointValue = double (*)(const Datapoint& p, ReadoutOptions options);
using Fill = void (*)(const Datapoints& list, std::vector<double>& out, ReadoutOptions options);

constexpr double INF = std::numeric_limits<double>::infinity();

double hz(const Datapoint& p) {
    return static_cast<double>(p.freq);
}

// |z|² and the quantities built on it without a hypot or a complex division per point: the
// readouts of every point are computed again after each sweep.
double norm(const Datapoint& p) {
    return p.re * p.re + p.im * p.im;
}

double gainOf(const Datapoint& p) {
    const double n = norm(p);
    return n > 0 ? 10.0 * std::log10(n) : -INF;
}

double wavelength(const Datapoint& p, ReadoutOptions) {
    return p.wavelength();
}
double seriesR(const Datapoint& p, ReadoutOptions) {
    return p.impedance().real();
}
double seriesX(const Datapoint& p, ReadoutOptions) {
    return p.impedance().imag();
}
double seriesL(const Datapoint& p, ReadoutOptions) {
    return impedance_to_inductance(p.impedance(), hz(p));
}
// Undefined where the point defines no figure, as the marker shows it: no number to find.
double seriesC(const Datapoint& p, ReadoutOptions) {
    return Defined::seriesCapacitance(p.impedance(), hz(p));
}
double parallelR(const Datapoint& p, ReadoutOptions) {
    return serial_to_parallel(p.impedance()).real();
}
double parallelL(const Datapoint& p, ReadoutOptions) {
    return Defined::parallelInductance(p.impedance(), hz(p));
}
double parallelC(const Datapoint& p, ReadoutOptions) {
    return Defined::parallelCapacitance(p.impedance(), hz(p));
}
// As the analyses read it: from a reflection of magnitude 1 on, infinite.
double vswr(const Datapoint& p, ReadoutOptions) {
    const double m = std::sqrt(norm(p));
    // Magnitude 0.5 gives 1.5 / 0.5 = 3. At 1 the division would be by zero, and above 1 the ratio
    // would turn negative.
    return m < 1.0 ? (1.0 + m) / (1.0 - m) : INF;
}
// The one point function that reads the options: magnitude 0.1 shows as 20 dB with the option set,
// as −20 dB without.
double returnLoss(const Datapoint& p, ReadoutOptions options) {
    return options.returnLossPositive ? -gainOf(p) : gainOf(p);
}
double gain(const Datapoint& p, ReadoutOptions) {
    return gainOf(p);
}
double magnitude(const Datapoint& p, ReadoutOptions) {
    return std::sqrt(norm(p));
}
double quality(const Datapoint& p, ReadoutOptions) {
    return p.qFactor();
}
double impedanceMagnitude(const Datapoint& p, ReadoutOptions) {
    return std::abs(p.impedance());
}
double phaseDegrees(const Datapoint& p, ReadoutOptions) {
    // The origin has no direction, yet atan2(0, 0) would return 0 and pass for a measured phase;
    // NaN marks it as having no value.
    return p.re == 0.0 && p.im == 0.0 ? std::numeric_limits<double>::quiet_NaN()
                                      : std::atan2(p.im, p.re) * (180.0 / std::numbers::pi);
}

// The point function is a template argument, so each readout gets a loop of its own that calls it
// directly instead of through a pointer per point.
template <PointValue value>
void fill(const Datapoints& list, std::vector<double>& out, ReadoutOptions options) {
    out.resize(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        out[i] = value(list[i], options);
    }
}

// The group delay the chart draws, from the unwrapped phase: a transmission's whole, as a
// reflection's.
void fillGroupDelay(const Datapoints& list, std::vector<double>& out, ReadoutOptions) {
    // Replaces the list as a whole, since a delay needs the neighbouring points; readout_trace
    // returns before this call when there are fewer than two.
    out = groupDelays(list);
}

// One table row. Code that wants a single point must test value for nullptr first; fill is set in
// every row and is called without a test.
struct Entry {
    Readout readout;
    PointValue value; // nullptr for the group delays
    Fill fill;
};

// Takes both functions from one argument, so a readout at a point and over a sweep cannot
// disagree.
template <PointValue value> constexpr Entry entry(Readout r) {
    return {r, value, &fill<value>};
}

constexpr auto S11 = ReadoutSource::S11;
constexpr auto S21 = ReadoutSource::S21;
constexpr auto CONTINUOUS = Continuity::Continuous;
constexpr auto RECIPROCAL = Continuity::Reciprocal;
constexpr auto ANGLE = Continuity::Angle;

// The numbers behind the marker's readout texts, in the marker table's order.
constexpr size_t COUNT = 19;
// COUNT must match the rows: one too many does not compile, one too few leaves a blank row with a
// null fill. Series C is reciprocal because it goes as 1/X and jumps through infinity where the
// reactance X changes sign.
const std::array<Entry, COUNT> ENTRIES = {{
    entry<wavelength>({"lambda", "Wavelength", "m", S11, CONTINUOUS, false}),
    entry<seriesR>({"serr", "Series R", "\u2126", S11, CONTINUOUS, false}),
    entry<seriesL>({"serl", "Series L", "H", S11, CONTINUOUS, false}),
    entry<seriesC>({"serc", "Series C", "F", S11, RECIPROCAL, false}),
    entry<parallelR>({"parr", "Parallel R", "\u2126", S11, RECIPROCAL, false}),
    entry<parallelL>({"parl", "Parallel L", "H", S11, RECIPROCAL, false}),
    // −X / (ω |Z|²): the parallel reactance's infinity at X = 0 cancels out.
    entry<parallelC>({"parc", "Parallel C", "F", S11, CONTINUOUS, false}),
    entry<vswr>({"vswr", "VSWR", "", S11, CONTINUOUS, false}),
    entry<returnLoss>({"returnloss", "Return loss", "dB", S11, CONTINUOUS, false}),
    entry<magnitude>({"s11mag", "|S11|", "", S11, CONTINUOUS, false}),
    entry<quality>({"s11q", "Quality factor", "", S11, CONTINUOUS, false}),
    entry<impedanceMagnitude>({"s11z", "S11 |Z|", "\u2126", S11, CONTINUOUS, false}),
    entry<phaseDegrees>({"s11phase", "S11 Phase", "\u00b0", S11, ANGLE, false}),
    {{"s11groupdelay", "S11 Group Delay", "s", S11, CONTINUOUS, true}, nullptr, &fillGroupDelay},
    entry<gain>({"s21gain", "S21 Gain", "dB", S21, CONTINUOUS, false}),
    entry<magnitude>({"s21mag", "|S21|", "", S21, CONTINUOUS, false}),
    entry<phaseDegrees>({"s21phase", "S21 Phase", "\u00b0", S21, ANGLE, false}),
    {{"s21groupdelay", "S21 Group Delay", "s", S21, CONTINUOUS, true}, nullptr, &fillGroupDelay},
    // Its zero crossings are the resonances, series and parallel.
    entry<seriesX>({"serx", "Series X", "\u2126", S11, CONTINUOUS, false}),
}};

// Copies the descriptions out so that they lie side by side and can be handed out as a span,
// without the functions.
std::array<Readout, COUNT> readoutsOf(const std::array<Entry, COUNT>& entries) {
    std::array<Readout, COUNT> all{};
    std::transform(entries.begin(), entries.end(), all.begin(), [](const Entry& e) { return e.readout; });
    return all;
}

// Must stay below ENTRIES, as the variables of a file are initialised in the order they are
// defined.
const std::array<Readout, COUNT> READOUTS = readoutsOf(ENTRIES);

// Marker readouts that show more than one number, or the frequency itself.
constexpr std::array<std::string_view, 7> NOT_NUMERIC = {"actualfreq", "impedance", "admittance", "serlc",
                                                         "parlc",      "s11polar",  "s21polar"};

// Position in the catalogue, also of a copy of an entry; the catalogue's size when unknown.
size_t indexOf(const Readout& r) {
    const auto it =
        std::find_if(READOUTS.begin(), READOUTS.end(), [&](const Readout& e) { return e.id == r.id; });
    return static_cast<size_t>(it - READOUTS.begin());
}

const Entry* entryOf(const Readout& r) {
    const size_t i = indexOf(r);
    return i < ENTRIES.size() ? &ENTRIES[i] : nullptr;
}

} // namespace

std::span<const Readout> numeric_readouts() {
    return READOUTS;
}

// The match is exact, including case. The result points into the static catalogue, so it may be
// kept.
const Readout* find_readout(std::string_view id) {
    const auto it =
        std::find_if(READOUTS.begin(), READOUTS.end(), [&](const Readout& r) { return r.id == id; });
    return it == READOUTS.end() ? nullptr : &*it;
}

bool is_marker_readout(std::string_view id) {
    return find_readout(id) != nullptr ||
           std::find(NOT_NUMERIC.begin(), NOT_NUMERIC.end(), id) != NOT_NUMERIC.end();
}

std::optional<double> readout(const Readout& r, const Datapoint& s11, const Datapoint& s21,
                              ReadoutOptions options) {
    const Entry* entry = entryOf(r);
    // Two cases end here: an id outside the catalogue, and a group delay, which has no function
    // for a lone point.
    if (entry == nullptr || entry->value == nullptr) {
        return std::nullopt;
    }
    return entry->value(r.source == ReadoutSource::S11 ? s11 : s21, options);
}

std::optional<double> readout(std::string_view id, const Datapoint& s11, const Datapoint& s21,
                              ReadoutOptions options) {
    const Readout* r = find_readout(id);
    return r != nullptr ? readout(*r, s11, s21, options) : std::nullopt;
}

Trace readout_trace(const Readout& r, const Datapoints& s11, const Datapoints& s21, ReadoutOptions options) {
    Trace trace;
    const Entry* entry = entryOf(r);
    // Points at the catalogue's own entry, so the trace does not depend on how long a caller's
    // copy lives; only for an unknown id must r outlive the trace. Set before the early return, so
    // an empty trace still names its readout.
    trace.readout = entry != nullptr ? &READOUTS[indexOf(r)] : &r;
    const Datapoints& list = r.source == ReadoutSource::S11 ? s11 : s21;
    // Returning here leaves frequencies and values both empty, so their sizes still agree.
    if (entry == nullptr || list.empty() || (r.needsNeighbours && list.size() < 2)) {
        return trace;
    }
    trace.frequencies.reserve(list.size());
    for (const Datapoint& p : list) {
        trace.frequencies.push_back(p.freq);
    }
    entry->fill(list, trace.values, options);
    return trace;
}

// Computes nothing yet: each catalogue position gets an empty slot, filled by trace on first
// request with the options given here.
SweepReadouts::SweepReadouts(const Datapoints& s11, const Datapoints& s21, ReadoutOptions options)
    : s11_(s11)
    , s21_(s21)
    , options_(options)
    , traces_(READOUTS.size()) {}

// The slots are never resized or refilled, so a returned reference holds as long as this object,
// and later changes to the lists do not show in a trace already computed.
const Trace& SweepReadouts::trace(const Readout& r) {
    const size_t i = indexOf(r);
    if (i >= traces_.size()) {
        // Shared by all unknown ids: an empty trace whose readout is nullptr, static so that the
        // reference outlives the call.
        static const Trace none;
        return none;
    }
    if (!traces_[i]) {
        // Uses the catalogue's entry rather than r, so a copy with an altered source cannot fill
        // the slot with the other list's values.
        traces_[i] = readout_trace(READOUTS[i], s11_, s21_, options_);
    }
    return *traces_[i];
}
