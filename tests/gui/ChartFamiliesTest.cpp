// Return loss, combined, VSWR, Smith and polar charts: ranges, labels, guides and pointers.
#include "ChartFixtures.hpp"
#include "MarkerFixtures.hpp"
#include "gui/Charts/CLogMag.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/Polar.hpp"
#include "gui/Charts/Smith.hpp"
#include "gui/Charts/VSWR.hpp"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Gains spread linearly between two dB values.
DataSnapshot dbRamp(double from, double to, size_t n = 51) {
    // Point i gets from + (to - from) * i / (n - 1) dB, so both ends are hit exactly: -0.3 to -27
    // over 51 points goes in steps of -0.534 dB. n must be at least 2, as one point would divide
    // zero by zero.
    return makeData(n, 1'000'000, 100'000,
                    [=](size_t i) { return fromDb(from + (to - from) * i / (n - 1)); });
}

TEST(LogMagChart, AutomaticRangeTicksAndLabels) {
    LogMagChart chart("S11 Return Loss");
    chart.resize(300, 300);
    chart.setData(dbRamp(-0.3, -27));
    // The data's -0.3 .. -27 dB widens to an axis of 0 .. -30. The labels come in drawing order,
    // which is why the bottom limit stands last instead of first.
    EXPECT_EQ(axisLabels(chart), (QStringList{"-25", "-20", "-15", "-10", "-5", "0", "-30"}));
    EXPECT_EQ(chart.minValue, -30);
    EXPECT_EQ(chart.maxValue, 0);
    // -15 is halfway down the 250 px axis that starts 30 px from the top, and the text baseline
    // sits 4 px below that point.
    EXPECT_EQ(yOfText(chart, "-15"), 30 + 125 + 4);
    EXPECT_NE(findText(recordPaint(chart)->engine, "S11 Return Loss (dB)"), nullptr);
}

TEST(LogMagChart, FixedSmallSpanUsesHalfDecibels) {
    LogMagChart chart;
    chart.resize(300, 300);
    chart.setData(dbRamp(-1, -2));
    chart.applyMinimumValue(-3);
    chart.applyMaximumValue(0);
    // The two limits above take effect through this switch. Without it the range would follow the
    // data, -1 .. -2 dB, and the expected labels would not match.
    chart.setFixedValues(true);
    EXPECT_EQ(axisLabels(chart), (QStringList{"-2.5", "-2.0", "-1.5", "-1.0", "-0.5", "0.0", "-3.0"}));
}

TEST(LogMagChart, ZeroMagnitudeIsLeftOut) {
    LogMagChart chart;
    chart.resize(300, 300);
    chart.setData(makeData(3, 1'000'000, 1'000'000, [](size_t i) { return i == 1 ? 0.0 : fromDb(-12); }));
    const auto device = recordPaint(chart);
    // Both remaining points are at -12 dB, so the range is the tens around them. The logarithm of
    // the zero point is minus infinity and must not reach the minimum.
    EXPECT_EQ(chart.minValue, -20);
    EXPECT_EQ(chart.maxValue, -10);
    EXPECT_EQ(device->engine.dots(), 2u); // the zero point has no dot
    EXPECT_TRUE(std::isnan(chart.getYPosition((*chart.dataSnapshot())[1])));
}

TEST(LogMagChart, VswrGuideFollowsInversion) {
    LogMagChart chart;
    chart.resize(300, 300);
    chart.setData(dbRamp(-1, -25));
    // A VSWR of 2 is |Gamma| = (2 - 1) / (2 + 1) = 1/3, and 20 * log10(1/3) gives the -9.54 dB
    // used below.
    chart.addSWRMarker(2.0);
    chart.addSWRMarker(1.0); // not above 1: no guide
    // -30 .. 0 over 250 px: -9.54 dB at 30 + round(9.54 / 30 * 250) = 110; text 1 px above.
    EXPECT_EQ(yOfText(chart, "VSWR: 2.0"), 109);
    EXPECT_EQ(findText(recordPaint(chart)->engine, "VSWR: 1.0"), nullptr);
    chart.setInverted(true); // positive return loss: 1 .. 25 dB, axis 0 .. 30
    // A magnitude of 0.5 is -6.02 dB; inversion turns the sign, so the guide has to change sign
    // with the data or it would leave the axis.
    EXPECT_NEAR(chart.logMag({1, 0.5, 0}), 6.0206, 1e-4);
    (void)chart.grab();
    EXPECT_EQ(chart.maxValue, 30);
    EXPECT_EQ(chart.minValue, 0);
    // +9.54 dB: 30 + round(20.46 / 30 * 250) = 200.
    EXPECT_EQ(yOfText(chart, "VSWR: 2.0"), 199);
}

