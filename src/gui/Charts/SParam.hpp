#pragma once
// "S11 Real/Imaginary", "S21 Real/Imaginary": the real and the imaginary part of the
// S-parameter as two curves on one axis, -1 to 1 at start.
#include "gui/Charts/SingleAxis.hpp"

class SParameterChart : public SingleAxisChart {
    Q_OBJECT
public:
    explicit SParameterChart(const QString& name = {}, QWidget* parent = nullptr);

    int getReYPosition(const Datapoint& point) const;
    int getImYPosition(const Datapoint& point) const;
    double getYPosition(const Datapoint& point) const override;

protected:
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;
};
