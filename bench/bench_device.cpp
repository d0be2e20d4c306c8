// What device access costs beyond the instrument's own time, against simulated instruments
// with a timing model over real pseudo-terminals:
// - one 101-point segment read the way the sweep reads it (SegmentReader::readWhole), per
//   sweep method, as a ratio to the instrument's measuring time (text shell: 101 points at
//   the NanoVNA-H4's 0.7 s per 101 points; V2: 101 records at its FIFO fill rate). The text
//   shells sweep on their own until told otherwise, and the first segment after connecting
//   waits for the pass under way to end: its cost is reported apart (first_ratio), the
//   segments after it are the timed ones;
// - connecting (get_VNA on an opened port), whose instrument replies take no time here.
// Counters per segment also give the calling thread's CPU time.
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/SegmentReader.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double SECONDS_PER_POINT = 0.7 / 101;
constexpr double V2_POINTS_PER_SECOND = 1000;
constexpr int POINTS = 101;

double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Method {
    const char* label;
    SimKind kind;
    const char* firmware;
    bool scanBin;
    const char* expected; // sweep_method of the device ("" for the V2 and the AVNA)
    bool pauseResume = true;
};

const Method METHODS[] = {
    {"H4_scan_bin", SimKind::NanoVNA_H4, "", true, "scan_mask"},
    {"H4_scan_mask_text", SimKind::NanoVNA_H4, "", false, "scan_mask"},
    {"H_scan_mask_text", SimKind::NanoVNA_H, "", false, "scan_mask"},
    {"original_0.8_scan_mask", SimKind::NanoVNA, "0.8.0", false, "scan_mask"},
    {"original_0.7.0_scan", SimKind::NanoVNA, "0.7.0", false, "scan"},
    {"F_sweep", SimKind::NanoVNA_F, "", false, "sweep"},
    {"AVNA_sweep", SimKind::AVNA, "", false, ""},
    {"V2_fifo", SimKind::V2, "", false, ""},
    // Each list from a pass of its own, after the pass under way when the range changed.
    {"F_sweep_without_pause", SimKind::NanoVNA_F, "", false, "sweep", false},
};

SimOptions optionsFor(const Method& m) {
    SimOptions o;
    o.kind = m.kind;
    o.firmware = m.firmware;
    o.scanBin = m.scanBin;
    o.pauseResume = m.pauseResume;
    o.secondsPerPoint = SECONDS_PER_POINT;
    o.v2PointsPerSecond = V2_POINTS_PER_SECOND;
    o.dut = DutModel::lowpass(150e6);
    return o;
}

std::shared_ptr<Interface> openPort(const SimulatedInstrument& sim) {
    auto iface = std::make_shared<Interface>("serial", "bench");
    iface->setPort(sim.portPath());
    iface->open();
    iface->setTimeout(0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the caller's settling time
    return iface;
}

void BM_SegmentCost(benchmark::State& state) {
    const Method& m = METHODS[state.range(0)];
    SimulatedInstrument sim(optionsFor(m));
    std::shared_ptr<VNA> vna = get_VNA(openPort(sim));
    if (auto* nano = dynamic_cast<NanoVNA*>(vna.get()); nano && nano->sweep_method != m.expected) {
        state.SkipWithError("unexpected sweep method");
        return;
    }
    const double instrument =
        m.kind == SimKind::V2 ? POINTS / V2_POINTS_PER_SECOND : POINTS * SECONDS_PER_POINT;
    std::atomic<bool> stop{false};
    SegmentReader reader(*vna, stop);
    const auto first = Clock::now();
    if (reader.readWhole(100000000, 200000000).frequencies.size() != POINTS) {
        state.SkipWithError("short segment");
        return;
    }
    const double firstSeconds = secondsSince(first);
    double wall = 0;
    double cpu = 0;
    int64_t segments = 0;
    int64_t step = 0;
    for (auto _ : state) {
        const int64_t start = 100000000 + 1000000 * (++step % 2); // a new range every time
        const auto t0 = Clock::now();
        const double c0 = threadCpu();
        const SegmentReader::Segment segment = reader.readWhole(start, start + 100000000);
        const double c1 = threadCpu();
        const double elapsed = secondsSince(t0);
        if (segment.frequencies.size() != POINTS) {
            state.SkipWithError("short segment");
            return;
        }
        state.SetIterationTime(elapsed);
        wall += elapsed;
        cpu += c1 - c0;
        ++segments;
    }
    const double perSegment = wall / static_cast<double>(segments);
    state.counters["instrument_s"] = instrument;
    state.counters["wall_s"] = perSegment;
    state.counters["ratio"] = perSegment / instrument;
    state.counters["first_ratio"] = firstSeconds / instrument;
    state.counters["thread_cpu_ms"] = cpu * 1e3 / static_cast<double>(segments);
    state.SetLabel(m.label);
}

BENCHMARK(BM_SegmentCost)
    ->DenseRange(0, static_cast<int>(std::size(METHODS)) - 1)
    ->Iterations(6)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Detection, info and every exchange of the device's constructor.
void BM_Connect(benchmark::State& state) {
    const Method& m = METHODS[state.range(0)];
    SimulatedInstrument sim(optionsFor(m));
    double wall = 0;
    int64_t connects = 0;
    for (auto _ : state) {
        const std::shared_ptr<Interface> iface = openPort(sim);
        const auto t0 = Clock::now();
        const std::shared_ptr<VNA> vna = get_VNA(iface);
        const double elapsed = secondsSince(t0);
        state.SetIterationTime(elapsed);
        wall += elapsed;
        ++connects;
        benchmark::DoNotOptimize(vna->version);
        iface->close();
    }
    state.counters["connect_s"] = wall / static_cast<double>(connects);
    state.SetLabel(m.label);
}

BENCHMARK(BM_Connect)
    ->Arg(0)
    ->Arg(3)
    ->Arg(5)
    ->Arg(6)
    ->Arg(7)
    ->Iterations(5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
