// Number text, label, tick and scale rules of the charts.
#include "gui/Charts/ChartScale.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace ChartScale;

// The expected strings fix two rules: a whole value still gets one decimal, so 25 becomes "25.0",
// and a negative zero loses its sign.
TEST(ChartNumberText, ShortestWithOneDecimalOrWhole) {
    EXPECT_EQ(numberText(25).toStdString(), "25.0");
    EXPECT_EQ(numberText(12.5).toStdString(), "12.5");
    EXPECT_EQ(numberText(-45).toStdString(), "-45.0");
    EXPECT_EQ(numberText(-0.0).toStdString(), "0.0");
    EXPECT_EQ(wholeText(-1).toStdString(), "-1");
    EXPECT_EQ(wholeText(-30).toStdString(), "-30");
    // 0.125 has an exact binary form, so this is a true tie and the even digit 2 wins over 3. A
    // value that merely sits near a half would not test the rule.
    EXPECT_EQ(roundedText(0.125, 2).toStdString(), "0.12"); // halves to even
    // The result rounds to zero from below, and the minus sign must go with it, so no "-0.0" is
    // shown.
    EXPECT_EQ(roundedText(-0.001, 1).toStdString(), "0.0");
}

TEST(ThreeDigitLabel, Examples) {
    // Decimals shrink as the whole part grows: 1.234 keeps two, 12.34 one and 123.4 none, while
    // 1500 keeps all four digits. Two decimals are the limit, so 0.1234 gives "0.12". An exact
    // zero is "0", but 0.004, which only rounds to zero, is "0.0".
    const std::pair<double, const char*> cases[] = {
        {123.4, "123"},   {12.34, "12.3"},  {1.234, "1.23"}, {0.1234, "0.12"},
        {1500.0, "1500"}, {-45.0, "-45.0"}, {0.004, "0.0"},  {0.0, "0"},
        {1.0, "1.0"},     {2.75, "2.75"},   {6.25, "6.25"},
    };
    for (const auto& [v, text] : cases) {
        EXPECT_EQ(threeDigitLabel(v).toStdString(), text) << v;
    }
    // Whole by construction: the automatic VSWR maximum 8 is written as 8.
    EXPECT_EQ(threeDigitLabel(8, true).toStdString(), "8");
    // The same value without the flag counts as a measured one and keeps a decimal.
    EXPECT_EQ(threeDigitLabel(8).toStdString(), "8.0");
}

TEST(FrequencyAxis, PositionsAndInverse) {
    // 100 MHz over 250 pixels makes 0.4 MHz per pixel, starting at pixel 30. So 51 MHz lies 125
    // pixels in, at 155.
    FrequencyAxis lin{1'000'000, 101'000'000, 30, 250, false, 300};
    EXPECT_EQ(lin.x(1'000'000), 30);
    EXPECT_EQ(lin.x(101'000'000), 280);
    EXPECT_EQ(lin.x(51'000'000), 155);
    EXPECT_EQ(lin.frequencyAt(155), 51'000'000);
    EXPECT_EQ(lin.frequencyAt(0), 1'000'000);         // limited
    EXPECT_EQ(lin.frequencyAt(500), 101'000'000);     // limited
    // Pixel 5 is 25 pixels left of the start, which is 10 MHz below 1 MHz. The result may be
    // negative, so callers that pass false must cope with that.
    EXPECT_EQ(lin.frequencyAt(5, false), -9'000'000); // unlimited: beyond the start
    // Two decades over 200 pixels give 100 pixels per decade, which puts 10 MHz at 30 + 100.
    FrequencyAxis log{1'000'000, 100'000'000, 30, 200, true, 300};
    EXPECT_EQ(log.x(10'000'000), 130);
    EXPECT_EQ(log.frequencyAt(130), 10'000'000);
    // With no span there is nothing to divide by. The position falls back to half of the last
    // field, 301 / 2 truncated to 150, and the inverse reports -1.
    FrequencyAxis empty{0, 0, 30, 250, false, 301};
    EXPECT_EQ(empty.x(5), 150);
    EXPECT_EQ(empty.frequencyAt(100), -1);
}

