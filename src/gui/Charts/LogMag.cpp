/*
 * Draws the magnitude of a complex value in decibels over frequency. A paint first fixes the
 * frequency range, then derives the decibel range from the points or takes the display limits, and
 * draws grid, labels and VSWR lines. The curves come last, because getYPosition reads the axis set
 * on the way. Inversion changes the sign in logMag, and the VSWR lines follow the same flag.
 */
#include "gui/Charts/LogMag.hpp"

#include "gui/Charts/VectorState.hpp"

#include <QPainter>
#include <cmath>
#include <tuple>

LogMagChart::LogMagChart(const QString& name, QWidget* parent)
    : SingleAxisChart(name, parent) {
    minDisplayValue = -80;
    maxDisplayValue = 10;
    setupGeometry(30);
}

double LogMagChart::logMag(const Datapoint& point) const {
    // 20·log10|S| as 10/ln 10 · ln(re² + im²): the same value without hypot and the slow
    // log10, which dominated painting large sweeps.
    constexpr double decibelsPerNeper = 4.342944819032518; // 10 / ln 10
    // For re = 0.1 and im = 0 the logarithm of 0.01 is about -4.605, which gives -20 dB. A point
    // at exactly zero yields minus infinity, or plus infinity when inverted.
    const double gain = decibelsPerNeper * std::log(point.re * point.re + point.im * point.im);
    return isInverted ? -gain : gain;
}

double LogMagChart::getYPosition(const Datapoint& point) const {
    return axis().row(logMag(point));
}

// A repaint is enough, because logMag reads the flag at every call.
void LogMagChart::setInverted(bool inverted) {
    isInverted = inverted;
    update();
}

void LogMagChart::drawChart(QPainter& painter) {
    drawFrame(painter, name_ + " (dB)", topMargin - 5);
}

// With withinSpan set, only points from fstart to fstop, both included, count. drawDecibelAxis
// therefore prepares the frequency range before it calls this.
void LogMagChart::extendRange(const Datapoints& points, bool withinSpan, ChartScale::Extent& extent) const {
    clearVectorUpperState();
    for (const Datapoint& p : points) {
        if (!withinSpan || (p.freq >= fstart && p.freq <= fstop)) {
            extent.add(logMag(p));
        }
    }
}

// Returns false when there is no frequency range, and the caller then draws no curves. The lists
// count towards the automatic range in full, the references only within the displayed span.
bool LogMagChart::drawDecibelAxis(QPainter& painter, const Datapoints& primary, const Datapoints& fallback,
                                  std::initializer_list<const Datapoints*> lists,
                                  std::initializer_list<const Datapoints*> references, double lowestTop) {
    if (!prepareFrequencyRange(primary, fallback)) {
        return false;
    }
    drawBandsIfEnabled(painter);
    double minimum = minDisplayValue;
    double maximum = maxDisplayValue;
    bool automatic = false;
    if (!fixedValues) {
        ChartScale::Extent extent{100, lowestTop};
        for (const Datapoints* list : lists) {
            extendRange(*list, false, extent);
        }
        for (const Datapoints* list : references) {
            extendRange(*list, true, extent);
        }
        // If no value counted, the display limits stay in force and are labelled as such.
        if (extent.any) {
            std::tie(minimum, maximum) = ChartScale::roundToTens(extent.minimum, extent.maximum);
            automatic = true;
        }
    }
    drawDecibelScale(painter, minimum, maximum, automatic);
    return true;
}

void LogMagChart::drawDecibelScale(QPainter& painter, double minimum, double maximum, bool automatic) {
    setRange(minimum, maximum);
    ChartScale::DecibelTicks ticks = ChartScale::decibelTicks(minimum, minimum + span);
    // A typed range of millions of dB would otherwise mean millions of grid lines.
    while (ticks.count > chartHeight && ticks.count > 0) {
        // Coarsens the grid until there is at most one line per pixel row. With a span of
        // 5,000,000 and 250 rows, a step of 10,000 still gives 500 lines; the next step of 100,000
        // gives 50.
        ticks.step *= 10;
        ticks.count = static_cast<int>(std::floor(span / ticks.step));
        ticks.first = std::ceil(minimum / ticks.step) * ticks.step;
        // The bottom line of the plot is not a tick: for a minimum of -80 and a step of 10 the
        // first tick moves to -70.
        if (ticks.first == minimum) {
            ticks.first += ticks.step;
        }
    }
    // Ticks are counted in whole steps so that rounding errors do not add up: from -70 with a step
    // of 10, firstUnits is -7 and the third tick is (-7 + 2) * 10 = -50.
    const double firstUnits = std::round(ticks.first / ticks.step);
    for (int i = 0; i < ticks.count; ++i) {
        const double t = (firstUnits + i) * ticks.step;
        const int y = topMargin + static_cast<int>(ChartScale::roundEven((maximum - t) / span * chartHeight));
        drawGridLine(painter, y);
        // The two ends get their labels from drawTopLineAndLimits, so a tick there goes without
        // one.
        if (t > minimum && t != maximum) {
            painter.setPen(textColor_);
            painter.drawText(3, y + 4, ChartScale::decibelLabel(t, ticks.step));
        }
    }
    drawTopLineAndLimits(painter, displayValueText(maximum, automatic || maxDisplayWhole),
                         displayValueText(minimum, automatic || minDisplayWhole));
    drawFrequencyTicks(painter);

    for (double s : swrMarkers()) {
        // A VSWR of 1 means no reflection, whose level in decibels is infinite and has no row;
        // smaller values do not exist.
        if (s <= 1) {
            continue;
        }
        const double level = ChartScale::vswrToDecibel(s, isInverted);
        const int y =
            topMargin + static_cast<int>(ChartScale::roundEven((maxValue - level) / span * chartHeight));
        painter.setPen(swrColor_);
        painter.drawLine(leftMargin, y, leftMargin + chartWidth, y);
        painter.drawText(leftMargin + 3, y - 1, "VSWR: " + ChartScale::numberText(s));
    }
}

void LogMagChart::drawValues(QPainter& painter) {
    if (!drawDecibelAxis(painter, data(), reference(), {&data()}, {&reference()}, -100)) {
        return;
    }
    drawData(painter, data(), sweepColor_);
    forEachOverlay(
        [&](const Datapoints& list, const QColor& color, const QColor&) { drawData(painter, list, color); });
    drawMarkers(painter);
}

Chart* LogMagChart::newInstance(const QString& name) const {
    return new LogMagChart(name);
}

Chart* LogMagChart::copy() const {
    // The cast relies on the base copy having the type newInstance creates. The flag is carried
    // over so that the copy shows the same sign.
    auto* c = static_cast<LogMagChart*>(SingleAxisChart::copy());
    c->isInverted = isInverted;
    return c;
}
