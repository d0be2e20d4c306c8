/*
 * Gives tests a marker host and a chart simple enough to work out by hand. A mouse move on the
 * chart becomes a frequency for the active marker, whose updated signal makes the host look up the
 * nearest point and refill the labels; painting then reads the marker's location. The host owns
 * the markers added to it, while a chart only borrows the list. Requests from the code under test
 * end up in public fields, where tests read them.
 */
#pragma once
// Stand-ins for the main window's part in marker and chart tests: a settings file of its
// own, the marker list, the delta marker and the marker-updated handling.
#include "gui/Charts/Chart.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Host.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

class TestHost : public MarkerHost {
public:
    explicit TestHost(const QString& settingsPath)
        : settings(settingsPath, QSettings::IniFormat) {}
    // Runs before the members are destroyed, so markers built with a pointer to settings go while
    // it still exists.
    ~TestHost() override { clearMarkers(); }

    QSettings& markerSettings() override { return settings; }
    const QList<Marker*>& markerList() const override { return markers; }
    DeltaMarker* deltaMarker() override { return delta.get(); }
    // Takes ownership, so add a marker once only: clearMarkers deletes each entry. The lambdas
    // capture this host, so a marker must not outlive it.
    void addMarker(Marker* marker) override {
        markers.append(marker);
        QObject::connect(marker, &Marker::updated, [this](Marker* m) { markerUpdated(m); });
        QObject::connect(marker, &Marker::searchRequested, [this](Marker* m) { m->runSearch(*s11, *s21); });
    }
    bool isMarkerDataVisible() const override { return dataVisible; }
    void setMarkerDataVisible(bool visible) override { dataVisible = visible; }
    void setDeltaMarkerVisible(bool visible) override { deltaVisible = visible; }

    // What the main window does when a marker's frequency is set.
    void markerUpdated(Marker* marker) {
        marker->findLocation(*s11);
        marker->resetLabels();
        marker->updateLabels(*s11, *s21);
        // Counts finished updates, so a test can also show that none took place.
        ++markerUpdates;
    }
    void clearMarkers() {
        for (Marker* m : markers) {
            delete m;
        }
        markers.clear();
    }

    QSettings settings;
    QList<Marker*> markers;
    std::unique_ptr<DeltaMarker> delta;
    // Empty rather than null, because the marker handlers dereference both snapshots without a
    // check.
    DataSnapshot s11 = std::make_shared<const Datapoints>();
    DataSnapshot s21 = std::make_shared<const Datapoints>();
    bool dataVisible = true;
    bool deltaVisible = false;
    int markerUpdates = 0;
};

// A chart family in miniature: 1 MHz at x = 20, 10 kHz per pixel; y = 150 - 100 * re.
class TestChart : public Chart {
    Q_OBJECT
public:
    explicit TestChart(const QString& name = {}, QWidget* parent = nullptr)
        : Chart(name, parent) {
        resize(300, 200);
        setAutoFillBackground(true);
        setBackgroundColor(backgroundColor());
    }

    double getXPosition(const Datapoint& p) const override {
        return 20 + static_cast<double>(p.freq - 1'000'000) / 10'000.0;
    }
    // A point with re 0.5 lies at y = 100; at 1.4 MHz its x is 20 + 40 = 60.
    double getYPosition(const Datapoint& p) const override { return 150 - p.re * 100; }
    // The inverse of getXPosition for whole pixels, without clamping: x = 19 gives 990 kHz.
    static int64_t frequencyAt(int x) { return 1'000'000 + int64_t{x - 20} * 10'000; }

    void zoomTo(int x1, int y1, int x2, int y2) override { zooms.push_back({x1, y1, x2, y2}); }

    std::vector<std::array<int, 4>> zooms;
    int moves = 0;

protected:
    Chart* newInstance(const QString& name) const override { return new TestChart(name); }

    void mouseMoveEvent(QMouseEvent* event) override {
        // Counted before the data check, so moves over an empty chart count too.
        ++moves;
        if (data().empty()) {
            event->ignore();
            return;
        }
        event->accept();
        if (Marker* marker = getActiveMarker()) {
            const QString f = QString::number(frequencyAt(event->position().toPoint().x()));
            marker->setFrequency(f);
            // Set last, so the field ends up with the plain digits, such as 1400000.
            // QLineEdit::setText does not emit editingFinished, so this starts no second edit.
            marker->frequencyInput->setText(f);
        }
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(textColor());
        painter.drawText(3, 15, name());
        painter.setPen(foregroundColor());
        painter.drawLine(15, 150, 290, 150);
        painter.drawLine(20, 30, 20, 155);
        painter.setPen(QPen(sweepColor(), pointSize()));
        for (const Datapoint& p : data()) {
            painter.drawPoint(QPointF(getXPosition(p), getYPosition(p)));
        }
        int number = 1;
        for (Marker* m : markers()) {
            // A marker may have no location, or one beyond the end of a shorter sweep; neither is
            // drawn.
            if (m->location >= 0 && static_cast<size_t>(m->location) < data().size()) {
                const auto [x, y] = getPosition(data()[static_cast<size_t>(m->location)]);
                drawMarker(static_cast<int>(x), static_cast<int>(y), painter, m->color(), number);
            }
            // Counted for skipped markers too, so the third marker is still drawn as 3 when the
            // second has no place.
            ++number;
        }
        drawTitle(painter);
    }
};

// A marker host over its own settings file, with numbered markers added to it.
class NumberedMarkerFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;
    TestHost host{dir.filePath("Tovalis.ini")};

    // The host keeps ownership of the returned marker, so a test must not delete it.
    Marker* addNumbered() {
        auto* m = new Marker({}, &host.settings);
        host.addMarker(m);
        return m;
    }
};
