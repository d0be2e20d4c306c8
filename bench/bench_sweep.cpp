// The sweep task's own cost: CPU time per 101-point segment on the task's thread (the
// simulator's thread excluded), and resident memory across passes of a continuous
// 100-segment sweep, which must stay flat from the second pass on.
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Acquisition.hpp"
#include "core/SweepWorker.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

namespace {

// CPU time used by the calling thread alone. Two readings can only be subtracted if both were
// taken on the same thread, which is why segmentCpu reads it inside the task's probe.
double threadCpu() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The second field of statm is the resident size in pages, counted here as 4096 bytes each: 2560
// pages give 10 MiB. The first field is read only to get past it. If the file cannot be read, the
// result is 0.
double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

class BenchHost : public SweepHost {
public:
    explicit BenchHost(std::shared_ptr<VNA> vna)
        : vna_(std::move(vna)) {}
    std::shared_ptr<VNA> vna() const override { return vna_; }
    // Returned by reference, so what a benchmark sets through rig.host->sweep() is what the
    // acquisition gets from its host.
    Sweep& sweep() override { return sweep_; }
    std::shared_ptr<Calibration> calibration() const override { return nullptr; }

private:
    std::shared_ptr<VNA> vna_;
    Sweep sweep_;
};

// Creates the one application object on first use. Qt keeps a reference to argc and uses argv for
// the object's whole life, so both are static and declared before it.
QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "bench_sweep";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// One run to its end, the events of the owner delivered meanwhile.
void runToEnd(Acquisition& acquisition) {
    application();
    QEventLoop loop;
    // Connected before start(), so that the signal has its receiver from the first moment of the
    // run. If start() returns 0, the loop is not entered and the function returns at once.
    const auto connection = QObject::connect(&acquisition, &Acquisition::ended, &loop, &QEventLoop::quit);
    if (acquisition.start() != 0) {
        loop.exec();
    }
    QObject::disconnect(connection);
}

// Members are built in the order sim, iface, host and destroyed in reverse, so the device goes
// first and the simulator behind its port last. The host is made in the constructor's body because
// get_VNA needs the port already open.
struct Rig {
    static SimOptions options(SimKind kind) {
        SimOptions o;
        o.kind = kind;
        o.dut = DutModel::antenna();
        o.v2PointsPerSecond = 1e6; // answers at once
        return o;
    }
    explicit Rig(SimKind kind)
        : sim(options(kind))
        , iface(std::make_shared<Interface>("serial", "bench")) {
        iface->setPort(sim.portPath());
        iface->open();
        iface->setTimeout(0.05);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        host = std::make_unique<BenchHost>(get_VNA(iface));
    }
    SimulatedInstrument sim;
    std::shared_ptr<Interface> iface;
    std::unique_ptr<BenchHost> host;
};

// CPU time of the task's thread per 101-point segment (one pass of 10 segments per iteration),
// read on the task's thread between its first and its last segment.
void segmentCpu(benchmark::State& state, SimKind kind) {
    Rig rig(kind);
    Sweep& sweep = rig.host->sweep();
    sweep.start = 1000000;
    sweep.end = 30000000;
    sweep.points = 101;
    sweep.segments = 10;
    Acquisition acquisition(*rig.host);
    double first = 0;
    double cpu = 0;
    // Called with the number of segments done. The first reading comes after segment 1 and the
    // second after segment 10, so each pass adds the cost of nine segments and leaves out what
    // comes before the first one is done.
    acquisition.setTaskProbe({{}, [&](int, int done) {
                                  if (done == 1) {
                                      first = threadCpu();
                                  } else if (done == 10) {
                                      cpu += threadCpu() - first;
                                  }
                              }});
    for (auto _ : state) {
        runToEnd(acquisition);
    }
    // Divides by 9, not 10, to match the segments between the two readings. With 3 iterations and
    // 0.054 s in total, 54 ms / 27 gives 2 ms per segment.
    state.counters["cpu_ms_per_segment"] = cpu * 1000.0 / (static_cast<double>(state.iterations()) * 9.0);
}

void BM_SegmentCpu_TextShell(benchmark::State& state) { segmentCpu(state, SimKind::NanoVNA_H); }
void BM_SegmentCpu_V2(benchmark::State& state) { segmentCpu(state, SimKind::V2); }

// Resident memory after each pass of a continuous 100-segment sweep (10,100 points).
void BM_ContinuousMemory(benchmark::State& state) {
    Rig rig(SimKind::V2);
    Sweep& sweep = rig.host->sweep();
    sweep.start = 1000000;
    sweep.end = 1000000000;
    sweep.points = 101;
    sweep.segments = 100;
    // In continuous mode the passes repeat until the probe calls stop(), which is what lets
    // runToEnd return.
    sweep.properties = std::make_shared<Properties>("bench", SweepMode::CONTINOUS);
    Acquisition acquisition(*rig.host);
    constexpr int passes = 6;
    std::vector<double> rss;
    acquisition.setTaskProbe({{}, [&](int, int done) {
                                  if (done == 100) {
                                      rss.push_back(residentMiB());
                                      // Tests for equality so that stop() is called once, even if
                                      // another pass is completed and adds a reading before the
                                      // task ends.
                                      if (static_cast<int>(rss.size()) == passes) {
                                          acquisition.stop("benchmark");
                                      }
                                  }
                              }});
    for (auto _ : state) {
        runToEnd(acquisition);
    }
    // The second pass is the baseline, so memory taken during the first one does not count as
    // growth. Too few readings give 0.
    state.counters["rss_pass2_MiB"] = rss.size() > 1 ? rss[1] : 0;
    state.counters["rss_last_MiB"] = rss.empty() ? 0 : rss.back();
    // Six readings have four passes after the baseline: growth from 40 to 40.5 MiB is 512 KiB / 4
    // = 128 KiB per pass.
    state.counters["growth_per_pass_KiB"] =
        rss.size() > 2 ? (rss.back() - rss[1]) * 1024.0 / static_cast<double>(rss.size() - 2) : 0;
}

} // namespace

BENCHMARK(BM_SegmentCpu_TextShell)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentCpu_V2)->Iterations(5)->Unit(benchmark::kMillisecond);
// Must stay at one iteration: a second would start with six readings already in rss, the count
// would never equal passes again, and the sweep would not be stopped.
BENCHMARK(BM_ContinuousMemory)->Iterations(1)->Unit(benchmark::kMillisecond);
