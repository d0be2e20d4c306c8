/*
 * Reads the sweep options, applies the device settings and runs one pass to its end, turning the
 * session's asynchronous acquisition into a blocking call. sweepRangeOptions needs no device and
 * can reject bad input early. configureDevice has to run before sweepOnce, which takes the point
 * count from the device. Bad options throw UsageError, while device refusals and failed sweeps
 * come back as text for the caller to report.
 */
#include "CliSweep.hpp"

#include "Commands.hpp"
#include "Device.hpp"
#include "core/Calibration.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/InstrumentSession.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <iostream>
#include <optional>
#include <unistd.h>

namespace {

// Points at a local of sweepOnce while its handlers are installed and is null otherwise; a plain
// signal handler has no other way to reach that flag.
std::atomic<bool>* g_stopRequest = nullptr;

extern "C" void onInterrupt(int) {
    if (g_stopRequest) {
        g_stopRequest->store(true); // lock-free atomic: safe in a signal handler
    }
}

int64_t frequencyOption(const ParsedArgs& args, const std::string& name) {
    const auto text = args.value(name);
    if (!text) {
        throw UsageError("the following arguments are required: --" + name);
    }
    const int64_t f = parse_frequency(*text);
    if (f <= 0) {
        throw UsageError("argument --" + name + ": not a frequency: " + *text);
    }
    return f;
}

// "5/2" gives count 5 and discard 2, and "5" gives discard 0. "5/" is refused, because the empty
// text after the slash is not a number.
Averages averagesOption(const std::string& text) {
    const size_t slash = text.find('/');
    const auto count = parse_whole_number_text(text.substr(0, slash));
    const auto discard = slash == std::string::npos ? std::optional<long long>(0)
                                                    : parse_whole_number_text(text.substr(slash + 1));
    if (!count || !discard || *count > 1'000'000 || *discard > 1'000'000) {
        throw UsageError("argument --average: expected N or N/D, got " + text);
    }
    Averages a;
    a.count = static_cast<int>(*count);
    a.discard = static_cast<int>(*discard);
    if (a.count < 1 || a.discard < 0) {
        throw UsageError("argument --average: N must be at least 1 and D at least 0");
    }
    return a;
}

// The carriage return redraws the bar on the same line. At 55 percent, 22 of the 40 places are
// filled; the clamp keeps both string lengths from going negative.
void drawProgress(double percentage) {
    const int width = 40;
    const int filled = std::clamp(static_cast<int>(percentage * width / 100.0), 0, width);
    std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(width - filled), ' ') << "] " << static_cast<int>(percentage)
              << "%" << std::flush;
}

std::string listOf(const std::vector<int>& values) {
    std::string list;
    for (int v : values) {
        list += (list.empty() ? "" : ", ") + std::to_string(v);
    }
    return list;
}

} // namespace

SweepRange sweepRangeOptions(const ParsedArgs& args) {
    SweepRange range;
    range.start = frequencyOption(args, "start");
    range.stop = frequencyOption(args, "stop");
    // Clamped so that the value fits an int: 5,000,000 becomes 1,000,000.
    range.segments =
        static_cast<int>(std::clamp<long long>(wholeNumberOption(args, "segments", 1), 0, 1'000'000));
    if (const auto text = args.value("average")) {
        range.averages = averagesOption(*text);
    }
    range.logarithmic = args.has("log");
    // Every number is checked before the device is touched; configureDevice reads them again.
    wholeNumberOption(args, "points", 0);
    wholeNumberOption(args, "bandwidth", 0);
    return range;
}