// The tick count is the plot width divided by 100, rounded down: 250 gives 2, 450 gives 4 and 99
// gives none. Ticks split the width evenly and the left edge gets none, so two ticks on 250 pixels
// stand 125 apart.
TEST(FrequencyAxis, TicksPerHundredPixels) {
    FrequencyAxis narrow{0, 100, 30, 250, false, 300};
    const auto t = narrow.ticks();
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0], std::make_pair(155, int64_t{50}));
    EXPECT_EQ(t[1], std::make_pair(280, int64_t{100})); // the last on the right edge
    // The extra parentheses are needed because the macro would otherwise split its arguments at
    // the commas inside the braces.
    EXPECT_EQ((FrequencyAxis{0, 100, 30, 450, false, 500}.ticks().size()), 4u);
    EXPECT_TRUE((FrequencyAxis{0, 100, 30, 99, false, 150}.ticks().empty()));
    const auto logTicks = FrequencyAxis{1'000'000, 100'000'000, 30, 200, true, 300}.ticks();
    ASSERT_EQ(logTicks.size(), 2u);
    // Ticks are even in pixels, not in hertz: halfway across two decades from 1 MHz is 10 MHz.
    EXPECT_EQ(logTicks[0].second, 10'000'000);
}

TEST(DecibelScale, StepsTicksAndLabels) {
    // The pairs sit on and beside the limits: a span of 50 still takes steps of 10, while 49 drops
    // to 5.
    const std::pair<double, double> steps[] = {{90, 10}, {50, 10}, {49, 5},  {20, 5},
                                               {10, 2},  {5, 1},   {3, 0.5}, {1, 0.1}};
    for (const auto& [span, step] : steps) {
        EXPECT_EQ(decibelStep(span), step) << span;
    }
    // Return loss from -0.3 to -27 dB: limits -30..0, ticks -25..0.
    const auto [lo, hi] = roundToTens(-27, -0.3);
    EXPECT_EQ(lo, -30);
    EXPECT_EQ(hi, 0);
    const auto t = decibelTicks(lo, hi);
    // A span of 30 takes step 5. The minimum itself gets no tick, so the row runs -25, -20, -15,
    // -10, -5, 0, which is six.
    EXPECT_EQ(t.step, 5);
    EXPECT_EQ(t.first, -25);
    EXPECT_EQ(t.count, 6);
    // -3..0: step 0.5, first tick one step above the minimum.
    const auto fine = decibelTicks(-3, 0);
    EXPECT_EQ(fine.step, 0.5);
    EXPECT_EQ(fine.first, -2.5);
    EXPECT_EQ(fine.count, 6);
    // The step decides the decimals: half steps need one, while steps of 5 are written whole.
    EXPECT_EQ(decibelLabel(-2.0, 0.5).toStdString(), "-2.0");
    EXPECT_EQ(decibelLabel(-20, 5).toStdString(), "-20");
    // Steps of 0.1 do not drift past the minimum.
    const auto tenth = decibelTicks(-1.3, -0.2);
    EXPECT_NEAR(tenth.first, -1.2, 1e-12);
    // From -1.2 to -0.2 inclusive there are 11 ticks. As 0.1 has no exact binary form, a careless
    // division could lose or gain one at the ends.
    EXPECT_EQ(tenth.count, 11);
    // A VSWR of 2 is a reflection of (2 - 1) / (2 + 1) = 1/3, and 20 * log10(1/3) is -9.542. The
    // flag only turns the sign.
    EXPECT_NEAR(vswrToDecibel(2.0, false), -9.542, 1e-3);
    EXPECT_NEAR(vswrToDecibel(2.0, true), 9.542, 1e-3);
}

TEST(ValueAxis, MapsBothWays) {
    // The first field is the value at the top and the second the span below it, so 0 lies at pixel
    // 30 and -30 at 30 + 250.
    ValueAxis a{0, 30, 30, 250};
    EXPECT_EQ(a.y(0), 30);
    EXPECT_EQ(a.y(-30), 280);
    EXPECT_EQ(a.y(-15), 155);
    EXPECT_DOUBLE_EQ(a.valueAt(155), -15);
    // Converting a double beyond the range of int is undefined in C++, so the position has to be
    // limited before it becomes a pixel.
    EXPECT_LT(a.y(1e300), -1000); // far values stay finite pixels
}

