// Reading and writing a 2-port RI Touchstone file of 1,000,000 lines.
#include "core/Logging.hpp"
#include "core/Touchstone.hpp"
#include "core/TouchstoneParsing.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <random>

namespace {

constexpr int LINES = 1'000'000;

// Holds the test data both in memory and as a file, so reading, parsing and writing all work on
// the same million points.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    qint64 bytes = 0;
    Touchstone data{""};

    Fixture() {
        // A fixed seed gives the same numbers, and so the same file size, in every run.
        std::mt19937_64 rng(1);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        std::array<Datapoints, 4> lists;
        for (auto& l : lists) {
            l.reserve(LINES);
        }
        for (int i = 0; i < LINES; ++i) {
            const int64_t f = 50000 + int64_t(i) * 1500;
            // All four lists get the same frequency at each index, as one line of a 2-port file
            // holds the four parameters of one frequency.
            for (auto& l : lists) {
                l.push_back({f, uni(rng), uni(rng)});
            }
        }
        path = dir.filePath("big.s2p");
        data.filename = path;
        // Moved rather than copied, which spares a second set of four million points; lists is not
        // used afterwards.
        data.setS11data(std::move(lists[0]));
        data.setS21data(std::move(lists[1]));
        data.setS12data(std::move(lists[2]));
        data.setS22data(std::move(lists[3]));
        // save() takes no path, so filename has to be set before it, and the size can only be read
        // after it.
        data.save(4);
        bytes = QFileInfo(path).size();
    }
};

// Built by whichever benchmark runs first. Each one calls it before its timed loop, so the cost of
// making the file is in no result.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Argument: pieces each block of lines is read in, 0 for one per hardware thread (as the
// program reads), 1 for line by line on the calling thread.
void BM_ReadTouchstone2Port(benchmark::State& state) {
    Fixture& fx = fixture();
    constexpr size_t MIN_CHUNK = size_t(1) << 20;
    constexpr size_t BLOCK = size_t(8) << 20;
    TouchstoneParsing::setDataLineChunking(static_cast<size_t>(state.range(0)), MIN_CHUNK, BLOCK);
    for (auto _ : state) {
        Touchstone t(fx.path);
        t.load();
        // Checks the point count, since a load that stopped early would otherwise look like a fast
        // one.
        if (t.s22data().size() != LINES) {
            state.SkipWithError("file not read completely");
        }
        benchmark::DoNotOptimize(t.sdata.data());
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
    state.counters["file_MB"] = static_cast<double>(fx.bytes) / 1e6;
    // The chunking outlasts this function, so it is set back to one piece per hardware thread for
    // the benchmarks that follow.
    TouchstoneParsing::setDataLineChunking(0, MIN_CHUNK, BLOCK);
}
BENCHMARK(BM_ReadTouchstone2Port)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The parsing alone: the same text from memory.
void BM_LoadsTouchstone2Port(benchmark::State& state) {
    Fixture& fx = fixture();
    // Made once outside the loop. It is the same data saved with the same argument as the file, so
    // the file's size serves for the throughput below.
    const std::string text = fx.data.saves(4);
    for (auto _ : state) {
        // A new object each time, so that no iteration parses into data left by the one before.
        Touchstone t(fx.path);
        t.loads(text);
        if (t.s22data().size() != LINES) {
            state.SkipWithError("text not read completely");
        }
        benchmark::DoNotOptimize(t.sdata.data());
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}
BENCHMARK(BM_LoadsTouchstone2Port)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_WriteTouchstone2Port(benchmark::State& state) {
    Fixture& fx = fixture();
    Touchstone t(fx.dir.filePath("out.s2p"));
    // Copied before the loop, so only the saving is timed. The output has its own name, which
    // leaves big.s2p untouched for the reading benchmark.
    t.sdata = fx.data.sdata;
    for (auto _ : state) {
        t.save(4);
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}
BENCHMARK(BM_WriteTouchstone2Port)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The text alone, without the file system.
void BM_SavesTouchstone2Port(benchmark::State& state) {
    Fixture& fx = fixture();
    for (auto _ : state) {
        benchmark::DoNotOptimize(fx.data.saves(4));
    }
    state.SetBytesProcessed(state.iterations() * fx.bytes);
}
// The minimum time of 3 seconds lets several of these long iterations be averaged.
BENCHMARK(BM_SavesTouchstone2Port)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace
