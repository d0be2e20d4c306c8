#include "gui/ChartRegistry.hpp"

#include "gui/Charts/Chart.hpp"

namespace {

template <typename T> std::function<Chart*(const QString&)> maker() {
    return [](const QString& title) -> Chart* { return new T(title); };
}

} // namespace

const std::vector<ChartSpec>& chartCatalogue() {
    // Entries in display order; a chart class joins the main window by being listed here,
    // e.g. {"s11", "smith", "S11 Smith Chart", maker<SmithChart>()}.
    static const std::vector<ChartSpec> catalogue = {};
    return catalogue;
}

void ChartRegistry::add(const QString& group, const QString& key, Chart* chart) {
    entries_.push_back({group, key, chart});
}

Chart* ChartRegistry::get(const QString& group, const QString& key) const {
    for (const Entry& e : entries_) {
        if (e.group == group && e.key == key) {
            return e.chart;
        }
    }
    return nullptr;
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
