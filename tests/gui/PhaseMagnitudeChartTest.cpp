// Phase, group delay, magnitude, impedance magnitude and S-parameter charts: ranges, labels,
// unwrapping, delays, guides and their menus.
#include "ChartFixtures.hpp"
#include "gui/ChartRegistry.hpp"
#include "gui/Charts/GroupDelay.hpp"
#include "gui/Charts/Magnitude.hpp"
#include "gui/Charts/MagnitudeZ.hpp"
#include "gui/Charts/Phase.hpp"
#include "gui/Charts/SParam.hpp"

#include <QAction>
#include <QMenu>
#include <gtest/gtest.h>
#include <numbers>

namespace {

const QString DEG(QChar(0x00B0));

// A phase starting at start degrees and changing by step degrees per point.
DataSnapshot phaseRamp(double start, double step, size_t n, int64_t df = 1'000'000, double magnitude = 0.5) {
    return makeData(n, 1'000'000, df, [=](size_t i) {
        return std::polar(magnitude, (start + step * static_cast<double>(i)) * std::numbers::pi / 180);
    });
}

size_t dotsOf(QWidget& chart) {
    return recordPaint(chart)->engine.dots();
}

TEST(PhaseChart, DefaultAxisIsWrapped) {
    PhaseChart chart("S11 Phase");
    chart.resize(310, 300); // plot 250 x 250 from (40, 30)
    chart.setData(phaseRamp(10, 5, 11));
    EXPECT_EQ(axisLabels(chart),
              (QStringList{"-90.0" + DEG, "0" + DEG, "90.0" + DEG, "180" + DEG, "-180" + DEG}));
    EXPECT_EQ(yOfText(chart, "180" + DEG), 35);
    EXPECT_EQ(yOfText(chart, "0" + DEG), 30 + 125 + 3);
    EXPECT_EQ(chart.minAngle, -180);
    EXPECT_EQ(chart.maxAngle, 180);
    EXPECT_NE(findText(recordPaint(chart)->engine, "S11 Phase"), nullptr); // heading without unit
}

TEST(PhaseChart, UnwrapFollowsTheCurveThroughMinus180) {
    PhaseChart chart("S21 Phase");
    chart.resize(310, 300);
    // Falling by 10 degrees per point from -150 to -260.
    const DataSnapshot data = phaseRamp(-150, -10, 12);
    chart.setData(data);
    (void)chart.grab();
    const Datapoints& d = *data;
    // Wrapped: -190 reads as +170, high on the plot: a jump between points 3 and 4.
    EXPECT_GT(chart.getYPosition(d[3]), chart.getYPosition(d[4]) + 200);

    chart.ensureMenu();
    ASSERT_NE(chart.actionUnwrap, nullptr);
    EXPECT_TRUE(chart.actionUnwrap->isCheckable());
    EXPECT_TRUE(chart.dataAxisMenu->actions().contains(chart.actionUnwrap));
    chart.actionUnwrap->trigger();
    EXPECT_TRUE(chart.unwrap());
    (void)chart.grab();
    EXPECT_EQ(chart.maxAngle, -150);
    EXPECT_EQ(chart.minAngle, -260);
    EXPECT_NEAR(chart.angle(d[11]), -260, 1e-9);
    // A straight line: equal steps down the plot.
    for (size_t i = 1; i < d.size(); ++i) {
        EXPECT_NEAR(chart.getYPosition(d[i]) - chart.getYPosition(d[i - 1]), 250.0 / 11, 1.0) << i;
    }
    // The copy keeps unwrapping, with the item checked.
    std::unique_ptr<Chart> copy(chart.copy());
    auto* c = dynamic_cast<PhaseChart*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->unwrap());
    c->ensureMenu();
    EXPECT_TRUE(c->actionUnwrap->isChecked());
}

