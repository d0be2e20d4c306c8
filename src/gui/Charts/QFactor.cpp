/*
 * Plots the quality factor of each point against frequency. Unlike charts that settle their range
 * in drawValues(), this one does so in drawChart(), which stores it in minQ, maxQ and span and
 * draws the value grid. drawValues() then relies on that range, so drawChart() has to run first in
 * a paint.
 */
#include "gui/Charts/QFactor.hpp"

#include "gui/Charts/VectorState.hpp"

#include <QPainter>
#include <cmath>

QualityFactorChart::QualityFactorChart(const QString& name, QWidget* parent)
    : FrequencyChart(name, parent) {
    minDisplayValue = 0;
    maxDisplayValue = 100;
    setupGeometry(35);
}

double QualityFactorChart::quality(const Datapoint& point) {
    const double q = point.qFactor();
    // The test is also false for a NaN, which therefore stays a NaN.
    return q >= 0 ? q : std::nan(""); // -1 stands for R = 0
}

double QualityFactorChart::getYPosition(const Datapoint& point) const {
    return axis().row(quality(point));
}

std::vector<double> QualityFactorChart::valueAtPosition(double y) const {
    return {axis().valueAt(y)};
}

void QualityFactorChart::drawChart(QPainter& painter) {
    FrequencyChart::drawChart(painter);
    double minimum = minDisplayValue;
    double maximum = maxDisplayValue;
    if (!fixedValues) {
        minimum = 0;
        ChartScale::Extent extent{0, 0};
        clearVectorUpperState();
        // The automatic range follows the whole sweep; the reference does not widen it.
        for (const Datapoint& p : data()) {
            extent.add(quality(p));
        }
        maximum = ChartScale::roundUpOneDigit(extent.maximum);
    }
    minQ = minimum;
    maxQ = maximum;
    span = maximum - minimum;
    // With no span there is no scale to divide by. drawValues() tests the same member and leaves
    // out the curves too.
    if (span == 0) {
        return;
    }
    const int n = chartHeight / 60;
    for (int i = 0; i < n; ++i) {
        // Limits of 0 and 100 with a chart height of 240 give labels at 0, 25, 50 and 75; the
        // maximum is written after the loop.
        const double q = minimum + i * span / n;
        const int y = axis().y(q);
        painter.setPen(textColor_);
        painter.drawText(3, y + 3, ChartScale::qualityLabel(q));
        drawGridLine(painter, y);
    }
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin - 5, topMargin, leftMargin + chartWidth, topMargin);
    painter.setPen(textColor_);
    painter.drawText(3, 35, ChartScale::qualityLabel(maximum));
}

void QualityFactorChart::drawValues(QPainter& painter) {
    if (span == 0 || !prepareFrequencyRange(data(), reference())) {
        return;
    }
    // Bands come after the grid, over its lines.
    drawBandsIfEnabled(painter);
    drawFrequencyTicks(painter);
    drawData(painter, data(), sweepColor_);
    forEachOverlay(
        [&](const Datapoints& list, const QColor& color, const QColor&) { drawData(painter, list, color); });
    drawMarkers(painter);
}

Chart* QualityFactorChart::newInstance(const QString& name) const {
    return new QualityFactorChart(name);
}
