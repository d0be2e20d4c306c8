// What a script asks of an instrument, coerced to what the instrument can do: the points whole
// segments make, a range inside the instrument's, every point its own frequency, the nearest
// bandwidth it offers.
#include "DeviceFixture.hpp"
#include "remote/SessionBackend.hpp"

#include <cstdlib>

using devtest::Bench;
using devtest::options;
using S = RemoteBackend::Settings;

namespace {

struct PointsCase {
    SimKind kind;
    int wanted;
    int expected; // all segments together
};

class RemoteCoercion : public ::testing::TestWithParam<PointsCase> {};

TEST_P(RemoteCoercion, PointsAreWhatWholeSegmentsMake) {
    const PointsCase c = GetParam();
    Bench bench(options(c.kind));
    const auto vna = bench.connect();
    const S in{1000000, 30000000, c.wanted, 1000, 1, 0.0, false};
    EXPECT_EQ(SessionBackend::coerce(in, *vna, {}).points, c.expected) << c.wanted;
}

INSTANTIATE_TEST_SUITE_P(
    Families, RemoteCoercion,
    ::testing::Values(PointsCase{SimKind::NanoVNA_H4, 101, 101},        // one segment as it is
                      PointsCase{SimKind::NanoVNA_H4, 150, 153},        // three of 51
                      PointsCase{SimKind::NanoVNA_H4, 202, 202},        // two of 101
                      PointsCase{SimKind::NanoVNA_H4, 1, 11},           // the fewest a segment has
                      PointsCase{SimKind::NanoVNA_H4, 401, 402},        // two of 201 (fewest segments)
                      PointsCase{SimKind::V2, 1023, 1023},              // the V2's long segment
                      PointsCase{SimKind::NanoVNA, 10000000, 101000})); // at most 1000 segments

TEST(RemoteCoercionRange, StaysInsideTheInstrumentAndSpreadsThePoints) {
    Bench bench(options(SimKind::NanoVNA_H4));
    const auto vna = bench.connect();
    const FrequencyLimits limits = vna->limits();
    struct Case {
        int64_t start, stop;
        int64_t expectStart, expectStop;
    };
    const Case cases[] = {
        {0, 5000000, limits.minHz, 5000000},                            // below the range
        {1000000, limits.maxHz + 1, 1000000, limits.maxHz},             // above it
        {7000000, 7000000, 7000000, 7000100},                           // no span: one Hz a step
        {limits.maxHz, limits.maxHz, limits.maxHz - 100, limits.maxHz}, // ... down from the top
    };
    for (const Case& c : cases) {
        const S out = SessionBackend::coerce({c.start, c.stop, 101, 1000, 1, 0.0, false}, *vna, {});
        EXPECT_EQ(out.start, c.expectStart) << c.start << " " << c.stop;
        EXPECT_EQ(out.stop, c.expectStop) << c.start << " " << c.stop;
    }
}

// 3.5-4.4 GHz as asked of a V2 Plus4; a V2_2's range ends at 3 GHz, so at its top.
TEST(RemoteCoercionRange, V2BoardsKeepTheirOwnTop) {
    struct Case {
        int revision;
        int64_t start, stop;
    };
    for (const Case& c : {Case{4, 3500000000, 4400000000}, Case{2, 2999999900, 3000000000}}) {
        SCOPED_TRACE(c.revision);
        SimOptions o = options(SimKind::V2);
        o.v2Revision = c.revision;
        Bench bench(o);
        const auto vna = bench.connect();
        const S out =
            SessionBackend::coerce({3500000000, 4400000000, 101, 1000, 1, 0.0, false}, *vna, {});
        EXPECT_EQ(out.start, c.start);
        EXPECT_EQ(out.stop, c.stop);
    }
}

TEST(RemoteCoercionBandwidth, NearestOfferedOrTheFixedOne) {
    Bench bench(options(SimKind::NanoVNA_H4));
    const auto vna = bench.connect();
    const std::vector<int> offered{10, 33, 100, 333, 1000};
    for (const int64_t wanted : {1, 40, 700, 1000, 50000}) {
        const int64_t got =
            SessionBackend::coerce({1000000, 2000000, 101, wanted, 1, 0.0, false}, *vna, offered).bandwidth;
        for (int other : offered) {
            EXPECT_LE(std::llabs(got - wanted), std::llabs(other - wanted)) << wanted << " got " << got;
        }
    }
    // Without a bandwidth setting the device's own stands, whatever is asked.
    EXPECT_EQ(SessionBackend::coerce({1000000, 2000000, 101, 10, 1, 0.0, false}, *vna, {}).bandwidth,
              vna->bandwidth.load());
}

} // namespace
