/*
 * Owns the connection to one instrument along with the sweep, calibration and attenuation that
 * clients share, and announces changes by signals. A connection is built by detect(), stored in
 * vna_ and only then made official by transition(), which also runs the two timers: one watches an
 * open port, the other retries a lost one. A run in progress has to end before its port is closed,
 * so closing and losing go through the acquisition first, and onRunEnded() finishes what had to
 * wait. Calibration changes are stored before the acquisition is told to correct its passes again.
 */
#include "core/InstrumentSession.hpp"

#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/LastCalibration.hpp"
#include "core/Logging.hpp"

#include <QSettings>
#include <tuple>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("Session");
    return log;
}

// Its port is never opened, so the constructor has nothing to talk to. Storing this instead of
// null lets code that loads vna_ use the device without a null check.
std::shared_ptr<VNA> placeholderDevice() {
    return std::make_shared<VNA>(std::make_shared<Interface>("serial", "None"));
}

// Reopening can only be entered from Lost, and Lost only from Open or a failed reopening. Going to
// the state already held is refused too, so callers check state_ before they call transition().
bool allowed(ConnectionState from, ConnectionState to) {
    using S = ConnectionState;
    switch (from) {
    case S::Closed:
        return to == S::Open;
    case S::Open:
        return to == S::Closed || to == S::Lost;
    case S::Lost:
        return to == S::Reopening || to == S::Closed;
    case S::Reopening:
        return to == S::Open || to == S::Lost || to == S::Closed;
    }
    return false;
}

} // namespace

const char* toString(ConnectionState state) {
    switch (state) {
    case ConnectionState::Closed:
        return "closed";
    case ConnectionState::Open:
        return "open";
    case ConnectionState::Lost:
        return "lost";
    case ConnectionState::Reopening:
        return "reopening";
    }
    return "";
}

InstrumentSession::InstrumentSession(QObject* parent)
    : QObject(parent)
    , sweep_(Sweep::DEFAULT_START, Sweep::DEFAULT_END, Sweep::DEFAULT_POINTS, Sweep::DEFAULT_SEGMENTS,
             std::make_shared<Properties>())
    , acquisition_(*this) {
    vna_.store(placeholderDevice());
    calibration_.store(std::make_shared<Calibration>());
    reopenTimer_.setInterval(REOPEN_INTERVAL_MS);
    watchTimer_.setInterval(WATCH_INTERVAL_MS);
    connect(&reopenTimer_, &QTimer::timeout, this, [this] {
        if (state_ == ConnectionState::Lost) {
            reopen();
        }
    });
    connect(&watchTimer_, &QTimer::timeout, this, &InstrumentSession::watch);
    connect(&acquisition_, &Acquisition::ended, this, &InstrumentSession::onRunEnded);
}

InstrumentSession::~InstrumentSession() {
    // What the last run still reports goes nowhere: its listeners may be going too.
    QObject::disconnect(&acquisition_, nullptr, nullptr, nullptr);
    // The wait is bounded, so a sweep that hangs delays shutdown by at most about STOP_WAIT_MS
    // before the port is closed anyway.
    if (!acquisition_.stopAndWait("shutdown", STOP_WAIT_MS)) {
        logger()->error("The sweep under way did not stop; the port is closed under it");
    }
    const std::shared_ptr<VNA> vna = vna_.load();
    if (vna && vna->serial && vna->serial->isOpen()) {
        QMutexLocker lock(&vna->serial->lock);
        vna->serial->close();
    }
}

// State, reason and timers are all settled before the signal goes out, because a listener may
// query the session or call back into it from its slot.
void InstrumentSession::transition(ConnectionState next, const std::string& reason) {
    Q_ASSERT(allowed(state_, next));
    if (!allowed(state_, next)) {
        logger()->error("Connection cannot go from {} to {}", toString(state_), toString(next));
        return;
    }
    state_ = next;
    // The reason survives the step from Lost to Reopening and is cleared on Open and Closed.
    lostReason_ =
        next == ConnectionState::Lost || next == ConnectionState::Reopening ? reason : std::string();
    if (next == ConnectionState::Open) {
        watchTimer_.start();
    } else {
        watchTimer_.stop();
    }
    // Starting a running QTimer restarts its interval, so after a failed try the next one comes a
    // full REOPEN_INTERVAL_MS later. Reopening leaves the timer as it is; Open, Closed and a loss
    // without automatic reconnection stop it.
    if (next == ConnectionState::Lost && reconnectAutomatically_) {
        reopenTimer_.start();
    } else if (next != ConnectionState::Reopening) {
        reopenTimer_.stop();
    }
    emit connectionChanged(next);
}

