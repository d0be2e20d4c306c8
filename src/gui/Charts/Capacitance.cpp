/*
 * Supplies EquivalentChart with the capacitance of a point, the unit for the name and a log
 * message for a zero span.
 */
#include "gui/Charts/Capacitance.hpp"

#include "core/Logging.hpp"

CapacitanceChart::CapacitanceChart(const QString& name, QWidget* parent)
    : EquivalentChart(name, QStringLiteral(" (F)"), parent) {}

double CapacitanceChart::equivalent(const Datapoint& point) const {
    return point.capacitiveEquivalent();
}

void CapacitanceChart::noteZeroSpan() const {
    Logging::get("Charts.Capacitance")->info("Span is zero for CapacitanceChart, setting to a small value.");
}

// Returns this class, so that copies still plot capacitance.
Chart* CapacitanceChart::newInstance(const QString& name) const {
    return new CapacitanceChart(name);
}
