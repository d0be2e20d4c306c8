// What the display preferences cost at start: applying the stored ones to the main window's
// charts, markers and chart grid (paid at every start), against building the window that
// edits them (paid only when the user first opens it).
#include "gui/DisplayPreferences.hpp"
#include "gui/Tovalis.hpp"
#include "gui/Windows/DisplaySettings.hpp"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

struct Rig {
    QTemporaryDir dir;
    std::unique_ptr<Tovalis> window;
    DisplayPreferences* preferences = nullptr;

    Rig() {
        TovalisOptions options;
        options.settingsPath = dir.filePath("Tovalis.ini");
        options.bandsPath = dir.filePath("Bands.ini");
        window = std::make_unique<Tovalis>(options);
        preferences = window->findChild<DisplayPreferences*>();
        if (preferences == nullptr) {
            std::cerr << "the main window has no display preferences\n";
            std::exit(1);
        }
    }
};

Rig& rig() {
    static Rig r;
    return r;
}

void BM_ApplyStoredDisplayPreferences(benchmark::State& state) {
    DisplayPreferences& preferences = *rig().preferences;
    for (auto _ : state) {
        preferences.applyStored();
    }
}
BENCHMARK(BM_ApplyStoredDisplayPreferences)->Unit(benchmark::kMicrosecond);

void BM_BuildDisplaySettingsWindow(benchmark::State& state) {
    Rig& r = rig();
    for (auto _ : state) {
        auto window = std::make_unique<DisplaySettingsWindow>(*r.preferences, r.window.get());
        benchmark::DoNotOptimize(window.get());
    }
}
BENCHMARK(BM_BuildDisplaySettingsWindow)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig().window.reset();
    return 0;
}
