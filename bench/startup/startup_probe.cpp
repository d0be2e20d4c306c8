// Start-up probe: starts either the program's main window or a bare Qt window of the same
// size, prints the monotonic time and the process's CPU time (ns) at the window's first paint,
// and exits at once.
// bench/startup/run_startup.py launches it, measures launch-to-paint and peak memory.
//
//   startup_probe tovalis|bare [WIDTH HEIGHT]
#include "core/Logging.hpp"
#include "gui/Application.hpp"
#include "gui/Tovalis.hpp"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace {

long long clockNs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
}

// CPU time at the steps before the paint, on standard error, for finding where it goes.
void step(const char* name) {
    std::fprintf(stderr, "%-12s %7.1f ms CPU\n", name, clockNs(CLOCK_PROCESS_CPUTIME_ID) / 1e6);
}

// Prints the time of the first paint of the watched window and ends the event loop.
class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!done_ && event->type() == QEvent::Paint) {
            done_ = true;
            // Wall time for the launcher; CPU time too, which a busy machine does not inflate.
            step("painted");
            std::printf("painted %lld %lld\n", clockNs(CLOCK_MONOTONIC), clockNs(CLOCK_PROCESS_CPUTIME_ID));
            std::fflush(stdout);
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    step("main");
    const bool bare = argc > 1 && std::strcmp(argv[1], "bare") == 0;
    const int width = argc > 3 ? std::atoi(argv[2]) : 1350;
    const int height = argc > 3 ? std::atoi(argv[3]) : 950;
    FirstPaint watcher;
    if (bare) {
        QApplication app(argc, argv);
        step("application");
        QWidget window;
        window.resize(width, height);
        window.installEventFilter(&watcher);
        window.show();
        step("shown");
        return QApplication::exec();
    }
    // The same steps as the program's entry.
    Logging::setup(Logging::Level::Warning, {});
    Application app(argc, argv);
    step("application");
    Tovalis window;
    step("built");
    window.resize(width, height);
    window.installEventFilter(&watcher);
    window.show();
    step("shown");
    return Application::exec();
}
