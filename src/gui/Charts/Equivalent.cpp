/*
 * Draws a data axis in farads or henries while people read and type its limits in pico units. The
 * subclass supplies equivalent(); the automatic range, the curves and the markers all rest on it.
 * Fixed limits are divided by PICO on the way into a paint, and valueAtPosition multiplies by it
 * on the way out, so zooming stores numbers in the unit of the limit dialogs.
 */
#include "gui/Charts/Equivalent.hpp"

#include <QPainter>
#include <cmath>

namespace {
constexpr double PICO = 1e12;
// A span that keeps equal values drawable.
constexpr double SMALL_SPAN = 1e-15;
} // namespace

EquivalentChart::EquivalentChart(const QString& name, QString unit, QWidget* parent)
    : SingleAxisChart(name, parent)
    , unit_(std::move(unit)) {
    minValue = -1; // the range of the last paint is in F or H
    minDisplayValue = 0;
    maxDisplayValue = 100;
    setupGeometry(30);
}

double EquivalentChart::getYPosition(const Datapoint& point) const {
    return axis().row(equivalent(point));
}

// The axis works in F or H: a row at 4.7e-11 is returned as 47.
std::vector<double> EquivalentChart::valueAtPosition(double y) const {
    return {axis().valueAt(y) * PICO};
}

void EquivalentChart::drawChart(QPainter& painter) {
    drawFrame(painter, name_ + unit_, 20);
}

void EquivalentChart::drawValues(QPainter& painter) {
    // Comes first because forRangePoints filters the reference by fstart and fstop, and the bands
    // and curves are placed by them.
    if (!prepareFrequencyRange(data(), reference())) {
        return;
    }
    drawBandsIfEnabled(painter);
    double minimum = minDisplayValue / PICO;
    double maximum = maxDisplayValue / PICO;
    if (!fixedValues) {
        ChartScale::Extent extent{1, -1};
        forRangePoints([&](const Datapoint& p) { extent.add(equivalent(p)); });
        // Without finite values the fixed limits stand in.
        if (extent.any) {
            minimum = extent.minimum;
            maximum = extent.maximum;
        }
    }
    // Must precede the grid and the curves, which read span and axis(). SMALL_SPAN is for a range
    // whose ends are equal.
    setRange(minimum, maximum, SMALL_SPAN);
    if (maximum == minimum) {
        noteZeroSpan();
    }

    const auto label = [](double value) { return ChartScale::siLabel(value, 1); };
    // At the default height of 250 pixels n is 4, giving lines at 0, 1/4, 1/2 and 3/4 of the span.
    // The minimum gets no label here, since drawTopLineAndLimits writes it.
    const int n = chartHeight / 60;
    for (int i = 0; i < n; ++i) {
        const double value = minimum + static_cast<double>(i) / n * span;
        const int y = axis().y(value);
        if (value != minimum) {
            painter.setPen(textColor_);
            painter.drawText(3, y + 3, label(value));
        }
        drawGridLine(painter, y);
    }
    drawTopLineAndLimits(painter, label(maximum), label(minimum));
    drawFrequencyTicks(painter);
    drawData(painter, data(), sweepColor_);
    forEachOverlay(
        [&](const Datapoints& list, const QColor& color, const QColor&) { drawData(painter, list, color); });
    drawMarkers(painter);
}
