// Writing the CSV table of a 2-port sweep of 1,000,000 points.
#include "core/Csv.hpp"

#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

// Times saving a two-port sweep as CSV, writing to the same path on every pass. The fixture
// generates both traces once from a fixed seed and keeps its temporary directory until the program
// ends.
constexpr int POINTS = 1'000'000;

struct Fixture {
    QTemporaryDir dir;
    Datapoints s11;
    Datapoints s21;

    Fixture() {
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> uni(-0.7, 0.7);
        s11.reserve(POINTS);
        s21.reserve(POINTS);
        for (int i = 0; i < POINTS; ++i) {
            // Steps of 1500 Hz end at 50,000 + 999,999 * 1500 = 1,500,048,500 Hz; both ports share
            // each frequency.
            const int64_t f = 50000 + int64_t(i) * 1500;
            s11.push_back({f, uni(rng), uni(rng)});
            s21.push_back({f, uni(rng), uni(rng)});
        }
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_WriteCsv2Port(benchmark::State& state) {
    Fixture& fx = fixture();
    const QString path = fx.dir.filePath("out.csv");
    for (auto _ : state) {
        Csv::save(path, fx.s11, fx.s21);
    }
    // Every pass saves the same data, so the size of the last file stands for all iterations.
    const qint64 bytes = QFileInfo(path).size();
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_WriteCsv2Port)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
