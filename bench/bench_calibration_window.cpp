// Applying a calibration of 10,001 frequencies in the calibration window while a sweep of
// 10,001 points is on screen: the error terms computed, the sweep's raw data corrected anew
// and handed to markers, readouts and charts, and the shown window repainted. The goal is no
// visible pause: well under 100 ms.
#include "core/Calibration.hpp"
#include "core/Hardware/VNA.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Tovalis.hpp"
#include "gui/Windows/CalibrationSettings.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// Runs the real main window against a simulated instrument and times calibration work on the sweep
// it holds. One Rig, built on first use and shared by the benchmarks, connects, waits out a first
// sweep, takes one of 10,001 points and inserts short, open and load readings for exactly those
// frequencies. The benchmarks then recompute the error terms or change the offset delay and have
// the data corrected again. The QApplication has to exist before the rig and outlive its window.
constexpr int POINTS = 10'001;

// Keeps the event loop running while it waits, since queued signals and paint events are handled
// only there. The condition is tested before the clock, so one that already holds succeeds even
// with ms at 0; false means the time ran out.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Rig {
    // Members are destroyed in reverse order: the window first, then the instrument it is
    // connected to, and last the directory with its settings files.
    QTemporaryDir dir;
    std::unique_ptr<SimulatedInstrument> sim;
    std::unique_ptr<Tovalis> window;
    // Borrowed from window, so it must not be used once window has been reset.
    CalibrationWindow* calibration = nullptr;

    Rig() {
        SimOptions options;
        options.kind = SimKind::NanoVNA_H;
        options.maxPoints = POINTS;
        options.dut = DutModel::antenna();
        options.errorBox = ErrorBox::realistic();
        sim = std::make_unique<SimulatedInstrument>(options);
        TovalisOptions to;
        // Settings and bands live in the temporary directory, which keeps the user's own files out
        // of the run.
        to.settingsPath = dir.filePath("Tovalis.ini");
        to.bandsPath = dir.filePath("Bands.ini");
        window = std::make_unique<Tovalis>(to);
        auto iface = std::make_shared<Interface>("serial", "bench");
        iface->setPort(sim->portPath());
        window->fillPortList({iface});
        window->connect_device();
        // Both must hold: the start button is enabled again and the acquisition has stopped
        // running.
        const auto idle = [this] {
            return window->sweep_control->btn_start->isEnabled() &&
                   !window->session().acquisition().isRunning();
        };
        // Connecting sets off a sweep of its own, which is waited out before the point count and
        // range are changed.
        if (!waitFor(idle, 60000)) {
            std::cerr << "first sweep did not end\n";
            std::exit(1);
        }
        // The simulator was given the same count as maxPoints, so the two belong together.
        window->session().device()->datapoints = POINTS;
        window->sweep_control->set_start(1'000'000);
        window->sweep_control->set_end(900'000'000);
        window->sweep_control->update_sweep();
        window->sweep_start();
        // A sweep that ends with the wrong number of points is rejected too, because the item
        // counts reported below assume POINTS.
        if (!waitFor(idle, 120000) || window->data11()->size() != POINTS) {
            std::cerr << "the 10,001-point sweep did not arrive (" << window->data11()->size()
                      << " points)\n";
            std::exit(1);
        }
        // The standards of every swept frequency, as the box reads them.
        std::vector<int64_t> freqs;
        // Taken from the received data instead of being computed again, so the standards match the
        // swept frequencies without rounding differences.
        for (const Datapoint& p : *window->data11()) {
            freqs.push_back(p.freq);
        }
        // Passes an ideal standard through the same error box the simulator uses, so the resulting
        // error terms describe the errors contained in the swept data.
        const auto read = [&](const DutModel& dut) {
            Datapoints d;
            for (int64_t f : freqs) {
                const Complex m = options.errorBox.measure(dut, f).first;
                d.push_back({f, m.real(), m.imag()});
            }
            return d;
        };
        window->session().calibration()->insert("short", read(DutModel::shortCircuit()));
        window->session().calibration()->insert("open", read(DutModel::open()));
        window->session().calibration()->insert("load", read(DutModel::load()));
        calibration = qobject_cast<CalibrationWindow*>(window->window("calibration"));
        window->show();
        // The condition never holds, so this simply runs the event loop for about 300 ms and lets
        // the window finish its layout and first paint before the timing.
        waitFor([] { return false; }, 300);
    }
};

// Constructed on the first call, which comes from a benchmark and thus after main has created the
// QApplication.
Rig& rig() {
    static Rig r;
    return r;
}

// "Apply": calculation, re-correction, hand-over to the views, and the repaint.
void BM_ApplyCalibration10001(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        if (!r.calibration->calculate()) {
            state.SkipWithError("calculation failed");
            return;
        }
        // Handles the paint events still queued, which brings the repaint into the measured time.
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_ApplyCalibration10001)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// A new offset delay: re-correction of the data on screen with the applied calibration.
void BM_OffsetDelayOnScreen10001(benchmark::State& state) {
    Rig& r = rig();
    // Makes sure a calibration is applied even when a filter selects this benchmark alone.
    r.calibration->calculate();
    double ps = 0;
    for (auto _ : state) {
        // Alternates 10, 0, 10 and so on. A spin box emits no change signal when set to the value
        // it already has, so a constant delay would leave nothing to measure after the first pass.
        ps = ps == 0 ? 10 : 0;
        r.calibration->input_offset_delay->setValue(ps);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_OffsetDelayOnScreen10001)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The parts without the views: terms of 10,001 frequencies, then the raw sweep corrected.
void BM_CalcAndRecorrect10001(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        r.window->session().calibration()->calc_corrections();
        // Silences the acquisition until the end of this pass, so recorrect does its work without
        // the connected views reacting.
        const QSignalBlocker withoutViews(&r.window->session().acquisition());
        r.window->session().acquisition().recorrect();
        benchmark::DoNotOptimize(r.window->session().acquisition().lastComplete());
    }
    state.SetItemsProcessed(state.iterations() * POINTS);
}
BENCHMARK(BM_CalcAndRecorrect10001)->Unit(benchmark::kMillisecond)->MinTime(3.0);

} // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is constructed, which picks the platform plugin;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The rig is a static and outlives main, but widgets must not outlive the QApplication, so the
    // window is destroyed here while app still exists.
    rig().window.reset();
    return 0;
}