// Throws rather than closing the port under a sweep. open() calls this before it changes anything,
// so a refusal leaves the present device in place.
void InstrumentSession::releasePort() {
    if (!acquisition_.isRunning()) {
        return;
    }
    if (!acquisition_.stopAndWait("connection change", STOP_WAIT_MS)) {
        throw IoError("the sweep under way did not stop within " + std::to_string(STOP_WAIT_MS / 1000) +
                      " s, so the port cannot be let go");
    }
}

// Leaves state_ alone: callers follow it with the transition to Closed or Lost, so listeners
// already find the placeholder.
void InstrumentSession::dropDevice() {
    const std::shared_ptr<VNA> vna = vna_.load();
    if (vna && vna->serial && vna->serial->isOpen()) {
        QMutexLocker lock(&vna->serial->lock);
        vna->serial->close();
    }
    vna_.store(placeholderDevice());
}

// Opens the port and identifies the device without touching vna_ or state_, so open() and reopen()
// can each decide what a result or a failure means. Standard exceptions from either step come out
// as IoError naming the port.
std::shared_ptr<VNA> InstrumentSession::detect(const std::string& port, const std::string& comment) {
    auto iface = std::make_shared<Interface>("serial", comment);
    iface->setPort(port);
    logger()->debug("Connection {}", iface->toString());
    try {
        // The lock covers only opening and the time-out; it is released at the end of this block,
        // before get_VNA() starts talking to the device.
        QMutexLocker lock(&iface->lock);
        iface->open();
        iface->setTimeout(0.05);
    } catch (const std::exception& e) {
        throw IoError("Could not open " + port + ": " + e.what());
    }
    // The device may still be sending its greeting.
    sleep_seconds(0.1);
    try {
        std::shared_ptr<VNA> vna = get_VNA(iface);
        // A new device object starts with validateInput false, so the session's setting has to be
        // carried over on each connection.
        vna->validateInput = validateInput_;
        return vna;
    } catch (const std::exception& e) {
        // The port is of no use without a device object that speaks to it.
        QMutexLocker lock(&iface->lock);
        iface->close();
        throw IoError("No instrument answered on " + port + ": " + e.what());
    }
}

void InstrumentSession::open(const std::string& port, const std::string& comment) {
    if (port.empty()) {
        throw IoError("No port given");
    }
    releasePort();
    // The old port is closed before detection, which also makes it possible to open the same port
    // again. If detection then fails, the session stays Closed.
    closeNow();
    port_ = port;
    comment_ = comment;
    std::shared_ptr<VNA> vna;
    try {
        vna = detect(port, comment);
    } catch (const std::exception& e) {
        logger()->error("{}", e.what());
        throw;
    }
    // Stored before the transition, so that listeners told of Open load the new device and not the
    // placeholder.
    vna_.store(vna);
    logger()->info("Connected to {} on {}", vna->name, port);
    transition(ConnectionState::Open);
}

// Does not block: with a run under way it only notes the wish and asks the run to stop, and
// onRunEnded() does the closing. Without a run the port is closed before this returns.
void InstrumentSession::close() {
    if (acquisition_.isRunning()) {
        closeWanted_ = true;
        acquisition_.stop("disconnect");
        // The state is still the same here; the signal tells listeners that a close is now
        // pending.
        emit connectionChanged(state_);
        return;
    }
    closeNow();
}

void InstrumentSession::closeNow() {
    // Cleared even when already closed, so that an old wish cannot close a later connection when
    // its first run ends.
    closeWanted_ = false;
    if (state_ == ConnectionState::Closed) {
        return;
    }
    dropDevice();
    logger()->info("Closed {}", port_);
    transition(ConnectionState::Closed);
}

