#pragma once
// What the SCPI server drives: the program's instrument, its sweep and its calibration. The
// window and `tovalis-cli serve` both serve it from their instrument session.
//
// Every call comes from the thread that runs the server's event loop and should return
// promptly (connecting may take as long as connecting takes in the window). A call that
// cannot be carried out (no instrument, a file that cannot be written) throws IoError or
// ValueError; the server turns that into an execution error without a reply.
#include "core/Limits/LimitLines.hpp"
#include "core/RFTools.hpp"

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RemoteBackend : public QObject {
    Q_OBJECT

public:
    struct Device {
        std::string type;     // "NanoVNA-H4"
        std::string id;       // serial number, or the port when the instrument has none
        std::string firmware; // the firmware version as the instrument gives it
    };

    // What the connected instrument can do; frequencies and bandwidths in Hz, levels in dBm.
    // A fixed bandwidth or level has its minimum equal to its maximum.
    struct Limits {
        int64_t minFrequency = 0;
        int64_t maxFrequency = 0;
        int maxPoints = 0;
        int64_t minBandwidth = 0;
        int64_t maxBandwidth = 0;
        double minLevel = 0;
        double maxLevel = 0;
    };

    struct Settings {
        int64_t start = 0; // Hz
        int64_t stop = 0;  // Hz, at least start
        int points = 0;    // of the whole sweep, all segments together
        int64_t bandwidth = 0;
        int averages = 1;
        double level = 0; // dBm
        bool logarithmic = false;
    };

    enum class CalibrationKind { None, OnePort, TwoPort };

    // One completed pass: both lists are from the same run, never mixed.
    struct Traces {
        DataSnapshot s11;
        DataSnapshot s21;
    };

    using QObject::QObject;

    // Ports with an instrument, in the order they were found.
    virtual std::vector<std::string> devices() = 0;
    // Connects the instrument on port. An empty port keeps the instrument already connected;
    // when none is, the first one found is connected. Acquisition then runs (or waits for RUN in
    // single mode).
    virtual void connectDevice(const std::string& port) = 0;
    virtual void disconnectDevice() = 0;
    // Empty when no instrument is connected.
    virtual std::optional<Device> device() const = 0;
    virtual Limits limits() const = 0;

    virtual Settings settings() const = 0;
    // Coerces what the instrument cannot do to the nearest it can (a range into its limits,
    // points to what its segments make, bandwidth and level to its nearest setting), puts the
    // result in force and returns it. Acquisition starts anew: when it runs, and in single mode
    // (one pass with the new settings). The server refuses nonsense (negative values, stop
    // below start) before it calls.
    virtual Settings applySettings(const Settings& wanted) = 0;
    // The defaults of the connected instrument (or of the program without one), as *RST asks.
    virtual void resetSettings() = 0;

    virtual void run() = 0;
    virtual void stop() = 0;
    virtual bool running() const = 0;
    // In single mode, acquisition stops after one whole pass.
    virtual void setSingle(bool single) = 0;
    virtual bool single() const = 0;
    // A whole pass with the settings in force has completed since they were put in force.
    virtual bool finished() const = 0;
    // A script changed a setting or asked for data: acquisition runs from now on, as after
    // connecting (unless single mode is set).
    virtual void engage() {}
    // Reads averaged into the points of the last completed pass; 0 before the first.
    virtual int averagingLevel() const = 0;
    // The last completed pass (empty lists before the first).
    virtual Traces traces() const = 0;

    // Loads and applies a calibration file; false when it cannot (the reason is logged).
    virtual bool loadCalibration(const std::string& path) = 0;
    virtual void saveCalibration(const std::string& path) = 0;
    virtual CalibrationKind calibration() const = 0;
    virtual void resetCalibration() = 0;

    // The limit lines the last completed pass is checked against (no sets: no check possible),
    // with the readout options they are written for.
    struct LimitSetup {
        std::vector<LimitLines> sets;
        ReadoutOptions options;
    };
    virtual LimitSetup limitLines() const { return {}; }

signals:
    // running() or finished() changed: *WAI and *OPC? wait on this. May be emitted from
    // another thread (the connection is queued then).
    void acquisitionChanged();
    // The instrument was lost (its port failed): every client's device-dependent error.
    void deviceLost(const QString& reason);
};
