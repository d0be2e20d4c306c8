#include "gui/Charts/CLogMag.hpp"

#include <QPainter>
#include <cmath>

namespace {
const Datapoints& listOf(const DataSnapshot& snapshot) {
    static const Datapoints empty;
    return snapshot ? *snapshot : empty;
}
} // namespace

CombinedLogMagChart::CombinedLogMagChart(const QString& name, QWidget* parent)
    : LogMagChart(name, parent) {}

void CombinedLogMagChart::setCombinedData(DataSnapshot s11, DataSnapshot s21) {
    data11_ = std::move(s11);
    data21_ = std::move(s21);
    update();
}

void CombinedLogMagChart::setCombinedReference(DataSnapshot s11, DataSnapshot s21) {
    reference11_ = std::move(s11);
    reference21_ = std::move(s21);
    update();
}

void CombinedLogMagChart::resetReference() {
    reference11_.reset();
    reference21_.reset();
    Chart::resetReference();
}

const Datapoints& CombinedLogMagChart::data11() const {
    return listOf(data11_);
}

const Datapoints& CombinedLogMagChart::data21() const {
    return listOf(data21_);
}

const Datapoints& CombinedLogMagChart::reference11() const {
    return listOf(reference11_);
}

const Datapoints& CombinedLogMagChart::reference21() const {
    return listOf(reference21_);
}

void CombinedLogMagChart::drawChart(QPainter& painter) {
    painter.setPen(textColor_);
    painter.drawText(static_cast<int>(ChartScale::roundEven(chartWidth / 2.0)) - 20, 15, name_ + " (dB)");
    painter.drawText(10, 15, QStringLiteral("S11"));
    painter.drawText(leftMargin + chartWidth - 8, 15, QStringLiteral("S21"));
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin, topMargin - 5, leftMargin, topMargin + chartHeight + 5);
    painter.drawLine(leftMargin - 5, topMargin + chartHeight, leftMargin + chartWidth,
                     topMargin + chartHeight);
}

void CombinedLogMagChart::drawValues(QPainter& painter) {
    // The top never lies below 0 dB.
    if (!drawDecibelAxis(painter, data11(), reference11(), {&data11(), &data21()},
                         {&reference11(), &reference21()}, 0)) {
        return;
    }

    const int right = leftMargin + chartWidth;
    if (!data11().empty()) {
        drawLegendPair(painter, 9, 33, sweepColor_, right - 20, secondarySweepColor_);
    }
    if (!reference11().empty()) {
        drawLegendPair(painter, 14, 33, referenceColor_, right - 20, secondaryReferenceColor_);
    }

    drawData(painter, data11(), sweepColor_);
    drawData(painter, data21(), secondarySweepColor_);
    drawData(painter, reference11(), referenceColor_);
    drawData(painter, reference21(), secondaryReferenceColor_);
    drawMarkers(painter, &data11());
    drawMarkers(painter, &data21());
}

Chart* CombinedLogMagChart::newInstance(const QString& name) const {
    return new CombinedLogMagChart(name);
}

Chart* CombinedLogMagChart::copy() const {
    auto* c = static_cast<CombinedLogMagChart*>(LogMagChart::copy());
    c->data11_ = data11_;
    c->data21_ = data21_;
    c->reference11_ = reference11_;
    c->reference21_ = reference21_;
    return c;
}
