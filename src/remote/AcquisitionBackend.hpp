#pragma once
// The SCPI server's backend on the program's sweep owner, shared by the window and
// `tovalis-cli serve`. Each of them owns the instrument, the sweep record and the calibration
// and lends them through RemoteHost; this class decides when runs start and stop and which
// pass the traces are.
//
// Acquisition as LibreVNA's scripts expect it: after connecting it runs continuously unless
// single mode is set; every change of the settings stops the run under way and starts a new
// one once it has ended (the device's points and bandwidth are only changed between runs).
// The traces are the last completed pass of a run started since the last change; before one
// has completed there are none and finished() is false.
#include "RemoteBackend.hpp"

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Acquisition;
class Calibration;
class Sweep;
class VNA;
struct SweepOutcome;

// What the backend needs from the window or the command line.
class RemoteHost {
public:
    virtual ~RemoteHost() = default;
    // Ports with an instrument, in the order a scan finds them.
    virtual std::vector<std::string> ports() = 0;
    // Closes the instrument connected now, then opens port and detects its instrument; IoError
    // when that fails. Never called while a run is under way.
    virtual void openDevice(const std::string& port) = 0;
    // Closes the instrument's port. Never called while a run is under way.
    virtual void closeDevice() = 0;
    // The connected instrument; null when none is.
    virtual std::shared_ptr<VNA> device() const = 0;
    virtual std::string devicePort() const = 0;
    // The record the sweep owner copies at the start of each run.
    virtual Sweep& sweepRecord() = 0;
    // The backend wrote the record or the device's points and bandwidth: show them.
    virtual void sweepRecordChanged() {}
    // dB of an attenuator in the S21 path that the traces correct for.
    virtual double attenuation() const { return 0.0; }

    // The calibration the runs apply; null when none.
    virtual std::shared_ptr<Calibration> calibration() const = 0;
    // Replaces it with the file's; IoError or ValueError when the file cannot serve.
    virtual void loadCalibration(const std::string& path) = 0;
    virtual void saveCalibration(const std::string& path) = 0;
    virtual void resetCalibration() = 0;
};

class AcquisitionBackend : public RemoteBackend {
    Q_OBJECT

public:
    // The host cannot set these instruments' output: scripts see one fixed nominal level.
    static constexpr double FIXED_LEVEL_DBM = -10.0;
    static constexpr int MAX_AVERAGES = 1000;
    // How long a connect waits for the run under way to let go of the port.
    static constexpr int STOP_WAIT_MS = 10000;

    AcquisitionBackend(RemoteHost& host, Acquisition& acquisition, QObject* parent = nullptr);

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

    // Settings from the record and the device as they stand.
    Settings recorded() const;
    // Starts anew with the pending settings: now when idle, else once the run under way ended.
    void restart();
    void launch();
    void onEnded(const SweepOutcome& outcome);
    void onPass(quint64 run);
    // Stops a run under way and waits until its task has let go of the port.
    void releasePort();
    // After the calibration changed: the last pass corrected anew, acquisition restarted.
    void recalibrated(bool wasRunning);
    // The bandwidths of the connected device, read once per device.
    const std::vector<int>& offered() const;
    // A run the host started itself (the window's Sweep button) is the acquisition from now.
    void onStarted(quint64 run);

    RemoteHost& host_;
    Acquisition& acquisition_;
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
    bool closeWanted_ = false;
    // Passes of runs from this one on were measured with the settings in force.
    uint64_t validFrom_ = NO_RUN;
};
