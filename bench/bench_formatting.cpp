// Charts and marker readouts format many numbers per repaint; typed frequencies are read often.
#include "core/Formatting.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <string>

namespace {

// The entries run from kHz to GHz values; 999999.9 lies just under 1 MHz, and 2400000000 and
// 6000000000 are beyond a 32-bit signed integer but exact as doubles.
const std::array<double, 8> FREQUENCIES = {50000,     1000000,  14074000,   144300000,
                                           433920000, 999999.9, 2400000000, 6000000000};

void BM_format_frequency(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        // The remainder wraps the running counter, so call 8 is back at entry 0. DoNotOptimize
        // keeps the otherwise unused result from being dropped.
        benchmark::DoNotOptimize(format_frequency(FREQUENCIES[i++ % FREQUENCIES.size()]));
    }
}
BENCHMARK(BM_format_frequency);

void BM_format_complex_imp(benchmark::State& state) {
    const std::array<std::complex<double>, 4> values = {
        {{50, 10}, {1.234, -0.5}, {123.4, 1234.5}, {0.05, -3300}}};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_complex_imp(values[i++ % values.size()]));
    }
}
BENCHMARK(BM_format_complex_imp);

void BM_parse_frequency(benchmark::State& state) {
    // The strings are built before the loop, so their construction is not timed.
    const std::array<std::string, 6> texts = {"14.074M", "14074 kHz", "144.3mhz", "2.4g", "7100000", "100.5"};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_frequency(texts[i++ % texts.size()]));
    }
}
BENCHMARK(BM_parse_frequency);

void BM_parse_frequency_unreadable(benchmark::State& state) {
    // Differs from the readable texts by its comma; the result is handed on whatever it is.
    const std::string text = "14,074k";
    for (auto _ : state) {
        benchmark::DoNotOptimize(parse_frequency(text));
    }
}
BENCHMARK(BM_parse_frequency_unreadable);

} // namespace
