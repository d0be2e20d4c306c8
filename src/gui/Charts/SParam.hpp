#pragma once
// "S11 Real/Imaginary", "S21 Real/Imaginary": the real and the imaginary part of the
// S-parameter as two curves on one axis, -1 to 1 at start.
#include "gui/Charts/Frequency.hpp"

class SParameterChart : public FrequencyChart {
    Q_OBJECT
public:
    explicit SParameterChart(const QString& name = {}, QWidget* parent = nullptr);

    int getReYPosition(const Datapoint& point) const;
    int getImYPosition(const Datapoint& point) const;
    double getYPosition(const Datapoint& point) const override;
    std::vector<double> valueAtPosition(double y) const override;
    Chart* copy() const override;

    // The data-axis range of the last paint.
    double minValue = 0;
    double maxValue = 1;
    double span = 1;

protected:
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    ChartScale::ValueAxis axis() const { return {maxValue, span, topMargin, chartHeight}; }
};
