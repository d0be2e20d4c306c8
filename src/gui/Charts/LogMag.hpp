#pragma once
// Gain 20·log10|S| in dB of one sweep: "S11 Return Loss" (optionally as positive return loss)
// and "S21 Gain".
#include "gui/Charts/SingleAxis.hpp"

#include <initializer_list>

class LogMagChart : public SingleAxisChart {
    Q_OBJECT
public:
    explicit LogMagChart(const QString& name = {}, QWidget* parent = nullptr);

    // The point's gain, negated when inverted; -inf for a zero magnitude.
    double logMag(const Datapoint& point) const;
    double getYPosition(const Datapoint& point) const override;
    void setInverted(bool inverted);
    Chart* copy() const override;

    bool isInverted = false;

protected:
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

    // The steps of every decibel chart: the frequency range from primary (else fallback) and
    // the bands; the data-axis range, fixed, or whole tens around the finite values of the
    // lists and of the references within the frequency range, from a top of at least
    // lowestTop (the fixed limits stand in when there is no finite value); then grid, labels,
    // frequency ticks and VSWR lines. False when there is nothing to draw.
    bool drawDecibelAxis(QPainter& painter, const Datapoints& primary, const Datapoints& fallback,
                         std::initializer_list<const Datapoints*> lists,
                         std::initializer_list<const Datapoints*> references, double lowestTop);

private:
    void extendRange(const Datapoints& points, bool withinSpan, ChartScale::Extent& extent) const;
    void drawDecibelScale(QPainter& painter, double minimum, double maximum, bool automatic);
};
