/*
 * Carries out remote commands on the program's own acquisition. Requested settings are fitted to
 * the instrument, kept in pending_ and written to the sweep record by launch, which also starts
 * the run. A sweep under way is not changed: restart asks it to stop and sets launchWanted_,
 * disconnecting sets closeWanted_, and onEnded does what was put off. validFrom_ holds the first
 * run measured with the settings in force, or NO_RUN, and decides whether finished, averagingLevel
 * and traces have anything to report. Connecting and changing the calibration wait for the run to
 * stop instead.
 */
#include "AcquisitionBackend.hpp"

#include "core/Acquisition.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/VNA.hpp"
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
    const FrequencyLimits limits = vna.limits();
    std::vector<int> out;
    for (int p : vna.valid_datapoints) {
        if (p >= limits.minPoints && p <= limits.maxPoints && p > 0) {
            out.push_back(p);
        }
    }
    // The list is never empty: if no listed size fits the limits, the upper limit stands in.
    // Callers rely on this when they take back().
    if (out.empty()) {
        out.push_back(limits.maxPoints);
    }
    // Ascending order makes back() the largest size, and lets split settle a full tie in favour of
    // the smaller one.
    std::sort(out.begin(), out.end());
    return out;
}

// A segments value of 0 means that nothing has been chosen yet; split uses it to accept its first
// candidate.
struct Split {
    int perSegment = 0;
    int segments = 0;
};

