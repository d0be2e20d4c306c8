#pragma once
// Gain 20·log10|S| in dB of one sweep: "S11 Return Loss" (optionally as positive return loss)
// and "S21 Gain".
#include "gui/Charts/Frequency.hpp"

class LogMagChart : public FrequencyChart {
    Q_OBJECT
public:
    explicit LogMagChart(const QString& name = {}, QWidget* parent = nullptr);

    // The point's gain, negated when inverted; -inf for a zero magnitude.
    double logMag(const Datapoint& point) const;
    double getYPosition(const Datapoint& point) const override;
    std::vector<double> valueAtPosition(double y) const override;
    void setInverted(bool inverted);
    Chart* copy() const override;

    bool isInverted = false;
    // The data-axis range of the last paint.
    double minValue = 0;
    double maxValue = 1;
    double span = 1;

protected:
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

    // Widens [minimum, maximum] by the finite logMag values of the list (all of it, or only
    // points within fstart..fstop).
    void extendRange(const Datapoints& points, bool withinSpan, double& minimum, double& maximum) const;
    // Stores the range, draws grid lines, tick labels, limit labels, frequency ticks and
    // VSWR lines; limits are whole when they came from automatic scaling.
    void drawDecibelScale(QPainter& painter, double minimum, double maximum, bool automatic);
};
