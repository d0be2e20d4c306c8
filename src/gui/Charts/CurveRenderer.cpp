/*
 * Draws one curve as dots and connecting lines, with as few painter calls as the result allows.
 * draw uses drawNaive when forceNaive is set, otherwise tries drawRaster, and if that declines it
 * collects dots and lines from CurveWalk::walk and paints them in batches, dots first. Repeated
 * dots are dropped and vertical runs merged for opaque colours only. The collecting members are
 * reset at the start of that path, and the last run reaches lines_ only through the closing
 * flushRun.
 */
#include "gui/Charts/CurveRenderer.hpp"

#include "gui/Charts/VectorState.hpp"

#include <QImage>
#include <QPainter>
#include <algorithm>
#include <array>
#include <cmath>

namespace {
// Dedupe bitmaps only for plots of ordinary widget size; larger areas simply draw every dot.
constexpr int64_t MAX_SEEN_PIXELS = 16 << 20;
} // namespace

// Learns the pixels of a dot by drawing one on white, and gives them as a rectangle relative to
// the dot's position. None means the dot has to be drawn as a point. In the cache the outer
// optional tells whether a width was measured, the inner one whether it gave a rectangle.
std::optional<QRect> CurveRenderer::dotShape(int width) {
    constexpr int maxWidth = 64;
    static std::array<std::optional<std::optional<QRect>>, maxWidth + 1> cache;
    // Odd widths above 1 put the square's edges on pixel centres, where Qt's coverage
    // depends on the position; those dots are stroked as they are.
    if (width < 1 || static_cast<size_t>(width) >= cache.size() || (width > 1 && width % 2 != 0)) {
        return std::nullopt;
    }
    auto& entry = cache.at(static_cast<size_t>(width));
    if (entry) {
        return *entry;
    }
    const int size = 2 * maxWidth + 8;
    const int centre = size / 2;
    QImage probe(size, size, QImage::Format_ARGB32_Premultiplied);
    probe.fill(Qt::white);
    {
        QPainter painter(&probe);
        painter.setPen(QPen(Qt::black, width));
        painter.drawPoint(QPointF(centre, centre));
    }
    QRect box;
    int covered = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            if (probe.pixel(x, y) != qRgb(255, 255, 255)) {
                box |= QRect(x, y, 1, 1);
                ++covered;
            }
        }
    }
    // Only a completely filled box can stand for the dot: a 4 by 4 box without its corners has 12
    // covered pixels against 16 and is refused.
    if (box.isEmpty() || covered != box.width() * box.height()) {
        entry = std::optional<QRect>();
    } else {
        entry = box.translated(-centre, -centre);
    }
    return *entry;
}

// One painter call per dot and line, in walk order, with nothing dropped or merged. The pen is set
// each time because dots and lines alternate.
void CurveRenderer::drawNaive(QPainter& painter, const ChartScale::PlotArea& plot, const CurveStyle& style,
                              std::span<const QPointF> positions) {
    const QPen pointPen(style.color, style.pointSize);
    const QPen linePen(style.color, style.lineThickness);
    CurveWalk::walk(
        plot, positions, style.drawLines,
        [&](const QPointF& p) {
            painter.setPen(pointPen);
            painter.drawPoint(CurveWalk::dotPosition(p));
        },
        [&](const QPointF& a, const QPointF& b, bool, size_t) {
            painter.setPen(linePen);
            painter.drawLine(QLineF(a, b));
        });
}

void CurveRenderer::addDot(const QPointF& p, const ChartScale::PlotArea& plot, bool dedupe) {
    const QPointF d = CurveWalk::dotPosition(p);
    if (dedupe) {
        const auto col = static_cast<int64_t>(d.x()) - plot.left;
        const auto row = static_cast<int64_t>(d.y()) - plot.top;
        if (col >= 0 && row >= 0 && col < seenStride_ && row <= plot.height) {
            // One bit per pixel, row by row. With a stride of 100, column 5 of row 2 is bit 205,
            // which is bit 13 of word 3. Dots outside the area skip this test and are kept.
            const auto bit = static_cast<size_t>(row * seenStride_ + col);
            uint64_t& word = seen_[bit / 64];
            const uint64_t mask = uint64_t{1} << (bit % 64);
            if ((word & mask) != 0) {
                return;
            }
            word |= mask;
        }
    }
    dots_.push_back(d);
}

