// Painting one 800 x 600 chart of every kind from the snapshot it was handed, lines on: the
// goal is 8 ms for 10,000 points and 40 ms for 100,000, with a smooth or a noisy trace (0.05
// in Gamma) and an opaque or a translucent sweep colour. naiveCurve draws every point and line
// of one curve with calls of their own, for comparison.
#include "gui/Charts/CLogMag.hpp"
#include "gui/Charts/Capacitance.hpp"
#include "gui/Charts/GroupDelay.hpp"
#include "gui/Charts/Inductance.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/Magnitude.hpp"
#include "gui/Charts/MagnitudeZ.hpp"
#include "gui/Charts/Permeability.hpp"
#include "gui/Charts/Phase.hpp"
#include "gui/Charts/Polar.hpp"
#include "gui/Charts/QFactor.hpp"
#include "gui/Charts/RI.hpp"
#include "gui/Charts/SParam.hpp"
#include "gui/Charts/Smith.hpp"
#include "gui/Charts/VSWR.hpp"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <complex>
#include <random>
#include <type_traits>

namespace {

// A resonance (smooth) or a noisy trace around it (the worst case for thinning).
DataSnapshot sweep(size_t n, bool noisy) {
    // A fixed seed repeats the same noise in every run, which keeps the figures comparable.
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 0.05);
    Datapoints points;
    points.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        // Runs from 1 MHz to 30 MHz with both ends included; n must be at least 2, as n - 1 is the
        // divisor.
        const double f = 1e6 + 29e6 * static_cast<double>(i) / static_cast<double>(n - 1);
        const double w = 2 * M_PI * f;
        const double l = 2e-6;
        // Chosen so that the series circuit resonates at 14.1 MHz: with 2 uH this gives about 64
        // pF. There the reactances cancel, z is 35 ohms and g is -15 / 85, about -0.18.
        const double c = 1 / (std::pow(2 * M_PI * 14.1e6, 2) * l);
        std::complex<double> z(35, w * l - 1 / (w * c));
        std::complex<double> g = (z - 50.0) / (z + 50.0);
        if (noisy) {
            // Real and imaginary parts get independent noise. Towards the ends of the sweep the
            // magnitude of g is already close to 1, so some points can land outside the unit
            // circle.
            g += std::complex<double>(noise(rng), noise(rng));
        }
        points.push_back({static_cast<int64_t>(f), g.real(), g.imag()});
    }
    // Shared and const, so the combined chart below can hold the same list for both of its curves
    // without a copy.
    return std::make_shared<const Datapoints>(std::move(points));
}

// Args: points, noisy, translucent sweep colour (the second curve's colour follows).
template <typename ChartT> void paintChart(benchmark::State& state) {
    ChartT chart("S11");
    chart.resize(800, 600);
    chart.setDrawLines(true);
    const DataSnapshot data = sweep(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    if constexpr (std::is_same_v<ChartT, CombinedLogMagChart>) {
        // Both curves show the same snapshot, so this chart paints two traces where the others are
        // handed one.
        chart.setCombinedData(data, data);
    } else {
        chart.setData(data);
    }
    const bool translucent = state.range(2) != 0;
    // Alpha 128 of 255 is about half opaque, so overlapping strokes have to be blended and cannot
    // simply overwrite each other.
    chart.setSweepColor(translucent ? QColor(160, 140, 20, 128) : QColor(128, 128, 0));
    chart.setSecondarySweepColor(translucent ? QColor(20, 160, 140, 128) : QColor(128, 0, 128));
    // Allocated once outside the timing, in a format that Qt's raster painter handles without
    // converting pixels.
    QImage image(chart.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Paints synchronously into the image, so neither a shown window nor the event loop is
        // involved.
        chart.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// A shown chart repainted through the window system's backing store, as on screen.
void repaintShownSmith(benchmark::State& state) {
    SmithChart chart("S11");
    chart.resize(800, 600);
    chart.setDrawLines(true);
    chart.setData(sweep(static_cast<size_t>(state.range(0)), state.range(1) != 0));
    chart.setSweepColor(state.range(2) != 0 ? QColor(160, 140, 20, 128) : QColor(128, 128, 0));
    chart.show();
    // Lets the window become visible before the timing, because repaint does nothing on a hidden
    // widget.
    QApplication::processEvents();
    for (auto _ : state) {
        // Paints before it returns, whereas update would only queue a request and merge it with
        // others.
        chart.repaint();
    }
}

void naiveCurve(benchmark::State& state) {
    const auto data = sweep(static_cast<size_t>(state.range(0)), state.range(1) != 0);
    // The numbers 30, 750 and 550 recur in the two axes below and have to agree with this area.
    const ChartScale::PlotArea plot{30, 30, 750, 550};
    const ChartScale::FrequencyAxis axis{data->front().freq, data->back().freq, 30, 750, false, 800};
    const ChartScale::ValueAxis values{0, 30, 30, 550};
    std::vector<QPointF> positions;
    // Positions are worked out before the loop, so the time covers filling the image and drawing,
    // not the conversion from frequency and gain.
    for (const Datapoint& p : *data) {
        positions.emplace_back(axis.x(p.freq), values.y(p.gain()));
    }
    const CurveStyle style{state.range(2) != 0 ? QColor(160, 140, 20, 128) : QColor(128, 128, 0), 2, 1, true};
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Without a fresh background, translucent strokes would pile up from pass to pass until
        // they looked opaque.
        image.fill(Qt::white);
        // Destroyed at the end of each pass, so painting has finished before the image is filled
        // again.
        QPainter painter(&image);
        CurveRenderer::drawNaive(painter, plot, style, positions);
    }
}

// Two point counts, two traces and two colours give eight runs per benchmark. The order of the
// values is what range(0), range(1) and range(2) refer to, and the names below must follow it.
void args(benchmark::internal::Benchmark* b) {
    for (int64_t n : {10'000, 100'000}) {
        for (int64_t noisy : {0, 1}) {
            for (int64_t translucent : {0, 1}) {
                b->Args({n, noisy, translucent});
            }
        }
    }
    b->ArgNames({"points", "noisy", "translucent"})->Unit(benchmark::kMillisecond);
}

BENCHMARK(paintChart<SmithChart>)->Apply(args);
BENCHMARK(paintChart<PolarChart>)->Apply(args);
BENCHMARK(paintChart<LogMagChart>)->Apply(args);
BENCHMARK(paintChart<CombinedLogMagChart>)->Apply(args);
BENCHMARK(paintChart<VSWRChart>)->Apply(args);
BENCHMARK(paintChart<PhaseChart>)->Apply(args);
BENCHMARK(paintChart<GroupDelayChart>)->Apply(args);
BENCHMARK(paintChart<MagnitudeChart>)->Apply(args);
BENCHMARK(paintChart<MagnitudeZChart>)->Apply(args);
BENCHMARK(paintChart<SParameterChart>)->Apply(args);
BENCHMARK(paintChart<RealImaginaryChart>)->Apply(args);
BENCHMARK(paintChart<PermeabilityChart>)->Apply(args);
BENCHMARK(paintChart<CapacitanceChart>)->Apply(args);
BENCHMARK(paintChart<InductanceChart>)->Apply(args);
BENCHMARK(paintChart<QualityFactorChart>)->Apply(args);
BENCHMARK(repaintShownSmith)->Apply(args);
BENCHMARK(naiveCurve)->Apply(args);

} // namespace

int main(int argc, char** argv) {
    // Must come before the QApplication, which reads it to choose its platform plugin.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The charts are widgets created inside the benchmarks, so the application object has to exist
    // before these run and until they have finished.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