// True means the session is open, whether or not this call did it. A call during Closed or
// Reopening returns false, so a second detection cannot start inside the first.
bool InstrumentSession::reopen() {
    if (state_ != ConnectionState::Lost) {
        return state_ == ConnectionState::Open;
    }
    // A copy, because transition() assigns lostReason_ and its listeners may change it again; the
    // same reason is needed to go back to Lost.
    const std::string reason = lostReason_;
    transition(ConnectionState::Reopening, reason);
    std::shared_ptr<VNA> vna;
    try {
        vna = detect(port_, comment_);
    } catch (const std::exception& e) {
        // A pulled cable fails every second until it is back: only the first try is news.
        if (!reopenFailureLogged_) {
            logger()->info("Instrument not back on {} yet: {}", port_, e.what());
            reopenFailureLogged_ = true;
        } else {
            logger()->debug("Instrument not back on {} yet: {}", port_, e.what());
        }
        // If the state moved on during detection, for instance to Closed, it must not be pulled
        // back to Lost.
        if (state_ == ConnectionState::Reopening) {
            transition(ConnectionState::Lost, reason);
        }
        return false;
    }
    // The device just found is not in vna_ yet, so closing the session could not reach its port;
    // it has to be closed here.
    if (state_ != ConnectionState::Reopening) {
        // Closed by a client meanwhile.
        QMutexLocker lock(&vna->serial->lock);
        vna->serial->close();
        return false;
    }
    reopenFailureLogged_ = false;
    vna_.store(vna);
    logger()->info("Reconnected to {} on {}", vna->name, port_);
    transition(ConnectionState::Open);
    return true;
}

// Switching off stops further tries but not one already under way. Switching on during Reopening
// needs no timer here, since a failed try passes through transition() to Lost, which starts it.
void InstrumentSession::setReconnectAutomatically(bool on) {
    reconnectAutomatically_ = on;
    if (on && state_ == ConnectionState::Lost) {
        reopenTimer_.start();
    } else if (!on) {
        reopenTimer_.stop();
    }
}

// Acts only in Open, so several reports of the same loss lead to one transition.
void InstrumentSession::lose(const std::string& reason) {
    if (state_ != ConnectionState::Open) {
        return;
    }
    if (acquisition_.isRunning() && !acquisition_.stopAndWait("instrument lost", STOP_WAIT_MS)) {
        logger()->error("The sweep under way did not stop; the port is closed under it");
    }
    if (state_ != ConnectionState::Open) {
        return; // the run's end already did it
    }
    dropDevice();
    // Reset for each loss, so that the first failed try after it is logged as info again.
    reopenFailureLogged_ = false;
    logger()->warn("Instrument lost on {}: {}", port_, reason);
    transition(ConnectionState::Lost, reason);
}

// Only a lost port ends the connection. Other errors, such as a malformed reply on a port that has
// not hung up, leave the session open.
void InstrumentSession::exchangeFailed(const std::exception& error) {
    const std::shared_ptr<VNA> vna = device();
    if (dynamic_cast<const PortLost*>(&error) != nullptr || (vna->serial && vna->serial->hungUp())) {
        lose(error.what());
    }
}

void InstrumentSession::onRunEnded(const SweepOutcome& outcome) {
    // A pending close comes before the outcome: even a failed run is then followed by Closed, not
    // by Lost and new tries.
    if (closeWanted_) {
        closeNow();
        return;
    }
    if (outcome.kind != SweepOutcome::Kind::Failed || state_ != ConnectionState::Open) {
        return;
    }
    const std::shared_ptr<VNA> vna = device();
    if (outcome.deviceLost || !vna->serial || vna->serial->hungUp()) {
        lose(outcome.reason);
        return;
    }
    // A confused device rather than a gone one: what it still sends is dropped and the port
    // opened anew, so that the next run starts clean.
    try {
        vna->flushSerialBuffers();
        vna->reconnect();
    } catch (const std::exception& e) {
        logger()->debug("Reconnect after a failed run failed: {}", e.what());
        // Handing the failure to lose() moves the session to Lost, from where automatic
        // reconnection can take over if it is on.
        lose(e.what());
    }
}

void InstrumentSession::watch() {
    if (state_ != ConnectionState::Open || acquisition_.isRunning()) {
        return; // a run finds a failed port by itself
    }
    const std::shared_ptr<VNA> vna = device();
    if (!vna->serial || vna->serial->hungUp()) {
        lose("the port " + port_ + " hung up (device disconnected?)");
    }
}

namespace {

// What an edit may change, properties' values included, so that an edit that changes nothing
// is not announced (a field and the session following each other would never settle).
auto valuesOf(const Sweep& s) {
    const Properties& p = *s.properties;
    const Averages a = p.averages();
    // The properties' address is compared as well as their values, so replacing the object counts
    // as a change even when its contents are equal.
    return std::make_tuple(s.start, s.end, s.points, s.segments, s.properties.get(), p.name(), p.mode(),
                           a.count, a.discard, p.logarithmic());
}

} // namespace

