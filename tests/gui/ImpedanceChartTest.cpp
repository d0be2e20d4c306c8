// The two-axis impedance charts (R+jX, R/ω & X/ω) and the capacitance, inductance and
// quality-factor charts: ranges, labels, limits, menus, zooming and markers.
#include "ChartFixtures.hpp"
#include "MarkerFixtures.hpp"
#include "gui/Charts/Capacitance.hpp"
#include "gui/Charts/Inductance.hpp"
#include "gui/Charts/Permeability.hpp"
#include "gui/Charts/QFactor.hpp"
#include "gui/Charts/RI.hpp"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <gtest/gtest.h>

namespace {

using Limit = RealImaginaryChart::Limit;

QStringList menuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions()) {
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    return out;
}

size_t dotsOf(QWidget& chart) {
    return recordPaint(chart)->engine.dots();
}

// R from 3.2 to 4.7 ohms, X from -29.5 to 44.5 ohms.
DataSnapshot impedances() {
    return impedanceData(16, 1'000'000, 1'000'000, [](size_t i) {
        const auto k = static_cast<double>(i);
        return std::complex<double>(3.2 + k / 10, -29.5 + 74 * k / 15);
    });
}

TEST(RealImaginaryChart, AutomaticAxesAndLabels) {
    RealImaginaryChart chart("S11 R+jX");
    chart.resize(320, 300); // plot 230 x 250 from (45, 30)
    EXPECT_EQ(chart.minimumSize(), QSize(45 + 230 + 45, 250 + 40));
    chart.setData(impedances());
    const auto device = recordPaint(chart);
    EXPECT_EQ(chart.max_real, 8);
    EXPECT_EQ(chart.span_real, 5);
    EXPECT_EQ(chart.max_imag, 50);
    EXPECT_EQ(chart.span_imag, 80);
    // Five grid lines every 50 pixels; R labels left, X labels right, minimums at the bottom.
    EXPECT_EQ(axisLabels(chart), (QStringList{"8.0", "7.0", "6.0", "5.0", "4.0", "3.0"}));
    EXPECT_EQ(axisLabels(chart, 45 + 230 + 8),
              (QStringList{"50.0", "34.0", "18.0", "2.0", "-14.0", "-30.0"}));
    EXPECT_EQ(textFrom(device->engine, QPointF(50, 15)), QString::fromUtf8("S11 R+jX (\u2126)"));
    EXPECT_EQ(textPosition(device->engine, "R"), QPointF(10, 15));
    EXPECT_EQ(textPosition(device->engine, "X"), QPointF(285, 15));
    EXPECT_EQ(device->engine.dots(), 2u * 16u);
}

TEST(RealImaginaryChart, OwnDataAxisMenuAndLimits) {
    RealImaginaryChart chart("S11 R+jX");
    chart.ensureMenu();
    EXPECT_EQ(menuTexts(chart.dataAxisMenu),
              (QStringList{"Automatic", "Fixed span", "-", "Maximum R (100)", "Minimum R (0)", "-",
                           "Maximum jX (100)", "Minimum jX (-100)"}));
    chart.actionValueFixed->trigger();
    EXPECT_TRUE(chart.fixedValues);
    // While fixed, limits that would cross are dropped.
    EXPECT_FALSE(chart.applyLimit(Limit::MaximumReal, 0));
    EXPECT_FALSE(chart.applyLimit(Limit::MinimumImag, 100));
    EXPECT_TRUE(chart.applyLimit(Limit::MaximumImag, 12.5));
    chart.refreshMenu();
    EXPECT_EQ(chart.actionMaximumImag->text(), "Maximum jX (12.5)");
    EXPECT_EQ(chart.actionMaximumReal->text(), "Maximum R (100)");
    // Off, anything is stored; turning fixed on with crossed R limits is refused.
    chart.actionValueAutomatic->trigger();
    EXPECT_FALSE(chart.fixedValues);
    EXPECT_TRUE(chart.applyLimit(Limit::MinimumReal, 200));
    chart.setFixedValues(true);
    EXPECT_FALSE(chart.fixedValues);
    EXPECT_TRUE(chart.actionValueAutomatic->isChecked());
    // Equal X limits are allowed.
    chart.applyLimit(Limit::MinimumReal, 0);
    chart.applyLimit(Limit::MinimumImag, 12.5);
    chart.setFixedValues(true);
    EXPECT_TRUE(chart.fixedValues);
    EXPECT_FALSE(chart.applyLimit(Limit::MaximumReal, std::nan("")));
}

