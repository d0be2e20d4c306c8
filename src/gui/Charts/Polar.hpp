#pragma once
// "S21 Polar Plot": the transmission on a polar grid with circles at |S21| = 1 and 0.5.
#include "gui/Charts/Square.hpp"

class PolarChart : public SquareChart {
    Q_OBJECT
public:
    explicit PolarChart(const QString& name = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawChart(QPainter& painter);
    Chart* newInstance(const QString& name) const override;
};