TEST(PlotArea, ExitThroughTopOrBottomOnly) {
    PlotArea p{30, 30, 250, 250};
    EXPECT_TRUE(p.contains(30, 30));
    // Both edges count as inside, so the plot covers pixels 30 to 280.
    EXPECT_TRUE(p.contains(280, 280));
    EXPECT_FALSE(p.contains(281, 100));
    // The line climbs 200 pixels while moving 100 to the right. It meets the top edge after 70 of
    // them, at 35% of the way, hence x = 100 + 35.
    EXPECT_EQ(p.exitPoint(100, 100, 200, -100), std::make_pair(135.0, 30.0));
    EXPECT_EQ(p.exitPoint(100, 200, 100, 400), std::make_pair(100.0, 280.0));
    // A line that leaves sideways returns its own start point, which leaves nothing to draw.
    EXPECT_EQ(p.exitPoint(100, 200, 400, 200), std::make_pair(100.0, 200.0)); // beside: no line
}

TEST(BandSpan, ShadingCases) {
    // Axis 7.1 to 14 MHz.
    FrequencyAxis axis{7'100'000, 14'000'000, 30, 250, false, 300};
    const auto partial = bandSpan(7'000'000, 7'200'000, axis);
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->first, 31); // left edge plus one
    EXPECT_EQ(partial->second, axis.x(7'200'000));
    // A band that encloses the whole axis would tint the entire plot, so the result is empty and
    // callers must test it before use.
    EXPECT_FALSE(bandSpan(1'000'000, 100'000'000, axis)); // covers all: nothing
    const auto inside = bandSpan(10'100'000, 10'150'000, axis);
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->first, axis.x(10'100'000));
    const auto tail = bandSpan(13'000'000, 15'000'000, axis);
    ASSERT_TRUE(tail);
    // The end at 15 MHz lies past the axis and is cut to the right edge, 30 + 250.
    EXPECT_EQ(tail->second, 280);
}

TEST(WheelZoom, InAndOutKeepThePointerPlace) {
    PlotArea p{30, 30, 250, 250};
    // The pointer is on the left edge and halfway down. The left side therefore stays put, and the
    // 25 pixels lost in height are shared between top and bottom.
    const auto in = wheelZoom(p, 30, 155, 120, true, true);
    ASSERT_TRUE(in);
    EXPECT_EQ(in->x1, 30);
    EXPECT_EQ(in->x2, 255); // 250 * 9/10
    EXPECT_EQ(in->y1, 42);  // 30 + 0.5 * 25, truncated
    EXPECT_EQ(in->y2, 267);
    const auto out = wheelZoom(p, 30, 155, -120, true, true);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->x1, 30);
    EXPECT_EQ(out->x2, 307); // 250 + 250/9, truncated
    // With the first flag off, the horizontal range keeps its full 30 to 280.
    const auto shift = wheelZoom(p, 100, 100, 120, false, true);
    EXPECT_EQ(shift->x1, 30);
    EXPECT_EQ(shift->x2, 280);
    EXPECT_FALSE(wheelZoom(p, 100, 100, 0, true, true));
}

TEST(LinLogAxis, LinearAndLogarithmic) {
    // The value at the top comes first, then the span, so this axis runs from 8 down to 1.
    LinLogAxis lin{8, 7, 30, 250, false};
    EXPECT_EQ(lin.y(8), 30);
    EXPECT_EQ(lin.y(1), 280);
    EXPECT_DOUBLE_EQ(lin.valueAt(30), 8);
    LinLogAxis log{10, 9, 30, 250, true};
    EXPECT_EQ(log.y(10), 30);
    EXPECT_EQ(log.y(1), 280);
    // Halfway down one decade is the geometric mean of 1 and 10, not 5.5.
    EXPECT_NEAR(log.valueAt(155), std::sqrt(10.0), 1e-9);
    EXPECT_EQ(log.y(0), -1); // cannot place: above the plot
    // The bottom would be 1 - 2 = -1, which has no logarithm, so the inverse answers -1.
    LinLogAxis bad{1, 2, 30, 250, true};
    EXPECT_EQ(bad.valueAt(100), -1);
}