TEST(RealImaginaryChart, ZoomSetsAllFourLimitsAndCopiesKeepThem) {
    RealImaginaryChart chart("S11 R+jX");
    chart.resize(320, 300);
    chart.setData(impedances());
    (void)chart.grab(); // R 3..8, X -30..50
    chart.zoomTo(60, 31, 200, 155);
    EXPECT_TRUE(chart.fixedValues);
    EXPECT_TRUE(chart.fixedSpan);
    EXPECT_DOUBLE_EQ(chart.maxDisplayReal, 7.98); // 8 - 1/250 * 5
    EXPECT_DOUBLE_EQ(chart.minDisplayReal, 5.5);
    EXPECT_DOUBLE_EQ(chart.maxDisplayImag, 49.68);
    EXPECT_DOUBLE_EQ(chart.minDisplayImag, 10);
    chart.ensureMenu();
    EXPECT_EQ(chart.actionMinimumImag->text(), "Minimum jX (10.0)");

    std::unique_ptr<Chart> copy(chart.copy());
    auto& c = dynamic_cast<RealImaginaryChart&>(*copy);
    EXPECT_EQ(c.maxDisplayImag, 49.68);
    EXPECT_TRUE(c.fixedValues);
    c.ensureMenu();
    EXPECT_TRUE(c.actionValueFixed->isChecked());
}

TEST(RealImaginaryChart, MarkersOnBothCurvesEvenOutsideThePlot) {
    QTemporaryDir dir;
    TestHost host(dir.filePath("Tovalis.ini"));
    host.addMarker(new Marker({}, &host.settings));
    // R 50, X 120: with X fixed to -100 .. 100 the X point lies 25 pixels above the plot.
    host.s11 = impedanceData(5, 1'000'000, 1'000'000, [](size_t) { return std::complex<double>(50, 120); });
    host.markers[0]->setFrequency(int64_t{3'000'000});
    RealImaginaryChart chart("S11 R+jX");
    chart.setMarkers(&host.markers);
    chart.resize(320, 300);
    chart.setData(host.s11);
    chart.setFixedValues(true);
    const Datapoint& p = (*host.s11)[2];
    const QImage image = chart.grab().toImage();
    const int x = static_cast<int>(chart.getXPosition(p));
    const int yX = static_cast<int>(chart.getImYPosition(p));
    const int yR = static_cast<int>(chart.getReYPosition(p));
    EXPECT_EQ(yX, 5);
    EXPECT_EQ(yR, 155);
    const QColor color = host.markers[0]->color();
    // Above the plot the glyph sits on its top edge, clear of the heading.
    EXPECT_EQ(image.pixelColor(x, chart.topMargin - chart.markerSize()), color);
    EXPECT_NE(image.pixelColor(x, yX - chart.markerSize()), color);
    EXPECT_EQ(image.pixelColor(x, yR - chart.markerSize()), color);
    // The marker is grabbed by either of its points.
    EXPECT_EQ(chart.getNearestMarker(x + 3, yX + 2), host.markers[0]);
    EXPECT_NEAR(chart.markerDistance(p, x, yX + 4), 4, 1e-12);
    EXPECT_NEAR(chart.markerDistance(p, x, yR - 7), 7, 1e-12);
}

TEST(PermeabilityChart, LogarithmicAxisHidesNegativeReactances) {
    PermeabilityChart chart("S11 R/\u03c9 & X/\u03c9");
    chart.resize(300, 300); // plot 230 x 250 from (40, 30)
    EXPECT_TRUE(chart.logarithmicY);
    chart.ensureMenu();
    EXPECT_TRUE(chart.actionLogarithmicY->isChecked());
    // Capacitive: X below zero at every point.
    const DataSnapshot data = impedanceData(10, 1'000'000, 1'000'000, [](size_t i) {
        return std::complex<double>(20 + static_cast<double>(i), -200);
    });
    chart.setData(data);
    EXPECT_NEAR(PermeabilityChart::scaled((*data)[0]).real(), 20 * 10, 1e-9); // 10^7 / 1 MHz
    EXPECT_EQ(dotsOf(chart), 10u);
    EXPECT_EQ(chart.getImYPosition((*data)[0]), -1); // above the plot
    EXPECT_NEAR(chart.max - chart.span, 0.01, 1e-9);
    const auto device = recordPaint(chart);
    EXPECT_EQ(textFrom(device->engine, QPointF(45, 15)),
              QString::fromUtf8("S11 R/\u03c9 & X/\u03c9 (\u2126 / Hz)"));
    // Top label: the largest scaled value (in µΩ/Hz) in SI form under the plain unit, one prefix.
    EXPECT_EQ(axisLabels(chart).front(), ChartScale::foldedSiLabel(chart.max, -6, 4));
    EXPECT_EQ(axisLabels(chart).front(), QString::fromUtf8("200.0\u00b5"));

    chart.actionLinearY->trigger();
    EXPECT_FALSE(chart.logarithmicY);
    EXPECT_EQ(dotsOf(chart), 20u);
    chart.resetDisplayLimits(); // "Reset" leaves the scale alone
    EXPECT_FALSE(chart.logarithmicY);
    std::unique_ptr<Chart> copy(chart.copy());
    auto& c = dynamic_cast<PermeabilityChart&>(*copy);
    EXPECT_FALSE(c.logarithmicY);
    c.ensureMenu();
    EXPECT_TRUE(c.actionLinearY->isChecked());
}