TEST(CombinedLogMagChart, RangeLegendAndReferences) {
    CombinedLogMagChart chart("S11 & S21 LogMag");
    chart.resize(300, 300);
    chart.setCombinedData(dbRamp(-20, -1), dbRamp(-60, -40));
    (void)chart.grab();
    // One axis serves both curves: S21 sets the bottom at -60 and S11, which rises to -1, sets the
    // top at 0.
    EXPECT_EQ(chart.minValue, -60);
    EXPECT_EQ(chart.maxValue, 0);
    // The two sweeps live in lists of their own, so code that reads the base class's data() finds
    // nothing for this chart.
    EXPECT_TRUE(chart.data().empty());

    const DataSnapshot r11 = dbRamp(-10, -5);
    const DataSnapshot r21 = dbRamp(-30, -20);
    chart.setCombinedReference(r11, r21);
    chart.resetDisplayLimits(); // "Reset" keeps the references
    EXPECT_EQ(chart.reference11().size(), r11->size());
    const auto device = recordPaint(chart);
    EXPECT_NE(findText(device->engine, "S11"), nullptr);
    EXPECT_NE(findText(device->engine, "S21"), nullptr);
    // Four curves of 51 dots each.
    EXPECT_EQ(device->engine.dots(), 4u * 51u);

    // The main window resets references through the base class.
    static_cast<Chart&>(chart).resetReference();
    // The call through Chart& has to reach the code that knows both lists; clearing a single
    // base-class reference would leave these two curves on screen.
    EXPECT_TRUE(chart.reference11().empty());
    EXPECT_TRUE(chart.reference21().empty());
    chart.setCombinedReference(r11, r21);
    // copy() hands over a raw pointer that the caller owns. The cast below checks that the copy
    // has kept its concrete type, not just the base class.
    std::unique_ptr<Chart> copy(chart.copy());
    auto* c = dynamic_cast<CombinedLogMagChart*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->reference21().size(), r21->size());
    EXPECT_EQ(c->data11().size(), 51u);
    chart.resetReference();
    EXPECT_TRUE(chart.reference21().empty());
    EXPECT_FALSE(c->reference21().empty()); // the copy keeps its own lists
}

DataSnapshot vswrData(double highest) {
    // This inverts VSWR = (1 + g) / (1 - g): 7.3 gives 6.3 / 8.3 = 0.759. The points run from a
    // perfect match at index 0 to this reflection at index 20.
    const double gamma = (highest - 1) / (highest + 1);
    return makeData(21, 1'000'000, 1'000'000,
                    [=](size_t i) { return std::complex<double>(gamma * i / 20.0, 0); });
}

TEST(VSWRChart, AutomaticRangeAndLinearLabels) {
    VSWRChart chart("S11 VSWR");
    chart.resize(300, 300);
    chart.setData(vswrData(7.3));
    // 7.3 rounds up to 8, and the span of 7 is split into four equal steps of 1.75, which gives
    // the uneven-looking labels.
    EXPECT_EQ(axisLabels(chart), (QStringList{"1.0", "2.75", "4.5", "6.25", "8"}));
    EXPECT_EQ(chart.maxVSWR, 8);
    EXPECT_EQ(yOfText(chart, "8"), 35);
    chart.setData(vswrData(40));
    (void)chart.grab();
    // The automatic maximum stops at 25 although the data reaches 40, so one bad point cannot
    // squeeze the rest of the curve flat.
    EXPECT_EQ(chart.maxVSWR, 25);
    chart.addSWRMarker(3.0);
    EXPECT_EQ(yOfText(chart, "3.0"), chart.getYPositionFromValue(3.0) - 1);
}

