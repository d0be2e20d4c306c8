// The NanoVNA-F and the AVNA read S11 and S21 with "data 0" and "data 1" from an instrument
// that sweeps on its own. Both lists of a segment come from one whole pass of its range: never
// from two passes, never from a pass that began in the range before.
#include "DeviceFixture.hpp"
#include "core/Hardware/MeasuredSegment.hpp"
#include "core/SegmentReader.hpp"

#include <atomic>

using namespace devtest;

namespace {

constexpr int POINTS = 101;

// The value as the instrument prints it.
Complex printed(SimKind kind, Complex value) {
    return *parse_value_pair(SimulatedInstrument::formatPoint(kind, value));
}

// Whether every point of the segment is dut's at the point's own frequency.
bool showsOnly(const SegmentReader::Segment& s, SimKind kind, const DutModel& dut) {
    for (size_t i = 0; i < s.frequencies.size(); ++i) {
        const int64_t f = s.frequencies[i];
        if (s.values11[i] != printed(kind, dut.s11(f)) || s.values21[i] != printed(kind, dut.s21(f))) {
            return false;
        }
    }
    return true;
}

struct RangeCase {
    int64_t start;
    int64_t stop;
};
// Ranges over which a 1.5 MHz low-pass changes much from point to point.
const RangeCase RANGES[] = {{1000000, 2000000}, {1500000, 2500000}, {500000, 3000000}, {1000000, 2000000}};

class HeldPass : public ::testing::TestWithParam<SimKind> {};

// Every second pass of the instrument measures another device, as if they were swapped between
// passes: S11 of one pass with S21 of another would match neither.
TEST_P(HeldPass, BothListsComeFromOnePass) {
    const SimKind kind = GetParam();
    const DutModel first = DutModel::lowpass(1.5e6);
    const DutModel second = DutModel::highpass(1.5e6);
    SimOptions o = options(kind);
    o.dut = first;
    o.alternateDut = second;
    Bench bench(o);
    const auto vna = bench.connect();
    ASSERT_TRUE(vna->holdsPasses());
    std::atomic<bool> stop{false};
    SegmentReader reader(*vna, stop);
    int ofFirst = 0;
    int ofSecond = 0;
    for (const RangeCase& r : RANGES) {
        SCOPED_TRACE(r.start);
        const SegmentReader::Segment s = reader.readWhole(r.start, r.stop);
        ASSERT_EQ(s.frequencies, SimulatedInstrument::sweepFrequencies(r.start, r.stop, POINTS));
        ASSERT_EQ(s.values11.size(), s.frequencies.size());
        ASSERT_EQ(s.values21.size(), s.frequencies.size());
        const bool isFirst = showsOnly(s, kind, first);
        const bool isSecond = showsOnly(s, kind, second);
        EXPECT_TRUE(isFirst || isSecond) << "S11 and S21 of two passes";
        ofFirst += isFirst ? 1 : 0;
        ofSecond += isSecond ? 1 : 0;
    }
    // Each segment measured a pass of its own: the device changed between them.
    EXPECT_GT(ofFirst, 0);
    EXPECT_GT(ofSecond, 0);
    // Held until the sweep's end, when the instrument sweeps the whole range again.
    EXPECT_TRUE(bench.sim->paused());
    vna->resetSweep(500000, 3000000);
    EXPECT_FALSE(bench.sim->paused());
    EXPECT_EQ(bench.sim->sweepStart(), 500000);
    EXPECT_EQ(bench.sim->sweepStop(), 3000000);
}

INSTANTIATE_TEST_SUITE_P(Families, HeldPass, ::testing::Values(SimKind::NanoVNA_F, SimKind::AVNA),
                         [](const ::testing::TestParamInfo<SimKind>& info) {
                             return SimulatedInstrument::kindName(info.param) == "avna" ? "AVNA" : "F";
                         });

struct PaceCase {
    const char* label;
    SimKind kind;
    bool pauseResume;
};

class RangeChange : public ::testing::TestWithParam<PaceCase> {};

// The instrument measures at its pace, so a new range reaches a pass already under way (the
// points it measured before are of the old range). Each point read must be the device at the
// point's own frequency, whether the firmware has pause and resume or not.
TEST_P(RangeChange, NeverGivesAPassBegunInTheOldRange) {
    const PaceCase& c = GetParam();
    const DutModel dut = DutModel::lowpass(1.5e6);
    SimOptions o = options(c.kind);
    o.dut = dut;
    o.pauseResume = c.pauseResume;
    o.secondsPerPoint = 0.0005; // 50 ms a pass
    Bench bench(o);
    const auto vna = bench.connect();
    ASSERT_EQ(vna->holdsPasses(), c.pauseResume);
    std::atomic<bool> stop{false};
    SegmentReader reader(*vna, stop);
    for (const RangeCase& r : RANGES) {
        SCOPED_TRACE(r.start);
        const SegmentReader::Segment s = reader.readWhole(r.start, r.stop);
        ASSERT_EQ(s.frequencies, SimulatedInstrument::sweepFrequencies(r.start, r.stop, POINTS));
        ASSERT_EQ(s.values11.size(), s.frequencies.size());
        ASSERT_EQ(s.values21.size(), s.frequencies.size());
        for (size_t i = 0; i < s.frequencies.size(); ++i) {
            const int64_t f = s.frequencies[i];
            ASSERT_EQ(s.values11[i], printed(c.kind, dut.s11(f))) << i;
            ASSERT_EQ(s.values21[i], printed(c.kind, dut.s21(f))) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, RangeChange,
                         ::testing::Values(PaceCase{"F", SimKind::NanoVNA_F, true},
                                           PaceCase{"AVNA", SimKind::AVNA, true},
                                           PaceCase{"FWithoutPause", SimKind::NanoVNA_F, false},
                                           PaceCase{"AVNAWithoutPause", SimKind::AVNA, false}),
                         [](const ::testing::TestParamInfo<PaceCase>& info) {
                             return std::string(info.param.label);
                         });

} // namespace
