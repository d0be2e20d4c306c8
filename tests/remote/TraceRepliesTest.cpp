#include "remote/TraceReplies.hpp"

#include "core/Errors.hpp"
#include "core/Touchstone.hpp"

#include <gtest/gtest.h>
#include <limits>

namespace {

// Values whose interpolation is exact in binary.
const Datapoints POINTS = {{1000000, 0.5, -0.25}, {2000000, 0.125, 0.25}, {4000000, -1.0, 0.75}};

} // namespace

TEST(TraceReplies, DataListsEveryPointInBrackets) {
    EXPECT_EQ(TraceReplies::data(POINTS), "[1000000,0.5,-0.25],[2000000,0.125,0.25],[4000000,-1.0,0.75]");
    EXPECT_EQ(TraceReplies::data({}), "");
    // Numbers read back to the same doubles.
    EXPECT_EQ(TraceReplies::data({{1, 0.1 + 0.2, 1.0 / 3}}), "[1,0.30000000000000004,0.3333333333333333]");
}

TEST(TraceReplies, AtInterpolatesLinearlyWithinTheTraceOnly) {
    struct Case {
        int64_t f;
        const char* expected;
    };
    const Case cases[] = {
        {1000000, "0.5,-0.25"},      // first point
        {4000000, "-1.0,0.75"},      // last point
        {2000000, "0.125,0.25"},     // a point
        {1500000, "0.3125,0.0"},     // half way
        {2500000, "-0.15625,0.375"}, // a quarter of the way
        {999999, "NaN,NaN"},         {4000001, "NaN,NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TraceReplies::at(POINTS, c.f), c.expected) << c.f;
    }
    EXPECT_EQ(TraceReplies::at({}, 1000000), "NaN,NaN");
    // Segments that meet at one frequency: the first of the two points there.
    const Datapoints joined = {{1, 0.0, 0.0}, {2, 1.0, 0.0}, {2, 3.0, 0.0}, {3, 5.0, 0.0}};
    EXPECT_EQ(TraceReplies::at(joined, 2), "1.0,0.0");
}

TEST(TraceReplies, ExtremesGiveFrequencyAndDecibels) {
    const Datapoints points = {{1, 0.0, 0.1}, {2, -1.0, 0.0}, {3, 0.0, -0.01}, {4, 1.0, 0.0}};
    EXPECT_EQ(TraceReplies::maxAmplitude(points), "2,0.0"); // the first of two equal
    EXPECT_EQ(TraceReplies::minAmplitude(points), "3,-40.0");
    // Points that are not finite take no part; a zero has no level in dB, so a smallest
    // magnitude of zero answers as no value does, not with an infinity a script cannot parse.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Datapoints odd = {{1, nan, 0.0}, {2, 0.0, 0.0}, {3, 0.1, 0.0}};
    EXPECT_EQ(TraceReplies::minAmplitude(odd), "NaN,NaN");
    EXPECT_EQ(TraceReplies::maxAmplitude(odd), "3,-20.0");
    // Between a point that is not a number and its neighbour there is nothing to interpolate.
    EXPECT_EQ(TraceReplies::at(odd, 1), "NaN,NaN");
    EXPECT_EQ(TraceReplies::at({{1, nan, 0.0}, {3, 0.5, 0.0}}, 2), "NaN,NaN");
    EXPECT_EQ(TraceReplies::maxAmplitude({{1, nan, nan}}), "NaN,NaN");
    EXPECT_EQ(TraceReplies::minAmplitude({}), "NaN,NaN");
}

TEST(TraceReplies, TouchstoneReadsBackAsTheTraces) {
    const Datapoints s21 = {{1000000, 0.9, 0.0}, {2000000, 0.8, -0.1}, {4000000, 0.7, -0.2}};
    Touchstone twoPort{QString()};
    twoPort.loads(TraceReplies::touchstone(POINTS, &s21));
    EXPECT_EQ(twoPort.s11data(), POINTS);
    EXPECT_EQ(twoPort.s21data(), s21);
    EXPECT_EQ(twoPort.s12data().size(), POINTS.size());

    const std::string onePort = TraceReplies::touchstone(POINTS, nullptr);
    EXPECT_EQ(onePort, "# HZ S RI R 50\n1000000 0.5 -0.25\n2000000 0.125 0.25\n4000000 -1.0 0.75\n");

    const Datapoints shifted = {{1000001, 0.9, 0.0}, {2000000, 0.8, -0.1}, {4000000, 0.7, -0.2}};
    EXPECT_THROW(TraceReplies::touchstone(POINTS, &shifted), ValueError);
}
