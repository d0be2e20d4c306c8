// Renders every chart of this family as a user sees it (data, reference, markers, bands, VSWR
// guides, display-settings colours); the images go to TOVALIS_RENDER_DIR when it is set.
#include "ChartFixtures.hpp"
#include "MarkerFixtures.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Charts/CLogMag.hpp"
#include "gui/Charts/Capacitance.hpp"
#include "gui/Charts/CurveRenderer.hpp"
#include "gui/Charts/GroupDelay.hpp"
#include "gui/Charts/Inductance.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/Magnitude.hpp"
#include "gui/Charts/MagnitudeZ.hpp"
#include "gui/Charts/Permeability.hpp"
#include "gui/Charts/Phase.hpp"
#include "gui/Charts/Polar.hpp"
#include "gui/Charts/QFactor.hpp"
#include "gui/Charts/RI.hpp"
#include "gui/Charts/SParam.hpp"
#include "gui/Charts/Smith.hpp"
#include "gui/Charts/VSWR.hpp"

#include <QApplication>
#include <functional>
#include <gtest/gtest.h>
#include <random>

namespace {

// A series RLC antenna resonating near 14 MHz, and a band-pass transmission.
std::complex<double> antenna(double f, double shift) {
    const double w = 2 * M_PI * f;
    const double l = 2e-6;
    // The capacitance is derived from the inductance so that resonance falls at 14.1 MHz + shift.
    // There the reactance cancels and 35 ohm remains: Gamma = -15 / 85 = -0.176, a VSWR of 1.43. f
    // must not be zero, because the reactance divides by it.
    const double c = 1 / (std::pow(2 * M_PI * (14.1e6 + shift), 2) * l);
    const std::complex<double> z(35, w * l - 1 / (w * c));
    return (z - 50.0) / (z + 50.0);
}

std::complex<double> bandpass(double f) {
    const double q = 4;
    // The detuning x is zero at 14 MHz, which leaves the peak gain of 0.8 (-1.9 dB). At 28 MHz x =
    // 4 * (2 - 0.5) = 6 and the gain falls to 0.8 / sqrt(37) = 0.13.
    const double x = q * (f / 14e6 - 14e6 / f);
    return 0.8 / std::complex<double>(1, x);
}

// Holds the sweeps, references, markers and bands that the charts share. The charts are locals of
// each test, so they are gone before the members they point to.
class ChartRenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Repeats the start and step passed to makeData below, and the two must stay equal or the
        // values would belong to other frequencies. Point 200 is at 30 MHz.
        const auto freq = [](size_t i) { return 1e6 + static_cast<double>(i) * 145'000.0; };
        host.s11 = makeData(201, 1'000'000, 145'000, [&](size_t i) { return antenna(freq(i), 0); });
        host.s21 = makeData(201, 1'000'000, 145'000, [&](size_t i) { return bandpass(freq(i)); });
        // This reference runs from 0 to 34.8 MHz, past the data's 1 .. 30 MHz on both sides, to
        // exercise the dropping of outside points. The extra 1 Hz keeps antenna() from dividing by
        // zero at the first point, and the shift moves resonance to 14.7 MHz.
        ref11 = makeData(241, 0, 145'000,
                         [&](size_t i) { return antenna(static_cast<double>(i) * 145'000.0 + 1, 6e5); });
        // Scaling the frequency by 1.03 moves the peak down to about 13.6 MHz, and 0.9 lowers it
        // to 0.72, so the reference stands apart from the data.
        ref21 = makeData(201, 1'000'000, 145'000, [&](size_t i) { return 0.9 * bandpass(freq(i) * 1.03); });
        for (int i = 0; i < 3; ++i) {
            host.addMarker(new Marker({}, &host.settings));
        }
        for (Marker* m : host.markers) {
            m->updateLabels(*host.s11, *host.s21);
        }
        // This is exactly point 90: 1 MHz + 90 * 145 kHz. It lies next to resonance, where the
        // VSWR is near 1.4, so this marker stays on the VSWR chart.
        host.markers[1]->setFrequency(int64_t{14'050'000});
        bands.setEnabled(true);
    }

    // Gives a chart everything but its data and size. Markers and bands go in by address, so the
    // fixture must outlive the chart. dark swaps just the background and text colours; the
    // translucent curve colours stay the same on both.
    void style(Chart& chart, bool dark) {
        chart.setMarkers(&host.markers);
        chart.setBands(&bands);
        chart.setSweepColor(QColor(160, 140, 20, 128));
        chart.setSecondarySweepColor(QColor(20, 160, 140, 128));
        chart.setReferenceColor(QColor(0, 0, 255, 48));
        chart.setSecondaryReferenceColor(QColor(0, 0, 255, 48));
        chart.setSWRColor(QColor(192, 0, 0, 128));
        chart.setBackgroundColor(dark ? QColor(Qt::black) : QColor(Qt::white));
        chart.setTextColor(dark ? QColor(Qt::white) : QColor(Qt::black));
        chart.setForegroundColor(QColor(Qt::lightGray));
        chart.setDrawLines(true);
        chart.setDrawMarkerNumbers(true);
        chart.setSweepTitle("Antenna 2026-12-15 03:00:00");
        // These guides suit reflection charts; callers that show S21 remove them afterwards.
        for (double s : {1.5, 3.0}) {
            chart.addSWRMarker(s);
        }
    }

    // Saves the chart and checks each placed marker's glyph shows in its colour.
    // Markers outside the plot (beyond a VSWR of 25, say) are not drawn and not checked.
    void check(Chart& chart, const Datapoints& points, const char* name, std::vector<int> shown = {0, 1, 2}) {
        // The chart is shown and its events handled before the grab, so the image and the
        // positions read below come from the same layout.
        chart.show();
        QApplication::processEvents();
        const QImage image = chart.grab().toImage();
        const QByteArray dirName = qgetenv("TOVALIS_RENDER_DIR");
        if (!dirName.isEmpty()) {
            image.save(QString::fromLocal8Bit(dirName) + "/" + name + ".png");
        }
        for (int i : shown) {
            Marker* m = host.markers[i];
            // location is an index into the sweep, so points must be the very data the chart
            // shows. For the combined chart that is S11, the curve the check follows.
            const auto [x, y] = chart.getPosition(points[static_cast<size_t>(m->location)]);
            // The top edge of the triangle, markerSize above the point.
            EXPECT_EQ(image.pixelColor(static_cast<int>(x), static_cast<int>(y) - chart.markerSize()),
                      m->color())
                << name << " marker " << m->index();
        }
        chart.hide();
    }

    // Declared first so that the folder exists before host and bands are given paths in it, and is
    // removed after both are gone.
    QTemporaryDir dir;
    TestHost host{dir.filePath("Tovalis.ini")};
    BandsModel bands{dir.filePath("Bands.ini")};
    DataSnapshot ref11, ref21;
};

TEST_F(ChartRenderTest, EveryChart) {
    for (bool dark : {false, true}) {
        const std::string suffix = dark ? "-dark" : "";
        SmithChart smith("S11 Smith Chart");
        style(smith, dark);
        smith.setData(host.s11);
        smith.setReference(ref11);
        smith.resize(400, 400);
        // The joined name is a temporary that lives until check() returns, so the pointer must not
        // be stored there.
        check(smith, *host.s11, ("smith" + suffix).c_str());

        PolarChart polar("S21 Polar Plot");
        style(polar, dark);
        polar.setData(host.s21);
        polar.setReference(ref21);
        polar.resize(400, 400);
        check(polar, *host.s21, ("polar" + suffix).c_str());

        LogMagChart rl("S11 Return Loss");
        style(rl, dark);
        rl.setData(host.s11);
        rl.setReference(ref11);
        rl.resize(500, 400);
        check(rl, *host.s11, ("return-loss" + suffix).c_str());

        LogMagChart gain("S21 Gain");
        style(gain, dark);
        // S21 is a transmission, for which a VSWR has no meaning, so the guides added by style()
        // come off again.
        gain.clearSWRMarkers();
        gain.setData(host.s21);
        gain.setReference(ref21);
        gain.resize(500, 400);
        check(gain, *host.s21, ("gain" + suffix).c_str());

        CombinedLogMagChart combined("S11 & S21 LogMag");
        style(combined, dark);
        combined.setCombinedData(host.s11, host.s21);
        combined.setCombinedReference(ref11, ref21);
        combined.resize(500, 400);
        check(combined, *host.s11, ("combined" + suffix).c_str());

        VSWRChart vswr("S11 VSWR");
        style(vswr, dark);
        vswr.setData(host.s11);
        vswr.setReference(ref11);
        vswr.resize(500, 400);
        // Checks marker 1 alone, the one placed near resonance. The same holds for the logarithmic
        // pass below, which reuses this chart with its data.
        check(vswr, *host.s11, ("vswr" + suffix).c_str(), {1});
        vswr.setLogarithmicY(true);
        check(vswr, *host.s11, ("vswr-log" + suffix).c_str(), {1});
    }
}

TEST_F(ChartRenderTest, PhaseMagnitudeAndImpedanceCharts) {
    struct Kind {
        const char* file;
        // A factory, not a chart, because each kind is built afresh for the light and the dark
        // pass. The caller owns the result.
        std::function<Chart*()> make;
        // True for charts of S21: it selects the S21 data and reference and drops the VSWR guides.
        bool transmission;
    };
    const Kind kinds[] = {
        {"phase", [] { return new PhaseChart("S11 Phase"); }, false},
        {"phase-unwrapped",
         [] {
             auto* chart = new PhaseChart("S21 Phase");
             chart->setUnwrap(true);
             return chart;
         },
         true},
        {"group-delay", [] { return new GroupDelayChart("S11 Group Delay"); }, false},
        {"group-delay-s21", [] { return new GroupDelayChart("S21 Group Delay"); }, true},
        {"magnitude", [] { return new MagnitudeChart("|S11|"); }, false},
        {"magnitude-s21", [] { return new MagnitudeChart("|S21|"); }, true},
        {"magnitude-z", [] { return new MagnitudeZChart("S11 |Z|"); }, false},
        {"s-parameter", [] { return new SParameterChart("S11 Real/Imaginary"); }, false},
        {"s-parameter-s21", [] { return new SParameterChart("S21 Real/Imaginary"); }, true},
        {"r-jx", [] { return new RealImaginaryChart("S11 R+jX"); }, false},
        {"permeability", [] { return new PermeabilityChart(QString::fromUtf8("S11 R/\u03c9 & X/\u03c9")); },
         false},
        {"capacitance", [] { return new CapacitanceChart("S11 Serial C"); }, false},
        {"inductance", [] { return new InductanceChart("S11 Serial L"); }, false},
        {"quality-factor", [] { return new QualityFactorChart("S11 Quality Factor"); }, false},
    };
    for (bool dark : {false, true}) {
        const std::string suffix = dark ? "-dark" : "";
        for (const Kind& kind : kinds) {
            std::unique_ptr<Chart> chart(kind.make());
            style(*chart, dark);
            if (kind.transmission) {
                chart->clearSWRMarkers();
            }
            // The chart and the marker check must get the same sweep, since the marker's index is
            // looked up in it.
            const DataSnapshot& data = kind.transmission ? host.s21 : host.s11;
            chart->setData(data);
            chart->setReference(kind.transmission ? ref21 : ref11);
            chart->resize(500, 400);
            check(*chart, *data, (kind.file + suffix).c_str());
        }
    }
}

TEST_F(ChartRenderTest, ZoomedWithClippedCurves) {
    LogMagChart rl("S11 Return Loss");
    style(rl, false);
    rl.setData(host.s11);
    rl.resize(500, 400);
    rl.applyMinimumFrequency("10M");
    rl.applyMaximumFrequency("18M");
    rl.setFixedSpan(true);
    // At resonance the curve falls to 20 * log10(15 / 85), about -15 dB, so it leaves the plot
    // through this lower limit. The frequency limits cut it at the sides as well.
    rl.applyMinimumValue(-12);
    rl.applyMaximumValue(-1);
    rl.setFixedValues(true);
    rl.show();
    const QImage image = rl.grab().toImage();
    const QByteArray dirName = qgetenv("TOVALIS_RENDER_DIR");
    if (!dirName.isEmpty()) {
        image.save(QString::fromLocal8Bit(dirName) + "/return-loss-zoomed.png");
    }
    // Nothing of the curve above the plot's top edge or below its bottom edge.
    const QColor bg(Qt::white);
    // Skips the columns of the left and right plot edges, where axis lines may cross the rows
    // being read.
    for (int x = rl.leftMargin + 1; x < rl.leftMargin + rl.plotWidth(); ++x) {
        for (int y : {rl.topMargin - 3, rl.topMargin + rl.plotHeight() + 3}) {
            const QColor c = image.pixelColor(x, y);
            // Background, light grey lines and dark text may appear here. The sweep colour blended
            // over white has a red of about 207, and repeated dots bring it down towards 160 at
            // the lowest, so a stray piece of curve cannot pass as text.
            EXPECT_TRUE(c == bg || c == QColor(Qt::lightGray) || c.red() < 100) << x << "," << y;
        }
    }
}

} // namespace

namespace {

// Whole charts of 800 x 600 with 100,000 points, lines on: the same pixels as drawing every
// point and line with calls of their own, for every kind of chart.
std::vector<std::unique_ptr<Chart>> everyChart(const DataSnapshot& s11, const DataSnapshot& s21) {
    std::vector<std::unique_ptr<Chart>> charts;
    charts.emplace_back(new SmithChart("S11 Smith Chart"));
    charts.emplace_back(new PolarChart("S21 Polar Plot"));
    charts.emplace_back(new LogMagChart("S11 Return Loss"));
    charts.emplace_back(new VSWRChart("S11 VSWR"));
    charts.emplace_back(new PhaseChart("S11 Phase"));
    charts.emplace_back(new GroupDelayChart("S11 Group Delay"));
    charts.emplace_back(new MagnitudeChart("|S11|"));
    charts.emplace_back(new MagnitudeZChart("S11 |Z|"));
    charts.emplace_back(new SParameterChart("S11 Real/Imaginary"));
    charts.emplace_back(new RealImaginaryChart("S11 R+jX"));
    charts.emplace_back(new PermeabilityChart("S11 R/X"));
    charts.emplace_back(new CapacitanceChart("S11 Serial C"));
    charts.emplace_back(new InductanceChart("S11 Serial L"));
    charts.emplace_back(new QualityFactorChart("S11 Quality Factor"));
    // Runs before the combined chart is added, because that one takes two sweeps through its own
    // call. The second loop comes after it and so covers the whole list.
    for (auto& chart : charts) {
        chart->setData(s11);
    }
    auto* combined = new CombinedLogMagChart("S11 & S21 LogMag");
    combined->setCombinedData(s11, s21);
    charts.emplace_back(combined);
    for (auto& chart : charts) {
        chart->setDrawLines(true);
        chart->resize(800, 600);
    }
    return charts;
}

DataSnapshot noisySweep(size_t n, double noise, unsigned seed) {
    // The seed is fixed, so a given call yields the same sweep on every run and a pixel difference
    // can be reproduced.
    std::mt19937 rng(seed);
    std::normal_distribution<double> jitter(0, noise);
    return makeData(n, 1'000'000, 300, [&](size_t i) {
        // Must match the start and step given to makeData. With 300 Hz steps 100,000 points reach
        // 31 MHz and 20,000 reach 7 MHz.
        const double f = 1e6 + 300.0 * static_cast<double>(i);
        return antenna(f, 0) + std::complex<double>(jitter(rng), jitter(rng));
    });
}

// Renders the widget (or the window around it) once as drawn and once drawing every point.
std::pair<QImage, QImage> fastAndNaive(QWidget& widget,
                                       QImage::Format format = QImage::Format_ARGB32_Premultiplied) {
    QImage fast(widget.size(), format);
    QImage naive(widget.size(), format);
    // A new QImage has undefined contents, so both get the same start; otherwise untouched pixels
    // could differ and fail the comparison.
    fast.fill(Qt::transparent);
    naive.fill(Qt::transparent);
    widget.render(&fast);
    CurveRenderer::forceNaive = true;
    widget.render(&naive);
    // The flag is shared by all curve drawing in the process. Left on, it would make later "fast"
    // images naive too, and the comparisons would pass without testing anything.
    CurveRenderer::forceNaive = false;
    return {fast, naive};
}

TEST(ChartPixels, LargeSweepsMatchDrawingEveryPoint) {
    // Smooth and noisy (0.05 in Gamma: lines of some 20 pixels in every direction on the Smith
    // chart), with a reference, in opaque and translucent colours.
    for (double noise : {0.0, 0.05}) {
        const DataSnapshot s11 = noisySweep(100'000, noise, 5);
        const DataSnapshot s21 = noisySweep(100'000, noise / 2, 6);
        const DataSnapshot ref = noisySweep(20'000, noise, 7);
        for (auto& chart : everyChart(s11, s21)) {
            chart->setReference(ref);
            // Both kinds are needed: with an opaque colour a dot drawn twice looks like one drawn
            // once, while a translucent one darkens with each layer and so reveals a skipped or
            // repeated dot.
            for (const QColor& color : {QColor(128, 128, 0), QColor(160, 140, 20, 128)}) {
                chart->setSweepColor(color);
                chart->setSecondarySweepColor(color.alpha() == 255 ? QColor(0, 128, 128)
                                                                   : QColor(20, 160, 140, 128));
                const auto [fast, naive] = fastAndNaive(*chart);
                // Compares whole images, so grid, text and reference have to agree along with the
                // curve.
                EXPECT_EQ(fast, naive)
                    << chart->name().toStdString() << " noise " << noise << " alpha " << color.alpha();
            }
        }
    }
}

TEST(ChartPixels, SameInAWindowOnOtherTargetsAndWhenScaled) {
    const DataSnapshot s11 = noisySweep(20'000, 0.05, 8);
    const DataSnapshot s21 = noisySweep(20'000, 0.02, 9);
    QWidget window;
    window.resize(700, 520);
    // Charts at odd offsets, the Smith chart's curve running past its edges.
    auto* smith = new SmithChart("S11 Smith Chart", &window);
    smith->setData(s11);
    smith->setDrawLines(true);
    smith->setSweepColor(QColor(160, 140, 20, 128));
    // The offset makes chart coordinates differ from those of the target image, so a curve drawn
    // without the translation or clip would land elsewhere in the window.
    smith->setGeometry(37, 23, 300, 300);
    auto* phase = new PhaseChart("S11 Phase", &window);
    phase->setData(s11);
    phase->setDrawLines(true);
    phase->setGeometry(341, 7, 355, 480);
    window.show();
    QApplication::processEvents();
    const auto [fast, naive] = fastAndNaive(window);
    EXPECT_EQ(fast, naive);
    // Repeats the comparison on a target without an alpha channel, where blending works on a
    // different pixel format.
    const auto [fast32, naive32] = fastAndNaive(window, QImage::Format_RGB32);
    EXPECT_EQ(fast32, naive32);

    // Scaled painting (high-density screens) takes the batched way, with the same pixels.
    QImage scaled(1400, 1040, QImage::Format_ARGB32_Premultiplied);
    // Both images are twice the window's 700 x 520, to match the scale of 2 set on the painter.
    QImage scaledNaive(scaled.size(), scaled.format());
    for (QImage* image : {&scaled, &scaledNaive}) {
        image->fill(Qt::white);
        // True for the second image alone, so the first is drawn the normal way and the second
        // point by point.
        CurveRenderer::forceNaive = image == &scaledNaive;
        // Lives inside the loop so that painting on this image has ended before the images are
        // compared.
        QPainter painter(image);
        painter.scale(2, 2);
        window.render(&painter);
    }
    // The last pass leaves the flag on, so it has to be cleared for the tests that run afterwards.
    CurveRenderer::forceNaive = false;
    EXPECT_EQ(scaled, scaledNaive);
}

} // namespace