// Must be called before another line is added and after the walk, or the open run is lost. A lone
// segment keeps its own direction and ends; a longer run becomes one line between its extremes.
void CurveRenderer::flushRun() {
    if (!run_.active) {
        return;
    }
    if (run_.segments == 1) {
        lines_.push_back(run_.single);
    } else {
        lines_.emplace_back(run_.single.x1(), run_.yMax, run_.single.x1(), run_.yMin);
    }
    run_.active = false;
}

void CurveRenderer::draw(QPainter& painter, const ChartScale::PlotArea& plot, const CurveStyle& style,
                         std::span<const QPointF> positions, const ChartScale::PlotArea* dedupeArea) {
    if (forceNaive) {
        drawNaive(painter, plot, style, positions);
        return;
    }
    if (drawRaster(painter, plot, style, positions)) {
        return;
    }
    dots_.clear();
    lines_.clear();
    run_.active = false;
    clearVectorUpperState();
    // Drawing an opaque colour twice over the same pixel changes nothing; with a translucent
    // colour every draw blends once more, so then nothing may be left out.
    const bool opaque = style.color.alpha() == 255;
    const ChartScale::PlotArea& area = dedupeArea != nullptr ? *dedupeArea : plot;
    // Both edges count, hence the + 1, and 64 bits keep the product from overflowing. The sign
    // checks below are needed because two negative factors would give a positive product.
    const int64_t pixels = (int64_t{area.width} + 1) * (int64_t{area.height} + 1);
    const bool dedupe = opaque && area.width >= 0 && area.height >= 0 && pixels <= MAX_SEEN_PIXELS;
    if (dedupe) {
        seenStride_ = area.width + 1;
        seen_.assign(static_cast<size_t>((pixels + 63) / 64), 0);
    }

    CurveWalk::walk(
        plot, positions, style.drawLines, [&](const QPointF& p) { addDot(p, area, dedupe); },
        [&](const QPointF& p, const QPointF& q, bool whole, size_t i) {
            // A chain of vertical segments in one pixel column covers the same pixels as one
            // segment from its lowest to its highest point.
            if (whole && opaque && p.x() == q.x() && p.x() == std::trunc(p.x()) &&
                p.y() == std::trunc(p.y()) && q.y() == std::trunc(q.y())) {
                // Joins only a directly following segment in the same column: 10 to 40 and then 40
                // to 25 leave one line between 40 and 10.
                if (run_.active && run_.lastIndex == i - 1 && run_.single.x1() == p.x()) {
                    run_.lastIndex = i;
                    run_.yMin = std::min(run_.yMin, p.y());
                    run_.yMax = std::max(run_.yMax, p.y());
                    ++run_.segments;
                    return;
                }
                flushRun();
                run_ = {true, i, QLineF(p, q), std::min(p.y(), q.y()), std::max(p.y(), q.y()), 1};
                return;
            }
            flushRun();
            lines_.emplace_back(p, q);
        });
    flushRun();

    if (!dots_.empty()) {
        if (const auto shape = dotShape(style.pointSize)) {
            dotRects_.clear();
            for (const QPointF& d : dots_) {
                dotRects_.push_back(shape->translated(static_cast<int>(d.x()), static_cast<int>(d.y())));
            }
            // Without a pen the fill covers just the measured rectangle; an outline would widen
            // it.
            painter.setPen(Qt::NoPen);
            painter.setBrush(style.color);
            painter.drawRects(dotRects_.data(), static_cast<int>(dotRects_.size()));
            painter.setBrush(Qt::NoBrush);
        } else {
            painter.setPen(QPen(style.color, style.pointSize));
            painter.drawPoints(dots_.data(), static_cast<int>(dots_.size()));
        }
    }
    drawLines(painter, style);
}

void CurveRenderer::drawLines(QPainter& painter, const CurveStyle& style) {
    // One batch; joining segments into polylines would change pixels at the joints.
    if (!lines_.empty()) {
        painter.setPen(QPen(style.color, style.lineThickness));
        painter.drawLines(lines_.data(), static_cast<int>(lines_.size()));
    }
}
