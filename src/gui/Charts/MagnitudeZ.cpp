/*
 * Reuses the magnitude chart's paint for the absolute value of the impedance, with an automatic
 * range at start.
 */
#include "gui/Charts/MagnitudeZ.hpp"

#include <complex>

MagnitudeZChart::MagnitudeZChart(const QString& name, QWidget* parent)
    : MagnitudeChart(name, parent) {
    minDisplayValue = 0;
    maxDisplayValue = 100;
    // Undoes the fixed mode that the base constructor switched on.
    FrequencyChart::setFixedValues(false);
}

double MagnitudeZChart::magnitude(const Datapoint& point) const {
    return std::abs(point.impedance());
}

Chart* MagnitudeZChart::newInstance(const QString& name) const {
    return new MagnitudeZChart(name);
}
