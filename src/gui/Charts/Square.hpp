#pragma once
// Charts of the complex plane on a square plot (Smith, polar): the unit circle fills the
// plot, the pointer moves the active marker to the nearest measured point.
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/CurveRenderer.hpp"

#include <vector>

class SquareChart : public Chart {
    Q_OBJECT
public:
    explicit SquareChart(const QString& name = {}, QWidget* parent = nullptr);

    // Diameter of the unit circle in pixels.
    int plotSize() const { return chartWidth; }
    double getXPosition(const Datapoint& point) const override;
    double getYPosition(const Datapoint& point) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveMarker(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // Curves, reference within the data's range, markers; no clipping.
    void drawValues(QPainter& painter);
    void drawCurve(QPainter& painter, const Datapoints& points, const QColor& color, int64_t from,
                   int64_t to);

    QMenu* menu_ = nullptr;
    CurveRenderer renderer_;
    std::vector<QPointF> positions_;
};
