#pragma once
// Base of the frequency charts with one linear data axis (|S|, |Z|, gain, S-parameter parts,
// equivalents): the range of the last paint and the single-axis mapping over it.
#include "gui/Charts/Frequency.hpp"

class SingleAxisChart : public FrequencyChart {
    Q_OBJECT
public:
    std::vector<double> valueAtPosition(double y) const override;
    Chart* copy() const override;

    // The data-axis range of the last paint.
    double minValue = 0;
    double maxValue = 1;
    double span = 1;

protected:
    explicit SingleAxisChart(const QString& name, QWidget* parent);

    ChartScale::ValueAxis axis() const { return {maxValue, span, topMargin, chartHeight}; }
    // The range of this paint; a span of 0 becomes small, so that equal values still draw.
    void setRange(double minimum, double maximum, double small = 0.01);
};
