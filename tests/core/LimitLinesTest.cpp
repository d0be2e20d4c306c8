// Limit lines against sweeps: values on the line pass, the first failure and its excess, steps,
// overlapping segments, points without a value, and what counts as checked.
#include "core/Limits/LimitLines.hpp"

#include "core/Touchstone.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

// Point i at (i + 1) MHz.
Trace gainTrace(std::vector<double> values) {
    Trace t;
    t.readout = find_readout("s21gain");
    for (size_t i = 0; i < values.size(); ++i) {
        t.frequencies.push_back(static_cast<int64_t>(1'000'000 * (i + 1)));
    }
    t.values = std::move(values);
    return t;
}

LimitSegment flat(int64_t start, int64_t stop, double value) {
    return {start, stop, value, value};
}

TEST(LimitLines, ValuesOnTheLinePass) {
    // Flat, sloped through a point half way (where the line's value is exact), and ends.
    const Trace t = gainTrace({-3.0, -2.0, -1.0, -0.4, 0.2});
    LimitLines lines{"s21gain",
                     {flat(1'000'000, 3'000'000, -1.0), {3'000'000, 5'000'000, -1.0, 0.2}},
                     {{1'000'000, 3'000'000, -3.0, -1.0}}};
    const LimitCheck check = check_limits(lines, t);
    EXPECT_TRUE(check.passed()) << (check.first ? check.first->index : -1);
    EXPECT_EQ(check.checked, 5u);
}

TEST(LimitLines, DecibelsReadFromAFileSitOnTheirLimit) {
    // -3 dB written in a file comes back as -3.0000000000000004 or so; a limit of -3 holds it.
    Touchstone ts("in memory");
    ts.loads("# MHz S DB R 50\n1 -20 0 -3 45 -3 45 -20 0\n2 -20 0 -0.1 0 -0.1 0 -20 0\n"
             "3 -20 0 -6.02 -170 -6.02 -170 -20 0\n");
    ASSERT_EQ(ts.s21data().size(), 3u);
    const std::vector<LimitLines> sets = {
        {"s21gain",
         {{1'000'000, 2'000'000, -3.0, -0.1}, flat(3'000'000, 3'000'000, -6.02)},
         {{1'000'000, 2'000'000, -3.0, -0.1}, flat(3'000'000, 3'000'000, -6.02)}},
        {"returnloss", {flat(1'000'000, 3'000'000, -20)}, {flat(1'000'000, 3'000'000, -20)}}};
    const LimitVerdict verdict = check_sweep(sets, ts.s11data(), ts.s21data());
    EXPECT_TRUE(verdict.passed());
    EXPECT_STREQ(verdict.text(), "PASS");
    // A measurable difference still fails.
    const std::vector<LimitLines> tighter = {{"s21gain", {flat(1'000'000, 1'000'000, -3.000001)}, {}}};
    EXPECT_FALSE(check_sweep(tighter, ts.s11data(), ts.s21data()).passed());
}

TEST(LimitLines, FirstFailureAndItsExcess) {
    const Trace t = gainTrace({0.0, -0.5, -4.0, -3.5, 1.0, -2.0});
    LimitLines lines{"s21gain", {flat(1'000'000, 6'000'000, 0.5)}, {{2'000'000, 4'000'000, -3.0, -3.0}}};
    const LimitCheck check = check_limits(lines, t);
    EXPECT_FALSE(check.passed());
    EXPECT_EQ(check.failing, (std::vector<int>{2, 3, 4}));
    ASSERT_TRUE(check.first);
    EXPECT_EQ(check.first->index, 2);
    EXPECT_EQ(check.first->frequency, 3'000'000);
    EXPECT_EQ(check.first->side, LimitSide::Lower);
    EXPECT_DOUBLE_EQ(check.first->limit, -3.0);
    EXPECT_DOUBLE_EQ(check.first->excess, 1.0);
    EXPECT_EQ(check.checked, 6u);
}

