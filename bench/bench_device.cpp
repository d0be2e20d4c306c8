// One 101-point segment read the way the sweep task reads it (setSweep, readFrequencies,
// "data 0", "data 1"), by each sweep method, against a simulated instrument that answers at
// once. Reported per segment: wall time against the waits the protocol prescribes, and the
// calling thread's CPU time per exchange (the simulator's own thread excluded).
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/VNA.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <sys/resource.h>
#include <thread>

namespace {

double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double processCpu() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// An exec_command waits out one empty drain read (0.05 s), the write wait (0.05 s) and the
// read of the prompt, which carries no line end and so ends at the time-out (0.05 s).
constexpr double TEXT_EXCHANGE = 0.15;

struct Method {
    SimKind kind;
    const char* firmware;
    bool scanMask;
    bool scanCommand;
    const char* expected; // sweep_method of the device ("" for the V2)
    int exchanges;        // per segment
    double prescribed;    // seconds of prescribed waiting per segment
};

// sweep and scan: range command + frequencies + data 0 + data 1. scan mask: two scans.
// V2 with a new range each time: the sweep write (0.05 s), then the FIFO read: NOPs (0.05 s),
// clear (0.05 s), one chunk request (0.05 s); frequencies and S21 need no exchange.
const Method METHODS[] = {
    {SimKind::NanoVNA, "0.1.9", false, false, "sweep", 4, 4 * TEXT_EXCHANGE},
    {SimKind::NanoVNA, "0.7.0", false, true, "scan", 4, 4 * TEXT_EXCHANGE},
    {SimKind::NanoVNA_H, "1.2.52", true, true, "scan_mask", 2, 2 * TEXT_EXCHANGE},
    {SimKind::V2, "1.0.3", false, false, "", 2, 4 * 0.05},
};

void BM_Segment(benchmark::State& state) {
    const Method& m = METHODS[state.range(0)];
    SimOptions o;
    o.kind = m.kind;
    o.firmware = m.firmware;
    o.scanMask = m.scanMask;
    o.scanCommand = m.scanCommand;
    o.dut = DutModel::lowpass(150e6);
    SimulatedInstrument sim(o);
    auto iface = std::make_shared<Interface>("serial", "bench");
    iface->setPort(sim.portPath());
    iface->open();
    iface->setTimeout(0.05);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::shared_ptr<VNA> vna = get_VNA(iface);
    if (auto* nano = dynamic_cast<NanoVNA*>(vna.get()); nano && nano->sweep_method != m.expected) {
        state.SkipWithError("unexpected sweep method");
        return;
    }

    double wall = 0;
    double cpu = 0;
    double proc = 0;
    int64_t segments = 0;
    int64_t step = 0;
    for (auto _ : state) {
        const int64_t start = 100000000 + 1000000 * (step++ % 2); // a new range every time
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpu();
        const double p0 = processCpu();
        vna->setSweep(start, start + 100000000);
        const auto freqs = vna->readFrequencies();
        const auto s11 = vna->readValues("data 0");
        const auto s21 = vna->readValues("data 1");
        const double c1 = threadCpu();
        const double p1 = processCpu();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (freqs.size() != 101 || s11.size() != 101 || s21.size() != 101) {
            state.SkipWithError("short segment");
            return;
        }
        state.SetIterationTime(elapsed);
        wall += elapsed;
        cpu += c1 - c0;
        proc += p1 - p0;
        ++segments;
    }
    const double perSegment = wall / static_cast<double>(segments);
    state.counters["prescribed_s"] = m.prescribed;
    state.counters["wall_s"] = perSegment;
    state.counters["wall_over_prescribed"] = perSegment / m.prescribed;
    state.counters["thread_cpu_ms_per_exchange"] = cpu * 1e3 / static_cast<double>(segments * m.exchanges);
    state.counters["process_cpu_ms_per_exchange"] = proc * 1e3 / static_cast<double>(segments * m.exchanges);
    state.SetLabel(m.expected[0] ? m.expected : "v2_fifo");
}

BENCHMARK(BM_Segment)
    ->DenseRange(0, 3)
    ->Iterations(8)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
