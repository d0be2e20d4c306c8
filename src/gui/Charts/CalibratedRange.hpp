#pragma once
// The range the calibration in effect covers, handed to a chart while its data reaches beyond
// it; charts with a frequency axis shade what lies outside. Kept as a property of the chart
// widget, so copies and every chart family take it the same way.
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>

using FrequencyRange = std::pair<int64_t, int64_t>;

// None: nothing to mark. Repaints the chart when the range changes.
void setCalibratedRange(QWidget* chart, const std::optional<FrequencyRange>& range);
std::optional<FrequencyRange> calibratedRange(const QWidget* chart);