// Settings are applied one by one, so a refused bandwidth leaves a new point count already in
// place.
std::string configureDevice(VNA& vna, const ParsedArgs& args) {
    if (args.value("points")) {
        const long long points = wholeNumberOption(args, "points", vna.datapoints);
        const auto& valid = vna.valid_datapoints;
        if (std::find(valid.begin(), valid.end(), points) == valid.end()) {
            return vna.name + " takes " + listOf(valid) + " points per segment, not " +
                   std::to_string(points);
        }
        vna.datapoints = static_cast<int>(points);
    }
    if (const auto text = args.value("bandwidth")) {
        const long long hz = wholeNumberOption(args, "bandwidth", 0);
        if (!vna.getFeatures().count("Bandwidth")) {
            return vna.name + " does not offer a bandwidth setting";
        }
        const std::vector<int> offered = vna.get_bandwidths();
        if (std::find(offered.begin(), offered.end(), hz) == offered.end()) {
            return "bandwidth " + *text + " Hz is not offered; choose one of " + listOf(offered);
        }
        vna.set_bandwidth(static_cast<int>(hz));
    }
    // Assigned in either case: without --validate the check is switched off.
    vna.validateInput = args.has("validate");
    return {};
}

CliSweepResult sweepOnce(InstrumentSession& session, const SweepRange& range, double offsetDelaySeconds) {
    const int points = session.device()->datapoints;
    session.editSweep([&](Sweep& sweep) {
        sweep.start = range.start;
        sweep.end = range.stop;
        sweep.points = points;
        sweep.segments = range.segments;
        sweep.properties =
            std::make_shared<Properties>("", range.averages ? SweepMode::AVERAGE : SweepMode::SINGLE,
                                         range.averages.value_or(Averages{}), range.logarithmic);
    });
    // The owner reports on an event loop; a command that sweeps runs one while it waits.
    ensureCliApplication();
    Acquisition& acquisition = session.acquisition();
    acquisition.setOffsetDelay(offsetDelaySeconds);
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    QEventLoop loop;
    SweepOutcome outcome;
    // Both acquisition connections hang on this local object. It is destroyed before outcome and
    // loop, which cuts the connections before the variables their lambdas refer to are gone.
    QObject progressContext;
    QObject::connect(&acquisition, &Acquisition::progressed, &progressContext,
                     [&](quint64, double percentage) {
                         if (showProgress) {
                             drawProgress(percentage);
                         }
                     });
    QObject::connect(&acquisition, &Acquisition::ended, &progressContext, [&](const SweepOutcome& ended) {
        outcome = ended;
        loop.quit();
    });
    // A signal handler may only set a flag; the loop passes it on to the owner.
    std::atomic<bool> interrupted{false};
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // The flag is not cleared, so stop is requested again on each 50 ms tick until the loop
        // ends.
        if (interrupted) {
            acquisition.stop("interrupt");
        }
    });
    poll.start(50);

    // Set before the handlers are installed and cleared after they are removed, so the handler
    // finds a valid flag for as long as it is active.
    g_stopRequest = &interrupted;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    const bool started = acquisition.start() != 0;
    // The loop is left through the ended signal, so it is entered only when the acquisition has
    // started.
    if (started) {
        loop.exec();
    }
    // Restores the default action, not an earlier handler. While calibrate waits at a prompt
    // between sweeps, Ctrl-C therefore ends the program.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_stopRequest = nullptr;
    if (showProgress) {
        std::cerr << "\n";
    }

    if (!started) {
        return {nullptr, nullptr, "the device is not connected"};
    }
    switch (outcome.kind) {
    case SweepOutcome::Kind::Failed:
        return {nullptr, nullptr, outcome.reason};
    case SweepOutcome::Kind::Stopped:
        return {nullptr, nullptr, "sweep interrupted", true};
    case SweepOutcome::Kind::Completed:
        break;
    }
    // A completed outcome alone is not enough: without S11 points the pass is reported as an
    // error.
    const PassSnapshot pass = acquisition.lastComplete();
    if (!pass || !pass->data11 || pass->data11->empty()) {
        return {nullptr, nullptr, "the device delivered no data"};
    }
    // The attenuator lies in the S21 path, so only S21 is corrected for it.
    return {pass->data11, corr_att_data(pass->data21, session.attenuation()), {}};
}
