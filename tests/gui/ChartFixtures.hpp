#pragma once
// Helpers for chart tests: a paint device that records the text and lines a chart draws,
// with their positions and pen colours, and data builders.
#include "core/RFTools.hpp"

#include <QColor>
#include <QLineF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QTextItem>
#include <QWidget>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <vector>

class RecordingEngine : public QPaintEngine {
public:
    struct Text {
        QPointF pos;
        QString text;
        QColor color;
    };
    struct Line {
        QLineF line;
        QColor color;
    };

    RecordingEngine()
        : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyPen) {
            pen_ = state.pen();
        }
    }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts.push_back({p, item.text(), pen_.color()});
    }
    void drawLines(const QLineF* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            this->lines.push_back({lines[i], pen_.color()});
        }
    }
    void drawLines(const QLine* lines, int count) override {
        for (int i = 0; i < count; ++i) {
            this->lines.push_back({QLineF(lines[i]), pen_.color()});
        }
    }
    void drawPoints(const QPointF* points, int count) override {
        for (int i = 0; i < count; ++i) {
            this->points.push_back(points[i]);
        }
    }
    void drawPoints(const QPoint* points, int count) override {
        for (int i = 0; i < count; ++i) {
            this->points.push_back(QPointF(points[i]));
        }
    }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    void drawRects(const QRectF* r, int count) override {
        for (int i = 0; i < count; ++i) {
            rects.push_back(r[i]);
        }
    }
    void drawRects(const QRect* r, int count) override {
        for (int i = 0; i < count; ++i) {
            rects.push_back(QRectF(r[i]));
        }
    }
    // Data dots, drawn as points or as small filled squares.
    size_t dots() const {
        size_t n = points.size();
        for (const QRectF& r : rects) {
            n += (r.width() <= 10 && r.height() <= 10) ? 1 : 0;
        }
        return n;
    }
    void drawEllipse(const QRectF& r) override { ellipses.push_back(r); }
    void drawEllipse(const QRect& r) override { ellipses.push_back(QRectF(r)); }
    Type type() const override { return QPaintEngine::User; }

    std::vector<Text> texts;
    std::vector<Line> lines;
    std::vector<QPointF> points;
    std::vector<QRectF> rects;
    std::vector<QRectF> ellipses;

private:
    QPen pen_;
};

class RecordingDevice : public QPaintDevice {
public:
    RecordingDevice(int w, int h)
        : w_(w)
        , h_(h) {}
    QPaintEngine* paintEngine() const override { return &engine; }
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return w_;
        case PdmHeight:
            return h_;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(m);
        }
    }
    mutable RecordingEngine engine;

private:
    int w_, h_;
};

// What a widget draws in one paint.
inline std::unique_ptr<RecordingDevice> recordPaint(QWidget& widget) {
    auto device = std::make_unique<RecordingDevice>(widget.width(), widget.height());
    widget.render(device.get(), QPoint(), QRegion(), QWidget::DrawChildren);
    return device;
}

inline const RecordingEngine::Text* findText(const RecordingEngine& e, const QString& text) {
    for (const auto& t : e.texts) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

inline std::vector<QString> textsAtX(const RecordingEngine& e, double x) {
    std::vector<QString> out;
    for (const auto& t : e.texts) {
        if (t.pos.x() == x) {
            out.push_back(t.text);
        }
    }
    return out;
}

// Points from f0 in steps of df with the complex value given by the index.
inline DataSnapshot makeData(size_t n, int64_t f0, int64_t df,
                             const std::function<std::complex<double>(size_t)>& z) {
    Datapoints points;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const auto v = z(i);
        points.push_back({f0 + static_cast<int64_t>(i) * df, v.real(), v.imag()});
    }
    return std::make_shared<const Datapoints>(std::move(points));
}

// Magnitude for a gain in dB.
inline std::complex<double> fromDb(double db, double phase = 0) {
    return std::polar(std::pow(10.0, db / 20.0), phase);
}

// Labels written at x = 3 (the data axis), in drawing order, leaving out a heading at y = 15.
inline QStringList axisLabels(QWidget& chart, double x = 3) {
    QStringList out;
    const auto device = recordPaint(chart);
    for (const auto& t : device->engine.texts) {
        if (t.pos.x() == x && t.pos.y() != 15) {
            out << t.text;
        }
    }
    return out;
}

// Baseline y of the first text drawn with exactly this content; -1e9 when there is none.
inline double yOfText(QWidget& chart, const QString& text) {
    const auto device = recordPaint(chart);
    const auto* t = findText(device->engine, text);
    return t != nullptr ? t->pos.y() : -1e9;
}

// Where the first text with exactly this content was drawn; (-1, -1) when none was.
inline QPointF textPosition(const RecordingEngine& e, const QString& text) {
    const auto* t = findText(e, text);
    return t != nullptr ? t->pos : QPointF(-1, -1);
}

// The text drawn from start: the item there and the items that follow it on the same
// baseline (text in another font, such as an ohm sign, comes as an item of its own).
inline QString textFrom(const RecordingEngine& e, QPointF start) {
    QString out;
    double lastX = 0;
    bool found = false;
    for (const auto& t : e.texts) {
        if (!found && t.pos == start) {
            found = true;
        } else if (!found || t.pos.y() != start.y() || t.pos.x() <= lastX) {
            if (found) {
                break;
            }
            continue;
        }
        out += t.text;
        lastX = t.pos.x();
    }
    return out;
}

// Points whose S11 is the reflection of the impedance given by the index (50 ohm reference).
inline DataSnapshot impedanceData(size_t n, int64_t f0, int64_t df,
                                  const std::function<std::complex<double>(size_t)>& z) {
    return makeData(n, f0, df, [&](size_t i) { return (z(i) - 50.0) / (z(i) + 50.0); });
}
