#pragma once
// "S11 Quality Factor": |X / R| of the S11 impedance. Its value axis is part of the heading,
// so a fixed axis shows even before any data. A point with R exactly 0 has no finite Q and
// is not drawn.
#include "gui/Charts/Frequency.hpp"

class QualityFactorChart : public FrequencyChart {
    Q_OBJECT
public:
    explicit QualityFactorChart(const QString& name = {}, QWidget* parent = nullptr);

    // The point's Q; NaN where R is 0.
    static double quality(const Datapoint& point);
    double getYPosition(const Datapoint& point) const override;
    std::vector<double> valueAtPosition(double y) const override;

    // The data-axis range of the last paint.
    double minQ = 0;
    double maxQ = 0;
    double span = 0;

protected:
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    ChartScale::ValueAxis axis() const { return {maxQ, span, topMargin, chartHeight}; }
};
