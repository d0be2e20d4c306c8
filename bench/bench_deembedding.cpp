// The de-embedding chain and time gating on a 10,001-point sweep, as every pass would run them.
// Goals: the whole chain (lossy extensions on both ports, fixtures on both ports interpolated
// from a coarser file, renormalisation) on a 2-port sweep within 2 ms; gating 10,001 points
// within 5 ms.
#include "core/Deembedding.hpp"
#include "core/TimeGate.hpp"
#include "core/Touchstone.hpp"

#include <benchmark/benchmark.h>
#include <cmath>
#include <numbers>

namespace {

constexpr size_t POINTS = 10'001;
constexpr int64_t F0 = 1'000'000;
constexpr int64_t STEP = 599'900; // to 6 GHz

Datapoints trace(double size, double turnsPerPoint) {
    Datapoints out;
    out.reserve(POINTS);
    for (size_t n = 0; n < POINTS; ++n) {
        const double phase = -2.0 * std::numbers::pi * turnsPerPoint * static_cast<double>(n);
        out.push_back({F0 + static_cast<int64_t>(n) * STEP, size * std::cos(phase), size * std::sin(phase)});
    }
    return out;
}

// A fixture measured every 10 MHz from 0 to 6.1 GHz.
std::shared_ptr<const Fixture> fixture(double turn) {
    Touchstone ts(QStringLiteral("fixture.s2p"));
    std::array<Datapoints, 4> l;
    for (int64_t f = 0; f <= 6'100'000'000; f += 10'000'000) {
        const double g = static_cast<double>(f) / 1e9;
        const std::array<Complex, 4> s{Complex(0.05, 0.01 * g), std::polar(0.9 - 0.02 * g, -turn * g),
                                       std::polar(0.88 - 0.02 * g, -turn * g), Complex(-0.03, 0.02 * g)};
        for (size_t p = 0; p < 4; ++p) {
            l[p].push_back({f, s[p].real(), s[p].imag()});
        }
    }
    ts.setS11data(l[0]);
    ts.setS21data(l[1]);
    ts.setS12data(l[2]);
    ts.setS22data(l[3]);
    return std::make_shared<const Fixture>("fixture.s2p", ts);
}

DeembeddingChain wholeChain() {
    DeembeddingChain chain;
    chain.extension[0] = {85e-12, 0.05, 0.4, 1e9};
    chain.extension[1] = {120e-12, 0.02, 0.3, 1e9};
    chain.fixture1 = fixture(2.0);
    chain.fixture2 = fixture(3.0);
    chain.referenceImpedance = 75.0;
    return chain;
}

void run(benchmark::State& state, bool full) {
    const DeembeddingChain chain = wholeChain();
    const FourParameters source{trace(0.3, 0.011), trace(0.7, 0.013), full ? trace(0.2, 0.017) : Datapoints{},
                                full ? trace(0.1, 0.019) : Datapoints{}};
    FourParameters data = source;
    for (auto _ : state) {
        // Each pass from the measured values again (a copy of about a megabyte, in the figure).
        std::copy(source.s11.begin(), source.s11.end(), data.s11.begin());
        std::copy(source.s21.begin(), source.s21.end(), data.s21.begin());
        std::copy(source.s12.begin(), source.s12.end(), data.s12.begin());
        std::copy(source.s22.begin(), source.s22.end(), data.s22.begin());
        applyChain(chain, data);
        benchmark::DoNotOptimize(data.s11.data());
        benchmark::ClobberMemory();
    }
}

void BM_DeembedTwoPortAllFour(benchmark::State& state) {
    run(state, true);
}

// A sweep of S11 and S21, as the instruments measure.
void BM_DeembedTwoPortForward(benchmark::State& state) {
    run(state, false);
}

// The same gate on every pass: the normalisation is kept.
void BM_GateRepeated(benchmark::State& state) {
    const Datapoints data = trace(0.5, 0.011);
    TimeGate::Gating gating;
    Datapoints out;
    const TimeGate::Gate gate{1e-9, 5e-9};
    for (auto _ : state) {
        gating.apply(data, gate, out);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// A new gate each time (the gate moved on the chart): the normalisation is computed too.
void BM_GateNew(benchmark::State& state) {
    const Datapoints data = trace(0.5, 0.011);
    TimeGate::Gating gating;
    Datapoints out;
    bool other = false;
    for (auto _ : state) {
        gating.apply(data, {1e-9, other ? 5e-9 : 5.1e-9}, out);
        other = !other;
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(BM_DeembedTwoPortAllFour)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeembedTwoPortForward)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GateRepeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GateNew)->Unit(benchmark::kMillisecond);
