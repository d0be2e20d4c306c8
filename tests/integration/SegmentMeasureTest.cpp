// One measurement per segment against the simulated instruments: the commands each method
// sends, the binary scan against the text scan, the fall-back from a faulty binary scan,
// replies that arrive point by point, the deadline, and the limits each family reports.
#include "DeviceFixture.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"
#include "core/NumberText.hpp"
#include "core/SegmentReader.hpp"

#include <atomic>
#include <cmath>

using namespace devtest;
using Lines = std::vector<std::string>;

namespace {

constexpr int64_t START = 1000000;
constexpr int64_t STOP = 2000000;

struct MeasureCase {
    const char* label;
    SimKind kind;
    const char* firmware;
    bool scanBin;
    Lines sent; // by one measurement of a segment
    bool pauseResume = true;
};

class OneMeasurement : public ::testing::TestWithParam<MeasureCase> {};

// The frequencies and both parameters come from the commands listed, and they are the
// instrument's own values: its printed decimals, or its floats in the binary form.
TEST_P(OneMeasurement, SendsItsCommandsOnceAndKeepsTheValues) {
    const MeasureCase& c = GetParam();
    SimOptions o = options(c.kind, c.firmware);
    o.scanBin = c.scanBin;
    o.pauseResume = c.pauseResume;
    o.dut = DutModel::seriesRlc(20.0, 1e-6, 100e-12);
    Bench bench(o);
    auto vna = bench.connect();
    bench.sim->clearTraffic();
    const MeasuredSegment m = vna->measureSegment(START, STOP, {});
    EXPECT_EQ(bench.lines(), c.sent);
    const auto freqs = SimulatedInstrument::sweepFrequencies(START, STOP, 101);
    EXPECT_EQ(m.frequencies, freqs);
    ASSERT_EQ(m.s11.size(), 101u);
    ASSERT_EQ(m.s21.size(), 101u);
    EXPECT_TRUE(m.unreadable.empty());
    for (size_t i = 0; i < freqs.size(); ++i) {
        const Complex s11 = o.dut.s11(freqs[i]);
        const Complex s21 = o.dut.s21(freqs[i]);
        if (c.scanBin) {
            ASSERT_EQ(m.s11[i], SimulatedInstrument::binaryPoint(s11)) << i;
            ASSERT_EQ(m.s21[i], SimulatedInstrument::binaryPoint(s21)) << i;
        } else {
            ASSERT_EQ(m.s11[i], parse_value_pair(SimulatedInstrument::formatPoint(c.kind, s11))) << i;
            ASSERT_EQ(m.s21[i], parse_value_pair(SimulatedInstrument::formatPoint(c.kind, s21))) << i;
        }
    }
}

// The pass under way is waited out ("data 0") with the sweep paused, the range set, and one pass
// measured and held.
const Lines SWEEP_METHOD{"pause",  "data 0", "sweep 1000000 2000000 101", "resume", "pause", "frequencies",
                         "data 0", "data 1"};
// Without pause and resume: the pass under way may have begun in the old range.
const Lines SWEEP_WITHOUT_PAUSE{"sweep 1000000 2000000 101", "data 0", "frequencies", "data 0", "data 1"};

INSTANTIATE_TEST_SUITE_P(
    Methods, OneMeasurement,
    ::testing::Values(
        MeasureCase{"H4Binary", SimKind::NanoVNA_H4, "", true, {"scan_bin 1000000 2000000 101 0b111"}},
        MeasureCase{"H4Text", SimKind::NanoVNA_H4, "", false, {"scan 1000000 2000000 101 0b111"}},
        MeasureCase{"HBinary", SimKind::NanoVNA_H, "", true, {"scan_bin 1000000 2000000 101 0b111"}},
        MeasureCase{"Original080", SimKind::NanoVNA, "0.8.0", false, {"scan 1000000 2000000 101 0b111"}},
        MeasureCase{"Original070Scan",
                    SimKind::NanoVNA,
                    "0.7.0",
                    false,
                    {"scan 1000000 2000000 101", "frequencies", "data 0", "data 1"}},
        MeasureCase{"FSweep", SimKind::NanoVNA_F, "", false, SWEEP_METHOD},
        MeasureCase{"AvnaSweep", SimKind::AVNA, "", false, SWEEP_METHOD},
        MeasureCase{"FWithoutPause", SimKind::NanoVNA_F, "", false, SWEEP_WITHOUT_PAUSE, false},
        MeasureCase{"AvnaWithoutPause", SimKind::AVNA, "", false, SWEEP_WITHOUT_PAUSE, false}),
    [](const ::testing::TestParamInfo<MeasureCase>& info) { return std::string(info.param.label); });

TEST(BinaryScan, AgreesWithTheTextReplyOfTheSameMeasurement) {
    SimOptions o = options(SimKind::NanoVNA_H4);
    o.scanBin = true;
    o.dut = DutModel::lowpass(1.5e6);
    Bench bench(o);
    auto vna = bench.connect();
    const MeasuredSegment binary = vna->measureSegment(START, STOP, {});
    MeasuredSegment text;
    for (const std::string& line : vna->exec_command("scan 1000000 2000000 101 0b111")) {
        append_scan_line(line, text);
    }
    ASSERT_EQ(binary.frequencies, text.frequencies);
    ASSERT_EQ(binary.s11.size(), 101u);
    ASSERT_EQ(text.s11.size(), 101u);
    for (size_t i = 0; i < 101; ++i) {
        for (const auto& [b, t] :
             {std::pair{binary.s11[i], text.s11[i]}, std::pair{binary.s21[i], text.s21[i]}}) {
            // A float holds 24 bits, nine decimals round to 5e-10: the two forms agree to that.
            const double bound = std::abs(t) * std::ldexp(1.0, -24) + 6e-10;
            EXPECT_LE(std::abs(b.real() - t.real()), bound) << i;
            EXPECT_LE(std::abs(b.imag() - t.imag()), bound) << i;
            // And the binary form is the float itself, not a rounding of the text.
            EXPECT_EQ(b, SimulatedInstrument::binaryPoint(b)) << i;
        }
    }
}

TEST(BinaryScan, FaultyAnswerFallsBackToTextWithALogLine) {
    SimOptions o = options(SimKind::NanoVNA_H4);
    o.scanBin = true;
    o.faults.faultyScanBin = true; // answers scan_bin in text form
    o.dut = DutModel::load(75);
    Bench bench(o);
    auto vna = bench.connect();
    auto* nano = dynamic_cast<NanoVNA*>(vna.get());
    ASSERT_NE(nano, nullptr);
    EXPECT_TRUE(nano->binaryScan());
    std::atomic<bool> stop{false};
    SegmentReader reader(*vna, stop);
    bench.sim->clearTraffic();
    LogCapture log;
    for (int segment = 0; segment < 2; ++segment) {
        const SegmentReader::Segment s = reader.readWhole(START, STOP);
        ASSERT_EQ(s.values11.size(), 101u);
        EXPECT_EQ(s.values11[50], parse_value_pair(SimulatedInstrument::formatPoint(
                                      SimKind::NanoVNA_H4, o.dut.s11(s.frequencies[50]))));
    }
    // The binary form is tried once; the text scan reads that segment and the next.
    EXPECT_EQ(bench.lines(), (Lines{"scan_bin 1000000 2000000 101 0b111", "scan 1000000 2000000 101 0b111",
                                    "scan 1000000 2000000 101 0b111"}));
    EXPECT_FALSE(nano->binaryScan());
    EXPECT_TRUE(log.contains("WARNING - The NanoVNA-H4 answered \"scan_bin\" wrongly (a header of mask"))
        << log.text();
}

struct SlowCase {
    const char* label;
    SimKind kind;
    bool scanBin;
};

class SlowReply : public ::testing::TestWithParam<SlowCase> {};

// 101 points measured over about half a second, far longer than a reader is held up on a busy
// machine: the reply comes point by point, is read whole, and progress is heard while it comes.
// (The sweep command's lists come whole once their pass has ended.)
TEST_P(SlowReply, IsReadWholeWithProgressOnTheWay) {
    const SlowCase& c = GetParam();
    SimOptions o = options(c.kind);
    o.scanBin = c.scanBin;
    o.secondsPerPoint = 0.005;
    o.v2PointsPerSecond = 200;
    o.dut = DutModel::lowpass(1.5e6);
    Bench bench(o);
    auto vna = bench.connect();
    std::atomic<bool> stop{false};
    SegmentReader reader(*vna, stop);
    std::vector<std::pair<size_t, size_t>> heard;
    std::vector<Clock::time_point> heardAt;
    reader.onPoints = [&](size_t received, size_t expected) {
        heard.emplace_back(received, expected);
        heardAt.push_back(Clock::now());
    };
    const SegmentReader::Segment s = reader.readWhole(START, STOP);
    const auto done = Clock::now();
    ASSERT_EQ(s.frequencies, SimulatedInstrument::sweepFrequencies(START, STOP, 101));
    ASSERT_EQ(s.values21.size(), 101u);
    EXPECT_NEAR(std::abs(s.values21[100] - o.dut.s21(s.frequencies[100])), 0.0, 1e-6);

    ASSERT_GT(heard.size(), 5u) << "the reply came in one piece";
    for (size_t i = 0; i < heard.size(); ++i) {
        EXPECT_EQ(heard[i].second, 101u);
        EXPECT_LE(heard[i].first, 101u);
        if (i > 0) {
            EXPECT_GE(heard[i].first, heard[i - 1].first);
        }
    }
    EXPECT_EQ(heard.back().first, 101u);
    // Points were reported while the instrument was still measuring.
    EXPECT_GT(std::chrono::duration<double>(done - heardAt.front()).count(), 0.1);
}

INSTANTIATE_TEST_SUITE_P(Families, SlowReply,
                         ::testing::Values(SlowCase{"Text", SimKind::NanoVNA_H, false},
                                           SlowCase{"Binary", SimKind::NanoVNA_H4, true},
                                           SlowCase{"V2Fifo", SimKind::V2, false}),
                         [](const ::testing::TestParamInfo<SlowCase>& info) {
                             return std::string(info.param.label);
                         });

// The prompt must come within the retry bound as a time: 22 x (0.05 s + the port's 0.01 s) at
// 11 points, about 1.3 s.
TEST(Deadline, FiresOnASilentInstrumentInBothScanForms) {
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        SimOptions o = options(SimKind::NanoVNA_H4);
        o.scanBin = binary;
        Bench bench(o);
        auto vna = bench.connect();
        vna->datapoints = 11;
        bench.iface->setTimeout(0.01);
        const double bound = VNA::_max_retries(vna->bandwidth, 11) * (VNA::WRITE_WAIT + 0.01);
        bench.sim->setFaults(SimFaults{.silent = true});
        const auto t0 = Clock::now();
        try {
            vna->measureSegment(START, STOP, {});
            FAIL() << "a silent instrument gave a segment";
        } catch (const IoError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("too many retries", 0), 0u) << e.what();
        }
        EXPECT_GE(since(t0), bound);
        EXPECT_LT(since(t0), bound + 1.0);
        // The scan form stays: silence says nothing about the binary form.
        EXPECT_EQ(dynamic_cast<NanoVNA&>(*vna).binaryScan(), binary);
    }
}

