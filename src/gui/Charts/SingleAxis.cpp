/*
 * Stores the range of a paint in setRange, from which the axis mapping turns a pixel row back into
 * a value; copy carries the span over.
 */
#include "gui/Charts/SingleAxis.hpp"

SingleAxisChart::SingleAxisChart(const QString& name, QWidget* parent)
    : FrequencyChart(name, parent) {}

std::vector<double> SingleAxisChart::valueAtPosition(double y) const {
    return {axis().valueAt(y)};
}

void SingleAxisChart::setRange(double minimum, double maximum, double small) {
    minValue = minimum;
    maxValue = maximum;
    span = ChartScale::spanOf(minimum, maximum, small);
}

Chart* SingleAxisChart::copy() const {
    auto* c = static_cast<SingleAxisChart*>(FrequencyChart::copy());
    c->span = span;
    return c;
}
