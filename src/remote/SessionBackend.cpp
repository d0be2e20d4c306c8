/*
 * Runs an instrument session on behalf of remote commands: it fits requested settings to the
 * device, starts and stops acquisition, and serves only passes measured under the settings in
 * force. Requested settings wait in pending_ until launch() writes them to the session. A running
 * acquisition has to end first, so restart() stops it and onEnded() launches the next.
 * wantRunning_ holds the intent to measure and survives a lost connection, while validFrom_ is the
 * first run whose data counts, or NO_RUN when none does. The session's and the acquisition's
 * signals drive the remaining transitions.
 */
#include "SessionBackend.hpp"

#include "core/Acquisition.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Logging.hpp"
#include "core/Settings/Sweep.hpp"

#include <algorithm>
#include <cstdlib>

namespace {

spdlog::logger& log() {
    static const auto logger = Logging::get("Remote");
    return *logger;
}

const std::string STOPPED_BY = "remote control";

// Points per segment the device takes, within what its limits allow.
std::vector<int> segmentPoints(const VNA& vna) {
    // The result is sorted and never empty: if no listed count fits, the device's maximum stands
    // in. Callers use back() as the largest count, and split() divides by each entry.
    const FrequencyLimits limits = vna.limits();
    std::vector<int> out;
    for (int p : vna.valid_datapoints) {
        if (p >= limits.minPoints && p <= limits.maxPoints && p > 0) {
            out.push_back(p);
        }
    }
    if (out.empty()) {
        out.push_back(limits.maxPoints);
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct Split {
    int perSegment = 0;
    int segments = 0;
};

// The segments nearest to `wanted` points in all; of equally near ones the fewest segments,
// since every segment costs a command round and a retune.
Split split(int wanted, const std::vector<int>& perSegment, int maxSegments) {
    // perSegment must not be empty and maxSegments must be at least 1. For 200 points from {50,
    // 100}, with four or more segments allowed, 50 x 4 hits exactly, then 100 x 2 also hits and
    // replaces it because it needs fewer segments.
    Split best;
    int64_t bestDistance = 0;
    for (int p : perSegment) {
        // Rounds to the nearest segment count; its neighbours are tried as well. Clamping keeps
        // near itself valid, so every p offers at least one candidate.
        const int near = std::clamp(static_cast<int>((wanted + p / 2) / p), 1, maxSegments);
        for (int n : {near - 1, near, near + 1}) {
            if (n < 1 || n > maxSegments) {
                continue;
            }
            const int64_t distance = std::llabs(int64_t{p} * n - wanted);
            if (best.segments == 0 || distance < bestDistance ||
                (distance == bestDistance && n < best.segments)) {
                best = {p, n};
                bestDistance = distance;
            }
        }
    }
    return best;
}

} // namespace

// The signals are connected before the running state is read, and a run already under way is
// passed to onStarted() by hand because its started signal has already gone out.
SessionBackend::SessionBackend(InstrumentSession& session, QObject* parent)
    : RemoteBackend(parent)
    , session_(session) {
    Acquisition& acquisition = session_.acquisition();
    connect(&acquisition, &Acquisition::ended, this, &SessionBackend::onEnded);
    connect(&acquisition, &Acquisition::passCompleted, this, [this](quint64 run, int) { onPass(run); });
    connect(&acquisition, &Acquisition::started, this, &SessionBackend::onStarted);
    connect(&session_, &InstrumentSession::connectionChanged, this, &SessionBackend::onConnection);
    // A run under way when the server starts is the acquisition a script finds.
    if (acquisition.isRunning()) {
        onStarted(acquisition.currentRun());
    }
}

bool SessionBackend::connected() const {
    // A session that is closing already counts as disconnected, so no new work is started on it.
    return session_.isOpen() && !session_.closing();
}

std::vector<std::string> SessionBackend::devices() {
    return portLister_ ? portLister_() : std::vector<std::string>{};
}

// Reads the list once per device object and caches it in ascending order, so front() and back()
// are the extremes. known_ is set before the read, so a failed read leaves the list empty and is
// not repeated for the same device. Empty means the bandwidth cannot be chosen.
const std::vector<int>& SessionBackend::offered() const {
    const auto vna = session_.device();
    if (vna != known_.lock()) {
        known_ = vna;
        bandwidths_.clear();
        if (connected() && vna->getFeatures().count("Bandwidth")) {
            try {
                bandwidths_ = vna->get_bandwidths();
                std::sort(bandwidths_.begin(), bandwidths_.end());
            } catch (const std::exception& e) {
                log().warn("Cannot read the bandwidths {} offers: {}", vna->name, e.what());
            }
        }
    }
    return bandwidths_;
}

void SessionBackend::onStarted(quint64 run) {
    // launch() sets launching_ around its own start and does the bookkeeping itself. A run started
    // elsewhere, such as from the window, is adopted here: it counts as wanted, and its data is
    // valid from its first pass.
    if (!launching_) {
        wantRunning_ = true;
        validFrom_ = run;
    }
    emit acquisitionChanged();
}

void SessionBackend::onConnection(ConnectionState state) {
    switch (state) {
    case ConnectionState::Lost:
        // Nothing measured before the loss is served again.
        validFrom_ = NO_RUN;
        // Only the planned relaunch is dropped. wantRunning_ stays as it is, and that is what
        // makes the Open case resume.
        launchWanted_ = false;
        emit deviceLost(QString::fromStdString(session_.lostReason()));
        break;
    case ConnectionState::Open:
        if (wantRunning_ && !session_.acquisition().isRunning()) {
            // Back after a loss: the settings in force, coerced to what is there now.
            log().info("Acquisition resumes on {}", session_.portName());
            // Settings still pending take precedence over those of the session. They are fitted
            // again because the device now open may have other limits.
            pending_ = coerce(pending_ ? *pending_ : recorded(), *session_.device(), offered());
            validFrom_ = NO_RUN;
            launch();
        }
        break;
    case ConnectionState::Closed:
        wantRunning_ = false;
        launchWanted_ = false;
        validFrom_ = NO_RUN;
        break;
    case ConnectionState::Reopening:
        break;
    }
    emit acquisitionChanged();
}

void SessionBackend::connectDevice(const std::string& port) {
    engaged_ = true;
    // An empty port means whichever instrument is in use, so connecting again without a name does
    // not reopen it.
    const bool sameInstrument = port.empty() || port == session_.portName();
    if (sameInstrument && connected()) {
        // The instrument in use stays; acquisition runs as after connecting.
        if (!single_ && !wantRunning_) {
            run();
        }
        return;
    }
    std::string wanted = port;
    // After a loss, or during a close, an empty port goes back to the instrument last used instead
    // of the first one found.
    if (wanted.empty() && !session_.portName().empty() &&
        (session_.state() == ConnectionState::Lost || session_.state() == ConnectionState::Reopening ||
         session_.closing())) {
        wanted = session_.portName();
    } else if (wanted.empty()) {
        const std::vector<std::string> found = devices();
        if (found.empty()) {
            throw IoError("no instrument found");
        }
        wanted = found.front();
    }
    // Cleared before open(), so that an Open signal raised during it does not launch from
    // onConnection() before the settings are fitted to the new device.
    wantRunning_ = false;
    launchWanted_ = false;
    validFrom_ = NO_RUN;
    session_.open(wanted);
    pending_ = coerce(pending_ ? *pending_ : recorded(), *session_.device(), offered());
    // In single mode nothing starts yet; the fitted settings stay in pending_ until a later
    // launch.
    wantRunning_ = !single_;
    if (wantRunning_) {
        restart();
    }
    emit acquisitionChanged();
}

void SessionBackend::disconnectDevice() {
    // The intent goes before the session closes, so a run ending because of the close is not
    // followed by another.
    wantRunning_ = false;
    launchWanted_ = false;
    pending_.reset();
    validFrom_ = NO_RUN;
    session_.close();
    emit acquisitionChanged();
}

std::optional<RemoteBackend::Device> SessionBackend::device() const {
    if (!connected()) {
        return std::nullopt;
    }
    const auto vna = session_.device();
    return Device{vna->name, session_.portName(), vna->version.toString()};
}

RemoteBackend::Limits SessionBackend::limits() const {
    Limits out;
    if (!connected()) {
        return out;
    }
    const auto vna = session_.device();
    const FrequencyLimits f = vna->limits();
    out.minFrequency = f.minHz;
    out.maxFrequency = f.maxHz;
    // The largest total is the largest segment times the most segments, the same product that
    // coerce() aims at.
    out.maxPoints = segmentPoints(*vna).back() * f.maxSegments;
    const std::vector<int>& bandwidths = offered();
    // Without a list to choose from, the bandwidth in use is both the minimum and the maximum.
    out.minBandwidth = bandwidths.empty() ? vna->bandwidth.load() : bandwidths.front();
    out.maxBandwidth = bandwidths.empty() ? vna->bandwidth.load() : bandwidths.back();
    out.minLevel = FIXED_LEVEL_DBM;
    out.maxLevel = FIXED_LEVEL_DBM;
    return out;
}

// The settings as the session holds them, in the form a script sees: points is the total over all
// segments, averages is 1 unless the sweep mode is averaging, and bandwidth is 0 without an
// instrument.
RemoteBackend::Settings SessionBackend::recorded() const {
    Settings s;
    const Sweep sweep = session_.sweepSettings();
    s.start = sweep.start;
    s.stop = sweep.end;
    s.points = sweep.points * sweep.segments;
    s.logarithmic = sweep.properties->logarithmic();
    s.averages = sweep.properties->mode() == SweepMode::AVERAGE ? sweep.properties->averages().count : 1;
    s.bandwidth = connected() ? session_.device()->bandwidth.load() : 0;
    s.level = FIXED_LEVEL_DBM;
    return s;
}

RemoteBackend::Settings SessionBackend::settings() const {
    // Settings that wait for a run to end are already reported, so a script reads back what it has
    // just set.
    return pending_ ? *pending_ : recorded();
}

RemoteBackend::Settings SessionBackend::coerce(const Settings& wanted, const VNA& vna,
                                               const std::vector<int>& bandwidths) {
    Settings s = wanted;
    const FrequencyLimits limits = vna.limits();
    // The points come first because the span check below depends on the total. Both limits are
    // raised to at least 1, as split() requires.
    const Split chosen =
        split(std::max(wanted.points, 1), segmentPoints(vna), std::max(limits.maxSegments, 1));
    s.points = chosen.perSegment * chosen.segments;
    s.start = std::clamp(wanted.start, limits.minHz, limits.maxHz);
    // A stop below the start collapses onto the start, and the widening below then opens the span
    // again. With 101 points, a start of 5000000 and a stop of 1000000 give 5000000 to 5000100, if
    // the device's range allows it.
    s.stop = std::clamp(wanted.stop, s.start, limits.maxHz);
    // Every point its own frequency: the span widens, within the range, to one Hz a step.
    const int64_t least = s.points - 1;
    if (s.stop - s.start < least) {
        s.stop = std::min(limits.maxHz, s.start + least);
        // At the upper end of the range the stop cannot move, so the start moves down instead.
        s.start = std::max(limits.minHz, s.stop - least);
    }
    if (bandwidths.empty()) {
        s.bandwidth = vna.bandwidth.load();
    } else {
        // Picks the nearest offered value: from {10, 100, 1000} a wish for 300 gives 100. On a tie
        // the first, smaller one wins, because the list is sorted.
        s.bandwidth = *std::min_element(bandwidths.begin(), bandwidths.end(), [&](int a, int b) {
            return std::llabs(a - wanted.bandwidth) < std::llabs(b - wanted.bandwidth);
        });
    }
    s.averages = std::clamp(wanted.averages, 1, MAX_AVERAGES);
    s.level = FIXED_LEVEL_DBM;
    return s;
}

RemoteBackend::Settings SessionBackend::applySettings(const Settings& wanted) {
    if (!connected()) {
        throw IoError("no instrument connected");
    }
    pending_ = coerce(wanted, *session_.device(), offered());
    // From here until the new run is launched, no earlier pass is served as a result of the new
    // settings.
    validFrom_ = NO_RUN;
    // A change starts acquisition anew (in single mode one pass), and so does the first thing
    // a script asks of a window that was idle.
    wantRunning_ = wantRunning_ || single_ || !engaged_;
    engaged_ = true;
    // Stopped, the settings take effect at once and RUN sweeps them.
    restart();
    emit acquisitionChanged();
    // These are the fitted values, which may differ from those asked for, whether they are still
    // pending or already in the session.
    return settings();
}

void SessionBackend::resetSettings() {
    single_ = false;
    engaged_ = true;
    if (!connected()) {
        // Nothing to sweep: the program's defaults wait for the next instrument.
        pending_.reset();
        session_.editSweep([](Sweep& sweep) {
            sweep.start = Sweep::DEFAULT_START;
            sweep.end = Sweep::DEFAULT_END;
            sweep.points = Sweep::DEFAULT_POINTS;
            sweep.segments = Sweep::DEFAULT_SEGMENTS;
        });
        return;
    }
    const auto vna = session_.device();
    const FrequencyLimits f = vna->limits();
    Settings s;
    // The full range, with the largest segment the device takes. split() finds that count exactly
    // with one segment, so the sweep is not divided.
    s.start = f.minHz;
    s.stop = f.maxHz;
    s.points = segmentPoints(*vna).back();
    s.bandwidth = offered().empty() ? vna->bandwidth.load() : offered().back();
    pending_ = coerce(s, *vna, offered());
    validFrom_ = NO_RUN;
    wantRunning_ = true;
    restart();
    emit acquisitionChanged();
}

void SessionBackend::restart() {
    Acquisition& acquisition = session_.acquisition();
    if (acquisition.isRunning()) {
        // Set before stop(), so that an ended signal raised inside it already finds the relaunch
        // requested. pending_ is left for that launch to apply.
        launchWanted_ = true;
        acquisition.stop(STOPPED_BY);
        return;
    }
    launch();
}

void SessionBackend::launch() {
    if (!connected()) {
        // Lost, the intent stays: acquisition resumes when the instrument is back.
        if (session_.state() != ConnectionState::Lost && session_.state() != ConnectionState::Reopening) {
            wantRunning_ = false;
        }
        return;
    }
    const std::shared_ptr<VNA> vna = session_.device();
    // Read before pending_ is cleared. Afterwards settings() would answer from the session, which
    // may still be in averaging mode with the old count.
    const int averages = settings().averages;
    if (pending_) {
        const Settings s = *pending_;
        // coerce() keeps only the total, so the split is worked out again. Since that total is
        // itself a product of the same choices, it is met exactly as long as the device's limits
        // are unchanged.
        const Split chosen = split(s.points, segmentPoints(*vna), std::max(vna->limits().maxSegments, 1));
        vna->datapoints = chosen.perSegment;
        if (!offered().empty() && s.bandwidth != vna->bandwidth.load()) {
            try {
                vna->set_bandwidth(static_cast<int>(s.bandwidth));
            } catch (const std::exception& e) {
                log().error("Cannot set the bandwidth to {} Hz: {}", s.bandwidth, e.what());
                session_.exchangeFailed(e);
                // If the failure cost the connection, pending_ is kept and onConnection() applies
                // it after the return. Otherwise the sweep goes on with the bandwidth the device
                // has.
                if (!connected()) {
                    return;
                }
            }
        }
        pending_.reset();
        session_.editSweep([&](Sweep& sweep) {
            sweep.start = s.start;
            sweep.end = s.stop;
            sweep.points = chosen.perSegment;
            sweep.segments = chosen.segments;
            sweep.properties->setLogarithmic(s.logarithmic);
            if (s.averages > 1) {
                const Averages before = sweep.properties->averages();
                // The number of discarded sweeps must stay below the count: with 5 averages an
                // earlier discard of 2 is kept, while one of 8 becomes 0.
                sweep.properties->setAverages({s.averages, before.discard < s.averages ? before.discard : 0});
            }
        });
    }
    // Averaging takes precedence over single mode here; single_ then takes effect in onEnded(),
    // which does not start another run.
    session_.setSweepMode(averages > 1 ? SweepMode::AVERAGE
                          : single_    ? SweepMode::SINGLE
                                       : SweepMode::CONTINOUS);
    // Stopped, the settings have now reached the session, and that is all this call was for.
    if (!wantRunning_) {
        return;
    }
    // Tells onStarted() that a started signal raised during start() belongs to this call.
    launching_ = true;
    const uint64_t run = session_.acquisition().start();
    launching_ = false;
    ownRun_ = run;
    if (run == 0) {
        wantRunning_ = false;
        log().error("Acquisition did not start");
        return;
    }
    // Only a launch after a change moves validFrom_. When continuous averaging goes on to its next
    // run the old value stays, so the previous result is served until the new one is complete.
    if (validFrom_ == NO_RUN) {
        validFrom_ = run;
    }
}

void SessionBackend::onPass(quint64 run) {
    // A pass from a run before validFrom_ was measured under older settings and neither ends
    // single mode nor notifies anyone.
    if (run >= validFrom_) {
        // Single mode stops with this pass, though the run reports its end a moment later.
        if (single_) {
            wantRunning_ = false;
        }
        emit acquisitionChanged();
    }
}

void SessionBackend::onEnded(const SweepOutcome& outcome) {
    // Runs started elsewhere are not repeated, only those from launch(). The order of the branches
    // matters: a loss overrides a requested relaunch, and that request overrides however the old
    // run ended.
    const bool own = outcome.run == ownRun_;
    const bool lost = outcome.deviceLost || session_.state() == ConnectionState::Lost ||
                      session_.state() == ConnectionState::Reopening;
    if (lost) {
        // The session reports the loss; acquisition resumes when the instrument is back.
        launchWanted_ = false;
    } else if (launchWanted_) {
        launchWanted_ = false;
        launch();
    } else if (own && outcome.kind == SweepOutcome::Kind::Completed && wantRunning_ && !single_) {
        // An averaged pass is a run of its own; continuous acquisition measures the next.
        launch();
    } else {
        // A stop, a finished single run or the end of a run started elsewhere also gets here, but
        // only a failure is logged.
        if (outcome.kind == SweepOutcome::Kind::Failed) {
            log().error("Acquisition failed: {}", outcome.reason);
        }
        wantRunning_ = false;
    }
    emit acquisitionChanged();
}

void SessionBackend::run() {
    if (!connected()) {
        throw IoError("no instrument connected");
    }
    engaged_ = true;
    // A new RUN asks for new data, so passes already complete stop counting even when the settings
    // have not changed.
    validFrom_ = NO_RUN;
    wantRunning_ = true;
    restart();
    emit acquisitionChanged();
}

void SessionBackend::stop() {
    engaged_ = true;
    wantRunning_ = false;
    // Cancels a relaunch that restart() may have requested. validFrom_ is left alone, so the last
    // completed pass can still be read after the stop.
    launchWanted_ = false;
    session_.acquisition().stop(STOPPED_BY);
    emit acquisitionChanged();
}

bool SessionBackend::running() const {
    // Lost, nothing runs: *OPC? and *WAI return.
    return wantRunning_ && connected();
}

void SessionBackend::setSingle(bool single) {
    single_ = single;
    engaged_ = true;
    // Read by the run under way: a continuous one ends after its pass.
    if (settings().averages <= 1) {
        session_.setSweepMode(single ? SweepMode::SINGLE : SweepMode::CONTINOUS);
    }
}

void SessionBackend::engage() {
    // Acts on the first request only. After that, a script that has stopped acquisition can read
    // the traces without starting it again.
    if (engaged_) {
        return;
    }
    engaged_ = true;
    if (connected() && !single_ && !wantRunning_) {
        log().info("A script asked for data: acquisition runs");
        run();
    }
}

bool SessionBackend::finished() const {
    const PassSnapshot pass = session_.acquisition().lastComplete();
    // A pass counts only if its run is not older than validFrom_ and no settings are still waiting
    // to be applied. Without an instrument nothing counts, even if a pass is held.
    return connected() && validFrom_ != NO_RUN && pass && pass->run >= validFrom_ && !pending_;
}

int SessionBackend::averagingLevel() const {
    if (!finished()) {
        return 0;
    }
    const PassSnapshot pass = session_.acquisition().lastComplete();
    // Taken from the pass itself, so the level describes the data served and not settings changed
    // since.
    const Properties& properties = *pass->settings.properties;
    return properties.mode() == SweepMode::AVERAGE ? properties.averages().count : 1;
}

RemoteBackend::Traces SessionBackend::traces() const {
    if (!finished()) {
        return {};
    }
    const PassSnapshot pass = session_.acquisition().lastComplete();
    const double attenuation = session_.attenuation();
    // The attenuation correction applies to data21 alone, and only when that trace exists; data11
    // is passed on as measured.
    return {pass->data11,
            attenuation > 0 && pass->data21 ? corr_att_data(pass->data21, attenuation) : pass->data21};
}

bool SessionBackend::loadCalibration(const std::string& path) {
    std::shared_ptr<Calibration> loaded;
    try {
        loaded = InstrumentSession::loadCalibrationFile(QString::fromStdString(path));
    } catch (const std::exception& e) {
        // A file that cannot be loaded is an answer and not an error for the caller, and the
        // calibration in use stays.
        log().info("Calibration not loaded from {}: {}", path, e.what());
        return false;
    }
    // Passes published from now on carry it, the one under way included.
    session_.setCalibration(loaded, {QString::fromStdString(path), std::nullopt});
    // While running, the sweep starts afresh, so finished() waits for a pass taken with the new
    // calibration. While stopped, nothing is measured again and the last pass remains available.
    if (wantRunning_) {
        validFrom_ = NO_RUN;
        restart();
    }
    emit acquisitionChanged();
    return true;
}

void SessionBackend::saveCalibration(const std::string& path) {
    const auto cal = session_.calibration();
    // The one-port test is the minimum for saving, and the corrections must also have been
    // calculated; otherwise the caller gets a ValueError and no file is written.
    if (!cal->isValid1Port() || !cal->isCalculated()) {
        throw ValueError("no calibration to save");
    }
    cal->save(QString::fromStdString(path));
}

RemoteBackend::CalibrationKind SessionBackend::calibration() const {
    const auto cal = session_.calibration();
    if (!cal->isCalculated()) {
        return CalibrationKind::None;
    }
    // Tested before the one-port case, so a calibration that passes both tests is reported as
    // TwoPort. One not yet calculated is None, whatever standards it holds.
    if (cal->isValid2Port()) {
        return CalibrationKind::TwoPort;
    }
    return cal->isValid1Port() ? CalibrationKind::OnePort : CalibrationKind::None;
}

void SessionBackend::resetCalibration() {
    session_.resetCalibration();
    // As after loading one: a running sweep is repeated, so that corrected and uncorrected passes
    // are not mixed up.
    if (wantRunning_) {
        validFrom_ = NO_RUN;
        restart();
    }
    emit acquisitionChanged();
}
