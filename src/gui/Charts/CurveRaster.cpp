// The raster path of CurveRenderer: coverage counts, Qt's line rasterisation and layered
// blending (see CurveRenderer.hpp).
#include "gui/Charts/CurveRenderer.hpp"
#include "gui/Charts/LineRaster.hpp"
#include "gui/Charts/VectorState.hpp"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace {
// The image a painter draws on, when the raster path can paint exactly as Qt would: no
// scaling (only a whole-pixel offset, as for a widget in its window), plain source-over
// blending, no antialiasing, and a pixel format whose blending the path knows.
struct RasterTarget {
    int width = 0;
    int height = 0;
    int dx = 0;
    int dy = 0;
};

// Answers none as soon as one condition fails. It only reads the painter, so the caller has
// nothing to undo.
std::optional<RasterTarget> rasterTarget(QPainter& painter) {
    QPaintEngine* engine = painter.paintEngine();
    if (engine == nullptr || engine->type() != QPaintEngine::Raster) {
        return std::nullopt;
    }
    // The engine is asked because the painter's own device can be a widget while the pixels land
    // in an image behind it. The devType check makes the cast below valid.
    QPaintDevice* device = engine->paintDevice();
    if (device == nullptr || device->devType() != QInternal::Image) {
        return std::nullopt;
    }
    const auto* image = static_cast<const QImage*>(device);
    if (image->format() != QImage::Format_ARGB32_Premultiplied && image->format() != QImage::Format_RGB32) {
        return std::nullopt;
    }
    if (painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver ||
        painter.testRenderHint(QPainter::Antialiasing)) {
        return std::nullopt;
    }
    // A NaN offset fails the trunc comparison too, and the 1e6 bound keeps the casts to int in
    // range.
    const QTransform t = painter.deviceTransform();
    if (t.type() > QTransform::TxTranslate || t.dx() != std::trunc(t.dx()) || t.dy() != std::trunc(t.dy()) ||
        std::fabs(t.dx()) > 1e6 || std::fabs(t.dy()) > 1e6) {
        return std::nullopt;
    }
    return RasterTarget{image->width(), image->height(), static_cast<int>(t.dx()), static_cast<int>(t.dy())};
}

// Qt's per-channel blend of a premultiplied colour channel c over d with inverse alpha ia.
int blendChannel(int c, int d, int ia) {
    // A division by 255 done with shifts. With c = 128, d = 255 and ia = 127, t is 32385; 32385 +
    // 126 + 128 = 32639 shifts down to 127, and the result is 255.
    const int t = d * ia;
    return c + ((t + (t >> 8) + 0x80) >> 8);
}

// Clamped before the cast, since converting a double beyond the int range is undefined; 1e9 also
// leaves room to add the margin.
int toBoxCoordinate(double v) {
    return static_cast<int>(std::clamp(v, -1e9, 1e9));
}
} // namespace

// Finds the pixel by drawing it once and the settle count by simulation, then remembers both per
// colour, alpha included. The result is a copy, so clearing the cache cannot invalidate it.
CurveRenderer::Blend CurveRenderer::blendOf(const QColor& color) {
    static std::unordered_map<quint64, Blend> cache;
    const quint64 key = color.rgba64();
    if (const auto it = cache.find(key); it != cache.end()) {
        return it->second;
    }
    // The pixel Qt writes for the pen on a transparent pixel is its premultiplied colour.
    QImage probe(4, 3, QImage::Format_ARGB32_Premultiplied);
    probe.fill(0);
    {
        QPainter painter(&probe);
        painter.setPen(QPen(color, 1));
        painter.drawLine(QPointF(1, 1), QPointF(2, 1));
    }
    Blend blend;
    blend.pixel = reinterpret_cast<const QRgb*>(probe.constScanLine(1))[1];
    const int ia = 255 - qAlpha(blend.pixel);
    // Blending the same colour again and again walks every channel value monotonically to a
    // fixed point; the longest such walk is how many covers can make a difference.
    int settle = 1;
    // Black at alpha 128 has ia = 127 and takes white through 255, 127, 63, 31, 15, 7, 3, 1, 0:
    // eight covers matter, a ninth changes nothing. An opaque colour has ia = 0 and settles after
    // one.
    for (int shift : {0, 8, 16, 24}) {
        const int c = static_cast<int>((blend.pixel >> shift) & 0xff);
        for (int d = 0; d <= 255 && settle <= 255; ++d) {
            int v = d;
            int steps = 0;
            for (int next = blendChannel(c, v, ia); next != v && steps <= 255;
                 next = blendChannel(c, v, ia)) {
                v = next;
                ++steps;
            }
            settle = std::max(settle, steps);
        }
    }
    // Covers are counted in 8 bits, so a longer walk cannot be held; 0 reports that and makes
    // drawRaster decline.
    blend.settle = settle <= 255 ? settle : 0;
    if (cache.size() > 256) {
        cache.clear();
    }
    cache.emplace(key, blend);
    return blend;
}