TEST(CapacitanceChart, FixedPicofaradsZoomAndZeroSpan) {
    CapacitanceChart chart("S11 Serial C");
    chart.resize(300, 300);
    // 50 - j100 at 1 MHz: 1.5915 nF.
    const DataSnapshot data =
        impedanceData(5, 1'000'000, 0, [](size_t) { return std::complex<double>(50, -100); });
    chart.setData(data);
    EXPECT_NEAR(chart.equivalent((*data)[0]), 1.5915e-9, 1e-12);
    // All values equal: a tiny span, still drawn.
    (void)chart.grab();
    EXPECT_EQ(chart.span, 1e-15);
    EXPECT_EQ(chart.maxValue, chart.minValue);

    chart.setData(impedanceData(5, 1'000'000, 1'000'000, [](size_t i) {
        return std::complex<double>(50, -1000.0 / static_cast<double>(i + 1));
    }));
    chart.setFixedValues(true); // 0 .. 100 pF
    EXPECT_EQ(axisLabels(chart), (QStringList{"25p", "50p", "75p", "100p", "0"}));
    const auto device = recordPaint(chart);
    EXPECT_NE(findText(device->engine, "S11 Serial C (F)"), nullptr);
    chart.zoomTo(50, 31, 200, 155);
    EXPECT_DOUBLE_EQ(chart.maxDisplayValue, 99.6);
    EXPECT_DOUBLE_EQ(chart.minDisplayValue, 50);
    chart.ensureMenu();
    chart.refreshMenu();
    EXPECT_EQ(chart.actionMaximum->text(), "Maximum (99.6)");

    // A reactance of exactly 0 has no finite capacitance: not drawn.
    chart.resetDisplayLimits();
    chart.setData(makeData(3, 1'000'000, 1'000'000, [](size_t i) {
        return i == 1 ? std::complex<double>(0.2, 0) : std::complex<double>(0.2, -0.3);
    }));
    EXPECT_EQ(dotsOf(chart), 2u);
}

TEST(InductanceChart, HenriesAndHeading) {
    InductanceChart chart("S11 Serial L");
    chart.resize(300, 300);
    // +j62.83 at 1 MHz is 10 µH; +j125.66 at 2 MHz too.
    const DataSnapshot data = impedanceData(2, 1'000'000, 1'000'000, [](size_t i) {
        return std::complex<double>(10, 62.83185307179586 * static_cast<double>(i + 1));
    });
    chart.setData(data);
    EXPECT_NEAR(chart.equivalent((*data)[1]), 10e-6, 1e-12);
    const auto device = recordPaint(chart);
    EXPECT_NE(findText(device->engine, "S11 Serial L (H)"), nullptr);
    // Both points are 10 µH: the top label reads it.
    bool top = false;
    for (const auto& t : device->engine.texts) {
        top = top || (t.pos == QPointF(3, 34) && t.text == ChartScale::siLabel(10e-6, 1));
    }
    EXPECT_TRUE(top);
    std::unique_ptr<Chart> copy(chart.copy());
    EXPECT_EQ(dynamic_cast<InductanceChart&>(*copy).span, chart.span);
}

// Q of R + jX for a largest Q of q.
DataSnapshot qualities(double q) {
    return impedanceData(5, 1'000'000, 1'000'000, [=](size_t i) {
        return std::complex<double>(10, 10 * q * static_cast<double>(i) / 4);
    });
}

TEST(QualityFactorChart, RangesAndLabels) {
    QualityFactorChart chart("S11 Quality Factor");
    chart.resize(305, 300); // plot 250 x 250 from (35, 30)
    chart.setData(qualities(347));
    EXPECT_EQ(axisLabels(chart), (QStringList{"0.0", "100", "200", "300", "400"}));
    EXPECT_EQ(yOfText(chart, "400"), 35);
    EXPECT_EQ(chart.maxQ, 400);
    const std::pair<double, double> tops[] = {{8.3, 9}, {0.5, 1}};
    for (const auto& [q, top] : tops) {
        chart.setData(qualities(q));
        (void)chart.grab();
        EXPECT_NEAR(chart.maxQ, top, 1e-12) << q;
        EXPECT_EQ(chart.minQ, 0);
    }
    // R exactly 0 (a pure reactance) has no finite Q: not drawn.
    chart.setData(makeData(3, 1'000'000, 1'000'000, [](size_t i) {
        return i == 1 ? std::complex<double>(-1, 0) : std::complex<double>(0.2, 0.3);
    }));
    EXPECT_TRUE(std::isnan(QualityFactorChart::quality((*chart.dataSnapshot())[1])));
    EXPECT_EQ(dotsOf(chart), 2u);
}

TEST(QualityFactorChart, WithoutDataOnlyTheHeadingOrTheFixedGrid) {
    QualityFactorChart chart("S11 Quality Factor");
    chart.resize(305, 300);
    auto device = recordPaint(chart);
    ASSERT_EQ(device->engine.texts.size(), 1u);
    EXPECT_EQ(device->engine.texts[0].text, "S11 Quality Factor");
    EXPECT_EQ(device->engine.lines.size(), 2u); // the two axes
    chart.setFixedValues(true);
    EXPECT_EQ(axisLabels(chart), (QStringList{"0.0", "25", "50", "75", "100"}));
}

} // namespace
