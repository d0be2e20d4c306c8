// The text-shell firmware's own sweep, driven with explicit times: passes follow each other,
// points are overwritten as measured, a new range reaches into the pass under way, pausing lets
// that pass end, and a command reading the lists waits for it.
#include "sim/SimSweep.hpp"

#include <gtest/gtest.h>

namespace {

using Clock = SimSweep::Clock;
using std::chrono::milliseconds;

constexpr double SECONDS_PER_POINT = 0.001;
constexpr int POINTS = 11; // a pass takes 11 ms

const DutModel FIRST = DutModel::lowpass(1.5e6);
const DutModel SECOND = DutModel::highpass(1.5e6);

// Every second pass measures SECOND: which pass wrote a point shows in its value.
SimOptions options(double secondsPerPoint = SECONDS_PER_POINT) {
    SimOptions o;
    o.kind = SimKind::NanoVNA_F;
    o.dut = FIRST;
    o.alternateDut = SECOND;
    o.secondsPerPoint = secondsPerPoint;
    return o;
}

// Sleeps no time: a wait ends at once, at the time it was asked for.
class InstantChannel : public SimChannel {
public:
    bool send(std::string_view) override { return true; }
    bool sleepUntil(Clock::time_point until) override {
        waitedUntil.push_back(until);
        return true;
    }
    SimFaults faults() const override { return {}; }
    void vanishNow() override {}
    bool gone() const override { return false; }
    void recordLine(std::string) override {}
    std::vector<Clock::time_point> waitedUntil;
};

// Which device the point at i shows, measured at hz: 1 or 2, 0 for neither.
int deviceAt(const SimSweep& sweep, size_t i, int64_t hz) {
    const std::pair<Complex, Complex> got{sweep.s11()[i], sweep.s21()[i]};
    if (got == std::pair{FIRST.s11(hz), FIRST.s21(hz)}) {
        return 1;
    }
    if (got == std::pair{SECOND.s11(hz), SECOND.s21(hz)}) {
        return 2;
    }
    return 0;
}

// A sweep at rest over 1-2 MHz (its first pass, of FIRST, ended); returns a time after that.
Clock::time_point atRest(SimSweep& sweep) {
    const auto t = Clock::now();
    sweep.pause(t);
    sweep.advance(t + milliseconds(100));
    sweep.setRange(1000000, 2000000, POINTS);
    return t + milliseconds(200);
}

TEST(SimSweep, PassesFollowEachOtherOverwritingPointByPoint) {
    SimSweep sweep(options(), POINTS);
    const auto t0 = atRest(sweep);
    sweep.resume(t0);                                     // the second pass (SECOND) begins
    sweep.advance(t0 + std::chrono::microseconds(27500)); // two passes ended, 5 points of the fourth
    const std::vector<int64_t> f = sweep.frequencies();
    for (size_t i = 0; i < f.size(); ++i) {
        // Points 0-4 of the fourth pass (SECOND), the rest still of the third (FIRST).
        EXPECT_EQ(deviceAt(sweep, i, f[i]), i < 5 ? 2 : 1) << i;
    }
}

TEST(SimSweep, NewRangeReachesIntoThePassUnderWay) {
    SimSweep sweep(options(), POINTS);
    const auto t0 = atRest(sweep);
    const std::vector<int64_t> before = sweep.frequencies();
    sweep.resume(t0);
    sweep.advance(t0 + std::chrono::microseconds(5500));
    sweep.setRange(3000000, 4000000, POINTS);
    const std::vector<int64_t> after = sweep.frequencies();
    sweep.pause(t0 + std::chrono::microseconds(5500));
    sweep.advance(t0 + milliseconds(100));
    for (size_t i = 0; i < after.size(); ++i) {
        // One pass (SECOND) over both ranges: the old one's frequencies before the change.
        EXPECT_EQ(deviceAt(sweep, i, i < 5 ? before[i] : after[i]), 2) << i;
    }
}

TEST(SimSweep, PauseLetsThePassUnderWayEndAndStartsNoOther) {
    SimSweep sweep(options(), POINTS);
    const auto t0 = atRest(sweep);
    sweep.resume(t0);
    sweep.pause(t0 + milliseconds(3));
    EXPECT_TRUE(sweep.paused());
    sweep.advance(t0 + milliseconds(500));
    const std::vector<int64_t> f = sweep.frequencies();
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(deviceAt(sweep, i, f[i]), 2) << i; // the pass under way, whole; no pass after it
    }
}

TEST(SimSweep, ReadingWaitsForThePassUnderWayAndHoldsTheNext) {
    SimSweep sweep(options(), POINTS);
    const auto t0 = atRest(sweep);
    InstantChannel channel;
    // At rest nothing is waited for.
    ASSERT_TRUE(sweep.awaitPass(channel));
    EXPECT_TRUE(channel.waitedUntil.empty());

    sweep.resume(t0);
    ASSERT_TRUE(sweep.awaitPass(channel));
    ASSERT_EQ(channel.waitedUntil.size(), 1u);
    EXPECT_EQ(channel.waitedUntil[0], t0 + milliseconds(POINTS));
    const std::vector<int64_t> f = sweep.frequencies();
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(deviceAt(sweep, i, f[i]), 2) << i;
    }
    // Held: however long the reply takes, the next pass begins when the command is done.
    const auto done = t0 + milliseconds(400);
    sweep.advance(done);
    EXPECT_EQ(deviceAt(sweep, 0, f[0]), 2);
    sweep.release(done);
    sweep.advance(done + std::chrono::microseconds(1500));
    EXPECT_EQ(deviceAt(sweep, 0, f[0]), 1);
    EXPECT_EQ(deviceAt(sweep, 1, f[1]), 2);
}

// Without a timing model a pass takes no time: a running sweep's pass ends when a command
// waits for it, and pausing ends it at once.
TEST(SimSweep, WithoutTimingEveryWaitEndsAFreshPass) {
    SimSweep sweep(options(0.0), POINTS);
    InstantChannel channel;
    const std::vector<int64_t> f = sweep.frequencies();
    ASSERT_TRUE(sweep.awaitPass(channel));
    EXPECT_EQ(deviceAt(sweep, 0, f[0]), 1);
    sweep.release(Clock::now());
    ASSERT_TRUE(sweep.awaitPass(channel));
    EXPECT_EQ(deviceAt(sweep, 0, f[0]), 2);
    sweep.release(Clock::now());
    sweep.pause(Clock::now()); // the third pass ends
    ASSERT_TRUE(sweep.awaitPass(channel));
    sweep.release(Clock::now());
    ASSERT_TRUE(sweep.awaitPass(channel));
    EXPECT_EQ(deviceAt(sweep, 0, f[0]), 1);
    EXPECT_TRUE(channel.waitedUntil.empty());
}

TEST(SimSweep, ScanMeasuresAPassOfItsOwnAndStaysPaused) {
    SimSweep sweep(options(), POINTS);
    const auto t0 = atRest(sweep);
    sweep.resume(t0);
    InstantChannel channel;
    ASSERT_TRUE(sweep.awaitPass(channel)); // the second pass, SECOND
    sweep.setRange(5000000, 6000000, 5);
    sweep.measurePass(); // the third, FIRST
    EXPECT_TRUE(sweep.paused());
    const std::vector<int64_t> f = sweep.frequencies();
    ASSERT_EQ(f.size(), 5u);
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(deviceAt(sweep, i, f[i]), 1) << i;
    }
    sweep.release(t0 + milliseconds(100));
    sweep.advance(t0 + milliseconds(500));
    EXPECT_EQ(deviceAt(sweep, 0, f[0]), 1);
}

} // namespace
