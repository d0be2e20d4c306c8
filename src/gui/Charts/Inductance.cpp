/*
 * Plots the inductive equivalent of each point in henries; EquivalentChart receives the unit
 * suffix and calls equivalent for values.
 */
#include "gui/Charts/Inductance.hpp"

InductanceChart::InductanceChart(const QString& name, QWidget* parent)
    : EquivalentChart(name, QStringLiteral(" (H)"), parent) {}

double InductanceChart::equivalent(const Datapoint& point) const {
    return point.inductiveEquivalent();
}

Chart* InductanceChart::newInstance(const QString& name) const {
    return new InductanceChart(name);
}
