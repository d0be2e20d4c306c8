/*
 * Paints a polar grid of two circles and four lines through the widget's centre, then the values
 * on top of it.
 */
#include "gui/Charts/Polar.hpp"

#include <QPainter>
#include <cmath>
#include <numbers>

PolarChart::PolarChart(const QString& name, QWidget* parent)
    : SquareChart(name, parent) {}

void PolarChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawChart(painter);
    drawValues(painter);
}

void PolarChart::drawChart(QPainter& painter) {
    painter.setPen(textColor_);
    drawHeading(painter, QPointF(3, 15), name_);
    const int cx = width() / 2;
    const int cy = height() / 2;
    const int w = chartWidth;
    painter.setPen(foregroundColor_);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(cx, cy), w / 2, w / 2);
    painter.drawEllipse(QPoint(cx, cy), w / 4, w / 4);
    painter.drawLine(cx - w / 2, cy, cx + w / 2, cy);
    painter.drawLine(cx, cy - w / 2, cx, cy + w / 2);
    // The diagonals end on the outer circle, where both offsets are radius · sin 45°: a width of
    // 400 gives 200 · 0.7071, rounded down to 141.
    const int k = static_cast<int>(std::floor(w / 2.0 * std::sin(std::numbers::pi / 4)));
    painter.drawLine(cx + k, cy + k, cx - k, cy - k);
    painter.drawLine(cx + k, cy - k, cx - k, cy + k);
    drawTitle(painter);
}

Chart* PolarChart::newInstance(const QString& name) const {
    return new PolarChart(name);
}
