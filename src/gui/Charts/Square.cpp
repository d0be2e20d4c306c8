/*
 * Places complex values on a centred square plot and draws sweep, overlays and markers there.
 * Subclasses call drawValues from their own paint code; it maps points through the virtual
 * getXPosition and getYPosition, so an override also changes where curves land. The pointer search
 * in moveMarker uses the same positions and therefore matches what is on screen.
 */
#include "gui/Charts/Square.hpp"

#include "gui/Charts/VectorState.hpp"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>

SquareChart::SquareChart(const QString& name, QWidget* parent)
    : Chart(name, parent) {
    // Square by drawing, not by widget: a width tied to the height would not let the grid
    // share its width, and charts beside it got cut off.
    chartWidth = chartHeight = 250;
    setMinimumSize(chartWidth + 40, chartHeight + 40);
    fillWithBackground();
    // A menu of its own: the memory display besides the base actions.
    setContextMenuPolicy(Qt::DefaultContextMenu);
}

double SquareChart::getXPosition(const Datapoint& point) const {
    return width() / 2.0 + point.re * chartWidth / 2.0;
}

// Pixel rows grow downwards, so a positive imaginary part is subtracted to land above the centre.
double SquareChart::getYPosition(const Datapoint& point) const {
    return height() / 2.0 - point.im * chartHeight / 2.0;
}

void SquareChart::resizeEvent(QResizeEvent* event) {
    Chart::resizeEvent(event);
    // The shorter side decides, less 20 pixels on each side: a widget of 640 by 400 gets a plot of
    // 360.
    chartWidth = chartHeight = std::min(width(), height()) - 40;
    update();
}

void SquareChart::drawCurve(QPainter& painter, const Datapoints& points, const QColor& color, int64_t from,
                            int64_t to) {
    positions_.clear();
    positions_.reserve(points.size());
    clearVectorUpperState();
    for (const Datapoint& p : points) {
        if (p.freq < from || p.freq > to) {
            continue;
        }
        positions_.emplace_back(getXPosition(p), getYPosition(p));
    }
    // No clipping: points outside the unit circle are drawn where they fall.
    constexpr int far = 1 << 28;
    const ChartScale::PlotArea everywhere{-far, -far, 2 * far, 2 * far};
    // Repeated dots are looked for where they can be seen.
    const ChartScale::PlotArea widgetArea{0, 0, width() - 1, height() - 1};
    renderer_.draw(painter, everywhere, {color, pointSize_, lineThickness_, drawLines_}, positions_,
                   &widgetArea);
}

void SquareChart::drawValues(QPainter& painter) {
    const Datapoints& points = data();
    const Datapoints& ref = reference();
    if (points.empty() && ref.empty()) {
        return;
    }
    constexpr int64_t all = std::numeric_limits<int64_t>::max();
    drawCurve(painter, points, sweepColor_, -all, all);
    // Overlays are cut to the sweep's first and last frequency, which relies on points ordered by
    // frequency. Without a sweep the reference supplies the range; the early return guarantees
    // that one of the two has points.
    const Datapoints& range = points.empty() ? ref : points;
    forEachOverlay([&](const Datapoints& list, const QColor& color, const QColor&) {
        drawCurve(painter, list, color, range.front().freq, range.back().freq);
    });
    int number = 0;
    for (Marker* marker : markers()) {
        // Counted before the checks, so a marker keeps its number when an earlier one is not
        // drawn.
        ++number;
        if (marker == nullptr || marker->location < 0 ||
            static_cast<size_t>(marker->location) >= points.size()) {
            continue;
        }
        const auto [x, y] = getPosition(points[static_cast<size_t>(marker->location)]);
        drawMarker(static_cast<int>(x), static_cast<int>(y), painter, marker->color(), number);
    }
}

void SquareChart::contextMenuEvent(QContextMenuEvent* event) {
    // Built at the first request and reused afterwards; the chart is its parent and deletes it.
    if (menu_ == nullptr) {
        menu_ = new QMenu(this);
        addBaseActions(menu_);
    }
    menu_->exec(event->globalPos());
}

void SquareChart::moveMarker(QMouseEvent* event) {
    const QPointF pos = event->position();
    const double ax = pos.x() - (width() - chartWidth) / 2.0;
    const double ay = pos.y() - (height() - chartWidth) / 2.0;
    // The plot is square, so chartWidth bounds both directions.
    if (ax < 0 || ax > chartWidth || ay < 0 || ay > chartWidth || (data().empty() && reference().empty())) {
        event->ignore();
        return;
    }
    event->accept();
    const Datapoints& target = data().empty() ? reference() : data();
    size_t best = 0;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < target.size(); ++i) {
        const auto [x, y] = getPosition(target[i]);
        const double d = std::hypot(pos.x() - x, pos.y() - y);
        // The strict comparison keeps the first of several equally near points.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (Marker* marker = getActiveMarker()) {
        const QString text = QString::number(target[best].freq);
        marker->setFrequency(text);
        if (marker->frequencyInput) {
            marker->frequencyInput->setText(text);
        }
    }
}
