/*
 * Draws the real and the imaginary part of an S-parameter over frequency on one shared axis. Each
 * paint first settles the frequency range and then the value range through setRange, because the
 * grid, both curves and the markers take their rows from axis(). Curves and markers are drawn in
 * two passes, one through getYPosition for the real part and one through a callback for the
 * imaginary part.
 */
#include "gui/Charts/SParam.hpp"

#include <QPainter>

SParameterChart::SParameterChart(const QString& name, QWidget* parent)
    : SingleAxisChart(name, parent) {
    minDisplayValue = -1;
    maxDisplayValue = 1;
    setupGeometry(30);
    // The qualified call runs the base version directly, so the chart starts in fixed mode with
    // the limits set just above.
    FrequencyChart::setFixedValues(true);
}

int SParameterChart::getReYPosition(const Datapoint& point) const {
    return axis().y(point.re);
}

int SParameterChart::getImYPosition(const Datapoint& point) const {
    return axis().y(point.im);
}

double SParameterChart::getYPosition(const Datapoint& point) const {
    return getReYPosition(point);
}

void SParameterChart::drawChart(QPainter& painter) {
    painter.setPen(textColor_);
    drawHeading(painter, QPointF(ChartScale::roundEven(chartWidth / 2.0) - 20, 15), name_);
    painter.drawText(10, 15, QStringLiteral("Real"));
    painter.drawText(leftMargin + chartWidth - 15, 15, QStringLiteral("Imag"));
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin, topMargin - 5, leftMargin, topMargin + chartHeight + 5);
    painter.drawLine(leftMargin - 5, topMargin + chartHeight, leftMargin + chartWidth,
                     topMargin + chartHeight);
}

void SParameterChart::drawValues(QPainter& painter) {
    if (!prepareFrequencyRange(data(), reference())) {
        return;
    }
    drawBandsIfEnabled(painter);
    // Without fixed limits the range is -1 to 1 whatever the data holds; the sweep is not scanned
    // for its extremes.
    const Limits limits = fixedValues ? fixedLimits() : Limits{-1, 1};
    const double minimum = limits.minimum;
    const double maximum = limits.maximum;
    setRange(minimum, maximum);

    // One grid row per 60 pixels: a height of 250 gives 4 rows, and a span of 2 gives lines at -1,
    // -0.5, 0 and 0.5. The maximum gets its line and both limits get their texts from
    // drawTopLineAndLimits.
    const int n = chartHeight / 60;
    const double step = span / n;
    for (int i = 0; i < n; ++i) {
        const double value = minimum + i * step;
        const int y = axis().y(value);
        drawGridLine(painter, y);
        if (value > minimum && value != maximum) {
            painter.setPen(textColor_);
            painter.drawText(3, y + 4, ChartScale::roundedText(value, 2));
        }
    }
    drawTopLineAndLimits(painter, displayValueText(maximum, limits.maxWhole),
                         displayValueText(minimum, limits.minWhole));
    drawFrequencyTicks(painter);

    const auto im = [this](const Datapoint& p) { return static_cast<double>(getImYPosition(p)); };
    drawData(painter, data(), sweepColor_);
    forEachOverlay(
        [&](const Datapoints& list, const QColor& color, const QColor&) { drawData(painter, list, color); });
    drawData(painter, data(), secondarySweepColor_, im);
    forEachOverlay([&](const Datapoints& list, const QColor&, const QColor& secondary) {
        drawData(painter, list, secondary, im);
    });
    drawMarkers(painter);
    drawMarkers(painter, nullptr, im);
}

Chart* SParameterChart::newInstance(const QString& name) const {
    return new SParameterChart(name);
}
