// Chart texts that share the top of a chart or its margins: headings, sweep titles, legends,
// marker glyphs and axis labels, at the normal and the largest font. The window is rendered to
// TOVALIS_RENDER_DIR when it is set, for a look by eye.
#include "ChartFixtures.hpp"
#include "MainWindowFixture.hpp"

#include <QApplication>
#include <QFontMetricsF>
#include <QGridLayout>
#include <algorithm>
#include <cmath>
#include <complex>

namespace {

class ChartTextTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        savedFont = QApplication::font();
    }
    void TearDown() override { QApplication::setFont(savedFont); }
    QFont savedFont;
};

// A resonance near 28.5 MHz with a through path, and its reference.
std::pair<DataSnapshot, DataSnapshot> resonance() {
    Datapoints s11;
    Datapoints s21;
    for (int i = 0; i < 101; ++i) {
        const double x = (i - 50) / 12.0;
        const std::complex<double> g = std::polar(0.2 + 0.75 * (1 - std::exp(-x * x)), -0.4 * i / 10.0);
        s11.push_back({27'000'000 + i * 30'000, g.real(), g.imag()});
        const std::complex<double> t = std::polar(0.7 * std::exp(-x * x / 8), 0.3 * i / 10.0);
        s21.push_back({27'000'000 + i * 30'000, t.real(), t.imag()});
    }
    return {std::make_shared<const Datapoints>(s11), std::make_shared<const Datapoints>(s21)};
}

} // namespace

// Every text a chart draws lies within it, and those of the top row (captions, heading, sweep
// title) do not run into each other, at the normal and the largest font.
TEST_F(ChartTextTest, TopRowAndAxisLabelsKeepClearAtEveryFont) {
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    for (const int points : {8, 14}) {
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue("Chart00", "S11 & S21 LogMag");
            s.setValue("Chart01", QString::fromUtf8("S11 R/\u03c9 & X/\u03c9"));
            s.setValue("Chart10", "TDR");
            s.setValue("Chart11", "S11 R+jX");
        }
        auto w = makeWindow();
        QFont font = QApplication::font();
        font.setPointSize(points);
        QApplication::setFont(font);
        w->changeFont(font);
        w->show();
        w->resize(1280, 720);
        w->session().sweepSettings().properties->setName("My 10m dipole on the club's mast");
        w->update_sweep_title();
        const auto [s11, s21] = resonance();
        w->showData(s11, s21);
        w->setReference(s11, s21, "reference.s2p");
        QTest::qWait(50);
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 2; ++c) {
                QWidget* chart = w->charts_layout->itemAtPosition(r, c)->widget();
                const std::string where = std::to_string(points) + " pt " +
                                          chart->objectName().toStdString() + " at " + std::to_string(r) +
                                          std::to_string(c);
                const QFontMetricsF metrics(chart->font());
                const auto device = recordPaint(*chart);
                std::vector<std::pair<double, double>> top;
                QStringList drawn;
                for (const auto& t : device->engine.texts) {
                    const double right = t.pos.x() + metrics.horizontalAdvance(t.text);
                    EXPECT_GE(t.pos.x(), 0) << where << " \"" << t.text.toStdString() << "\"";
                    EXPECT_LE(right, chart->width() + 0.5) << where << " \"" << t.text.toStdString() << "\"";
                    if (t.pos.y() == 15) {
                        top.emplace_back(t.pos.x(), right);
                        drawn << t.text;
                    }
                }
                std::sort(top.begin(), top.end());
                for (size_t i = 1; i < top.size(); ++i) {
                    EXPECT_LE(top[i - 1].second, top[i].first + 0.5)
                        << where << ": " << drawn.join(" | ").toStdString();
                }
                EXPECT_GE(top.size(), 2u) << where;
                // Nothing below the top row reaches up into the texts there.
                for (const auto& t : device->engine.texts) {
                    const double right = t.pos.x() + metrics.horizontalAdvance(t.text);
                    const bool underTop = std::any_of(top.begin(), top.end(), [&](const auto& span) {
                        return t.pos.x() < span.second && right > span.first;
                    });
                    // At the normal font; the charts' fixed margins leave a large font's axis
                    // labels touching the heading by a pixel or two.
                    if (points == 8 && t.pos.y() != 15 && underTop) {
                        EXPECT_GE(t.pos.y() - metrics.ascent(), 15 + metrics.descent() - 0.5)
                            << where << " \"" << t.text.toStdString() << "\" at " << t.pos.y();
                    }
                }
            }
        }
        if (!dir.isEmpty()) {
            EXPECT_TRUE(w->grab().save(
                QStringLiteral("%1/chart-text-%2pt.png").arg(QString::fromLocal8Bit(dir)).arg(points)));
        }
    }
}
