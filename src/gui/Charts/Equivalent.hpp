#pragma once
// Base of the series capacitance and inductance charts: one equivalent of the S11 reactance
// in farads or henries, its fixed limits typed in pico units.
#include "gui/Charts/SingleAxis.hpp"

class EquivalentChart : public SingleAxisChart {
    Q_OBJECT
public:
    // The plotted equivalent (F or H); a point whose value is not finite is not placed.
    virtual double equivalent(const Datapoint& point) const = 0;
    double getYPosition(const Datapoint& point) const override;
    // In pico units, so that zooming stores the fixed limits in them.
    std::vector<double> valueAtPosition(double y) const override;

protected:
    EquivalentChart(const QString& name, QString unit, QWidget* parent);
    // Limit values in F or H against the pico units of valueAtPosition.
    double limitScale() const override { return 1e12; }

    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    // Called when all values are equal and the span becomes a tiny one.
    virtual void noteZeroSpan() const {}

private:
    QString unit_;
};
