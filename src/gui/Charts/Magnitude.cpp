/*
 * Plots a linear magnitude against frequency. A paint settles the frequency range first, then the
 * value limits, and stores these through setRange() before anything is placed, because the grid,
 * the VSWR guides and the curves take their rows from the same axis. The quantity comes from the
 * virtual magnitude(), so a derived chart can reuse the whole paint by overriding it.
 */
#include "gui/Charts/Magnitude.hpp"

#include <QPainter>
#include <cmath>

MagnitudeChart::MagnitudeChart(const QString& name, QWidget* parent)
    : SingleAxisChart(name, parent) {
    minDisplayValue = 0;
    maxDisplayValue = 1;
    setupGeometry(30);
    // Magnitudes of S lie within 0 .. 1, which the automatic tens would squeeze.
    FrequencyChart::setFixedValues(true);
}

double MagnitudeChart::magnitude(const Datapoint& point) const {
    return std::sqrt(point.re * point.re + point.im * point.im);
}

double MagnitudeChart::getYPosition(const Datapoint& point) const {
    return axis().row(magnitude(point));
}

void MagnitudeChart::drawValues(QPainter& painter) {
    if (!prepareFrequencyRange(data(), reference())) {
        return;
    }
    drawBandsIfEnabled(painter);
    Limits limits = fixedLimits();
    if (!fixedValues) {
        ChartScale::Extent extent{100, 0};
        forRangePoints([&](const Datapoint& p) { extent.add(magnitude(p)); });
        // Without any finite value the fixed limits stand in.
        if (extent.any) {
            const auto [low, high] = ChartScale::roundToTens(extent.minimum, extent.maximum);
            limits = {low, high};
        }
    }
    const double minimum = limits.minimum;
    const double maximum = limits.maximum;
    setRange(minimum, maximum);

    const int n = chartHeight / 60;
    for (int i = 0; i < n; ++i) {
        // The values divide the range evenly from the bottom: a chart height of 240 gives n = 4,
        // and limits of 0 and 1 give 0, 0.25, 0.5 and 0.75.
        const double value = minimum + static_cast<double>(i) / n * span;
        const int y = axis().y(value);
        // The minimum gets its label from drawTopLineAndLimits() below, so here it gets only its
        // grid line.
        if (value != minimum) {
            painter.setPen(textColor_);
            painter.drawText(3, y + 3, ChartScale::threeDigitLabel(value));
        }
        drawGridLine(painter, y);
    }
    drawTopLineAndLimits(painter, displayValueText(maximum, limits.maxWhole),
                         displayValueText(minimum, limits.minWhole));
    drawFrequencyTicks(painter);

    if (drawsVswrGuides()) {
        for (double s : swrMarkers()) {
            // A VSWR of 1 is magnitude 0, and values from 0 up to 1 would give a negative one.
            if (s <= 1) {
                continue;
            }
            // A VSWR of 3 lies at (3 - 1) / (3 + 1) = 0.5.
            const int y = axis().y((s - 1) / (s + 1));
            painter.setPen(swrColor_);
            painter.drawLine(leftMargin, y, leftMargin + chartWidth, y);
            painter.drawText(leftMargin + 3, y - 1, "VSWR: " + ChartScale::numberText(s));
        }
    }
    drawData(painter, data(), sweepColor_);
    forEachOverlay(
        [&](const Datapoints& list, const QColor& color, const QColor&) { drawData(painter, list, color); });
    drawMarkers(painter);
}

Chart* MagnitudeChart::newInstance(const QString& name) const {
    return new MagnitudeChart(name);
}
