// Screenshots: a whole capture from each simulated display model over its pseudo-terminal
// (exchange, RGB565 decoding and, on the -F, the quarter-image rearrangement), the pieces
// on their own, the viewer's nearest-pixel scaling, and writing the PNG file.
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/NanoVNA_F.hpp"
#include "core/ImageFile.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The benchmark argument is an index into this array, so the DenseRange of BM_Capture has to be
// changed along with it.
const SimKind MODELS[] = {SimKind::NanoVNA_H, SimKind::NanoVNA_H4, SimKind::NanoVNA_F};

void BM_Capture(benchmark::State& state) {
    const SimKind kind = MODELS[state.range(0)];
    SimOptions o;
    o.kind = kind;
    // Declared before the interface and the device so that it is destroyed after them; the port
    // they use belongs to it.
    SimulatedInstrument sim(o);
    auto iface = std::make_shared<Interface>("serial", "bench");
    iface->setPort(sim.portPath());
    iface->open();
    iface->setTimeout(0.05);
    // The simulator gets a moment after the port is opened, before get_VNA starts to talk to it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::shared_ptr<VNA> vna = get_VNA(iface);
    state.SetLabel(SimulatedInstrument::kindName(kind));
    for (auto _ : state) {
        const QImage image = vna->getScreenshot();
        // A failed capture ends the run with an error, as its time would otherwise count as a
        // capture. SkipWithError does not leave the loop by itself, hence the break.
        if (image.isNull()) {
            state.SkipWithError("capture failed");
            break;
        }
        // constBits() reads the pixels in place, whereas bits() could copy shared image data and
        // add to the time.
        benchmark::DoNotOptimize(image.constBits());
    }
}
// Real time, since much of a capture is spent waiting for bytes from the simulator, which uses no
// CPU time on this thread.
BENCHMARK(BM_Capture)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecodeRgb565(benchmark::State& state) {
    const std::vector<uint8_t> raw = SimulatedInstrument::captureBytes(SimKind::NanoVNA_F);
    // Only a view of raw, which must stay alive and unchanged while the view is used. At two bytes
    // a pixel, 800 x 480 pixels take 768,000 bytes.
    const std::string_view bytes(reinterpret_cast<const char*>(raw.data()), raw.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(rgb565_image(bytes, 800, 480).constBits());
    }
}
BENCHMARK(BM_DecodeRgb565)->Unit(benchmark::kMillisecond);

void BM_DeinterleaveF(benchmark::State& state) {
    const std::vector<uint8_t> raw = SimulatedInstrument::captureBytes(SimKind::NanoVNA_F);
    // Decoded once before the loop, so that only the rearrangement is timed.
    const QImage captured =
        rgb565_image(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), 800, 480);
    for (auto _ : state) {
        benchmark::DoNotOptimize(deinterleave_quadrants(captured).constBits());
    }
}
BENCHMARK(BM_DeinterleaveF)->Unit(benchmark::kMillisecond);

// What the viewer does on every resize: the 320 x 240 screen to a 1920 x 1080 window.
void BM_ViewerScale(benchmark::State& state) {
    QImage image(320, 240, QImage::Format_ARGB32);
    image.fill(Qt::darkCyan);
    for (auto _ : state) {
        // The aspect ratio is kept, so the smaller of 1920 / 320 = 6 and 1080 / 240 = 4.5 decides,
        // and the result is 1440 x 1080 rather than the full window.
        benchmark::DoNotOptimize(
            image.scaled(QSize(1920, 1080), Qt::KeepAspectRatio, Qt::FastTransformation).constBits());
    }
}
BENCHMARK(BM_ViewerScale)->Unit(benchmark::kMillisecond);

void BM_SavePng(benchmark::State& state) {
    const std::vector<uint8_t> raw = SimulatedInstrument::captureBytes(SimKind::NanoVNA_F);
    const QImage image = deinterleave_quadrants(
        rgb565_image(std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size()), 800, 480));
    // Every iteration writes the same path, so the files do not pile up, and the directory is
    // removed when the function returns.
    QTemporaryDir dir;
    const QString path = dir.filePath("screen.png");
    for (auto _ : state) {
        save_image(image, path);
    }
}
BENCHMARK(BM_SavePng)->Unit(benchmark::kMillisecond);

} // namespace
