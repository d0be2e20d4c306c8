// Every analysis over a sweep of 100,000 points of a simulated device: an automatic run after
// each data update must stay well inside a sweep's pace (goal: 5 ms).
#include "core/Analysis/FilterAnalysis.hpp"
#include "core/Analysis/PeakSearch.hpp"
#include "core/Analysis/VswrAnalysis.hpp"
#include "core/MarkerSearch.hpp"
#include "sim/DutModel.hpp"

#include <benchmark/benchmark.h>

namespace {

// Times the filter, peak, VSWR and loop analyses on sweeps computed from device models. Each
// filter benchmark builds its own sweep before the timed loop starts, while the peak, VSWR and
// loop benchmarks share one antenna sweep. Results go through DoNotOptimize so that the compiler
// cannot drop the work.
constexpr int POINTS = 100'000;

struct Sweep {
    Datapoints s11, s21;
};

Sweep sweepOf(const DutModel& dut, int64_t start, int64_t stop) {
    Sweep s;
    s.s11.reserve(POINTS);
    s.s21.reserve(POINTS);
    for (int i = 0; i < POINTS; ++i) {
        // Dividing by POINTS - 1 puts the last point exactly on stop. Multiplying first avoids a
        // rounded step whose error would grow with i; the largest product here, 399,900,000 *
        // 99,999, is about 4e13 and fits easily in 64 bits.
        const int64_t f = start + (stop - start) * i / (POINTS - 1);
        const Complex a = dut.s11(f);
        const Complex b = dut.s21(f);
        s.s11.push_back({f, a.real(), a.imag()});
        s.s21.push_back({f, b.real(), b.imag()});
    }
    return s;
}

void runFilter(benchmark::State& state, FilterKind kind, const DutModel& dut, int64_t start, int64_t stop,
               int64_t marker) {
    const Sweep s = sweepOf(dut, start, stop);
    // The index is looked up once, outside the timing. It serves s21 as well, because sweepOf
    // fills both lists with the same frequencies.
    const int location = find_marker_place(s.s11, marker).location;
    for (auto _ : state) {
        FilterReport r = analyse_filter(kind, s.s11, s.s21, location, "Marker 1");
        // An incomplete report would give a time that says nothing about a full analysis, so the
        // run fails with the report's Result text. SkipWithError does not leave the loop by
        // itself, hence the break.
        if (!r.complete) {
            state.SkipWithError(r.field(FilterField::Result).c_str());
            break;
        }
        benchmark::DoNotOptimize(r);
    }
}

void BM_LowPass(benchmark::State& state) {
    runFilter(state, FilterKind::LowPass, DutModel::lowpass(30e6), 100000, 400000000, 5000000);
}
void BM_HighPass(benchmark::State& state) {
    runFilter(state, FilterKind::HighPass, DutModel::highpass(10e6), 500000, 100000000, 50000000);
}
void BM_BandPass(benchmark::State& state) {
    runFilter(state, FilterKind::BandPass, DutModel::bandpass(10e6, 1e6), 5000000, 17000000, 10000000);
}
// The marker at 0 Hz lies outside this sweep, which starts at 1 MHz; the other three filters get a
// marker inside their passband.
void BM_BandStop(benchmark::State& state) {
    runFilter(state, FilterKind::BandStop, DutModel::bandstop(10e6, 2e6), 1000000, 30000000, 0);
}

// Built on the first call and then kept, so the four benchmarks below work on identical data. The
// 14.2 MHz given to the model lies within the 10 to 20 MHz swept.
const Sweep& antenna() {
    static const Sweep s = sweepOf(DutModel::antenna(14.2e6), 10000000, 20000000);
    return s;
}

void BM_PeakSearchVswr(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(peak_search(antenna().s11, antenna().s21, PeakSource::Vswr, true));
    }
}
void BM_PeakSearchResistance(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(peak_search(antenna().s11, antenna().s21, PeakSource::Resistance, false));
    }
}
void BM_VswrAnalysis(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyse_vswr(antenna().s11, VSWR_LIMIT_VALUE));
    }
}
void BM_MagLoopAnalysis(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(analyse_magloop(antenna().s11));
    }
}

} // namespace

BENCHMARK(BM_LowPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HighPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BandStop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakSearchVswr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeakSearchResistance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VswrAnalysis)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MagLoopAnalysis)->Unit(benchmark::kMillisecond);
