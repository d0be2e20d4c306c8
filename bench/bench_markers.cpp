// Marker searches, limit checks and memory maths. Goals: one search over 100,000 points within
// 1 ms; four tracked markers (their readouts computed afresh) and the limit checks of a sweep
// adding less than 1 ms per 10,000 points; data / memory, which every chart that shows it
// computes after each sweep, well below that.
#include "core/Limits/LimitLines.hpp"
#include "core/MarkerSearch.hpp"
#include "core/TraceMemory.hpp"
#include "sim/DutModel.hpp"

#include <benchmark/benchmark.h>

namespace {

struct Sweep {
    Datapoints s11, s21;
};

// A band-pass filter from 5 to 15 MHz: S11 and S21 both change all the way.
Sweep sweepOf(int points) {
    const DutModel dut = DutModel::bandpass(10e6, 1e6);
    Sweep s;
    for (int i = 0; i < points; ++i) {
        const int64_t f = 5'000'000 + int64_t(10'000'000) * i / (points - 1);
        const Complex a = dut.s11(f);
        const Complex b = dut.s21(f);
        s.s11.push_back({f, a.real(), a.imag()});
        s.s21.push_back({f, b.real(), b.imag()});
    }
    return s;
}

const Sweep& large() {
    static const Sweep s = sweepOf(100'000);
    return s;
}

const Trace& largeGain() {
    static const Trace t = readout_trace(*find_readout("s21gain"), large().s11, large().s21);
    return t;
}

void search(benchmark::State& state, const SearchSpec& spec) {
    for (auto _ : state) {
        const auto hit = search_trace(largeGain(), spec);
        if (!hit) {
            state.SkipWithError("nothing found");
            break;
        }
        benchmark::DoNotOptimize(hit);
    }
}

void BM_Maximum(benchmark::State& state) {
    search(state, {SearchMode::Maximum, 0, {}});
}
// The -50 dB point lies near the top of the sweep: a scan of most of it.
void BM_TargetNearTheEnd(benchmark::State& state) {
    search(state, {SearchMode::Target, -50, FrequencyBand{10'000'000, 15'000'000}});
}
void BM_ZeroCrossingOfPhase(benchmark::State& state) {
    static const Trace phase = readout_trace(*find_readout("s21phase"), large().s11, large().s21);
    for (auto _ : state) {
        benchmark::DoNotOptimize(search_trace(phase, {SearchMode::ZeroCrossing, 0, {}}));
    }
}
void BM_NoCrossingAtAll(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(search_trace(largeGain(), {SearchMode::Target, 10, {}}));
    }
}
void BM_NextPeak(benchmark::State& state) {
    search(state, {SearchMode::NextPeak, 0, {}});
}
void BM_Bandwidth(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(bandwidth_search(largeGain(), 3.0, BandwidthSide::BelowMaximum));
    }
}
// The readout computed from the sweep, then searched.
void BM_GainTraceAndMaximum(benchmark::State& state) {
    for (auto _ : state) {
        const Trace t = readout_trace(*find_readout("s21gain"), large().s11, large().s21);
        benchmark::DoNotOptimize(search_trace(t, {SearchMode::Maximum, 0, {}}));
    }
}

// One readout over 10,000 points.
void BM_Trace(benchmark::State& state) {
    static const Sweep s = sweepOf(10'000);
    const Readout& r = numeric_readouts()[static_cast<size_t>(state.range(0))];
    state.SetLabel(std::string(r.id));
    for (auto _ : state) {
        benchmark::DoNotOptimize(readout_trace(r, s.s11, s.s21));
    }
}

// What tracking adds after a sweep of state.range(0) points: four markers, each on its own
// readout, searched again (one with its bandwidth), and a mask of two limit sets checked, the
// readouts of the sweep computed once.
void BM_TrackFourMarkersAndLimits(benchmark::State& state) {
    const Sweep s = sweepOf(static_cast<int>(state.range(0)));
    struct Tracked {
        const char* readout;
        SearchSpec spec;
    };
    const Tracked markers[] = {
        {"s21gain", {SearchMode::Maximum, 0, {}}},
        {"returnloss", {SearchMode::Minimum, 0, {}}},
        {"vswr", {SearchMode::Target, 2.0, {}}},
        {"s21phase", {SearchMode::ZeroCrossing, 0, {}}},
    };
    const std::vector<LimitLines> mask = {
        {"s21gain",
         {{5'000'000, 8'000'000, -40, -40}, {12'000'000, 15'000'000, -40, -40}},
         {{9'800'000, 10'200'000, -1, -1}}},
        {"s21groupdelay", {{9'500'000, 10'500'000, 1e-6, 1e-6}}, {}},
    };
    for (auto _ : state) {
        SweepReadouts readouts(s.s11, s.s21);
        for (const Tracked& m : markers) {
            const Trace& t = readouts.trace(*find_readout(m.readout));
            const auto hit = search_trace(t, m.spec);
            benchmark::DoNotOptimize(hit);
            if (m.spec.mode == SearchMode::Maximum && hit) {
                benchmark::DoNotOptimize(bandwidth_around(t, hit->index, 3.0, BandwidthSide::BelowMaximum));
            }
        }
        benchmark::DoNotOptimize(check_sweep(mask, readouts));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Data / memory of the S21 of a sweep of state.range(0) points, as a normalised chart gets it.
void BM_DataOverMemory(benchmark::State& state) {
    const Sweep data = sweepOf(static_cast<int>(state.range(0)));
    Sweep memory = sweepOf(static_cast<int>(state.range(0)));
    for (Datapoint& p : memory.s21) {
        p.re += 0.01;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(memory_math(MemoryDisplay::DataOverMemory, data.s21, memory.s21));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_Maximum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TargetNearTheEnd)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZeroCrossingOfPhase)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoCrossingAtAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NextPeak)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bandwidth)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GainTraceAndMaximum)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Trace)
    ->DenseRange(0, static_cast<int>(numeric_readouts().size()) - 1)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrackFourMarkersAndLimits)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataOverMemory)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