struct LimitsCase {
    const char* label;
    SimKind kind;
    const char* firmware;
    int simMaxPoints; // 0: the variant's own
    FrequencyLimits limits;
    int v2Revision = 2;
};

class Limits : public ::testing::TestWithParam<LimitsCase> {};

TEST_P(Limits, ComeFromTheInstrumentOrItsFamily) {
    const LimitsCase& c = GetParam();
    SimOptions o = options(c.kind, c.firmware);
    o.maxPoints = c.simMaxPoints;
    o.v2Revision = c.v2Revision;
    Bench bench(o);
    EXPECT_EQ(bench.connect()->limits(), c.limits);
}

constexpr int SANE = VNA::SANE_SEGMENTS;

INSTANTIATE_TEST_SUITE_P(
    Families, Limits,
    ::testing::Values(
        LimitsCase{"Original", SimKind::NanoVNA, "0.8.0", 0, {50000, 900000000, 11, 101, SANE}},
        LimitsCase{"H", SimKind::NanoVNA_H, "", 0, {10000, 1500000000, 11, 101, SANE}},
        // Its info says 401 points; this program asks for 201 at most.
        LimitsCase{"H4", SimKind::NanoVNA_H4, "", 0, {10000, 1500000000, 11, 201, SANE}},
        // Older -H4 firmware says 101 in its info.
        LimitsCase{"H4Firmware101", SimKind::NanoVNA_H4, "", 101, {10000, 1500000000, 11, 101, SANE}},
        LimitsCase{"F", SimKind::NanoVNA_F, "", 0, {10000, 1500000000, 11, 101, SANE}},
        LimitsCase{"Avna", SimKind::AVNA, "", 0, {10, 40000, 11, 101, SANE}},
        LimitsCase{"V2", SimKind::V2, "1.0.3", 0, {50000, 3000000000, 11, 1023, SANE}},
        // The board's hardware revision tells its range: the V2 Plus4's reaches 4.4 GHz, the V2
        // Plus has none of its own documented; others keep the family's.
        LimitsCase{"V2Plus4", SimKind::V2, "1.0.3", 0, {50000, 4400000000, 11, 1023, SANE}, 4},
        LimitsCase{"V2Plus", SimKind::V2, "1.0.3", 0, {50000, 3000000000, 11, 1023, SANE}, 3},
        LimitsCase{"V2UnknownBoard", SimKind::V2, "1.0.3", 0, {50000, 3000000000, 11, 1023, SANE}, 7},
        // The points register clamps to what the device takes.
        LimitsCase{"V2Clamping", SimKind::V2, "1.0.3", 301, {50000, 3000000000, 11, 301, SANE}},
        // Firmware 1.0.1 measures one point more than it is asked for.
        LimitsCase{"V2Firmware101", SimKind::V2, "1.0.1", 301, {50000, 3000000000, 11, 300, SANE}}),
    [](const ::testing::TestParamInfo<LimitsCase>& info) { return std::string(info.param.label); });

TEST(Limits, PlaceholderDeviceHasTheBaseRange) {
    const VNA placeholder(std::make_shared<Interface>("serial", "None"));
    EXPECT_EQ(placeholder.limits(), (FrequencyLimits{50000, 900000000, 11, 101, VNA::SANE_SEGMENTS}));
}

} // namespace
