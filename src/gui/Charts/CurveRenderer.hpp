#pragma once
// Plots one curve by the chart rules: a dot for every placed point inside the plot, and with
// lines on a line to the previous placed point, cut where it leaves through the top or bottom
// edge. drawCurve batches the work and, for opaque colours, leaves out drawing that cannot
// change a pixel (repeated dots, vertical runs inside one pixel column), so it paints the
// same pixels as drawCurveNaive, which draws every point and line with calls of their own.
#include "gui/Charts/ChartScale.hpp"

#include <QColor>
#include <QLineF>
#include <QPointF>
#include <QRect>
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

private:
    void addDot(const QPointF& p, const ChartScale::PlotArea& area, bool dedupe);
    void drawLines(QPainter& painter, const CurveStyle& style);
    void flushRun();

    // Reused between paints so that drawing allocates nothing once warmed up.
    std::vector<QPointF> dots_;
    std::vector<QRect> dotRects_;
    std::vector<QLineF> lines_;
    std::vector<uint64_t> seen_;
    int seenStride_ = 0;

    struct Run {
        bool active = false;
        size_t lastIndex = 0; // the point that ends the chain
        QLineF single;        // the run's line while it holds one segment
        double yMin = 0, yMax = 0;
        int segments = 0;
    } run_;
};
