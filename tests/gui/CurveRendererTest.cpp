// The batched curve drawing must paint exactly the pixels of drawing every point and line
// with calls of their own.
#include "gui/Charts/CurveRenderer.hpp"

#include "gui/Charts/LineRaster.hpp"

#include <QImage>
#include <QPainter>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace {

const ChartScale::PlotArea plot{30, 30, 400, 250};

QImage render(const std::vector<QPointF>& positions, const CurveStyle& style, bool naive) {
    QImage image(460, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    if (naive) {
        CurveRenderer::drawNaive(painter, plot, style, positions);
    } else {
        CurveRenderer renderer;
        renderer.draw(painter, plot, style, positions);
    }
    return image;
}

// Positions as a frequency chart places them: integer pixels, many points per column.
std::vector<QPointF> curve(const char* shape, size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    std::vector<QPointF> out;
    for (size_t i = 0; i < n; ++i) {
        const double x =
            plot.left + std::nearbyint(plot.width * static_cast<double>(i) / static_cast<double>(n - 1));
        double y = 0;
        const double t = static_cast<double>(i) / static_cast<double>(n);
        if (std::string_view(shape) == "smooth") {
            y = 150 + 100 * std::sin(t * 20);
        } else if (std::string_view(shape) == "noisy") {
            y = 150 + 40 * noise(rng);
        } else if (std::string_view(shape) == "edges") {
            // Leaves the plot through the top and bottom and comes back.
            y = 155 + 160 * std::sin(t * 13) + 10 * noise(rng);
        } else { // gaps: points that cannot be placed break the curve
            y = (i % 37 == 5 || i % 53 == 0) ? std::numeric_limits<double>::quiet_NaN()
                                             : 150 + 90 * std::sin(t * 9) + 5 * noise(rng);
        }
        out.emplace_back(x, std::isnan(y) ? y : std::nearbyint(y));
    }
    return out;
}

int differingPixels(const QImage& a, const QImage& b) {
    int count = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
    }
    return count;
}

TEST(CurveRenderer, SamePixelsAsDrawingEveryPoint) {
    const char* shapes[] = {"smooth", "noisy", "edges", "gaps"};
    const size_t counts[] = {50, 400, 5000};
    const QColor colors[] = {QColor(128, 128, 0), QColor(160, 140, 20, 128)};
    for (const char* shape : shapes) {
        for (size_t n : counts) {
            const auto positions = curve(shape, n, 7);
            for (const QColor& color : colors) {
                for (int pointSize : {1, 2, 3, 4, 7, 10}) {
                    for (int thickness : {1, 2, 3}) {
                        for (bool lines : {false, true}) {
                            const CurveStyle style{color, pointSize, thickness, lines};
                            const QImage naive = render(positions, style, true);
                            const QImage fast = render(positions, style, false);
                            ASSERT_EQ(differingPixels(naive, fast), 0)
                                << shape << " n=" << n << " alpha=" << color.alpha() << " point=" << pointSize
                                << " line=" << thickness << " lines=" << lines;
                        }
                    }
                }
            }
        }
    }
}

// A whole 800 x 600 chart's plot with sweeps as long as the benchmark's.
TEST(CurveRenderer, SamePixelsForLargeSweeps) {
    const ChartScale::PlotArea big{30, 30, 750, 550};
    for (const char* shape : {"smooth", "noisy", "edges"}) {
        for (size_t n : {size_t{10'000}, size_t{100'000}}) {
            std::vector<QPointF> positions = curve(shape, n, 3);
            for (QPointF& p : positions) { // stretch to the larger plot
                p = QPointF(big.left + std::nearbyint((p.x() - plot.left) * 750.0 / plot.width),
                            p.y() * 2 - 30);
            }
            for (const QColor& color : {QColor(128, 128, 0), QColor(160, 140, 20, 128)}) {
                const CurveStyle style{color, 2, 1, true};
                QImage naive(800, 600, QImage::Format_ARGB32_Premultiplied);
                QImage fast(800, 600, QImage::Format_ARGB32_Premultiplied);
                naive.fill(Qt::white);
                fast.fill(Qt::white);
                {
                    QPainter painter(&naive);
                    CurveRenderer::drawNaive(painter, big, style, positions);
                }
                {
                    QPainter painter(&fast);
                    CurveRenderer renderer;
                    renderer.draw(painter, big, style, positions);
                }
                EXPECT_EQ(differingPixels(naive, fast), 0)
                    << shape << " n=" << n << " alpha=" << color.alpha();
            }
        }
    }
}

TEST(CurveRenderer, DotShapesAreSquares) {
    EXPECT_EQ(CurveRenderer::dotShape(1), QRect(0, 0, 1, 1));
    EXPECT_EQ(CurveRenderer::dotShape(2), QRect(-1, -1, 2, 2));
    EXPECT_FALSE(CurveRenderer::dotShape(3)); // edges on pixel centres: stroked instead
    EXPECT_EQ(CurveRenderer::dotShape(4), QRect(-2, -2, 4, 4));
    EXPECT_FALSE(CurveRenderer::dotShape(0));
}

TEST(CurveRenderer, LinesAreCutAtTopAndBottomOnly) {
    // From inside to a point above the plot: the line ends on the top edge.
    const std::vector<QPointF> positions{{100, 100}, {200, -100}, {300, 100}, {500, 100}};
    const CurveStyle style{QColor(0, 0, 0), 1, 1, true};
    const QImage image = render(positions, style, false);
    const auto blackIn = [&](int row, int x0, int x1) {
        int n = 0;
        for (int x = x0; x <= x1; ++x) {
            n += image.pixel(x, row) == qRgb(0, 0, 0) ? 1 : 0;
        }
        return n;
    };
    EXPECT_GT(blackIn(30, 133, 137), 0); // reaches the top edge at x = 135
    EXPECT_EQ(blackIn(29, 0, 459), 0);   // and nothing above it
    EXPECT_GT(blackIn(30, 263, 267), 0); // the way back in, symmetric
    // Towards a point only right of the plot nothing is drawn.
    EXPECT_EQ(image.pixel(400, 100), qRgb(255, 255, 255));
}

