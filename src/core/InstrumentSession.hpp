#pragma once
// One session with an instrument: the connection, the device object, the editable sweep
// settings, the calibration in force with its source, and the owner of the sweep runs. The
// window, every tovalis-cli command and the remote-control server are its clients: they ask it,
// follow its signals and never keep copies of its state. Nothing else opens or closes the port.
//
// Connection states and their changes, all made by transition():
//   Closed --open--> Open --close--> Closed
//   Open --the port fails (in a run or between runs)--> Lost
//   Lost --reopen (by hand, or about once a second when reconnecting automatically)--> Reopening
//   Reopening --> Open | Lost;  Lost --close--> Closed
// Losing the instrument is an ordinary state: the run under way ends failed with the reason,
// the port is closed, and connectionChanged tells every client.
//
// Everything here is for the thread the session lives on, except the SweepHost calls, which the
// sweep task makes from its own.
#include "core/Acquisition.hpp"
#include "core/CalibrationStandards.hpp"
#include "core/Settings/Sweep.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class Calibration;
class Interface;
class QSettings;
class VNA;

enum class ConnectionState { Closed, Open, Lost, Reopening };
// "closed", "open", "lost", "reopening".
const char* toString(ConnectionState state);

// Where the calibration in force came from, and the standards it was computed with.
struct CalibrationOrigin {
    QString source; // "calibration window", a file's path, "last run"; empty: none in force
    std::optional<StandardTexts> described; // the standards' texts when not ideal
};

class InstrumentSession : public QObject, private SweepHost {
    Q_OBJECT
public:
    // How long closing, or opening another port, waits for the run under way to let go.
    static constexpr int STOP_WAIT_MS = 10000;
    // How often a lost instrument is looked for again, and an idle one checked.
    static constexpr int REOPEN_INTERVAL_MS = 1000;
    static constexpr int WATCH_INTERVAL_MS = 1000;

    explicit InstrumentSession(QObject* parent = nullptr);
    // Stops a run under way, waits for it (bounded) and closes the port.
    ~InstrumentSession() override;
    InstrumentSession(const InstrumentSession&) = delete;
    InstrumentSession& operator=(const InstrumentSession&) = delete;

    // ---- Connection ----
    ConnectionState state() const { return state_; }
    bool isOpen() const { return state_ == ConnectionState::Open; }
    // The port as the user gave it (a symlink stays a symlink); kept while lost, for reopening.
    const std::string& portName() const { return port_; }
    // Why the instrument was lost; empty unless lost or reopening.
    const std::string& lostReason() const { return lostReason_; }
    // The device on the open port; else a plain VNA on a closed placeholder port. Never null;
    // any thread.
    std::shared_ptr<VNA> device() const { return vna_.load(); }
    // Closes the instrument in use (stopping its run first), opens port and detects the
    // instrument on it. Throws IoError with a message for the user; the session is closed then.
    // comment names the port in log lines ("NanoVNA", from a scan).
    void open(const std::string& port, const std::string& comment = {});
    // Closes the port. A run under way is asked to stop and the port closes once it has ended,
    // so that no read is cut off under it; closing() is true meanwhile.
    void close();
    bool closing() const { return closeWanted_; }
    // Tries the port name of the lost instrument now. True when open afterwards.
    bool reopen();
    // Whether a lost instrument is looked for again by itself, about once a second.
    void setReconnectAutomatically(bool on);
    bool reconnectAutomatically() const { return reconnectAutomatically_; }
    // Whether the devices opened from now on check the values they read.
    void setValidateInput(bool on) { validateInput_ = on; }
    // A client's own exchange (a screenshot, a setting) failed: when the port itself failed,
    // the instrument is lost.
    void exchangeFailed(const std::exception& error);

