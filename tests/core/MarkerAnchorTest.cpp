// Where a marker that keeps its frequency sits on a sweep: the nearest point, the nearer end
// outside the sweep (and on which side), with the neighbours' frequencies for stepping.
#include "core/MarkerSearch.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

Datapoints at(const std::vector<int64_t>& frequencies) {
    Datapoints d;
    for (const int64_t f : frequencies) {
        d.push_back({f, 0.5, 0.0});
    }
    return d;
}

TEST(MarkerAnchor, NearestPointOrNearerEnd) {
    using Side = MarkerAnchor::Side;
    const Datapoints sweep = at({10'000'000, 11'000'000, 12'000'000});
    // A logarithmic sweep: steps of 1, 2 and 4 MHz.
    const Datapoints log = at({1'000'000, 2'000'000, 4'000'000, 8'000'000});
    const struct {
        const char* name;
        const Datapoints& data;
        int64_t frequency;
        int location;
        int64_t previous;
        int64_t next;
        Side side;
    } cases[] = {
        {"on a point", sweep, 11'000'000, 1, 10'000'000, 12'000'000, Side::Inside},
        {"between, nearer below", sweep, 11'400'000, 1, 10'000'000, 12'000'000, Side::Inside},
        {"exactly between: the higher", sweep, 11'500'000, 2, 11'000'000, -1, Side::Inside},
        {"within half a step above the end", sweep, 12'500'000, 2, 11'000'000, -1, Side::Inside},
        {"a whole step above the end", sweep, 13'000'000, 2, 11'000'000, -1, Side::Inside},
        {"beyond a step above", sweep, 13'000'001, 2, 11'000'000, -1, Side::Above},
        {"far above", sweep, 900'000'000, 2, 11'000'000, -1, Side::Above},
        {"within half a step below", sweep, 9'500'000, 0, -1, 11'000'000, Side::Inside},
        {"a whole step below", sweep, 9'000'000, 0, -1, 11'000'000, Side::Inside},
        {"beyond a step below", sweep, 8'999'999, 0, -1, 11'000'000, Side::Below},
        {"at 0 Hz", sweep, 0, 0, -1, 11'000'000, Side::Below},
        {"log: nearest of uneven steps", log, 5'900'000, 2, 2'000'000, 8'000'000, Side::Inside},
        {"log: the last step above", log, 12'000'000, 3, 4'000'000, -1, Side::Inside},
        {"log: past it", log, 12'000'001, 3, 4'000'000, -1, Side::Above},
        {"log: below the first point", log, 400'000, 0, -1, 2'000'000, Side::Inside},
    };
    for (const auto& c : cases) {
        const MarkerAnchor a = anchor_marker(c.data, c.frequency);
        EXPECT_EQ(a.location, c.location) << c.name;
        EXPECT_EQ(a.previous, c.previous) << c.name;
        EXPECT_EQ(a.next, c.next) << c.name;
        EXPECT_EQ(a.side, c.side) << c.name;
        EXPECT_EQ(a.outside(), c.side != Side::Inside) << c.name;
    }
}

TEST(MarkerAnchor, SweepsFromZeroSinglePointsAndNoData) {
    // From 0 Hz the nearest-point walk cannot start past the last point; the end holds.
    const Datapoints fromZero = at({0, 1'000'000, 2'000'000});
    MarkerAnchor a = anchor_marker(fromZero, 2'400'000);
    EXPECT_EQ(a.location, 2);
    EXPECT_EQ(a.side, MarkerAnchor::Side::Inside);
    EXPECT_EQ(anchor_marker(fromZero, 3'000'001).side, MarkerAnchor::Side::Above);

    // One point has no step: only its own frequency lies on it.
    const Datapoints one = at({5'000'000});
    a = anchor_marker(one, 5'000'000);
    EXPECT_EQ(a.location, 0);
    EXPECT_EQ(a.side, MarkerAnchor::Side::Inside);
    EXPECT_EQ(a.next, -1);
    EXPECT_EQ(a.previous, -1);
    EXPECT_EQ(anchor_marker(one, 5'000'001).side, MarkerAnchor::Side::Above);
    EXPECT_EQ(anchor_marker(one, 4'999'999).side, MarkerAnchor::Side::Below);

    a = anchor_marker({}, 5'000'000);
    EXPECT_EQ(a.location, -1);
    EXPECT_FALSE(a.outside());
}

} // namespace