// The segments nearest to `wanted` points in all; of equally near ones the fewest segments,
// since every segment costs a command round and a retune.
Split split(int wanted, const std::vector<int>& perSegment, int maxSegments) {
    Split best;
    int64_t bestDistance = 0;
    for (int p : perSegment) {
        // Adding half of p rounds to the nearest count. For 1000 points, size 101 gives 1050 / 101
        // = 10 segments, 1010 points and a distance of 10; size 201 gives 1100 / 201 = 5 segments,
        // 1005 points and a distance of 5, and wins.
        const int near = std::clamp(static_cast<int>((wanted + p / 2) / p), 1, maxSegments);
        // The neighbours matter for ties: 150 points at size 100 round to 2 segments, but 1
        // segment is just as near, 50 points off, and costs less.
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

AcquisitionBackend::AcquisitionBackend(RemoteHost& host, Acquisition& acquisition, QObject* parent)
    : RemoteBackend(parent)
    , host_(host)
    , acquisition_(acquisition) {
    connect(&acquisition_, &Acquisition::ended, this, &AcquisitionBackend::onEnded);
    connect(&acquisition_, &Acquisition::passCompleted, this, [this](quint64 run, int) { onPass(run); });
    connect(&acquisition_, &Acquisition::started, this, &AcquisitionBackend::onStarted);
    // A run under way when the server starts is the acquisition a script finds.
    if (acquisition_.isRunning()) {
        onStarted(acquisition_.currentRun());
    }
}

std::vector<std::string> AcquisitionBackend::devices() {
    return host_.ports();
}

// Returns the instrument's bandwidths in ascending order, asking for them only when the device has
// changed. known_ refers to the device weakly, so this cache does not keep a replaced one alive.
const std::vector<int>& AcquisitionBackend::offered() const {
    const auto vna = host_.device();
    if (vna != known_.lock()) {
        known_ = vna;
        bandwidths_.clear();
        // If reading fails the list stays empty and is not asked for again on the same device.
        // Callers treat an empty list as a fixed bandwidth, the current one.
        if (vna && vna->connected() && vna->getFeatures().count("Bandwidth")) {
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

void AcquisitionBackend::onStarted(quint64 run) {
    // During launch the start is our own and launch does the bookkeeping. A run started elsewhere
    // in the program is adopted: it counts as the wanted acquisition, and its passes are valid
    // from its own number on.
    if (!launching_) {
        wantRunning_ = true;
        validFrom_ = run;
    }
    emit acquisitionChanged();
}

// Stops the run and waits for it, for callers that need the port or the calibration to themselves.
// It throws if the wait runs out; callers therefore call it before changing anything, so that a
// timeout leaves the device and calibration as they were.
void AcquisitionBackend::releasePort() {
    if (!acquisition_.isRunning()) {
        return;
    }
    acquisition_.stop(STOPPED_BY);
    if (!acquisition_.waitForIdle(STOP_WAIT_MS)) {
        throw IoError("the sweep under way did not stop");
    }
    // The owner still reports the end; the run started from there would be one too many.
    launchWanted_ = false;
}

void AcquisitionBackend::connectDevice(const std::string& port) {
    std::string wanted = port;
    const auto current = host_.device();
    // An instrument waiting to be closed no longer counts as connected, so naming its port again
    // opens it anew.
    const bool isConnected = current && current->connected() && !closeWanted_;
    if (wanted.empty() || (isConnected && wanted == host_.devicePort())) {
        if (isConnected) {
            // The instrument in use stays; acquisition runs as after connecting.
            if (!single_ && !wantRunning_) {
                run();
            }
            return;
        }
        const std::vector<std::string> found = host_.ports();
        if (found.empty()) {
            throw IoError("no instrument found");
        }
        wanted = found.front();
    }
    releasePort();
    // A close still waiting from disconnectDevice is dropped once the port is free; otherwise a
    // late onEnded would close the instrument opened below.
    closeWanted_ = false;
    // Cleared before the port is opened, so that a failed connection leaves no run wanted and no
    // old traces on offer.
    wantRunning_ = false;
    validFrom_ = NO_RUN;
    host_.openDevice(wanted);
    const auto vna = host_.device();
    if (!vna || !vna->connected()) {
        throw IoError("no instrument on " + wanted);
    }
    // The settings of the sweep record carry over to the new instrument as far as it can take
    // them.
    pending_ = coerce(recorded(), *vna, offered());
    // Whatever the host swept on connecting, the traces wait for a pass of these settings.
    validFrom_ = NO_RUN;
    // In single mode nothing is started on connecting; the fitted settings wait in pending_ for a
    // later run().
    wantRunning_ = !single_;
    if (wantRunning_) {
        restart();
    }
    emit acquisitionChanged();
}

void AcquisitionBackend::disconnectDevice() {
    wantRunning_ = false;
    launchWanted_ = false;
    pending_.reset();
    validFrom_ = NO_RUN;
    if (acquisition_.isRunning()) {
        // The port closes once the run has let go of it.
        closeWanted_ = true;
        // The flag is set before the stop, so that onEnded finds it however soon the end is
        // reported.
        acquisition_.stop(STOPPED_BY);
    } else {
        host_.closeDevice();
    }
    emit acquisitionChanged();
}

std::optional<RemoteBackend::Device> AcquisitionBackend::device() const {
    const auto vna = host_.device();
    if (!vna || !vna->connected() || closeWanted_) {
        return std::nullopt;
    }
    return Device{vna->name, host_.devicePort(), vna->version.toString()};
}

RemoteBackend::Limits AcquisitionBackend::limits() const {
    Limits out;
    const auto vna = host_.device();
    if (!vna) {
        return out;
    }
    const FrequencyLimits f = vna->limits();
    out.minFrequency = f.minHz;
    out.maxFrequency = f.maxHz;
    // Counts the points of the whole sweep: with a largest segment of 101 points and 10 segments
    // the limit is 1010.
    out.maxPoints = segmentPoints(*vna).back() * f.maxSegments;
    const std::vector<int>& bandwidths = offered();
    // Without a list of bandwidths both limits are the current value, which tells the caller that
    // it cannot be changed.
    out.minBandwidth = bandwidths.empty() ? vna->bandwidth.load() : bandwidths.front();
    out.maxBandwidth = bandwidths.empty() ? vna->bandwidth.load() : bandwidths.back();
    out.minLevel = FIXED_LEVEL_DBM;
    out.maxLevel = FIXED_LEVEL_DBM;
    return out;
}

RemoteBackend::Settings AcquisitionBackend::recorded() const {
    Settings s;
    {
        const Sweep& sweep = host_.sweepRecord();
        // The lock covers reading the record only and is released at the end of this block, before
        // the device is asked.
        QMutexLocker lock(&sweep.lock);
        s.start = sweep.start;
        s.stop = sweep.end;
        // Remote settings count the points of the whole sweep, the record those of one segment;
        // launch splits them again.
        s.points = sweep.points * sweep.segments;
        s.logarithmic = sweep.properties->logarithmic();
        s.averages = sweep.properties->mode() == SweepMode::AVERAGE ? sweep.properties->averages().count : 1;
    }
    const auto vna = host_.device();
    s.bandwidth = vna ? vna->bandwidth.load() : 0;
    s.level = FIXED_LEVEL_DBM;
    return s;
}

RemoteBackend::Settings AcquisitionBackend::settings() const {
    // Pending settings come first, so a script reads back what it set even while the previous
    // sweep is still ending.
    return pending_ ? *pending_ : recorded();
}

RemoteBackend::Settings AcquisitionBackend::coerce(const Settings& wanted, const VNA& vna,
                                                   const std::vector<int>& bandwidths) {
    Settings s = wanted;
    // Fits the wanted settings to the instrument without failing: each value moves to the nearest
    // one possible. The result may have a different number of points, and with it a wider span,
    // than was asked for.
    const FrequencyLimits limits = vna.limits();
    const Split chosen =
        split(std::max(wanted.points, 1), segmentPoints(vna), std::max(limits.maxSegments, 1));
    s.points = chosen.perSegment * chosen.segments;
    s.start = std::clamp(wanted.start, limits.minHz, limits.maxHz);
    // The lower bound is the start just found, so a stop below it becomes equal to it and the
    // widening below gives the sweep a span again.
    s.stop = std::clamp(wanted.stop, s.start, limits.maxHz);
    // Every point its own frequency: the span widens, within the range, to one Hz a step.
    const int64_t least = s.points - 1;
    // With 101 points the span must be at least 100 Hz. Start and stop both at 1000000 give a stop
    // of 1000100; both at an upper limit of 900000000 the stop cannot move, and the start goes
    // down to 899999900.
    if (s.stop - s.start < least) {
        s.stop = std::min(limits.maxHz, s.start + least);
        s.start = std::max(limits.minHz, s.stop - least);
    }
    if (bandwidths.empty()) {
        s.bandwidth = vna.bandwidth.load();
    } else {
        // Of two equally near bandwidths the first is taken, which is the lower one in the sorted
        // list: 200 between 100 and 300 gives 100.
        s.bandwidth = *std::min_element(bandwidths.begin(), bandwidths.end(), [&](int a, int b) {
            return std::llabs(a - wanted.bandwidth) < std::llabs(b - wanted.bandwidth);
        });
    }
    s.averages = std::clamp(wanted.averages, 1, MAX_AVERAGES);
    s.level = FIXED_LEVEL_DBM;
    return s;
}

RemoteBackend::Settings AcquisitionBackend::applySettings(const Settings& wanted) {
    const auto vna = host_.device();
    if (!vna || closeWanted_) {
        throw IoError("no instrument connected");
    }
    // Replaces any settings still waiting, so of several quick changes only the last is swept.
    // Resetting validFrom_ withdraws the old traces at once.
    pending_ = coerce(wanted, *vna, offered());
    validFrom_ = NO_RUN;
    // A change starts acquisition anew; in single mode it measures one pass.
    wantRunning_ = wantRunning_ || single_;
    // Stopped, the record takes the settings at once and RUN sweeps them.
    restart();
    emit acquisitionChanged();
    // Returns the fitted values, so the caller sees what is going to be measured.
    return settings();
}

void AcquisitionBackend::resetSettings() {
    single_ = false;
    const auto vna = host_.device();
    if (!vna || closeWanted_) {
        // Nothing to sweep: the program's defaults wait for the next instrument.
        QMutexLocker lock(&host_.sweepRecord().lock);
        Sweep& sweep = host_.sweepRecord();
        sweep.start = Sweep::DEFAULT_START;
        sweep.end = Sweep::DEFAULT_END;
        sweep.points = Sweep::DEFAULT_POINTS;
        sweep.segments = Sweep::DEFAULT_SEGMENTS;
        return;
    }
    const FrequencyLimits f = vna->limits();
    Settings s;
    // The default is the instrument's full range in one segment of the largest size, at the widest
    // bandwidth offered. Unlike applySettings this always asks for a running acquisition, and
    // single mode is already off.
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

void AcquisitionBackend::restart() {
    if (acquisition_.isRunning()) {
        // Set before the stop, so that onEnded launches the next run even if the end is reported
        // at once.
        launchWanted_ = true;
        acquisition_.stop(STOPPED_BY);
        return;
    }
    launch();
}

// Writes pending settings to the device and the record, then starts a run if one is wanted. It
// must be called with no run under way, as restart and onEnded do.
void AcquisitionBackend::launch() {
    const auto vna = host_.device();
    if (!vna || !vna->connected() || closeWanted_) {
        wantRunning_ = false;
        return;
    }
    // Read before pending_ is dropped: recorded() reports 1 unless the record is already in
    // averaging mode, and the mode is only set further down.
    const int averages = settings().averages;
    if (pending_) {
        const Settings s = *pending_;
        // The points were already fitted by coerce, so this finds an exact split and only recovers
        // the two factors.
        const Split chosen = split(s.points, segmentPoints(*vna), std::max(vna->limits().maxSegments, 1));
        vna->datapoints = chosen.perSegment;
        // A bandwidth that cannot be set is logged and the sweep goes ahead with the one in place.
        if (!offered().empty() && s.bandwidth != vna->bandwidth.load()) {
            try {
                vna->set_bandwidth(static_cast<int>(s.bandwidth));
            } catch (const std::exception& e) {
                log().error("Cannot set the bandwidth to {} Hz: {}", s.bandwidth, e.what());
            }
        }
        Sweep& sweep = host_.sweepRecord();
        {
            QMutexLocker lock(&sweep.lock);
            sweep.start = s.start;
            sweep.end = s.stop;
            sweep.points = chosen.perSegment;
            sweep.segments = chosen.segments;
            sweep.properties->setLogarithmic(s.logarithmic);
            // A count of 1 leaves the stored averages alone, since the mode set below already
            // turns averaging off. Otherwise the discard number is kept while it is below the
            // count: 5/2 changed to 4 gives 4/2, changed to 2 gives 2/0.
            if (s.averages > 1) {
                const Averages before = sweep.properties->averages();
                sweep.properties->setAverages({s.averages, before.discard < s.averages ? before.discard : 0});
            }
        }
        // Dropped before the host is told, so that settings() called in response already reads the
        // new record.
        pending_.reset();
        host_.sweepRecordChanged();
    }
    Properties& properties = *host_.sweepRecord().properties;
    // Averaging goes before single mode here; onEnded is what then keeps an averaged run from
    // being repeated.
    properties.setMode(averages > 1 ? SweepMode::AVERAGE
                       : single_    ? SweepMode::SINGLE
                                    : SweepMode::CONTINOUS);
    if (!wantRunning_) {
        return;
    }
    // Marks a started signal arriving during this call as our own, so that onStarted does not
    // treat the run as someone else's.
    launching_ = true;
    const uint64_t run = acquisition_.start();
    launching_ = false;
    ownRun_ = run;
    if (run == 0) {
        wantRunning_ = false;
        log().error("Acquisition did not start");
        return;
    }
    // Only the first run after a change sets the mark. Repeated averaging runs keep it, so the
    // last finished average stays readable while the next is measured.
    if (validFrom_ == NO_RUN) {
        validFrom_ = run;
    }
}

void AcquisitionBackend::onPass(quint64 run) {
    // Passes from runs before the current settings came into force are not announced.
    if (run >= validFrom_) {
        // Single mode stops with this pass, though the run reports its end a moment later.
        if (single_) {
            wantRunning_ = false;
        }
        emit acquisitionChanged();
    }
}

void AcquisitionBackend::onEnded(const SweepOutcome& outcome) {
    if (closeWanted_) {
        // The close comes before any relaunch and the flag is cleared first, so it is carried out
        // once.
        closeWanted_ = false;
        host_.closeDevice();
    }
    const bool own = outcome.run == ownRun_;
    // A requested relaunch goes first, whatever way the old run ended, because that run was
    // stopped to make room for it. Next, a completed run of our own is repeated in continuous
    // mode. Any other end, a failure or a run started elsewhere, leaves acquisition stopped.
    if (launchWanted_) {
        launchWanted_ = false;
        launch();
    } else if (own && outcome.kind == SweepOutcome::Kind::Completed && wantRunning_ && !single_) {
        // An averaged pass is a run of its own; continuous acquisition measures the next.
        launch();
    } else {
        if (outcome.kind == SweepOutcome::Kind::Failed) {
            log().error("Acquisition failed: {}", outcome.reason);
        }
        wantRunning_ = false;
    }
    emit acquisitionChanged();
}

void AcquisitionBackend::run() {
    const auto vna = host_.device();
    if (!vna || !vna->connected() || closeWanted_) {
        throw IoError("no instrument connected");
    }
    // Earlier traces are withdrawn, and a run already under way is stopped and started anew.
    validFrom_ = NO_RUN;
    wantRunning_ = true;
    restart();
    emit acquisitionChanged();
}

void AcquisitionBackend::stop() {
    wantRunning_ = false;
    // Without this, a relaunch still waiting would start as soon as the run ends. validFrom_ is
    // left alone, so a finished pass can still be read after stopping.
    launchWanted_ = false;
    acquisition_.stop(STOPPED_BY);
    emit acquisitionChanged();
}

bool AcquisitionBackend::running() const {
    // Reports what is wanted, not what the hardware does: it stays true in the gap between
    // stopping an old run and launching the next.
    return wantRunning_;
}

void AcquisitionBackend::setSingle(bool single) {
    single_ = single;
    // Read by the run under way: a continuous one ends after its pass.
    if (settings().averages <= 1) {
        host_.sweepRecord().properties->setMode(single ? SweepMode::SINGLE : SweepMode::CONTINOUS);
    }
}

bool AcquisitionBackend::finished() const {
    const PassSnapshot pass = acquisition_.lastComplete();
    // The last pass must come from a run with the settings in force, and no newer settings may be
    // waiting to be swept.
    return validFrom_ != NO_RUN && pass && pass->run >= validFrom_ && !pending_;
}

int AcquisitionBackend::averagingLevel() const {
    if (!finished()) {
        return 0;
    }
    const PassSnapshot pass = acquisition_.lastComplete();
    // Taken from the settings stored with the pass, as the sweep record may have changed since it
    // was measured.
    const Properties& properties = *pass->settings.properties;
    return properties.mode() == SweepMode::AVERAGE ? properties.averages().count : 1;
}

RemoteBackend::Traces AcquisitionBackend::traces() const {
    if (!finished()) {
        return {};
    }
    const PassSnapshot pass = acquisition_.lastComplete();
    const double attenuation = host_.attenuation();
    // Only S21 is corrected for the attenuator, and only if there is one and the pass holds S21
    // data; S11 is handed over as measured in the pass.
    return {pass->data11,
            attenuation > 0 && pass->data21 ? corr_att_data(pass->data21, attenuation) : pass->data21};
}

bool AcquisitionBackend::loadCalibration(const std::string& path) {
    // No pass may hold points corrected by two calibrations: the run under way ends first.
    const bool wasRunning = wantRunning_;
    releasePort();
    bool loaded = true;
    try {
        host_.loadCalibration(path);
    } catch (const std::exception& e) {
        log().info("Calibration not loaded from {}: {}", path, e.what());
        loaded = false;
    }
    // Called after a failed load as well, since the run has been stopped for the attempt either
    // way.
    recalibrated(wasRunning);
    return loaded;
}

void AcquisitionBackend::recalibrated(bool wasRunning) {
    acquisition_.recorrect();
    // If nothing was running, validFrom_ keeps its value and the last pass stays available;
    // otherwise the traces wait for a pass of a new run.
    if (wasRunning) {
        validFrom_ = NO_RUN;
        restart();
    }
    emit acquisitionChanged();
}

void AcquisitionBackend::saveCalibration(const std::string& path) {
    host_.saveCalibration(path);
}

RemoteBackend::CalibrationKind AcquisitionBackend::calibration() const {
    const auto cal = host_.calibration();
    if (!cal) {
        return CalibrationKind::None;
    }
    // The fuller calibration is tested first. One that is present but complete for neither case is
    // reported as none.
    if (cal->isValid2Port()) {
        return CalibrationKind::TwoPort;
    }
    return cal->isValid1Port() ? CalibrationKind::OnePort : CalibrationKind::None;
}

void AcquisitionBackend::resetCalibration() {
    const bool wasRunning = wantRunning_;
    // The run has to end before the calibration goes, for the same reason as in loadCalibration.
    releasePort();
    host_.resetCalibration();
    recalibrated(wasRunning);
}