// The pixels Qt sets for one line on a transparent image, and those LineRaster names.
std::pair<std::vector<uint8_t>, std::vector<uint8_t>> bothRasters(QImage& image, QPointF p, QPointF q) {
    image.fill(0);
    {
        QPainter painter(&image);
        painter.setPen(QPen(Qt::black, 1));
        painter.drawLine(QLineF(p, q));
    }
    const int w = image.width();
    const int h = image.height();
    std::vector<uint8_t> qt(static_cast<size_t>(w * h));
    std::vector<uint8_t> ours(qt.size());
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            qt[static_cast<size_t>(y * w + x)] = row[x] != 0 ? 1 : 0;
        }
    }
    LineRaster::line(p, q, [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) {
            ours[static_cast<size_t>(y * w + x)] = 1;
        }
    });
    return {qt, ours};
}

TEST(LineRaster, SamePixelsAsQtForOnePixelLines) {
    QImage small(64, 48, QImage::Format_ARGB32_Premultiplied);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> ix(0, 63);
    std::uniform_int_distribution<int> iy(0, 47);
    std::uniform_real_distribution<double> fx(0, 63);
    std::uniform_real_distribution<double> fy(0, 47);
    for (int t = 0; t < 12000; ++t) {
        QPointF p;
        QPointF q;
        switch (t % 6) {
        case 0: // whole pixels, as most charts place points
            p = QPointF(ix(rng), iy(rng));
            q = QPointF(ix(rng), iy(rng));
            break;
        case 1: // short steps
            p = QPointF(ix(rng), iy(rng));
            q = p + QPointF(t % 5 - 2, t % 7 - 3);
            break;
        case 2: // fractional ends, as at the plot edges and on the polar chart
            p = QPointF(fx(rng), fy(rng));
            q = QPointF(fx(rng), fy(rng));
            break;
        case 3: // ends on quarter and half pixels
            p = QPointF(std::round(fx(rng) * 4) / 4, std::round(fy(rng) * 2) / 2);
            q = QPointF(std::round(fx(rng) * 2) / 2, std::round(fy(rng) * 4) / 4);
            break;
        case 4: // nearly one point: Qt draws a single pixel when the ends compare equal
            p = QPointF(fx(rng), fy(rng));
            q = QPointF(p.x() + (t % 4 == 0 ? 1e-13 : 1e-3), p.y());
            break;
        default: // short fractional steps
            p = QPointF(fx(rng), fy(rng));
            q = p + QPointF((fx(rng) - 31) / 16, (fy(rng) - 23) / 16);
            q = QPointF(std::clamp(q.x(), 0.0, 63.0), std::clamp(q.y(), 0.0, 47.0));
        }
        const auto [qt, ours] = bothRasters(small, p, q);
        ASSERT_EQ(qt, ours) << t << ": " << p.x() << "," << p.y() << " - " << q.x() << "," << q.y();
    }
    // Long lines across a chart-sized image.
    QImage large(800, 600, QImage::Format_ARGB32_Premultiplied);
    std::uniform_real_distribution<double> lx(0, 799);
    std::uniform_real_distribution<double> ly(0, 599);
    for (int t = 0; t < 200; ++t) {
        const QPointF p(lx(rng), ly(rng));
        const QPointF q =
            t % 2 == 0 ? QPointF(lx(rng), ly(rng)) : QPointF(std::trunc(lx(rng)), std::trunc(ly(rng)));
        const auto [qt, ours] = bothRasters(large, p, q);
        ASSERT_EQ(qt, ours) << p.x() << "," << p.y() << " - " << q.x() << "," << q.y();
    }
}

// Blending a colour more often than it needs to settle changes no pixel, and one blend less
// does, on every grey level underneath.
TEST(CurveRenderer, ColoursSettleAfterTheirBlendCount) {
    const auto blended = [](const QColor& color, int times) {
        // Every value of every colour channel on opaque pixels, and every alpha.
        QImage image(256, 2, QImage::Format_ARGB32_Premultiplied);
        for (int x = 0; x < 256; ++x) {
            image.setPixel(x, 0, qRgb(x, 255 - x, (x * 7) % 256));
            image.setPixel(x, 1, qRgba(x, x / 2, 0, x));
        }
        QPainter painter(&image);
        painter.setPen(QPen(color, 1));
        for (int i = 0; i < times; ++i) {
            painter.drawLine(0, 0, 255, 0);
            painter.drawLine(0, 1, 255, 1);
        }
        return image;
    };
    for (const QColor& color : {QColor(128, 128, 0), QColor(160, 140, 20, 128), QColor(0, 0, 255, 48),
                                QColor(20, 160, 140, 5), QColor(250, 3, 90, 220)}) {
        const CurveRenderer::Blend blend = CurveRenderer::blendOf(color);
        ASSERT_GT(blend.settle, 0) << color.name(QColor::HexArgb).toStdString();
        const QImage settled = blended(color, blend.settle);
        EXPECT_EQ(settled, blended(color, blend.settle + 7)) << color.name(QColor::HexArgb).toStdString();
        if (blend.settle > 1) {
            EXPECT_NE(settled, blended(color, blend.settle - 1)) << color.name(QColor::HexArgb).toStdString();
        }
    }
    EXPECT_EQ(CurveRenderer::blendOf(QColor(128, 128, 0)).settle, 1);
}

} // namespace
