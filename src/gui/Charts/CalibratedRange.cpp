/*
 * Keeps a frequency range on a chart widget as a dynamic property holding a list of two numbers.
 */
#include "gui/Charts/CalibratedRange.hpp"

#include <QList>
#include <QVariant>

namespace {

const char* const PROPERTY = "calibratedRange";

} // namespace

void setCalibratedRange(QWidget* chart, const std::optional<FrequencyRange>& range) {
    // An unchanged range causes no repaint.
    if (calibratedRange(chart) == range) {
        return;
    }
    // An invalid QVariant removes the property.
    chart->setProperty(PROPERTY,
                       range ? QVariant::fromValue(QList<qint64>{range->first, range->second}) : QVariant());
    chart->update();
}

std::optional<FrequencyRange> calibratedRange(const QWidget* chart) {
    const QList<qint64> ends = chart->property(PROPERTY).value<QList<qint64>>();
    // A property that was never set reads as an empty list.
    if (ends.size() != 2) {
        return std::nullopt;
    }
    return FrequencyRange{ends[0], ends[1]};
}