TEST(GroupDelayChart, LinearPhaseGivesAConstantDelay) {
    // -36 degrees per 1 MHz: 100 ns, for a reflection and for a transmission alike (-dφ/dω,
    // not halved: the transmitted signal passes the device once and is delayed by all of it).
    // As the main window makes them, from the catalogue.
    const auto make = [](const char* group) -> Chart* {
        for (const ChartSpec& spec : chartCatalogue()) {
            if (spec.group == group && spec.key == "group_delay") {
                return spec.make(spec.title);
            }
        }
        return nullptr;
    };
    std::unique_ptr<Chart> s11(make("s11"));
    std::unique_ptr<Chart> s21(make("s21"));
    for (Chart* chart : {s11.get(), s21.get()}) {
        auto* delay = dynamic_cast<GroupDelayChart*>(chart);
        ASSERT_NE(delay, nullptr);
        delay->setData(phaseRamp(0, -36, 12));
        ASSERT_EQ(delay->groupDelay().size(), 12u);
        for (size_t i = 0; i < 12; ++i) {
            EXPECT_NEAR(delay->groupDelay()[i], 100, 1e-9) << chart->name().toStdString();
        }
    }

    // Three points: one-sided differences at the ends, the central one in the middle.
    const Datapoints three = {{1'000'000, 1, 0},
                              {2'000'000, std::cos(-0.1), std::sin(-0.1)},
                              {4'000'000, std::cos(-0.4), std::sin(-0.4)}};
    const auto d = GroupDelayChart::calculateGroupDelay(three);
    const double turn = 2 * std::numbers::pi;
    EXPECT_NEAR(d[0], 0.1 / turn / 1e6 * 1e9, 1e-9);
    EXPECT_NEAR(d[1], 0.4 / turn / 3e6 * 1e9, 1e-9);
    EXPECT_NEAR(d[2], 0.3 / turn / 2e6 * 1e9, 1e-9);
}

