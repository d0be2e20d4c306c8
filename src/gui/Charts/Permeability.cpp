/*
 * Plots both parts of the impedance, scaled by frequency, as two curves on one shared value axis.
 * drawValues() settles the range and stores it in max and span; the row methods, valueAtPosition()
 * and the grid read these through axis(), so they must be set before anything is placed. Switching
 * the scale only changes the flag and asks for a repaint, which works out the range anew.
 */
#include "gui/Charts/Permeability.hpp"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <cmath>

PermeabilityChart::PermeabilityChart(const QString& name, QWidget* parent)
    : ImpedanceCurvesChart(name, parent) {
    minDisplayValue = -100;
    maxDisplayValue = 100;
    setupImpedanceGeometry(40, 30);
    setLogarithmicY(true);
}

void PermeabilityChart::extendMenu() {
    addDataScaleItems([this](bool on) { setLogarithmicY(on); }, [this] { return logarithmicY; });
}

Complex PermeabilityChart::scaled(const Datapoint& point) {
    // The factor is 1 at 10 MHz; at 100 MHz it is 0.1, so 50 Ω becomes 5.
    return point.impedance() * (10'000'000.0 / static_cast<double>(point.freq));
}

void PermeabilityChart::setLogarithmicY(bool on) {
    logarithmicY = on;
    refreshMenuIfBuilt();
    update();
}

double PermeabilityChart::rowOf(double value) const {
    // NaN stands for "no row", so that an infinite value never reaches the axis arithmetic.
    return std::isfinite(value) ? axis().y(value) : std::nan("");
}

double PermeabilityChart::getReYPosition(const Datapoint& point) const {
    return rowOf(scaled(point).real());
}

double PermeabilityChart::getImYPosition(const Datapoint& point) const {
    return rowOf(scaled(point).imag());
}

std::pair<double, double> PermeabilityChart::getRows(const Datapoint& point) const {
    const Complex z = scaled(point);
    return {rowOf(z.real()), rowOf(z.imag())};
}

std::vector<double> PermeabilityChart::valueAtPosition(double y) const {
    return {axis().valueAt(y)};
}

void PermeabilityChart::drawChart(QPainter& painter) {
    // The labels carry the prefix (947.7n); a prefixed unit here would stack a second one.
    drawImpedanceHeading(painter, QStringLiteral(" (\u2126 / Hz)"));
}

void PermeabilityChart::drawValues(QPainter& painter) {
    if (!prepareFrequencyRange(data(), reference())) {
        return;
    }
    drawBandsIfEnabled(painter);
    double minimum = minDisplayValue;
    double maximum = maxDisplayValue;
    if (!fixedValues) {
        ChartScale::Extent extent{1000, -1000};
        forRangePoints([&](const Datapoint& p) {
            const Complex z = scaled(p);
            extent.add(z.real());
            extent.add(z.imag());
        });
        // Without finite values the fixed limits stand in.
        if (extent.any) {
            minimum = extent.minimum;
            maximum = extent.maximum;
        }
    }
    if (logarithmicY) {
        // A logarithm needs a positive lower end: the initial limits of -100 and 100 become 0.01
        // and 100 here.
        minimum = std::max(minimum, 0.01);
    }
    max = maximum;
    span = ChartScale::spanOf(minimum, maximum);

    // The scaled values are in µΩ/Hz.
    const auto label = [](double value) { return ChartScale::foldedSiLabel(value, -6, 4); };
    const int n = chartHeight / 50;
    for (int i = 0; i < n; ++i) {
        // Rows are spaced evenly in pixels and their values read back from the axis, which keeps
        // the labels right on both scales. A height of 300 gives 6 rows, 50 pixels apart.
        const int y =
            topMargin + static_cast<int>(ChartScale::roundEven(static_cast<double>(i) * chartHeight / n));
        drawWideGridLine(painter, y);
        const double value = valueAtPosition(y).front();
        // A logarithmic axis over no positive range has no values to write.
        if (!logarithmicY || value > 0) {
            painter.setPen(textColor_);
            painter.drawText(3, y + 4, label(value));
        }
    }
    painter.setPen(textColor_);
    // The loop stops one step short of the bottom, so the minimum is labelled here.
    painter.drawText(3, topMargin + chartHeight, label(minimum));
    drawFrequencyTicks(painter);
    drawCurves(painter);
}

Chart* PermeabilityChart::newInstance(const QString& name) const {
    return new PermeabilityChart(name);
}

Chart* PermeabilityChart::copy() const {
    auto* c = static_cast<PermeabilityChart*>(ImpedanceCurvesChart::copy());
    // The scale flag belongs to this class; without this line the copy of a linear chart would
    // start out logarithmic.
    c->setLogarithmicY(logarithmicY);
    return c;
}
