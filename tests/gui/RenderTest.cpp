// Renders the marker widgets and a chart with markers as a user would see them; the images
// go to TOVALIS_RENDER_DIR when it is set, for a look by eye.
#include "MarkerFixtures.hpp"
#include "gui/Controls/MarkerControl.hpp"
#include "gui/Windows/MarkerSettings.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>

namespace {

void keep(QWidget& widget, const char* name) {
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    if (!dir.isEmpty()) {
        widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        Datapoints s11;
        Datapoints s21;
        for (int i = 0; i <= 100; ++i) {
            const double phase = i / 15.0;
            s11.push_back(
                {1'000'000 + i * 10'000, 0.2 + 0.6 * std::abs(std::cos(phase)), 0.3 * std::sin(phase)});
            s21.push_back({1'000'000 + i * 10'000, 0.5 * std::cos(phase), -0.5 * std::sin(phase)});
        }
        host.s11 = std::make_shared<const Datapoints>(std::move(s11));
        host.s21 = std::make_shared<const Datapoints>(std::move(s21));
    }
    QTemporaryDir dir;
    TestHost host{dir.filePath("Tovalis.ini")};
};

TEST_F(RenderTest, ChartDrawsEachPlacedMarkerInItsColour) {
    QWidget panel; // owns the panel and the readout boxes, as the main window would
    auto* control = new MarkerControl(host);
    TestChart chart("S11 Test");
    chart.setData(host.s11);
    chart.setMarkers(&host.markers);
    chart.setSweepTitle("Antenna 2026-12-15 03:00:00");
    chart.setDrawMarkerNumbers(true);
    chart.setMarkerSize(5);
    for (Marker* m : host.markers) {
        m->updateLabels(*host.s11, *host.s21);
    }
    host.markers[1]->setFrequency(QString("1.3M"));
    chart.resize(320, 200);
    const QImage image = chart.grab().toImage();
    keep(chart, "chart");
    for (Marker* m : host.markers) {
        const auto [x, y] = chart.getPosition((*host.s11)[static_cast<size_t>(m->location)]);
        // the top edge of the triangle, 5 pixels above the point
        EXPECT_EQ(image.pixelColor(static_cast<int>(x), static_cast<int>(y) - 5), m->color())
            << m->name().toStdString();
    }

    auto* row = new QHBoxLayout(&panel);
    row->addWidget(control);
    auto* readouts = new QVBoxLayout();
    // the main window's font scale: the application font against its 8 point size
    const QString sample = QString::fromUtf8("0.123456789 0.123456789 MHz \u2126");
    QFont small = QApplication::font();
    small.setPointSize(8);
    const double scale = QFontMetricsF(QApplication::font()).horizontalAdvance(sample) /
                         QFontMetricsF(small).horizontalAdvance(sample);
    for (Marker* m : host.markers) {
        m->setScale(scale);
        readouts->addWidget(m->get_data_layout());
    }
    DeltaMarker* delta = new DeltaMarker("Delta Marker 2 - Marker 1", &panel);
    delta->setScale(scale);
    delta->set_markers(host.markers[0], host.markers[1]);
    delta->updateLabels();
    readouts->addWidget(delta->get_data_layout());
    row->addLayout(readouts);
    panel.resize(panel.sizeHint());
    keep(panel, "markers");
    EXPECT_FALSE(host.markers[0]->labelText("actualfreq").isEmpty());
    EXPECT_EQ(delta->labelText("actualfreq"), "300.000 kHz");

    MarkerSettingsWindow settings(host);
    EXPECT_FALSE(settings.windowIcon().isNull()); // the program icon, as on every window
    settings.resize(settings.sizeHint());
    keep(settings, "marker_settings");
    EXPECT_FALSE(settings.exampleMarker->labelText("s21gain").isEmpty());
}

} // namespace