TEST(LimitLines, StepsOverlapsAndGaps) {
    // A mask: -1 dB up to 3 MHz, then a step down to -40 dB from 3 MHz on. At the step's own
    // frequency both limits apply.
    const Trace t = gainTrace({-0.5, -0.8, -20.0, -45.0, -50.0});
    LimitLines mask{"s21gain", {flat(3'000'000, 5'000'000, -40.0)}, {flat(1'000'000, 3'000'000, -1.0)}};
    LimitCheck check = check_limits(mask, t);
    EXPECT_EQ(check.failing, (std::vector<int>{2}));
    EXPECT_EQ(check.first->side, LimitSide::Upper); // 20 dB above -40 is worse than 19 below -1
    EXPECT_DOUBLE_EQ(check.first->excess, 20.0);

    // A zero-width segment is a step: the stricter of its two values holds.
    LimitLines step{"s21gain", {{2'000'000, 2'000'000, -0.7, -0.9}}, {}};
    check = check_limits(step, t);
    EXPECT_EQ(check.failing, (std::vector<int>{1}));
    EXPECT_DOUBLE_EQ(check.first->limit, -0.9);
    EXPECT_EQ(check.checked, 1u);

    // Points under no segment are not checked; overlapping segments count a point once.
    LimitLines gaps{"s21gain", {flat(1'000'000, 2'000'000, 10.0), flat(1'500'000, 2'500'000, 10.0)}, {}};
    check = check_limits(gaps, t);
    EXPECT_EQ(check.checked, 2u);
    EXPECT_TRUE(check.passed());

    // Limits wholly beside the sweep check nothing, which is no pass.
    LimitLines beside{"s21gain", {flat(10'000'000, 20'000'000, 0.0)}, {}};
    check = check_limits(beside, t);
    EXPECT_EQ(check.checked, 0u);
    EXPECT_FALSE(check.passed());
}

TEST(LimitLines, PointsWithoutAFiniteValue) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    const Trace t = gainTrace({-INF, NAN, INF, -1.0});
    LimitLines lower{"s21gain", {}, {flat(1'000'000, 1'000'000, -100.0)}};
    EXPECT_FALSE(check_limits(lower, t).passed()); // a zero transmission is below any lower limit
    LimitLines upper{"s21gain", {flat(1'000'000, 1'000'000, 0.0)}, {}};
    EXPECT_TRUE(check_limits(upper, t).passed());
    LimitLines none{"s21gain", {flat(2'000'000, 2'000'000, 0.0)}, {}};
    const LimitCheck check = check_limits(none, t); // no value, no pass
    ASSERT_TRUE(check.first);
    EXPECT_TRUE(std::isnan(check.first->excess));
    LimitLines above{"s21gain", {flat(3'000'000, 4'000'000, 0.0)}, {}};
    EXPECT_EQ(check_limits(above, t).failing, (std::vector<int>{2}));
}

TEST(LimitLines, SweepVerdict) {
    const Datapoints s11 = {{1'000'000, 0.1, 0}, {2'000'000, 0.5, 0}};
    const Datapoints s21 = {{1'000'000, 0.9, 0}, {2'000'000, 0.8, 0}};
    const std::vector<LimitLines> sets = {{"vswr", {flat(1'000'000, 2'000'000, 2.0)}, {}},
                                          {"s21mag", {}, {flat(1'000'000, 2'000'000, 0.5)}}};
    LimitVerdict verdict = check_sweep(sets, s11, s21);
    EXPECT_FALSE(verdict.passed());
    EXPECT_STREQ(verdict.text(), "FAIL");
    ASSERT_TRUE(verdict.firstFailure());
    EXPECT_EQ(verdict.firstFailure()->readout, "vswr");
    EXPECT_EQ(verdict.firstFailure()->frequency, 2'000'000);
    EXPECT_DOUBLE_EQ(verdict.firstFailure()->excess, 1.0); // VSWR 3
    EXPECT_EQ(verdict.checkedPoints(), 4u);
    EXPECT_EQ(verdict.failingPoints(), 1u);
    // Without S21 the S21 limits check nothing: no pass, and it says so.
    verdict = check_sweep({sets[1]}, s11, {});
    EXPECT_TRUE(verdict.checks[0].noData);
    EXPECT_FALSE(verdict.passed());
    EXPECT_FALSE(check_sweep({}, s11, s21).passed());
}

} // namespace
