/*
 * Draws two values of each point, resistance and reactance, as two curves over one frequency axis.
 * Derived charts supply the rows, either one at a time or as a pair through getRows. drawCurves
 * collects the rows of a list in two buffers, draws both curves from them and moves on to the next
 * list. Markers and the distance to the mouse ask for the two rows separately.
 */
#include "gui/Charts/ImpedanceCurves.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

ImpedanceCurvesChart::ImpedanceCurvesChart(const QString& name, QWidget* parent)
    : FrequencyChart(name, parent) {}

void ImpedanceCurvesChart::setupImpedanceGeometry(int left, int right) {
    setupGeometry(left, 230, 250, right, 250 + 40);
}

// Returns the distance to the nearer of the two curve points. For column 100 with rows 50 and 90,
// the position (103, 54) is 5 pixels from the first and about 36 from the second, giving 5. If
// neither row can be placed, the result is infinity, so the point never wins a search for the
// nearest.
double ImpedanceCurvesChart::markerDistance(const Datapoint& point, int x, int y) const {
    const double px = getXPosition(point);
    double best = std::numeric_limits<double>::infinity();
    for (const double py : {getReYPosition(point), getImYPosition(point)}) {
        if (!std::isnan(py)) {
            best = std::min(best, std::hypot(x - px, y - py));
        }
    }
    return best;
}

void ImpedanceCurvesChart::drawImpedanceHeading(QPainter& painter, const QString& unit) {
    painter.setPen(textColor_);
    // The heading and the sweep title keep to the room between the R and X legends.
    const int legendRight = leftMargin + chartWidth;
    const QFontMetricsF metrics(painter.font(), painter.device());
    // The margins cancel out, leaving chartWidth - 10, or 220 pixels for a plot 230 wide. A very
    // narrow plot gives 0 instead of a negative width.
    const double room = std::max(0.0, legendRight - 5.0 - (leftMargin + 5));
    drawHeading(painter, QPointF(leftMargin + 5, 15), metrics.elidedText(name_ + unit, Qt::ElideRight, room));
    painter.drawText(10, 15, QStringLiteral("R"));
    painter.drawText(leftMargin + chartWidth + 10, 15, QStringLiteral("X"));
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin, topMargin - 5, leftMargin, topMargin + chartHeight + 5);
    painter.drawLine(leftMargin - 5, topMargin + chartHeight, leftMargin + chartWidth + 5,
                     topMargin + chartHeight);
    drawTitle(painter, std::nullopt, legendRight);
}

void ImpedanceCurvesChart::drawWideGridLine(QPainter& painter, int y) {
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin - 5, y, leftMargin + chartWidth + 5, y);
}

void ImpedanceCurvesChart::drawCurves(QPainter& painter) {
    const int right = leftMargin + chartWidth;
    if (!data().empty()) {
        drawLegendPair(painter, 9, 20, sweepColor_, right, secondarySweepColor_);
    }
    if (!reference().empty() && memoryDisplay_ == MemoryDisplay::Data) {
        drawLegendPair(painter, 14, 20, referenceColor_, right, secondaryReferenceColor_);
    }
    drawBoth(painter, data(), sweepColor_, secondarySweepColor_);
    forEachOverlay([&](const Datapoints& list, const QColor& re, const QColor& im) {
        // Overlays are cut to the displayed span first, while the main data is passed whole.
        drawBoth(painter, withinSpan(list), re, im);
    });
    // A value above the scale has its glyph on the plot's top edge: higher up it would sit on
    // the heading.
    const auto clamped = [this](double y) { return std::isnan(y) ? y : std::max(y, double(topMargin)); };
    // NaN passes through the clamp unchanged, so a value without a row is not moved to the top
    // edge. Rows below the plot are not limited: with a top margin of 20, row 5 becomes 20 but row
    // 400 stays.
    const auto re = [this, clamped](const Datapoint& p) { return clamped(getReYPosition(p)); };
    const auto im = [this, clamped](const Datapoint& p) { return clamped(getImYPosition(p)); };
    drawMarkers(painter, nullptr, re, false);
    drawMarkers(painter, nullptr, im, false);
}

void ImpedanceCurvesChart::drawBoth(QPainter& painter, std::span<const Datapoint> points, const QColor& re,
                                    const QColor& im) {
    // The buffers are members, so their memory is reused between lists. Entry i belongs to
    // points[i], and both curves must be drawn before the next call overwrites the rows.
    reRows_.resize(points.size());
    imRows_.resize(points.size());
    clearVectorUpperState();
    for (size_t i = 0; i < points.size(); ++i) {
        std::tie(reRows_[i], imRows_[i]) = getRows(points[i]);
    }
    drawData(painter, points, re, reRows_);
    drawData(painter, points, im, imRows_);
}