void InstrumentSession::editSweep(const std::function<void(Sweep&)>& edit) {
    bool changed = false;
    {
        QMutexLocker lock(&sweep_.lock);
        const auto before = valuesOf(sweep_);
        const int64_t start = sweep_.start;
        const int64_t end = sweep_.end;
        const int points = sweep_.points;
        const int segments = sweep_.segments;
        // The edit runs on the live sweep under its lock, so other holders of that lock do not see
        // a half-made or rejected range. If check() throws, the four numbers are put back, the
        // exception goes on to the caller and no signal is sent.
        edit(sweep_);
        try {
            sweep_.check();
        } catch (...) {
            sweep_.start = start;
            sweep_.end = end;
            sweep_.points = points;
            sweep_.segments = segments;
            throw;
        }
        changed = valuesOf(sweep_) != before;
    }
    // Sent after the lock is released, so that slots can lock the sweep to read it. Setting 101
    // points where there are 101 already sends nothing.
    if (changed) {
        emit sweepChanged();
    }
}

void InstrumentSession::setSweepMode(SweepMode mode) {
    if (sweep_.properties->mode() == mode) {
        return;
    }
    sweep_.properties->setMode(mode);
    emit sweepChanged();
}

void InstrumentSession::setCalibration(std::shared_ptr<Calibration> cal, CalibrationOrigin origin) {
    // Null stands for no calibration: an empty object takes its place, so readers of calibration_
    // need no null check, and the given origin is dropped.
    if (!cal) {
        cal = std::make_shared<Calibration>();
        origin = {};
    }
    calibration_.store(std::move(cal));
    origin_ = std::move(origin);
    // Has to come before keepCalibration(), which may set a new problem.
    calibrationProblem_.clear();
    keepCalibration();
    // Passes already published, and any still on their way, carry the new corrections.
    acquisition_.recorrect();
    emit calibrationChanged();
}

void InstrumentSession::resetCalibration() {
    setCalibration(nullptr, {});
}

// For changes made inside the current calibration object: origin and stored copy stay as they are,
// and only the corrections and listeners are refreshed.
void InstrumentSession::calibrationEdited() {
    acquisition_.recorrect();
    emit calibrationChanged();
}

std::shared_ptr<Calibration> InstrumentSession::openCalibrationFile(const QString& path) {
    std::shared_ptr<Calibration> cal;
    try {
        // With the standards the file records (ideal for a file that records none).
        cal = readCalibrationFile(path).calibration;
    } catch (const ValueError& e) {
        throw ValueError(path.toStdString() + " cannot be read: " + e.what());
    }
    // Checked here so that an incomplete file is refused before any corrections are calculated
    // from it.
    if (!cal->isValid1Port()) {
        throw ValueError(path.toStdString() +
                         " holds no complete calibration: every frequency needs short, open and load values");
    }
    return cal;
}

std::shared_ptr<Calibration>
InstrumentSession::loadCalibrationFile(const QString& path,
                                       const std::function<void(Calibration&)>& describe) {
    std::shared_ptr<Calibration> cal = openCalibrationFile(path);
    // Runs before the calculation, so that whatever it changes in the calibration enters the
    // corrections. The result is only returned; setCalibration() puts it to use.
    if (describe) {
        describe(*cal);
    }
    cal->calc_corrections();
    return cal;
}

void InstrumentSession::keepCalibration() {
    if (store_ == nullptr) {
        return;
    }
    const std::shared_ptr<Calibration> cal = calibration();
    // A calibration that cannot be applied removes the remembered one, so the next start does not
    // bring back an earlier calibration.
    if (!cal->isCalculated() || !cal->isValid1Port()) {
        LastCalibration::forget(*store_);
        return;
    }
    try {
        LastCalibration::remember(*store_, *cal, origin_.described);
    } catch (const std::exception& e) {
        // The calibration works now; only the next start will not find it.
        logger()->warn("Unable to keep the calibration for the next start: {}", e.what());
        calibrationProblem_ = "it cannot be kept for the next start: " + QString::fromUtf8(e.what());
    }
}

void InstrumentSession::useStore(QSettings* store) {
    // Only the pointer is kept, so the settings object must outlive its use here; passing null
    // ends the keeping of calibrations.
    store_ = store;
    if (store_ == nullptr) {
        return;
    }
    LastCalibration::Restored restored = LastCalibration::restore(*store_);
    calibrationProblem_ = restored.problem;
    if (restored.calibration) {
        // Set directly and not through setCalibration(), which would write it straight back to the
        // store and clear the problem just reported.
        calibration_.store(std::move(restored.calibration));
        origin_ = {QStringLiteral("last run"), std::nullopt};
        acquisition_.recorrect();
        emit calibrationChanged();
    }
}

void InstrumentSession::setAttenuation(double db) {
    attenuation_.store(db);
    emit attenuationChanged();
}
