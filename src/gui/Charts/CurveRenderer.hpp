#pragma once
// Plots one curve by the chart rules: a dot for every placed point inside the plot, and with
// lines on a line to the previous placed point, cut where it leaves through the top or bottom
// edge. draw paints the same pixels as drawNaive, which draws every point and line with calls
// of their own, but much faster:
// - On a raster image without scaling (the usual widget and image case) with one-pixel lines
//   and square dots, it counts how often each pixel is covered (dots as their squares, lines
//   by the same rasterisation as Qt's, LineRaster) and blends the colour once per layer of
//   coverage. Every cover blends the same colour by the same function, so the order does not
//   matter, and after as many blends as the colour needs to settle (one for opaque colours)
//   more change nothing.
// - Otherwise it batches the calls and, for opaque colours, leaves out drawing that cannot
//   change a pixel (repeated dots, vertical runs inside one pixel column).
#include "gui/Charts/ChartScale.hpp"

#include <QColor>
#include <QImage>
#include <QLineF>
#include <QPointF>
#include <QRect>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

class QPainter;

struct CurveStyle {
    QColor color;
    int pointSize = 2;
    int lineThickness = 1;
    bool drawLines = false;
};

namespace CurveWalk {
// Positions with a NaN coordinate are points that cannot be placed.
inline bool placed(const QPointF& p) {
    return !std::isnan(p.x()) && !std::isnan(p.y());
}

// Where the dot of a point is drawn: its position truncated to whole pixels.
inline QPointF dotPosition(const QPointF& p) {
    return {std::trunc(p.x()), std::trunc(p.y())};
}

// Walks a curve by the chart rules: dot(p) for every placed point inside the plot and, with
// lines, line(a, b, whole, i) for what is drawn of the segment from point i to the previous
// placed one (whole: both inside; otherwise from the inside end to where it leaves the plot).
template <typename Dot, typename Line>
void walk(const ChartScale::PlotArea& plot, std::span<const QPointF> positions, bool lines, Dot&& dot,
          Line&& line) {
    for (size_t i = 0; i < positions.size(); ++i) {
        const QPointF& p = positions[i];
        if (!placed(p)) {
            continue;
        }
        const bool inside = plot.contains(p.x(), p.y());
        if (inside) {
            dot(p);
        }
        if (!lines || i == 0 || !placed(positions[i - 1])) {
            continue;
        }
        const QPointF& q = positions[i - 1];
        const bool previousInside = plot.contains(q.x(), q.y());
        if (inside && previousInside) {
            line(p, q, true, i);
        } else if (inside) {
            const auto [ex, ey] = plot.exitPoint(p.x(), p.y(), q.x(), q.y());
            line(p, QPointF(ex, ey), false, i);
        } else if (previousInside) {
            const auto [ex, ey] = plot.exitPoint(q.x(), q.y(), p.x(), p.y());
            line(q, QPointF(ex, ey), false, i);
        }
    }
}
} // namespace CurveWalk

class CurveRenderer {
public:
    // Positions with a NaN coordinate are points that cannot be placed: no dot, no line to them.
    // dedupeArea: where repeated dots are looked for (the plot when none is given).
    void draw(QPainter& painter, const ChartScale::PlotArea& plot, const CurveStyle& style,
              std::span<const QPointF> positions, const ChartScale::PlotArea* dedupeArea = nullptr);

    // Makes draw() paint every point and line separately: for comparisons in tests and
    // benchmarks.
    static inline bool forceNaive = false;

    static void drawNaive(QPainter& painter, const ChartScale::PlotArea& plot, const CurveStyle& style,
                          std::span<const QPointF> positions);

    // The pixels Qt covers for a dot of the given pen width at (0, 0), when they form a solid
    // rectangle (then dots are filled as rectangles, which is much faster than stroking them).
    static std::optional<QRect> dotShape(int width);

    // How a colour blends on the raster path: its premultiplied pixel and the number of
    // blends after which further ones change no pixel (0: too many to use the path).
    struct Blend {
        QRgb pixel = 0;
        int settle = 0;
    };
    static Blend blendOf(const QColor& color);

private:
    bool drawRaster(QPainter& painter, const ChartScale::PlotArea& plot, const CurveStyle& style,
                    std::span<const QPointF> positions);
    void coverDot(int x, int y, const QRect& shape, int cap);
    void coverLine(QPointF p, QPointF q, int cap);
    void addColumnRuns(int cap);
    void blendLayers(QPainter& painter, QRgb pixel, QPoint offset);
    void addDot(const QPointF& p, const ChartScale::PlotArea& area, bool dedupe);
    void drawLines(QPainter& painter, const CurveStyle& style);
    void flushRun();

    // Reused between paints so that drawing allocates nothing once warmed up.
    std::vector<QPointF> dots_;
    std::vector<QRect> dotRects_;
    std::vector<QLineF> lines_;
    std::vector<uint64_t> seen_;
    int seenStride_ = 0;

    // Raster path: coverage counts over the box that the curve can touch (device pixels),
    // the highest count per row, lines Qt draws itself, and the layer image.
    QRect box_;
    std::vector<uint8_t> counts_;
    std::vector<int32_t> columnStarts_; // +1 where a column run starts, -1 below its end
    std::vector<uint8_t> rowMax_;
    std::vector<QLineF> qtLines_;
    QImage layer_;

    struct Run {
        bool active = false;
        size_t lastIndex = 0; // the point that ends the chain
        QLineF single;        // the run's line while it holds one segment
        double yMin = 0, yMax = 0;
        int segments = 0;
    } run_;
};
