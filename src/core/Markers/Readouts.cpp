#include "core/Markers/Readouts.hpp"

#include "core/Analysis/PeakSearch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

using PointValue = double (*)(const Datapoint& p, ReadoutOptions options);

double frequencyOf(const Datapoint& p) {
    return static_cast<double>(p.freq);
}

double degrees(double radians) {
    return radians * 180.0 / std::numbers::pi;
}

struct Entry {
    Readout readout;
    PointValue value; // nullptr for the group delays
};

constexpr auto S11 = ReadoutSource::S11;
constexpr auto S21 = ReadoutSource::S21;
constexpr auto CONTINUOUS = Continuity::Continuous;

// The numbers behind the marker's readout texts, in the marker table's order.
const std::array<Entry, 19> ENTRIES = {{
    {{"lambda", "Wavelength", "m", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return p.wavelength(); }},
    {{"serr", "Series R", "\u2126", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return p.impedance().real(); }},
    {{"serl", "Series L", "H", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) {
         return impedance_to_inductance(p.impedance(), frequencyOf(p));
     }},
    {{"serc", "Series C", "F", S11, Continuity::Reciprocal, false},
     [](const Datapoint& p, ReadoutOptions) {
         return impedance_to_capacitance(p.impedance(), frequencyOf(p));
     }},
    {{"parr", "Parallel R", "\u2126", S11, Continuity::Reciprocal, false},
     [](const Datapoint& p, ReadoutOptions) { return serial_to_parallel(p.impedance()).real(); }},
    {{"parl", "Parallel L", "H", S11, Continuity::Reciprocal, false},
     [](const Datapoint& p, ReadoutOptions) {
         return impedance_to_inductance(serial_to_parallel(p.impedance()), frequencyOf(p));
     }},
    // −X / (ω |Z|²): the parallel reactance's infinity at X = 0 cancels out.
    {{"parc", "Parallel C", "F", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) {
         return impedance_to_capacitance(serial_to_parallel(p.impedance()), frequencyOf(p));
     }},
    {{"vswr", "VSWR", "", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return analysis_vswr(p); }},
    {{"returnloss", "Return loss", "dB", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions options) {
         return options.returnLossPositive ? -p.gain() : p.gain();
     }},
    {{"s11mag", "|S11|", "", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return std::abs(p.z()); }},
    {{"s11q", "Quality factor", "", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return p.qFactor(); }},
    {{"s11z", "S11 |Z|", "\u2126", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return std::abs(p.impedance()); }},
    {{"s11phase", "S11 Phase", "\u00b0", S11, Continuity::Angle, false},
     [](const Datapoint& p, ReadoutOptions) { return degrees(p.phase()); }},
    {{"s11groupdelay", "S11 Group Delay", "s", S11, CONTINUOUS, true}, nullptr},
    {{"s21gain", "S21 Gain", "dB", S21, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return p.gain(); }},
    {{"s21mag", "|S21|", "", S21, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return std::abs(p.z()); }},
    {{"s21phase", "S21 Phase", "\u00b0", S21, Continuity::Angle, false},
     [](const Datapoint& p, ReadoutOptions) { return degrees(p.phase()); }},
    {{"s21groupdelay", "S21 Group Delay", "s", S21, CONTINUOUS, true}, nullptr},
    // Its zero crossings are the resonances, series and parallel.
    {{"serx", "Series X", "\u2126", S11, CONTINUOUS, false},
     [](const Datapoint& p, ReadoutOptions) { return p.impedance().imag(); }},
}};

const std::array<Readout, ENTRIES.size()> READOUTS = [] {
    std::array<Readout, ENTRIES.size()> all{};
    for (size_t i = 0; i < ENTRIES.size(); ++i) {
        all[i] = ENTRIES[i].readout;
    }
    return all;
}();

// Marker readouts that show more than one number, or the frequency itself.
constexpr std::array<std::string_view, 7> NOT_NUMERIC = {"actualfreq", "impedance", "admittance", "serlc",
                                                         "parlc",      "s11polar",  "s21polar"};

const Entry* entryOf(const Readout& r) {
    const auto it =
        std::find_if(ENTRIES.begin(), ENTRIES.end(), [&](const Entry& e) { return e.readout.id == r.id; });
    return it == ENTRIES.end() ? nullptr : &*it;
}

} // namespace

std::span<const Readout> numeric_readouts() {
    return READOUTS;
}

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
    if (entry == nullptr || entry->value == nullptr) {
        return std::nullopt;
    }
    return entry->value(r.source == ReadoutSource::S11 ? s11 : s21, options);
}

Trace readout_trace(const Readout& r, const Datapoints& s11, const Datapoints& s21, ReadoutOptions options) {
    Trace trace;
    trace.readout = &r;
    const Entry* entry = entryOf(r);
    const Datapoints& list = r.source == ReadoutSource::S11 ? s11 : s21;
    if (entry == nullptr || list.empty() || (r.needsNeighbours && list.size() < 2)) {
        return trace;
    }
    trace.frequencies.reserve(list.size());
    for (const Datapoint& p : list) {
        trace.frequencies.push_back(p.freq);
    }
    if (entry->value == nullptr) {
        // The group delay the chart draws: from the unwrapped phase, halved for a signal that
        // passes the device once.
        trace.values = groupDelays(list);
        if (r.source == ReadoutSource::S21) {
            for (double& v : trace.values) {
                v /= 2;
            }
        }
        return trace;
    }
    trace.values.reserve(list.size());
    for (const Datapoint& p : list) {
        trace.values.push_back(entry->value(p, options));
    }
    return trace;
}