TEST(ImpedanceAxes, AutomaticRanges) {
    struct Case {
        double rMin, rMax, xMin, xMax;
        ImpedanceAxes expected;
    };
    // In every row zero ends up on a boundary between eighths of the X range: -30 to 50 has
    // divisions of 10, with zero three up from the bottom.
    const Case cases[] = {
        // Zero on the third of eight divisions from the bottom.
        {10, 20, -30, 45, {10, 20, -30, 50}},
        // Narrow spans widen to 8, the extra split between both ends.
        {10, 20, -3, 1, {10, 20, -5, 3}},
        {10, 20, 0.5, 0.7, {10, 20, -3, 5}},
        // R from its floor, at least up to 8; never below 0.
        {3, 6, -3, 1, {3, 8, -5, 3}},
        {-2.5, 30.2, -3, 1, {0, 31, -5, 3}},
        // A maximum just below zero snaps to it, as does a minimum just above.
        {10, 20, -12, -1.5, {10, 20, -12, 0}},
        {10, 20, 1.5, 12, {10, 20, 0, 12}},
        // Zero near one end: the short side becomes one eighth.
        {10, 20, -70, 5, {10, 20, -70, 10}},
        {10, 20, -5, 70, {10, 20, -10, 70}},
    };
    for (const Case& c : cases) {
        const ImpedanceAxes a = impedanceAxes(c.rMin, c.rMax, c.xMin, c.xMax);
        EXPECT_EQ(a.rMin, c.expected.rMin) << c.xMin << " " << c.xMax;
        EXPECT_EQ(a.rMax, c.expected.rMax) << c.xMin << " " << c.xMax;
        EXPECT_EQ(a.xMin, c.expected.xMin) << c.xMin << " " << c.xMax;
        EXPECT_DOUBLE_EQ(a.xMax, c.expected.xMax) << c.xMin << " " << c.xMax;
    }
}

TEST(QualityScale, OneSignificantDigitAndLabels) {
    // Exact tops such as 400 stay as they are. 0.5 already has one digit but still rises to 1, and
    // 0 stays 0.
    const std::pair<double, double> tops[] = {{347, 400}, {8.3, 9}, {0.5, 1}, {400, 400}, {12, 20}, {0, 0}};
    for (const auto& [q, top] : tops) {
        EXPECT_EQ(roundUpOneDigit(q), top) << q;
    }
    // 15.25 and 347.5 are exact ties and go to the even digit, 15.2 and 348. 19.96 carries over to
    // "20.0" and keeps its decimal.
    const std::pair<double, const char*> labels[] = {{0, "0.0"},      {8.333, "8.33"}, {15.25, "15.2"},
                                                     {19.96, "20.0"}, {100, "100"},    {347.5, "348"}};
    for (const auto& [q, text] : labels) {
        EXPECT_EQ(qualityLabel(q).toStdString(), text) << q;
    }
}

TEST(SiLabel, DigitsAndPrefix) {
    EXPECT_EQ(siLabel(150, 1).toStdString(), "150");
    // The digit count covers significant digits, so 1.5p at one digit becomes 2p. Yet 150 above
    // keeps its whole part.
    EXPECT_EQ(siLabel(1.5e-12, 1).toStdString(), "2p");
    EXPECT_EQ(siLabel(1234.56, 4).toStdString(), "1.235k");
    EXPECT_EQ(siLabel(0.01, 4).toStdString(), "10.00m");
}

TEST(SiLabel, APrefixedUnitFoldsIntoTheValuesPrefix) {
    struct Case {
        double value;
        int prefixExponent;
        const char* text;
    };
    // Values in µΩ/Hz under a heading in Ω/Hz: never two prefixes ("947.7m" µ).
    const Case cases[] = {
        {0.9477, -6, "947.7n"},     {722.2, -6, "722.2\u00b5"}, {8.226, -6, "8.226\u00b5"},
        {77.08, -6, "77.08\u00b5"}, {10000, -6, "10.00m"},      {0.01, -6, "10.00n"},
        {0, -6, "0.000"},           {-0.5, -6, "-500.0n"},      {1.5, 0, "1.500"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(foldedSiLabel(c.value, c.prefixExponent, 4), QString::fromUtf8(c.text)) << c.value;
    }
}

TEST(Extent, FiniteValuesFromTheStartLimits) {
    // The limits start reversed, so the first finite value replaces both of them.
    Extent e{100, -100};
    e.add(std::numeric_limits<double>::infinity());
    e.add(std::nan(""));
    EXPECT_FALSE(e.any);
    EXPECT_EQ(e.minimum, 100);
    e.add(-12);
    EXPECT_TRUE(e.any);
    EXPECT_EQ(e.minimum, -12);
    EXPECT_EQ(e.maximum, -12);
    // Starting the maximum at 0 makes it a floor: -40 lowers the minimum but cannot pull the top
    // below 0.
    Extent top{100, 0}; // a top of at least 0
    top.add(-40);
    EXPECT_EQ(top.maximum, 0);
}

} // namespace
