// One TDR update (window, 16384-point transform, running sums, impedance profile, distance
// axis, peak) at the point counts of a plain sweep and of a 100-segment sweep. Goal: within
// 0.1 ms each with the measured plan.
#include "core/TDR.hpp"
#include "core/TDRPlan.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>

namespace {

Datapoints cableSweep(size_t count) {
    Datapoints points;
    points.reserve(count);
    for (size_t n = 0; n < count; ++n) {
        const double phase = -2.0 * std::numbers::pi * 0.37 * static_cast<double>(n);
        points.push_back(
            {static_cast<int64_t>(50'000 + 89'995 * n), 0.8 * std::cos(phase), 0.8 * std::sin(phase)});
    }
    return points;
}

void update(benchmark::State& state) {
    const Datapoints points = cableSweep(static_cast<size_t>(state.range(0)));
    TDR::Transform transform;
    TDR::Result result;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transform.compute(points, 0.66, result));
        benchmark::ClobberMemory();
    }
    state.counters["length_m"] = result.length;
}

// Segments: the point count grows at every update, so the window is made anew each time.
void segmentUpdate(benchmark::State& state) {
    const auto count = static_cast<size_t>(state.range(0));
    const Datapoints full = cableSweep(count);
    const Datapoints shorter(full.begin(), full.end() - 101);
    TDR::Transform transform;
    TDR::Result result;
    bool longer = false;
    for (auto _ : state) {
        benchmark::DoNotOptimize(transform.compute(longer ? full : shorter, 0.66, result));
        benchmark::ClobberMemory();
        longer = !longer;
    }
}

// Before any measured plan exists: what the first run of the program sees for a few seconds.
void BM_TdrUpdateQuickPlan(benchmark::State& state) {
    update(state);
}

void measuredPlan() {
    static const bool done = TDRPlan::measure("");
    benchmark::DoNotOptimize(done);
}

void BM_TdrUpdate(benchmark::State& state) {
    measuredPlan();
    update(state);
}

void BM_TdrSegmentUpdate(benchmark::State& state) {
    measuredPlan();
    segmentUpdate(state);
}

} // namespace

BENCHMARK(BM_TdrUpdateQuickPlan)->Arg(101)->Arg(10'100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TdrUpdate)->Arg(101)->Arg(10'100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TdrSegmentUpdate)->Arg(10'100)->Unit(benchmark::kMicrosecond);
