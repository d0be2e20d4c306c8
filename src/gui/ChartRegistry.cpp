#include "gui/ChartRegistry.hpp"

#include "gui/Charts/CLogMag.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/Polar.hpp"
#include "gui/Charts/Smith.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Charts/VSWR.hpp"

#include <algorithm>

namespace {

template <typename T> std::function<Chart*(const QString&)> maker() {
    return [](const QString& title) -> Chart* { return new T(title); };
}

ChartSpec combined(const char* key, const char* title) {
    ChartSpec entry{"combined", key, title, maker<CombinedLogMagChart>(), {}, {}};
    entry.setCombinedData = [](Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) {
        static_cast<CombinedLogMagChart*>(chart)->setCombinedData(s11, s21);
    };
    entry.setCombinedReference = [](Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) {
        static_cast<CombinedLogMagChart*>(chart)->setCombinedReference(s11, s21);
    };
    return entry;
}

} // namespace

const std::vector<ChartSpec>& chartCatalogue() {
    // In display order within each group; a chart class joins the main window by being
    // listed here.
    static const std::vector<ChartSpec> catalogue = {
        {"s11", "log_mag", "S11 Return Loss", maker<LogMagChart>(), {}, {}},
        {"s11", "smith", "S11 Smith Chart", maker<SmithChart>(), {}, {}},
        {"s11", "vswr", "S11 VSWR", maker<VSWRChart>(), {}, {}},
        {"s21", "log_mag", "S21 Gain", maker<LogMagChart>(), {}, {}},
        {"s21", "polar", "S21 Polar Plot", maker<PolarChart>(), {}, {}},
        combined("log_mag", "S11 & S21 LogMag"),
        // Draws the TDR window's results; selectable after all the others.
        {"tdr", "tdr", "TDR", maker<TDRChart>(), {}, {}},
    };
    return catalogue;
}

void ChartRegistry::add(const QString& group, const QString& key, Chart* chart) {
    entries_.push_back({group, key, chart});
}

Chart* ChartRegistry::get(const QString& group, const QString& key) const {
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [&](const Entry& e) { return e.group == group && e.key == key; });
    return it == entries_.end() ? nullptr : it->chart;
}

QList<Chart*> ChartRegistry::group(const QString& group) const {
    QList<Chart*> result;
    for (const Entry& e : entries_) {
        if (e.group == group) {
            result.append(e.chart);
        }
    }
    return result;
}
