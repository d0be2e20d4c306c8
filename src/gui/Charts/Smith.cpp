/*
 * Draws the Smith grid and puts the curves and markers of the square chart on top of it. The grid
 * is computed from chartWidth and the widget's centre, the same values the base class uses for
 * positions, so points and circles line up. Grid first, values second is the order that keeps the
 * curves visible.
 */
#include "gui/Charts/Smith.hpp"

#include "gui/Charts/ChartScale.hpp"

#include <QPainter>
#include <cmath>

SmithChart::SmithChart(const QString& name, QWidget* parent)
    : SquareChart(name, parent) {}

double SmithChart::getXPosition(const Datapoint& point) const {
    return std::trunc(SquareChart::getXPosition(point));
}

double SmithChart::getYPosition(const Datapoint& point) const {
    return std::trunc(SquareChart::getYPosition(point));
}

// The magnitude of the reflection coefficient is (s - 1) / (s + 1), and the outer circle stands
// for 1. For a VSWR of 2 and a diameter of 300 that is 1/3 of 150, a radius of 50 pixels.
int SmithChart::vswrCircleRadius(double vswr, int diameter) {
    const double gamma = (vswr - 1) / (vswr + 1);
    return static_cast<int>(ChartScale::roundEven(gamma * diameter / 2.0));
}

void SmithChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSmithChart(painter);
    drawValues(painter);
}

void SmithChart::drawSmithChart(QPainter& painter) {
    painter.setPen(textColor_);
    drawHeading(painter, QPointF(3, 15), name_);
    const int cx = width() / 2;
    const int cy = height() / 2;
    const int w = chartWidth;
    const auto px = [](double v) { return static_cast<int>(std::floor(v)); };
    painter.setPen(foregroundColor_);
    painter.setBrush(Qt::NoBrush);
    const auto circle = [&](double centreX, double radius) {
        painter.drawEllipse(QPoint(px(centreX), cy), px(radius), px(radius));
    };
    circle(cx, w / 2.0);
    painter.drawLine(px(cx - w / 2.0), cy, px(cx + w / 2.0), cy);
    // Constant resistance r: centre r/(1+r), radius 1/(1+r), in units of W/2.
    for (double r : {1.0, 2.0, 3.0, 5.0, 0.5, 0.2}) {
        circle(cx + r / (1 + r) * w / 2.0, w / 2.0 / (1 + r));
    }
    // Constant reactance arcs: (square left edge in W from cx, side in W, start, span).
    struct Arc {
        double left, side;
        int start, span;
    };
    // The arcs' centres lie at 0.5 W, below or above the right end of the axis. The second entry
    // has radius 0.25 W, half of W/2, which is reactance 2. Angles are Qt's sixteenths of a
    // degree, so 1440 is 90 degrees.
    const Arc arcs[] = {{0.375, 0.25, 1440, 2432},
                        {0.25, 0.5, 1440, 2032},
                        {0, 1, 1440, 1440},
                        {-0.5, 2, 1592, 696},
                        {-2, 5, 1501, 301}};
    for (const Arc& a : arcs) {
        const int left = px(cx + a.left * w);
        const int side = px(a.side * w);
        painter.drawArc(left, cy, side, side, a.start, a.span);
        // The square moves above the axis and both angles change sign, which mirrors the arc for
        // the opposite reactance.
        painter.drawArc(left, cy - side, side, side, -a.start, -a.span);
    }
    drawTitle(painter);
    for (double s : swrMarkers()) {
        // A VSWR of 1 would give radius 0 and a smaller one a negative radius.
        if (s <= 1) {
            continue;
        }
        const int radius = vswrCircleRadius(s, w);
        painter.setPen(swrColor_);
        painter.drawEllipse(QPoint(cx, cy), radius, radius);
        painter.drawText(QRect(cx - 50, cy - 4 + radius, 100, 20), Qt::AlignCenter,
                         ChartScale::numberText(s));
    }
}

Chart* SmithChart::newInstance(const QString& name) const {
    return new SmithChart(name);
}