// x and y are device pixels. Clipping to box_ keeps the index in range, and without overlap the
// loops do not run.
void CurveRenderer::coverDot(int x, int y, const QRect& shape, int cap) {
    const QRect r = shape.translated(x, y) & box_;
    for (int row = r.top(); row <= r.bottom(); ++row) {
        uint8_t* counts =
            counts_.data() + static_cast<size_t>(row - box_.top()) * static_cast<size_t>(box_.width());
        for (int col = r.left(); col <= r.right(); ++col) {
            uint8_t& c = counts[col - box_.left()];
            // Stopping at cap, at most 255, keeps the byte from wrapping round to 0.
            c = static_cast<uint8_t>(c + (c < cap ? 1 : 0));
        }
    }
}

// Expects device coordinates with both ends inside the image. Column runs only leave marks here,
// so counts_ is incomplete until addColumnRuns has run.
void CurveRenderer::coverLine(QPointF p, QPointF q, int cap) {
    const int left = box_.left();
    const int top = box_.top();
    const int width = box_.width();
    const int height = box_.height();
    // Runs down one column (most segments of a long sweep on a frequency axis) are counted at
    // their two ends and summed down the columns once at the end.
    if (const auto run = LineRaster::columnRun(p, q)) {
        const int col = run->x - left;
        const int first = std::max(run->top - top, 0);
        const int last = std::min(run->bottom - top, height - 1);
        if (col < 0 || col >= width || first > last) {
            return;
        }
        if (columnStarts_.empty()) {
            // One row more than the box, so that a run reaching the last row still has a place for
            // its closing mark.
            columnStarts_.assign(static_cast<size_t>(width) * static_cast<size_t>(height + 1), 0);
        }
        // A run over rows 2 to 5 adds 1 at row 2 and takes 1 away at row 6; summing downwards then
        // gives 1 in rows 2 to 5 and 0 below.
        columnStarts_[static_cast<size_t>(first) * static_cast<size_t>(width) + static_cast<size_t>(col)] +=
            1;
        columnStarts_[static_cast<size_t>(last + 1) * static_cast<size_t>(width) +
                      static_cast<size_t>(col)] -= 1;
        return;
    }
    const auto uwidth = static_cast<unsigned>(width);
    const auto uheight = static_cast<unsigned>(height);
    uint8_t* counts = counts_.data();
    LineRaster::line(p, q, [=](int x, int y) {
        // A negative offset becomes a huge unsigned number, so one comparison per axis rejects
        // pixels on both sides of the box.
        const auto col = static_cast<unsigned>(x - left);
        const auto row = static_cast<unsigned>(y - top);
        if (col < uwidth && row < uheight) {
            uint8_t& c = counts[row * uwidth + col];
            c = static_cast<uint8_t>(c + (c < cap ? 1 : 0));
        }
    });
}

// Must run after the last coverLine and before blendLayers. Capping each partial sum gives the
// same as capping the total, so covers already in counts_ do not disturb the result.
void CurveRenderer::addColumnRuns(int cap) {
    if (columnStarts_.empty()) {
        return;
    }
    const auto width = static_cast<size_t>(box_.width());
    std::vector<int32_t> running(width, 0);
    for (size_t row = 0; row < static_cast<size_t>(box_.height()); ++row) {
        const int32_t* starts = columnStarts_.data() + row * width;
        uint8_t* counts = counts_.data() + row * width;
        for (size_t col = 0; col < width; ++col) {
            // The running number stays uncapped: with cap 1 and two runs open, the end of one must
            // still leave 1, not 0.
            running[col] += starts[col];
            counts[col] = static_cast<uint8_t>(std::min(cap, counts[col] + running[col]));
        }
    }
    columnStarts_.clear();
}

// Blends the colour n times where the count is n, by drawing one image per level with the pixels
// covered at least that often. Counts 1, 3, 2 give layers of three, two and one pixels. The box
// must not be empty, as the maxima need at least one row and column.
void CurveRenderer::blendLayers(QPainter& painter, QRgb pixel, QPoint offset) {
    const int width = box_.width();
    const int height = box_.height();
    // The layer only grows and is reused between curves; the source rectangle keeps leftovers
    // outside the current box from being drawn.
    if (layer_.width() < width || layer_.height() < height) {
        layer_ = QImage(std::max(width, layer_.width()), std::max(height, layer_.height()),
                        QImage::Format_ARGB32_Premultiplied);
    }
    rowMax_.resize(static_cast<size_t>(height));
    for (int row = 0; row < height; ++row) {
        const uint8_t* counts = counts_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
        rowMax_[static_cast<size_t>(row)] = *std::max_element(counts, counts + width);
    }
    const int top = *std::max_element(rowMax_.begin(), rowMax_.end());
    for (int level = 1; level <= top; ++level) {
        int first = 0;
        while (first < height && rowMax_[static_cast<size_t>(first)] < level) {
            ++first;
        }
        if (first == height) {
            break;
        }
        int last = height - 1;
        while (rowMax_[static_cast<size_t>(last)] < level) {
            --last;
        }
        int minCol = width;
        int maxCol = -1;
        for (int row = first; row <= last; ++row) {
            const uint8_t* counts = counts_.data() + static_cast<size_t>(row) * static_cast<size_t>(width);
            auto* out = reinterpret_cast<QRgb*>(layer_.scanLine(row));
            for (int col = 0; col < width; ++col) {
                // Rows between first and last that miss this level are rewritten too, or pixels of
                // the previous level would be blended again. A 0 pixel is transparent and changes
                // nothing.
                out[col] = counts[col] >= level ? pixel : 0;
            }
            if (rowMax_[static_cast<size_t>(row)] >= level) {
                int a = 0;
                // Needs no bounds check, because rowMax_ promises a count of at least level in
                // this row.
                while (counts[a] < level) {
                    ++a;
                }
                int b = width - 1;
                while (counts[b] < level) {
                    --b;
                }
                minCol = std::min(minCol, a);
                maxCol = std::max(maxCol, b);
            }
        }
        const QRect source(minCol, first, maxCol - minCol + 1, last - first + 1);
        painter.drawImage(QPoint(box_.left() + minCol, box_.top() + first) - offset, layer_, source);
    }
}

