/*
 * Defines the table of charts that can be built and a lookup for the charts that have been built.
 * A ChartSpec carries a factory and, for the combined chart, two functions that feed it S11 and
 * S21 together. ChartRegistry stores plain pointers under a group and a key, and finds them by
 * walking the list in the order of the add() calls.
 */
#include "gui/ChartRegistry.hpp"

#include "gui/Charts/CLogMag.hpp"
#include "gui/Charts/Capacitance.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/GroupDelay.hpp"
#include "gui/Charts/Inductance.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/Magnitude.hpp"
#include "gui/Charts/MagnitudeZ.hpp"
#include "gui/Charts/Permeability.hpp"
#include "gui/Charts/Phase.hpp"
#include "gui/Charts/Polar.hpp"
#include "gui/Charts/QFactor.hpp"
#include "gui/Charts/RI.hpp"
#include "gui/Charts/SParam.hpp"
#include "gui/Charts/Smith.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Charts/VSWR.hpp"

#include <algorithm>

namespace {

// Wraps the constructor of T in a function with one common signature, so the table can hold
// different chart classes. The new chart has no parent: whoever calls the function must take
// ownership.
template <typename T> std::function<Chart*(const QString&)> maker() {
    return [](const QString& title) -> Chart* { return new T(title); };
}

// Fills in the two setters that the other table rows leave empty. Callers can test them to tell
// which charts take both lists.
ChartSpec combined(const char* key, const char* title) {
    ChartSpec entry{"combined", key, title, maker<CombinedLogMagChart>(), {}, {}};
    entry.setCombinedData = [](Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) {
        // The cast is unchecked. It holds because make in the same entry creates a
        // CombinedLogMagChart, so pass these functions only charts made by that entry.
        static_cast<CombinedLogMagChart*>(chart)->setCombinedData(s11, s21);
    };
    entry.setCombinedReference = [](Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) {
        static_cast<CombinedLogMagChart*>(chart)->setCombinedReference(s11, s21);
    };
    return entry;
}

} // namespace

// Built on the first call and kept until the program ends, so references to it stay valid. Keys
// repeat between groups ("log_mag" occurs in three), so a chart is identified by group and key
// together.
const std::vector<ChartSpec>& chartCatalogue() {
    // In display order within each group; a chart class joins the main window by being
    // listed here.
    static const std::vector<ChartSpec> catalogue = {
        {"s11", "capacitance", "S11 Serial C", maker<CapacitanceChart>(), {}, {}},
        {"s11", "group_delay", "S11 Group Delay", maker<GroupDelayChart>(), {}, {}},
        {"s11", "inductance", "S11 Serial L", maker<InductanceChart>(), {}, {}},
        {"s11", "log_mag", "S11 Return Loss", maker<LogMagChart>(), {}, {}},
        {"s11", "magnitude", "|S11|", maker<MagnitudeChart>(), {}, {}},
        {"s11", "magnitude_z", "S11 |Z|", maker<MagnitudeZChart>(), {}, {}},
        {"s11", "permeability", "S11 R/\u03c9 & X/\u03c9", maker<PermeabilityChart>(), {}, {}},
        {"s11", "phase", "S11 Phase", maker<PhaseChart>(), {}, {}},
        {"s11", "q_factor", "S11 Quality Factor", maker<QualityFactorChart>(), {}, {}},
        {"s11", "real_imag", "S11 R+jX", maker<RealImaginaryChart>(), {}, {}},
        {"s11", "smith", "S11 Smith Chart", maker<SmithChart>(), {}, {}},
        {"s11", "s_parameter", "S11 Real/Imaginary", maker<SParameterChart>(), {}, {}},
        {"s11", "vswr", "S11 VSWR", maker<VSWRChart>(), {}, {}},
        {"s21", "group_delay", "S21 Group Delay", maker<GroupDelayChart>(), {}, {}},
        {"s21", "log_mag", "S21 Gain", maker<LogMagChart>(), {}, {}},
        {"s21", "magnitude", "|S21|", maker<MagnitudeChart>(), {}, {}},
        {"s21", "phase", "S21 Phase", maker<PhaseChart>(), {}, {}},
        {"s21", "polar", "S21 Polar Plot", maker<PolarChart>(), {}, {}},
        {"s21", "s_parameter", "S21 Real/Imaginary", maker<SParameterChart>(), {}, {}},
        combined("log_mag", "S11 & S21 LogMag"),
        // Draws the TDR window's results; selectable after all the others.
        {"tdr", "tdr", "TDR", maker<TDRChart>(), {}, {}},
    };
    return catalogue;
}

// Takes no ownership and does not look for duplicates. If a pair is added twice, get() returns the
// first chart while group() lists both.
void ChartRegistry::add(const QString& group, const QString& key, Chart* chart) {
    entries_.push_back({group, key, chart});
}

Chart* ChartRegistry::get(const QString& group, const QString& key) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.group == group && e.key == key; });
    return it == entries_.end() ? nullptr : it->chart;
}

// An unknown group gives an empty list.
QList<Chart*> ChartRegistry::group(const QString& group) const {
    QList<Chart*> result;
    for (const Entry& e : entries_) {
        if (e.group == group) {
            result.append(e.chart);
        }
    }
    return result;
}
