#pragma once
// The pixels that QPainter's raster engine sets for an aliased line of a one-pixel pen with
// square caps: 26.6 fixed-point end points, a 16.16 step along the longer axis, caps of half
// a pixel at both ends, and a line whose ends coincide (by QPointF's fuzzy equality) drawn
// as the one pixel nearest to them. Valid for end points inside the paint device in device
// coordinates, where Qt does not clip the line itself; the tests hold it against Qt.
#include <QPointF>
#include <QtNumeric>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <utility>

namespace LineRaster {

namespace detail {
inline int fixedDiv(int x, int y) {
    if (std::abs(x) > 0x7fff) {
        return static_cast<int>(static_cast<int64_t>(x) * (1 << 16) / y);
    }
    return x * (1 << 16) / y;
}

inline int toFixed(double v) {
    return static_cast<int>(v * 64.);
}

// Steps along the major axis from a to b (26.6), calling plot(major, minor).
template <typename Plot> void walk(int a1, int b1, int a2, int b2, Plot& plot) {
    if (a1 > a2) {
        std::swap(a1, a2);
        std::swap(b1, b2);
    }
    const int inc = fixedDiv(b2 - b1, a2 - a1);
    int b = b1 * (1 << 10);
    a1 -= 32;
    b -= inc >> 1;
    a2 += 32;
    int a = (a1 + 32) >> 6;
    const int end = (a2 + 32) >> 6;
    const int round = inc > 0 ? 32 : 0;
    if (a == end) {
        return;
    }
    b += ((a * (1 << 6)) + round - a1) * inc >> 6;
    do {
        plot(a, b >> 16);
        b += inc;
    } while (++a < end);
}
} // namespace detail

// The pixels of a line whose ends share a column: rows top .. bottom (inclusive) of column x.
struct ColumnRun {
    int x;
    int top;
    int bottom;
};

// The line from p to q as one column run, when it is one (ends in the same 1/64 column and
// apart in y); none otherwise.
inline std::optional<ColumnRun> columnRun(QPointF p, QPointF q) {
    if (p == q) {
        return std::nullopt;
    }
    const int x1 = detail::toFixed(p.x());
    if (x1 != detail::toFixed(q.x())) {
        return std::nullopt;
    }
    const int y1 = detail::toFixed(p.y());
    const int y2 = detail::toFixed(q.y());
    if (y1 == y2) {
        return std::nullopt;
    }
    // The walk along y with no step in x: square caps of half a pixel at both ends.
    const int top = std::min(y1, y2) >> 6;
    const int end = (std::max(y1, y2) + 64) >> 6;
    return ColumnRun{x1 >> 6, top, end - 1};
}

// Calls plot(x, y) for every pixel of the line from p to q (device coordinates).
template <typename Plot> void line(QPointF p, QPointF q, Plot&& plot) {
    if (p == q) {
        plot(qRound(p.x()), qRound(p.y()));
        return;
    }
    if (const auto run = columnRun(p, q)) {
        for (int y = run->top; y <= run->bottom; ++y) {
            plot(run->x, y);
        }
        return;
    }
    const int x1 = detail::toFixed(p.x());
    const int y1 = detail::toFixed(p.y());
    const int x2 = detail::toFixed(q.x());
    const int y2 = detail::toFixed(q.y());
    const int dx = std::abs(x2 - x1);
    const int dy = std::abs(y2 - y1);
    if (dx < dy) {
        auto vertical = [&plot](int y, int x) { plot(x, y); };
        detail::walk(y1, x1, y2, x2, vertical);
    } else if (dx != 0) {
        detail::walk(x1, y1, x2, y2, plot);
    }
}

} // namespace LineRaster
