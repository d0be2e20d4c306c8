/*
 * Draws S11 and S21 in decibels on one plot, with their references and the stored memories. The
 * setters keep the snapshots and ask for a repaint, and the accessors turn a missing snapshot into
 * an empty list. drawChart() paints the top row and the axes, drawValues() the scale, legends,
 * traces and markers. Both take their top row positions from topRow(), so texts and legends line
 * up.
 */
#include "gui/Charts/CLogMag.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
// Returns a reference into the snapshot, valid only while some owner keeps that snapshot alive, or
// the shared empty list.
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

void CombinedLogMagChart::setMemoryTraces21(std::vector<DataSnapshot> traces) {
    memories21_ = std::move(traces);
    update();
}

void CombinedLogMagChart::resetReference() {
    reference11_.reset();
    reference21_.reset();
    // The base class drops its own reference and asks for the repaint, so no further update() is
    // needed.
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

CombinedLogMagChart::TopRow CombinedLogMagChart::topRow() const {
    const QFontMetrics metrics = fontMetrics();
    const int s11Legend = 10 + metrics.horizontalAdvance(QStringLiteral("S11")) + 3;
    // The smaller value keeps "S21" inside the widget with a wide font. With the plot ending at
    // 380 in a width of 400, a text 24 wide starts at min(372, 373) = 372, and one 40 wide at
    // min(372, 357) = 357. The legend sits 11 to the left.
    const int s21Text = std::min(leftMargin + chartWidth - 8, width() - 3 - metrics.horizontalAdvance("S21"));
    return {s11Legend, s21Text - 11, s21Text};
}

void CombinedLogMagChart::drawChart(QPainter& painter) {
    // Left to right: "S11" and its legend, heading, sweep title, the S21 legend and "S21";
    // each part keeps to its own room at any font.
    const TopRow row = topRow();
    painter.setPen(textColor_);
    painter.drawText(10, 15, QStringLiteral("S11"));
    painter.drawText(row.s21Text, 15, QStringLiteral("S21"));
    const QFontMetricsF metrics(painter.font(), painter.device());
    const double left = row.s11Legend + 5 + 8;
    // In a narrow window the two legends can meet; the room is then 0 instead of negative. With
    // legends at 35 and 361, the heading starts at 48 and has 305 pixels.
    const double room = std::max(0.0, row.s21Legend - 8 - left);
    // Has to come before drawTitle(), which starts the sweep title where this heading ended.
    drawHeading(painter, QPointF(left, 15), metrics.elidedText(name_ + " (dB)", Qt::ElideRight, room));
    drawTitle(painter, std::nullopt, row.s21Legend);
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

    const TopRow row = topRow();
    if (!data11().empty()) {
        drawLegendPair(painter, 9, row.s11Legend, sweepColor_, row.s21Legend, secondarySweepColor_);
    }
    // The same condition as for the reference traces below, so no legend appears for a trace that
    // is not drawn.
    if (!reference11().empty() && memoryDisplay_ == MemoryDisplay::Data) {
        drawLegendPair(painter, 14, row.s11Legend, referenceColor_, row.s21Legend, secondaryReferenceColor_);
    }

    drawData(painter, data11(), sweepColor_);
    drawData(painter, data21(), secondarySweepColor_);
    if (memoryDisplay_ == MemoryDisplay::Data) {
        drawData(painter, reference11(), referenceColor_);
        drawData(painter, reference21(), secondaryReferenceColor_);
        for (size_t slot = 0; slot < memoryTraces_.size(); ++slot) {
            const QColor color = memoryColor(slot);
            drawData(painter, listOf(memoryTraces_[slot]), color);
            // The two memory lists are set separately and may differ in length. A slot without an
            // S21 list shows its S11 trace alone; otherwise S21 gets a darker shade of the slot's
            // colour.
            if (slot < memories21_.size()) {
                drawData(painter, listOf(memories21_[slot]), color.darker(140));
            }
        }
    }
    // Drawn once for each list, so the markers appear on both traces.
    drawMarkers(painter, &data11());
    drawMarkers(painter, &data21());
}

Chart* CombinedLogMagChart::newInstance(const QString& name) const {
    return new CombinedLogMagChart(name);
}

Chart* CombinedLogMagChart::copy() const {
    // The cast relies on the base copy creating its object through newInstance(), which returns
    // this class here.
    auto* c = static_cast<CombinedLogMagChart*>(LogMagChart::copy());
    c->data11_ = data11_;
    c->data21_ = data21_;
    c->reference11_ = reference11_;
    c->reference21_ = reference21_;
    c->memories21_ = memories21_;
    return c;
}
