// Correcting 1,000,000 points with a calibration of 10,001 frequencies: S11, S11 with S21 by
// the enhanced response, and all four S-parameters by reversal (also for one sweep of 10,000).
#include "core/Calibration.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int CAL_POINTS = 10'001;
constexpr int POINTS = 1'000'000;
constexpr int64_t F0 = 50'000, F1 = 900'000'000;

Datapoint dp(int64_t f, Complex v) {
    return {f, v.real(), v.imag()};
}

struct Fixture {
    Calibration cal;
    Datapoints raw;
    // Forward S11, S21 and reversed S11, S21.
    std::array<Datapoints, 4> sweeps;

    Fixture() {
        Datapoints s, o, l, iso, t11, t21;
        for (int i = 0; i < CAL_POINTS; ++i) {
            const int64_t f = F0 + (F1 - F0) * i / (CAL_POINTS - 1);
            const double x = static_cast<double>(f) * 1e-9;
            const Complex e00(0.05 * x, -0.02), e11(0.1, 0.15 * x), de(-0.7, 0.2 * x);
            const auto m = [&](Complex g) { return (e00 - de * g) / (1.0 - e11 * g); };
            s.push_back(dp(f, m(-1.0)));
            o.push_back(dp(f, m(1.0)));
            l.push_back(dp(f, m(0.0)));
            iso.push_back(dp(f, {1e-4 * x, 2e-4}));
            t11.push_back(dp(f, m(Complex(0.05, -0.08 * x))));
            t21.push_back(dp(f, {0.7 - 0.1 * x, -0.3 * x}));
        }
        cal.insert("short", s);
        cal.insert("open", o);
        cal.insert("load", l);
        cal.insert("isolation", iso);
        cal.insertThrough(t11, t21);
        cal.calc_corrections();
        std::mt19937_64 rng(2);
        std::uniform_real_distribution<double> uni(-0.9, 0.9);
        raw.reserve(POINTS);
        for (int i = 0; i < POINTS; ++i) {
            raw.push_back({F0 + (F1 - F0) * int64_t(i) / (POINTS - 1), uni(rng), uni(rng)});
        }
        for (Datapoints& sweep : sweeps) {
            sweep = raw;
            for (Datapoint& p : sweep) {
                p.re = uni(rng);
                p.im = uni(rng);
            }
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// In place on one state snapshot, as the sweep corrects a block.
void BM_Correct11Block(benchmark::State& state) {
    Fixture& fx = fixture();
    const auto st = fx.cal.state();
    Datapoints work;
    for (auto _ : state) {
        state.PauseTiming();
        work = fx.raw;
        state.ResumeTiming();
        st->correct11(work);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_Correct11Block)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The list form: copy, snapshot and correction.
void BM_Correct11List(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fx.cal.correct11(fx.raw));
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_Correct11List)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One call per point, each taking the snapshot.
void BM_Correct11PerPoint(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        for (const Datapoint& p : fx.raw) {
            benchmark::DoNotOptimize(fx.cal.correct11(p));
        }
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_Correct11PerPoint)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// S11 and S21 of one sweep in place, S21 by the enhanced response.
void BM_CorrectEnhancedBlock(benchmark::State& state) {
    Fixture& fx = fixture();
    const auto st = fx.cal.state();
    Datapoints work11, work21;
    for (auto _ : state) {
        state.PauseTiming();
        work11 = fx.sweeps[0];
        work21 = fx.sweeps[1];
        state.ResumeTiming();
        st->correct(work11, work21);
        benchmark::DoNotOptimize(work21.data());
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_CorrectEnhancedBlock)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The four S-parameters from a forward and a reversed sweep of range(0) points, into lists
// kept between calls as a window would keep them.
void BM_CorrectReversed(benchmark::State& state) {
    Fixture& fx = fixture();
    const auto st = fx.cal.state();
    const auto n = static_cast<size_t>(state.range(0));
    // Spread over the calibration's range, as a sweep of n points would be.
    std::array<Datapoints, 4> in;
    for (size_t k = 0; k < 4; ++k) {
        for (size_t i = 0; i < n; ++i) {
            in[k].push_back(fx.sweeps[k][i * (POINTS / n)]);
        }
    }
    FourParameters out;
    for (auto _ : state) {
        st->correctReversed(in[0], in[1], in[2], in[3], out);
        benchmark::DoNotOptimize(out.s22.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CorrectReversed)->Arg(10'000)->Arg(POINTS)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_CalcCorrections(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        fx.cal.calc_corrections();
    }
    state.SetItemsProcessed(state.iterations() * CAL_POINTS);
}
BENCHMARK(BM_CalcCorrections)->Unit(benchmark::kMillisecond);

} // namespace