TEST(GroupDelayChart, LabelsReferenceAndCopies) {
    GroupDelayChart chart("S11 Group Delay");
    chart.resize(310, 300);
    chart.setData(phaseRamp(0, -36, 11));
    // A reference of another length, with its own delays.
    chart.setReference(phaseRamp(0, -18, 21, 500'000));
    EXPECT_EQ(chart.groupDelayReference().size(), 21u);
    chart.applyMinimumValue(-100);
    chart.applyMaximumValue(100);
    chart.setFixedValues(true);
    // Ticks at -50, 0 and 50 (the bottom one is the minimum); a tick at exactly 0 reads 0.
    EXPECT_EQ(axisLabels(chart), (QStringList{"-50.0", "0", "50.0", "100.0", "-100.0"}));
    EXPECT_EQ(yOfText(chart, "100.0"), 35);
    const auto device = recordPaint(chart);
    EXPECT_NE(findText(device->engine, "S11 Group Delay (ns)"), nullptr);
    EXPECT_EQ(device->engine.dots(), 11u + 21u);

    std::unique_ptr<Chart> copy(chart.copy());
    copy->resize(chart.size());
    EXPECT_EQ(dotsOf(*copy), 11u + 21u);
    auto& c = dynamic_cast<GroupDelayChart&>(*copy);
    EXPECT_EQ(c.groupDelay(), chart.groupDelay());
    EXPECT_EQ(c.groupDelayReference(), chart.groupDelayReference());

    chart.resetReference();
    EXPECT_TRUE(chart.groupDelayReference().empty());
    EXPECT_EQ(dotsOf(chart), 11u);
}

TEST(GroupDelayChart, ListsWithoutDelayDrawNothing) {
    GroupDelayChart chart("S11 Group Delay");
    chart.resize(310, 300);
    chart.setData(phaseRamp(0, -36, 1));
    EXPECT_TRUE(chart.groupDelay().empty());
    EXPECT_EQ(dotsOf(chart), 0u);
    EXPECT_TRUE(std::isnan(chart.getYPosition((*chart.dataSnapshot())[0])));
    // Automatic range from the data's delays; shared frequencies give no delay there.
    const Datapoints repeated = {{1'000'000, 1, 0}, {1'000'000, 0, 1}, {3'000'000, -1, 0}};
    chart.setData(std::make_shared<const Datapoints>(repeated));
    EXPECT_TRUE(std::isnan(chart.groupDelay()[0]));
    EXPECT_NEAR(chart.groupDelay()[1], -250, 1e-9);
    EXPECT_NEAR(chart.groupDelay()[2], -125, 1e-9);
    EXPECT_EQ(dotsOf(chart), 2u);
    EXPECT_EQ(chart.minDelay, -250);
    EXPECT_EQ(chart.maxDelay, -125);
}

TEST(MagnitudeChart, StartsFixedAndScalesByTens) {
    MagnitudeChart chart("|S11|");
    chart.resize(300, 300);
    EXPECT_TRUE(chart.fixedValues);
    chart.ensureMenu();
    EXPECT_TRUE(chart.actionValueFixed->isChecked());
    EXPECT_EQ(chart.actionMaximum->text(), "Maximum (1)");
    chart.setData(
        makeData(9, 1'000'000, 1'000'000, [](size_t i) { return 0.1 + 0.1 * static_cast<double>(i); }));
    EXPECT_EQ(axisLabels(chart), (QStringList{"0.25", "0.5", "0.75", "1", "0"}));
    chart.addSWRMarker(3.0); // |Gamma| 0.5: the middle of the plot, text one pixel above
    EXPECT_EQ(yOfText(chart, "VSWR: 3.0"), 30 + 125 - 1);

    chart.setFixedValues(false);
    (void)chart.grab();
    EXPECT_EQ(chart.minValue, 0);
    EXPECT_EQ(chart.maxValue, 10);
}

TEST(MagnitudeZChart, ImpedanceRangeAndOpens) {
    MagnitudeZChart chart("S11 |Z|");
    chart.resize(300, 300);
    EXPECT_FALSE(chart.fixedValues);
    const DataSnapshot data = impedanceData(11, 1'000'000, 1'000'000,
                                            [](size_t i) { return 12.1 + 32.78 * static_cast<double>(i); });
    chart.setData(data);
    EXPECT_NEAR(chart.magnitude((*data)[0]), 12.1, 1e-9);
    (void)chart.grab();
    EXPECT_EQ(chart.minValue, 10);
    EXPECT_EQ(chart.maxValue, 340);
    chart.addSWRMarker(3.0); // no guides here
    EXPECT_EQ(findText(recordPaint(chart)->engine, "VSWR: 3.0"), nullptr);

    // An open has no finite |Z|: neither drawn nor counted.
    chart.setData(makeData(3, 1'000'000, 1'000'000, [](size_t i) { return i == 1 ? 1.0 : 0.2; }));
    EXPECT_EQ(dotsOf(chart), 2u);
    EXPECT_EQ(chart.maxValue, 80); // |Z| of 0.2 is 75 ohms
    EXPECT_TRUE(std::isnan(chart.getYPosition((*chart.dataSnapshot())[1])));
}

TEST(SParameterChart, GridLabelsAndBothCurves) {
    SParameterChart chart("S11 Real/Imaginary");
    chart.resize(300, 300);
    EXPECT_TRUE(chart.fixedValues);
    const DataSnapshot data = makeData(5, 1'000'000, 1'000'000, [](size_t i) {
        return std::complex<double>(0.2 * static_cast<double>(i) - 0.4, -0.1 * static_cast<double>(i));
    });
    chart.setData(data);
    chart.setReference(data);
    EXPECT_EQ(axisLabels(chart), (QStringList{"-0.5", "0.0", "0.5", "1", "-1"}));
    const auto device = recordPaint(chart);
    std::vector<double> gridRows;
    for (const auto& l : device->engine.lines) {
        if (l.line.x1() == 25 && l.line.x2() == 280 && l.line.y1() == l.line.y2()) {
            gridRows.push_back(l.line.y1());
        }
    }
    // The horizontal axis, grid lines at -1, -0.5, 0 and 0.5, then the top line at 1.
    EXPECT_EQ(gridRows, (std::vector<double>{280, 280, 218, 155, 92, 30}));
    EXPECT_EQ(device->engine.dots(), 4u * 5u); // real and imaginary, data and reference
    EXPECT_NE(findText(device->engine, "Real"), nullptr);
    EXPECT_NE(findText(device->engine, "Imag"), nullptr);
    EXPECT_EQ(textPosition(device->engine, "S11 Real/Imaginary"), QPointF(105, 15));
    const Datapoint& p = (*data)[4];
    EXPECT_EQ(chart.getReYPosition(p), 30 + 125 - 50);
    EXPECT_EQ(chart.getImYPosition(p), 30 + 125 + 50);
    EXPECT_EQ(chart.getYPosition(p), chart.getReYPosition(p));
}

} // namespace
