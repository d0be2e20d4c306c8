#pragma once
// "S11 R/ω & X/ω": resistance and reactance scaled by 10,000,000 / f on one axis, logarithmic
// at start (which hides negative reactances) or linear.
#include "gui/Charts/ImpedanceCurves.hpp"

class PermeabilityChart : public ImpedanceCurvesChart {
    Q_OBJECT
public:
    explicit PermeabilityChart(const QString& name = {}, QWidget* parent = nullptr);

    // R × 10^7 / f and X × 10^7 / f, as real and imaginary part.
    static Complex scaled(const Datapoint& point);

    void setLogarithmicY(bool on);
    double getReYPosition(const Datapoint& point) const override;
    double getImYPosition(const Datapoint& point) const override;
    std::pair<double, double> getRows(const Datapoint& point) const override;
    std::vector<double> valueAtPosition(double y) const override;
    Chart* copy() const override;

    bool logarithmicY = true;
    // The range of the last paint.
    double max = 0;
    double span = 0.01;

protected:
    void extendMenu() override;
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    ChartScale::LinLogAxis axis() const { return {max, span, topMargin, chartHeight, logarithmicY}; }
    double rowOf(double value) const;
};
