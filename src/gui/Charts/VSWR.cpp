/*
 * Plots the standing wave ratio of a sweep and its overlays over frequency. Each paint first
 * settles the value range and stores it in maxVSWR and span, and only then turns values into rows,
 * because axis() is built anew from those two fields on each call. The curves, the linear grid and
 * the ratio lines share that conversion, and valueAtPosition runs it backwards. Before the first
 * paint both directions work with the initial range.
 */
#include "gui/Charts/VSWR.hpp"

#include "gui/Charts/VectorState.hpp"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <cmath>

using ChartScale::threeDigitLabel;

VSWRChart::VSWRChart(const QString& name, QWidget* parent)
    : FrequencyChart(name, parent) {
    // A VSWR of 1 is a perfect match and so the foot of the axis; the 25 also caps the automatic
    // range in drawValues.
    minDisplayValue = 1;
    maxDisplayValue = 25;
    setupGeometry(30);
}

void VSWRChart::extendMenu() {
    addDataScaleItems([this](bool on) { setLogarithmicY(on); }, [this] { return logarithmicY; });
}

void VSWRChart::setLogarithmicY(bool on) {
    logarithmicY = on;
    refreshMenuIfBuilt();
    update();
}

int VSWRChart::getYPositionFromValue(double vswr) const {
    return axis().y(vswr);
}

double VSWRChart::getYPosition(const Datapoint& point) const {
    const double vswr = point.vswr();
    // NaN compares false with maxVSWR and would slip through to the integer row conversion, so it
    // is handed on as NaN.
    if (std::isnan(vswr)) {
        return std::nan("");
    }
    // Above the axis (an infinite VSWR included) the curve runs along the top edge.
    if (vswr > maxVSWR) {
        return topMargin;
    }
    return getYPositionFromValue(vswr);
}

std::vector<double> VSWRChart::valueAtPosition(double y) const {
    return {axis().valueAt(y)};
}

void VSWRChart::resetDisplayLimits() {
    maxDisplayValue = 25;
    maxDisplayWhole = true;
    setLogarithmicY(false);
    FrequencyChart::resetDisplayLimits();
}

void VSWRChart::drawValues(QPainter& painter) {
    if (!prepareFrequencyRange(data(), reference())) {
        return;
    }
    drawBandsIfEnabled(painter);
    double minimum = 1;
    double maximum = 3;
    bool minWhole = true;
    bool maxWhole = true;
    if (fixedValues) {
        // A fixed minimum below 1 is raised to 1, which counts as whole whatever was entered.
        minimum = std::max(1.0, minDisplayValue);
        minWhole = minDisplayValue <= 1 || minDisplayWhole;
        maximum = maxDisplayValue;
        maxWhole = maxDisplayWhole;
    } else {
        clearVectorUpperState();
        for (const Datapoint& p : data()) {
            const double v = p.vswr();
            if (std::isfinite(v)) {
                maximum = std::max(maximum, v);
            }
        }
        // Rounded up first, then capped: a peak of 4.2 gives 5, one of 40 gives 25 with the
        // default limit, and a sweep that stays below 3 keeps 3.
        maximum = std::min(std::ceil(maximum), maxDisplayValue);
        maxWhole = maxDisplayWhole || maximum == std::ceil(maximum);
    }
    // The rows below all depend on these two fields, so they must be set before the first grid
    // line.
    maxVSWR = maximum;
    span = ChartScale::spanOf(minimum, maximum);

    // One line per 60 pixels: a height of 240 gives n = 4, in logarithmic mode at offsets 0, 60,
    // 120 and 180. Below 60 pixels n is 0 and neither loop runs, so nothing is divided by it.
    const int n = chartHeight / 60;
    if (logarithmicY) {
        for (int i = 0; i < n; ++i) {
            const int y = topMargin + static_cast<int>(static_cast<double>(i) / n * chartHeight);
            const double value = valueAtPosition(y).front();
            if (value != 0) {
                painter.setPen(textColor_);
                painter.drawText(3, y + 3, threeDigitLabel(value));
            }
            drawGridLine(painter, y);
        }
        painter.setPen(foregroundColor_);
        painter.drawLine(leftMargin - 5, topMargin + chartHeight, leftMargin + chartWidth,
                         topMargin + chartHeight);
        painter.setPen(textColor_);
        painter.drawText(3, topMargin + chartHeight, threeDigitLabel(minimum, minWhole));
    } else {
        for (int i = 0; i < n; ++i) {
            const double value = minimum + i * span / n;
            const int y = getYPositionFromValue(value);
            painter.setPen(textColor_);
            painter.drawText(3, y + 3, threeDigitLabel(value));
            drawGridLine(painter, y);
        }
        painter.setPen(foregroundColor_);
        painter.drawLine(leftMargin - 5, topMargin, leftMargin + chartWidth, topMargin);
        painter.setPen(textColor_);
        painter.drawText(3, 35, threeDigitLabel(maximum, maxWhole));
    }
    drawFrequencyTicks(painter);

    for (double s : swrMarkers()) {
        const int y = getYPositionFromValue(s);
        painter.setPen(swrColor_);
        painter.drawLine(leftMargin, y, leftMargin + chartWidth, y);
        painter.drawText(leftMargin + 3, y - 1, ChartScale::numberText(s));
    }
    drawData(painter, data(), sweepColor_);
    forEachOverlay(
        [&](const Datapoints& list, const QColor& color, const QColor&) { drawData(painter, list, color); });
    drawMarkers(painter);
}

Chart* VSWRChart::newInstance(const QString& name) const {
    return new VSWRChart(name);
}

Chart* VSWRChart::copy() const {
    // The cast needs the base copy to return a VSWRChart, the type newInstance creates.
    auto* c = static_cast<VSWRChart*>(FrequencyChart::copy());
    c->setLogarithmicY(logarithmicY);
    return c;
}