TEST(VSWRChart, LogarithmicAxisAndReset) {
    VSWRChart chart;
    chart.resize(300, 300);
    chart.setData(vswrData(9.5));
    // The menu is built on demand, so this has to run before the action pointers are used.
    chart.ensureMenu();
    chart.actionLogarithmicY->trigger();
    EXPECT_TRUE(chart.logarithmicY);
    const QStringList labels = axisLabels(chart);
    // A hard stop, because front() and back() may not be called on an empty list.
    ASSERT_EQ(labels.size(), 5);
    EXPECT_EQ(labels.front(), "10.0"); // the top of the log axis
    EXPECT_EQ(labels.back(), "1");     // the minimum
    EXPECT_EQ(chart.getYPositionFromValue(1), 280);
    // Zero has no logarithm, so the chart answers -1 in place of a pixel position.
    EXPECT_EQ(chart.getYPositionFromValue(0), -1);

    // A copy's menu, made later, shows the scale it was given.
    std::unique_ptr<Chart> copy(chart.copy());
    auto* copied = dynamic_cast<VSWRChart*>(copy.get());
    copied->ensureMenu();
    EXPECT_TRUE(copied->actionLogarithmicY->isChecked());
    // A changed maximum gives the reset a second setting to undo besides the scale; it must return
    // to 25.
    chart.applyMaximumValue(12);
    chart.actionReset->trigger();
    EXPECT_FALSE(chart.logarithmicY);
    EXPECT_TRUE(chart.actionLinearY->isChecked());
    EXPECT_EQ(chart.maxDisplayValue, 25);
}

// Renders to TOVALIS_RENDER_DIR when it is set, for a look by eye.
void keep(QWidget& widget, const QString& name) {
    // Without the variable nothing is painted here, so checks that follow a call cannot count on a
    // paint having taken place.
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    if (!dir.isEmpty()) {
        widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

TEST(VSWRChart, TotalReflectionAndBeyondRunAlongTheTop) {
    // Uncalibrated readings past |S11| = 1 once drew a negative VSWR at the bottom.
    const double gammas[] = {0.2, 0.4, 1.0, 1.0627, 1.5, 0.4, 0.2};
    VSWRChart chart;
    chart.resize(300, 300);
    chart.setData(
        makeData(7, 1'000'000, 1'000'000, [&](size_t i) { return std::complex<double>(gammas[i], 0); }));
    for (bool logarithmic : {false, true}) {
        chart.setLogarithmicY(logarithmic);
        keep(chart, logarithmic ? "vswr-beyond-log" : "vswr-beyond");
        // The highest finite value is at 0.4: 1.4 / 0.6 = 2.33, rounded up to 3. At 1.0 the
        // formula divides by zero, and at 1.5 it gives 2.5 / -0.5 = -5, so neither may enter the
        // range.
        EXPECT_EQ(chart.maxVSWR, 3) << "the automatic range follows the finite values";
        for (size_t i = 0; i < 7; ++i) {
            const double y = chart.getYPosition(chart.data()[i]);
            if (gammas[i] >= 1) {
                EXPECT_EQ(y, chart.topMargin) << i << (logarithmic ? " log" : " lin");
            } else {
                EXPECT_GT(y, chart.topMargin) << i;
                EXPECT_LE(y, chart.topMargin + chart.plotHeight()) << i;
            }
        }
    }
}

// Gives each test a shown 290 x 290 Smith chart with five points and one marker that follows the
// mouse. Members are destroyed in reverse order, so the chart goes before host, whose marker list
// it points to.
class SquareChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.s11 = makeData(5, 1'000'000, 1'000'000, [](size_t i) {
            const std::complex<double> values[] = {{1, 0}, {-1, 0}, {0, 1}, {0.5, -0.5}, {0, 0}};
            return values[i];
        });
        auto* m = new Marker({}, &host.settings);
        host.addMarker(m);
        m->isMouseControlledRadioButton->setParent(&radios);
        m->isMouseControlledRadioButton->setChecked(true);
        smith.setMarkers(&host.markers);
        smith.setData(host.s11);
        smith.resize(290, 290);
        smith.show();
        // Lets the pending show and resize events arrive before a test measures or clicks.
        QApplication::processEvents();
    }
    QTemporaryDir dir;
    TestHost host{dir.filePath("Tovalis.ini")};
    QWidget radios;
    SmithChart smith{"S11 Smith Chart"};
};

TEST_F(SquareChartTest, PlacesTheComplexPlane) {
    ASSERT_EQ(smith.plotSize(), 250);
    const Datapoints& d = *host.s11;
    EXPECT_EQ(smith.getPosition(d[0]), std::make_pair(145.0 + 125, 145.0));     // open: right end
    EXPECT_EQ(smith.getPosition(d[1]), std::make_pair(145.0 - 125, 145.0));     // short: left end
    EXPECT_EQ(smith.getPosition(d[2]), std::make_pair(145.0, 145.0 - 125));     // j: top
    // 0.5 * 125 = 62.5 is cut to 62. The imaginary part is negative, and since pixel rows grow
    // downwards the point lies below the centre.
    EXPECT_EQ(smith.getPosition(d[3]), std::make_pair(145.0 + 62, 145.0 + 62)); // truncated
    PolarChart polar;
    polar.resize(290, 290);
    EXPECT_DOUBLE_EQ(polar.getXPosition({1, 1.2, 0}), 145 + 150); // outside the outer circle
    // The polar chart keeps fractions where the Smith chart cuts them: 0.25 * 125 = 31.25.
    EXPECT_DOUBLE_EQ(polar.getYPosition({1, 0, 0.25}), 145 - 31.25);
}

