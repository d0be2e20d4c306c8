#pragma once
// "S11 VSWR": the voltage standing wave ratio of S11 on a linear or logarithmic axis.
#include "gui/Charts/Frequency.hpp"

class VSWRChart : public FrequencyChart {
    Q_OBJECT
public:
    explicit VSWRChart(const QString& name = {}, QWidget* parent = nullptr);

    void setLogarithmicY(bool on);
    int getYPositionFromValue(double vswr) const;
    double getYPosition(const Datapoint& point) const override;
    std::vector<double> valueAtPosition(double y) const override;
    void resetDisplayLimits() override;
    Chart* copy() const override;

    bool logarithmicY = false;
    // The range of the last paint.
    double maxVSWR = 3;
    double span = 2;

protected:
    void extendMenu() override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    ChartScale::LinLogAxis axis() const { return {maxVSWR, span, topMargin, chartHeight, logarithmicY}; }
};