    // ---- Sweep settings ----
    // A copy of the editable settings (sharing their properties record).
    Sweep sweepSettings() const { return sweep_.lockedCopy(); }
    // Changes the settings under their lock, then signals sweepChanged; takes effect with the
    // next run. Settings that cannot be swept are refused with ValueError and nothing changes.
    void editSweep(const std::function<void(Sweep&)>& edit);
    // The mode alone: a continuous run under way ends after its pass when it changes.
    void setSweepMode(SweepMode mode);

    // ---- Calibration ----
    // The calibration in force; never null (an empty one when none). Any thread.
    std::shared_ptr<Calibration> calibration() const override { return calibration_.load(); }
    const CalibrationOrigin& calibrationOrigin() const { return origin_; }
    // Puts cal in force: the passes shown and every pass from now on are corrected with it.
    // With a store, it is kept for the next start (calibrationProblem() says when it cannot be).
    void setCalibration(std::shared_ptr<Calibration> cal, CalibrationOrigin origin);
    void resetCalibration();
    // The calibration in force was changed in place (standards captured, terms computed anew,
    // or a computation that failed): passes follow, and clients hear of it.
    void calibrationEdited();
    // Reads a cal file with the standards it records and checks that every frequency has short,
    // open and load: IoError when it cannot be read, ValueError when it is damaged or incomplete.
    // Not computed yet; the session's calibration is not touched.
    static std::shared_ptr<Calibration> openCalibrationFile(const QString& path);
    // The same, then describes its standards anew (describe may be empty: the file's) and
    // computes its corrections (ValueError with the model's reason when it cannot).
    static std::shared_ptr<Calibration>
    loadCalibrationFile(const QString& path, const std::function<void(Calibration&)>& describe = {});
    // Why the calibration in force will not come back at the next start, or why the last one
    // did not come back at this one; empty when nothing is wrong.
    const QString& calibrationProblem() const { return calibrationProblem_; }

    // dB of an attenuator in the S21 path; applied to S21 as it is shown and served.
    double attenuation() const { return attenuation_.load(); }
    void setAttenuation(double db);

    // ---- Runs ----
    Acquisition& acquisition() { return acquisition_; }
    const Acquisition& acquisition() const { return acquisition_; }

    // Settings that outlive the program (the window's): the calibration in force is kept there
    // and the one kept last is restored now.
    void useStore(QSettings* store);

signals:
    void connectionChanged(ConnectionState state);
    void sweepChanged();
    void calibrationChanged();
    void attenuationChanged();

private:
    // SweepHost, for the sweep owner.
    std::shared_ptr<VNA> vna() const override { return device(); }
    Sweep& sweep() override { return sweep_; }

    // The one place the connection state changes.
    void transition(ConnectionState next, const std::string& reason = {});
    // Stops a run under way and waits for it; IoError when it does not let go in time.
    void releasePort();
    // Closes the port and puts the placeholder device in its place.
    void dropDevice();
    void closeNow();
    // The instrument is gone: the port closes and the session is lost.
    void lose(const std::string& reason);
    void onRunEnded(const SweepOutcome& outcome);
    // Between runs, notices a port that hung up.
    void watch();
    std::shared_ptr<VNA> detect(const std::string& port, const std::string& comment);
    void keepCalibration();

    ConnectionState state_ = ConnectionState::Closed;
    std::string port_;
    std::string comment_;
    std::string lostReason_;
    bool reconnectAutomatically_ = false;
    bool reopenFailureLogged_ = false;
    bool closeWanted_ = false;
    bool validateInput_ = false;
    std::atomic<std::shared_ptr<VNA>> vna_;
    Sweep sweep_;
    std::atomic<std::shared_ptr<Calibration>> calibration_;
    CalibrationOrigin origin_;
    QString calibrationProblem_;
    std::atomic<double> attenuation_{0.0};
    QSettings* store_ = nullptr;
    QTimer reopenTimer_;
    QTimer watchTimer_;
    // Last: its destructor waits for the task, which uses the members above.
    Acquisition acquisition_;
};