// False means nothing was drawn and draw must take its vector path; true means the curve is done,
// even if no point could be placed. Every refusal therefore comes before the first drawing on the
// painter.
bool CurveRenderer::drawRaster(QPainter& painter, const ChartScale::PlotArea& plot, const CurveStyle& style,
                               std::span<const QPointF> positions) {
    if (style.drawLines && style.lineThickness != 1) {
        return false;
    }
    const auto shape = dotShape(style.pointSize);
    if (!shape) {
        return false;
    }
    const auto target = rasterTarget(painter);
    if (!target) {
        return false;
    }
    const Blend blend = blendOf(style.color);
    if (blend.settle == 0) {
        return false;
    }
    const QPointF offset(target->dx, target->dy);
    clearVectorUpperState();

    // Every pixel the curve covers inside the device lies within the box of its points,
    // widened by a dot or a line cap.
    const auto first = std::find_if(positions.begin(), positions.end(), CurveWalk::placed);
    if (first == positions.end()) {
        return true;
    }
    double minX = first->x();
    double maxX = minX;
    double minY = first->y();
    double maxY = minY;
    for (auto it = first; it != positions.end(); ++it) {
        if (CurveWalk::placed(*it)) {
            minX = std::min(minX, it->x());
            maxX = std::max(maxX, it->x());
            minY = std::min(minY, it->y());
            maxY = std::max(maxY, it->y());
        }
    }
    const int margin = 2 + std::max({-shape->left(), shape->right(), -shape->top(), shape->bottom()});
    const QRect device(0, 0, target->width, target->height);
    box_ = QRect(QPoint(toBoxCoordinate(std::floor(minX + offset.x())) - margin,
                        toBoxCoordinate(std::floor(minY + offset.y())) - margin),
                 QPoint(toBoxCoordinate(std::ceil(maxX + offset.x())) + margin,
                        toBoxCoordinate(std::ceil(maxY + offset.y())) + margin)) &
           device;
    counts_.assign(static_cast<size_t>(box_.width()) * static_cast<size_t>(std::max(0, box_.height())), 0);
    columnStarts_.clear();
    qtLines_.clear();

    const int cap = blend.settle;
    const auto inDevice = [&](const QPointF& d) {
        return d.x() >= 0 && d.y() >= 0 && d.x() <= target->width - 1 && d.y() <= target->height - 1;
    };
    // Lines with an end outside the device are clipped by Qt first; Qt draws those itself.
    const auto addLine = [&](const QPointF& a, const QPointF& b, bool, size_t) {
        const QPointF da = a + offset;
        const QPointF db = b + offset;
        if (inDevice(da) && inDevice(db)) {
            coverLine(da, db, cap);
        } else {
            // Kept in logical coordinates, as the painter adds the offset itself.
            qtLines_.emplace_back(a, b);
        }
    };
    CurveWalk::walk(
        plot, positions, style.drawLines,
        [&](const QPointF& p) {
            const QPointF d = CurveWalk::dotPosition(p);
            // The offset is added after truncation: -0.5 with offset 10 gives pixel 10, while
            // truncating the sum 9.5 would give 9.
            coverDot(static_cast<int>(d.x()) + target->dx, static_cast<int>(d.y()) + target->dy, *shape, cap);
        },
        addLine);

    if (!box_.isEmpty()) {
        addColumnRuns(cap);
        // The layers are placed in device pixels: logical = device - offset.
        blendLayers(painter, blend.pixel, QPoint(target->dx, target->dy));
    }
    // Drawing these last is harmless: with one colour throughout, a pixel depends on how often it
    // is blended, not on the order.
    if (!qtLines_.empty()) {
        painter.setPen(QPen(style.color, 1));
        painter.drawLines(qtLines_.data(), static_cast<int>(qtLines_.size()));
    }
    return true;
}
