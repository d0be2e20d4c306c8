// sweep: one pass of the window's sweep task, written as a Touchstone file when complete.
#include "Commands.hpp"
#include "Device.hpp"

#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/SweepWorker.hpp"
#include "core/Touchstone.hpp"

#include <QFileInfo>
#include <QMutex>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

// The command line's stand-in for the main window.
class CliHost : public SweepHost {
public:
    CliHost(std::shared_ptr<VNA> vna, std::shared_ptr<Calibration> calibration, double attenuation)
        : vna_(std::move(vna))
        , calibration_(std::move(calibration))
        , attenuation_(attenuation) {}

    std::shared_ptr<VNA> vna() const override { return vna_; }
    Sweep& sweep() override { return sweep_; }
    std::shared_ptr<Calibration> calibration() const override { return calibration_; }
    void saveData(DataSnapshot data11, DataSnapshot data21) override {
        QMutexLocker lock(&dataLock_);
        data11_ = std::move(data11);
        data21_ = corr_att_data(data21, attenuation_);
    }
    std::pair<DataSnapshot, DataSnapshot> data() {
        QMutexLocker lock(&dataLock_);
        return {data11_, data21_};
    }

private:
    std::shared_ptr<VNA> vna_;
    std::shared_ptr<Calibration> calibration_;
    double attenuation_;
    Sweep sweep_;
    QMutex dataLock_;
    DataSnapshot data11_, data21_;
};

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

void drawProgress(double percentage) {
    const int width = 40;
    const int filled = std::clamp(static_cast<int>(percentage * width / 100.0), 0, width);
    std::cerr << "\r[" << std::string(static_cast<size_t>(filled), '#')
              << std::string(static_cast<size_t>(width - filled), ' ') << "] " << static_cast<int>(percentage)
              << "%" << std::flush;
}

} // namespace

int runSweep(const ParsedArgs& args) {
    const auto output = args.value("output");
    if (!output) {
        throw UsageError("the following arguments are required: --output");
    }
    const QString suffix = QFileInfo(QString::fromStdString(*output)).suffix().toLower();
    if (suffix != "s1p" && suffix != "s2p") {
        throw UsageError("output file must end in .s1p or .s2p: " + *output);
    }
    const int64_t start = frequencyOption(args, "start");
    const int64_t stop = frequencyOption(args, "stop");
    const long long segments = wholeNumberOption(args, "segments", 1);
    const double offsetDelayPs = decimalOption(args, "offset-delay", 0.0);
    const double attenuation = decimalOption(args, "attenuator", 0.0);
    std::optional<Averages> averages;
    if (const auto text = args.value("average")) {
        averages = averagesOption(*text);
    }
    // Every number is checked before the device is touched.
    const bool pointsAsked = args.value("points").has_value();
    const long long pointsOption = wholeNumberOption(args, "points", 0);
    const bool bandwidthAsked = args.value("bandwidth").has_value();
    const long long bandwidthOption = wholeNumberOption(args, "bandwidth", 0);
    std::shared_ptr<Calibration> calibration;
    if (const auto cal = args.value("cal")) {
        calibration = loadCalibration(*cal);
    }

    const std::shared_ptr<VNA> vna = connectDevice(args);
    const long long points = pointsAsked ? pointsOption : vna->datapoints.load();
    if (pointsAsked) {
        const auto& valid = vna->valid_datapoints;
        if (std::find(valid.begin(), valid.end(), points) == valid.end()) {
            std::string list;
            for (int v : valid) {
                list += (list.empty() ? "" : ", ") + std::to_string(v);
            }
            printError(vna->name + " takes " + list + " points per segment, not " + std::to_string(points));
            return EXIT_FAILURE_STATUS;
        }
        vna->datapoints = static_cast<int>(points);
    }
    if (bandwidthAsked) {
        const long long hz = bandwidthOption;
        if (!vna->getFeatures().count("Bandwidth")) {
            printError(vna->name + " does not offer a bandwidth setting");
            return EXIT_FAILURE_STATUS;
        }
        const std::vector<int> offered = vna->get_bandwidths();
        if (std::find(offered.begin(), offered.end(), hz) == offered.end()) {
            std::string list;
            for (int v : offered) {
                list += (list.empty() ? "" : ", ") + std::to_string(v);
            }
            printError("bandwidth " + std::to_string(hz) + " Hz is not offered; choose one of " + list);
            return EXIT_FAILURE_STATUS;
        }
        vna->set_bandwidth(static_cast<int>(hz));
    }
    vna->validateInput = args.has("validate");

    CliHost host(vna, calibration, attenuation);
    {
        Sweep& sweep = host.sweep();
        QMutexLocker lock(&sweep.lock);
        sweep.start = start;
        sweep.end = stop;
        sweep.points = static_cast<int>(points);
        sweep.segments = static_cast<int>(std::clamp<long long>(segments, 0, 1'000'000));
        sweep.properties = std::make_shared<Properties>(
            "", averages ? SweepMode::AVERAGE : SweepMode::SINGLE, averages.value_or(Averages{}), args.has("log"));
    }

    SweepWorker worker(host);
    worker.offsetDelay = offsetDelayPs * 1e-12;
    const bool showProgress = isatty(STDERR_FILENO) != 0;
    bool failed = false;
    QObject::connect(&worker.workerSignals, &WorkerSignals::updated, [&] {
        if (showProgress) {
            drawProgress(worker.percentage);
        }
    });
    QObject::connect(&worker.workerSignals, &WorkerSignals::sweepError, [&] { failed = true; });

    g_stopRequest = &worker.stopped;
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    worker.run(); // on this thread: the signals above are delivered directly
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    g_stopRequest = nullptr;
    if (showProgress) {
        std::cerr << "\n";
    }

    if (failed) {
        printError(worker.errorMessage());
        return EXIT_FAILURE_STATUS;
    }
    if (worker.stopped) {
        printError("sweep interrupted; nothing written");
        return EXIT_FAILURE_STATUS;
    }
    const auto [data11, data21] = host.data();
    if (!data11 || data11->empty()) {
        printError("the device delivered no data");
        return EXIT_FAILURE_STATUS;
    }
    Touchstone ts(QString::fromStdString(*output));
    ts.setS11data(*data11);
    int count = 1;
    if (suffix == "s2p") {
        ts.setS21data(*data21);
        ts.fillZeros("12");
        ts.fillZeros("22");
        count = 4;
    }
    saveTouchstone(ts, *output, count);
    return EXIT_OK;
}
