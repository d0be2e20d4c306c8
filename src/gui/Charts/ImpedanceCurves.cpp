#include "gui/Charts/ImpedanceCurves.hpp"

#include <QPainter>
#include <cmath>
#include <limits>
#include <tuple>

ImpedanceCurvesChart::ImpedanceCurvesChart(const QString& name, QWidget* parent)
    : FrequencyChart(name, parent) {}

void ImpedanceCurvesChart::setupImpedanceGeometry(int left, int right) {
    setupGeometry(left, 230, 250, right, 250 + 40);
}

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
    painter.drawText(leftMargin + 5, 15, name_ + unit);
    painter.drawText(10, 15, QStringLiteral("R"));
    painter.drawText(leftMargin + chartWidth + 10, 15, QStringLiteral("X"));
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin, topMargin - 5, leftMargin, topMargin + chartHeight + 5);
    painter.drawLine(leftMargin - 5, topMargin + chartHeight, leftMargin + chartWidth + 5,
                     topMargin + chartHeight);
    drawTitle(painter);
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
    if (!reference().empty()) {
        drawLegendPair(painter, 14, 20, referenceColor_, right, secondaryReferenceColor_);
    }
    drawBoth(painter, data(), sweepColor_, secondarySweepColor_);
    drawBoth(painter, withinSpan(reference()), referenceColor_, secondaryReferenceColor_);
    const auto re = [this](const Datapoint& p) { return getReYPosition(p); };
    const auto im = [this](const Datapoint& p) { return getImYPosition(p); };
    drawMarkers(painter, nullptr, re, false);
    drawMarkers(painter, nullptr, im, false);
}

void ImpedanceCurvesChart::drawBoth(QPainter& painter, std::span<const Datapoint> points, const QColor& re,
                                    const QColor& im) {
    reRows_.resize(points.size());
    imRows_.resize(points.size());
    clearVectorUpperState();
    for (size_t i = 0; i < points.size(); ++i) {
        std::tie(reRows_[i], imRows_[i]) = getRows(points[i]);
    }
    drawData(painter, points, re, reRows_);
    drawData(painter, points, im, imRows_);
}
