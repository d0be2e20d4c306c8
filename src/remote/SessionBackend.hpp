#pragma once
// The SCPI server's backend on the instrument session, shared by the window and
// `tovalis-cli serve`. The session owns the instrument, the sweep settings and the calibration;
// this class decides when runs start and stop and which pass the traces are.
//
// Acquisition as LibreVNA's scripts expect it: after connecting, and once a script has changed a
// setting or asked for data, it runs continuously unless single mode is set; every change of
// the settings stops the run under way and starts a new one once it has ended (the device's
// points and bandwidth are only changed between runs). The traces are the last completed pass
// of a run started since the last change; before one has completed there are none and
// finished() is false.
//
// A lost instrument: the run has failed, the clients hear of it (deviceLost), finished() is
// false, the traces are empty and no device is connected. When the session gets the instrument
// back, acquisition resumes with the settings in force.
#include "RemoteBackend.hpp"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class InstrumentSession;
class VNA;
enum class ConnectionState;
struct SweepOutcome;

class SessionBackend : public RemoteBackend {
    Q_OBJECT

public:
    // The host cannot set these instruments' output: scripts see one fixed nominal level.
    static constexpr double FIXED_LEVEL_DBM = -10.0;
    static constexpr int MAX_AVERAGES = 1000;

    explicit SessionBackend(InstrumentSession& session, QObject* parent = nullptr);

    // Where :DEV:LIST? and a :DEV:CONN without a port look for instruments: the window's port
    // list, or the port of `serve` and a scan.
    void setPortLister(std::function<std::vector<std::string>()> lister) { portLister_ = std::move(lister); }

    std::vector<std::string> devices() override;
    void connectDevice(const std::string& port) override;
    void disconnectDevice() override;
    std::optional<Device> device() const override;
    Limits limits() const override;

    Settings settings() const override;
    Settings applySettings(const Settings& wanted) override;
    void resetSettings() override;

    void run() override;
    void stop() override;
    bool running() const override;
    void setSingle(bool single) override;
    bool single() const override { return single_; }
    bool finished() const override;
    void engage() override;
    int averagingLevel() const override;
    Traces traces() const override;

    bool loadCalibration(const std::string& path) override;
    void saveCalibration(const std::string& path) override;
    CalibrationKind calibration() const override;
    void resetCalibration() override;

    // Where the limit lines come from: a file read at start, or the window's charts.
    void setLimitSource(std::function<LimitSetup()> source) { limitSource_ = std::move(source); }
    LimitSetup limitLines() const override { return limitSource_ ? limitSource_() : LimitSetup{}; }

    // What applySettings would put in force on vna with the bandwidths it offers.
    static Settings coerce(const Settings& wanted, const VNA& vna, const std::vector<int>& bandwidths);

private:
    static constexpr uint64_t NO_RUN = std::numeric_limits<uint64_t>::max();

    bool connected() const;
    void onConnection(ConnectionState state);

    // Settings from the record and the device as they stand.
    Settings recorded() const;
    // Starts anew with the pending settings: now when idle, else once the run under way ended.
    void restart();
    void launch();
    void onEnded(const SweepOutcome& outcome);
    void onPass(quint64 run);
    // The bandwidths of the connected device, read once per device.
    const std::vector<int>& offered() const;
    // A run the host started itself (the window's Sweep button) is the acquisition from now.
    void onStarted(quint64 run);

    InstrumentSession& session_;
    std::function<std::vector<std::string>()> portLister_;
    std::function<LimitSetup()> limitSource_;
    // Offered by the device known_ (empty when its bandwidth is fixed).
    mutable std::vector<int> bandwidths_;
    mutable std::weak_ptr<VNA> known_;
    bool launching_ = false;
    uint64_t ownRun_ = 0;
    std::optional<Settings> pending_;
    bool single_ = false;
    bool wantRunning_ = false;
    bool launchWanted_ = false;
    // A script has asked for acquisition (a setting, data, RUN, a connect).
    bool engaged_ = false;
    // Passes of runs from this one on were measured with the settings in force.
    uint64_t validFrom_ = NO_RUN;
};