TEST_F(SquareChartTest, VswrCircles) {
    // |Gamma| is 1/3 for a VSWR of 2, and 125 / 3 = 41.67 rounds to 42. The second argument is the
    // plot's full width, not its radius.
    EXPECT_EQ(SmithChart::vswrCircleRadius(2.0, 250), 42);
    smith.addSWRMarker(2.0);
    smith.addSWRMarker(1.0);
    const auto device = recordPaint(smith);
    const auto* label = findText(device->engine, "2.0");
    ASSERT_NE(label, nullptr);
    EXPECT_GT(label->pos.y(), 145 + 42); // just below the circle
    EXPECT_EQ(findText(device->engine, "1.0"), nullptr);
    int circles = 0;
    for (const QRectF& e : device->engine.ellipses) {
        circles += (e == QRectF(145 - 42, 145 - 42, 84, 84)) ? 1 : 0;
    }
    EXPECT_EQ(circles, 1);
}

TEST_F(SquareChartTest, PointerPicksTheNearestPoint) {
    Marker* m = host.markers[0];
    QTest::mouseClick(&smith, Qt::LeftButton, Qt::NoModifier, QPoint(150, 30)); // near j
    EXPECT_EQ(m->location, 2);
    QTest::mouseClick(&smith, Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_EQ(m->location, 3);
    // If this click counted, it would move the marker to point 1 or 2, both about 141 px away.
    QTest::mouseClick(&smith, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5)); // outside the square
    EXPECT_EQ(m->location, 3);
    // Taken as a plain click, the press would choose point 4 at the centre, the nearest to (100,
    // 100).
    QTest::mousePress(&smith, Qt::LeftButton, Qt::ControlModifier, QPoint(100, 100)); // no zoom here
    QTest::mouseRelease(&smith, Qt::LeftButton, Qt::ControlModifier, QPoint(200, 200));
    EXPECT_EQ(m->location, 3);

    // With no points there is no nearest one, so the click has to leave the shared marker where it
    // was.
    PolarChart empty;
    empty.setMarkers(&host.markers);
    empty.resize(290, 290);
    QTest::mouseClick(&empty, Qt::LeftButton, Qt::NoModifier, QPoint(145, 145));
    EXPECT_EQ(m->location, 3);
}

TEST_F(SquareChartTest, ReferenceOnlyWithinTheDataRange) {
    // The constant value lies well inside the circle, so frequency alone decides which reference
    // points are drawn.
    smith.setReference(makeData(10, 0, 1'000'000, [](size_t) { return std::complex<double>(0.1, 0.1); }));
    const auto device = recordPaint(smith);
    // 5 data dots; reference 0 .. 9 MHz of which 1 .. 5 MHz lie in the data range.
    EXPECT_EQ(device->engine.dots(), 5u + 5u);
}

TEST_F(SquareChartTest, StaysSquareInTheGrid) {
    // The widget takes the width the grid gives it; the plot stays square and centred.
    smith.resize(300, 400);
    QApplication::processEvents();
    EXPECT_EQ(smith.width(), 300);
    // The shorter side less 20 px at each edge: 300 - 40. The spare height is split evenly, which
    // puts the centre at (150, 200).
    EXPECT_EQ(smith.plotSize(), 260);
    EXPECT_EQ(smith.getPosition({1, 1, 0}), std::make_pair(150.0 + 130, 200.0));
    smith.resize(500, 300);
    QApplication::processEvents();
    EXPECT_EQ(smith.width(), 500);
    EXPECT_EQ(smith.plotSize(), 260);
    std::unique_ptr<Chart> copy(smith.copy());
    copy->setPopout(true);
    copy->resize(500, 300);
    copy->show();
    QApplication::processEvents();
    // A popped-out copy follows the same rule: it keeps its 500 px width and takes the plot size
    // from its height.
    EXPECT_EQ(dynamic_cast<SmithChart*>(copy.get())->plotSize(), 260);
    EXPECT_EQ(copy->width(), 500);
}

} // namespace
