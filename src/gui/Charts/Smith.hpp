#pragma once
// "S11 Smith Chart": the reflection coefficient on the Smith grid, with constant-VSWR circles.
#include "gui/Charts/Square.hpp"

class SmithChart : public SquareChart {
    Q_OBJECT
public:
    explicit SmithChart(const QString& name = {}, QWidget* parent = nullptr);

    // Whole pixels, truncated.
    double getXPosition(const Datapoint& point) const override;
    double getYPosition(const Datapoint& point) const override;
    // Square; not announced to layouts (no hasHeightForWidth), which would otherwise make the
    // chart as tall as a wide grid cell and push the row below out of the window.
    int heightForWidth(int w) const override { return w; }
    // Radius in pixels of the circle of one VSWR value on a unit circle of diameter W.
    static int vswrCircleRadius(double vswr, int diameter);

protected:
    void paintEvent(QPaintEvent* event) override;
    void drawSmithChart(QPainter& painter);
    Chart* newInstance(const QString& name) const override;
};
