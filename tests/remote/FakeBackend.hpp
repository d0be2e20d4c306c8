/*
 * Keeps the instrument's settings, connection and run state in plain public fields that a test can
 * set or read directly. Nothing here runs by itself: a pass exists only after completePass builds
 * its traces from the current settings. Connecting, applying and resetting settings all end in
 * restart, which clears the finished flag and decides whether acquisition runs. Changes of the run
 * state made through the methods emit acquisitionChanged after the fields are updated, so a slot
 * sees the new state.
 */
#pragma once
// A backend with a fixed instrument and a pass that completes when the test says so: enough
// for the server's transport and its command semantics, without a sweep owner.
#include "core/Errors.hpp"
#include "remote/RemoteBackend.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

class FakeBackend : public RemoteBackend {
public:
    static constexpr int64_t MIN_F = 50000;
    static constexpr int64_t MAX_F = 1500000000;
    static constexpr int MAX_POINTS = 10100; // 100 segments of 101
    static constexpr int SEGMENT = 101;

    bool connected = true;
    std::vector<std::string> ports{"/dev/ttyACM0", "/dev/ttyACM1"};
    std::string port = "/dev/ttyACM0";
    Settings current{1000000, 30000000, 101, 1000, 1, -10.0, false};
    bool isRunning = true;
    bool isSingle = false;
    bool isFinished = false;
    int level = 0;
    Traces pass;
    CalibrationKind cal = CalibrationKind::None;
    // Connection attempts are recorded before they are checked, so failed ones appear too; a save
    // is recorded only once it is accepted. Run, stop, reset and disconnect leave no entry.
    std::vector<std::string> calls; // backend calls, in order
    // Mutable because traces() is const yet counts its calls.
    mutable int tracesRead = 0;

    std::vector<std::string> devices() override { return ports; }
    void connectDevice(const std::string& p) override {
        calls.push_back("connect " + p);
        if (!p.empty() && std::find(ports.begin(), ports.end(), p) == ports.end()) {
            throw IoError("no instrument on " + p);
        }
        // An empty name keeps the current port while connected and otherwise takes the first in
        // the list, which must then not be empty.
        if (!p.empty() || !connected) {
            port = p.empty() ? ports.front() : p;
        }
        connected = true;
        restart();
    }
    void disconnectDevice() override {
        connected = false;
        isRunning = false;
        emit acquisitionChanged();
    }
    std::optional<Device> device() const override {
        if (!connected) {
            return std::nullopt;
        }
        return Device{"NanoVNA-H4", port, "1.2.27"};
    }
    Limits limits() const override { return {MIN_F, MAX_F, MAX_POINTS, 10, 1000, -10.0, -10.0}; }

    Settings settings() const override { return current; }
    Settings applySettings(const Settings& wanted) override {
        Settings s = wanted;
        s.start = std::clamp(s.start, MIN_F, MAX_F);
        // Start is clamped first, since it is the lower bound for stop.
        s.stop = std::clamp(s.stop, s.start, MAX_F);
        // Whole segments of 101 points.
        const int segments = std::clamp((s.points + SEGMENT - 1) / SEGMENT, 1, MAX_POINTS / SEGMENT);
        // Rounds up: 102 points become 2 segments, or 202 points, while 0 still gives one segment
        // of 101.
        s.points = segments * SEGMENT;
        // Leaves at least 1 Hz per step: start and stop both at 1000000 with 101 points move stop
        // to 1000100.
        s.stop = std::max(s.stop, s.start + s.points - 1);
        const int64_t bandwidths[] = {10, 100, 1000};
        s.bandwidth =
            *std::min_element(std::begin(bandwidths), std::end(bandwidths), [&](int64_t a, int64_t b) {
                // The nearest value wins, and a tie goes to the lower one: 55 is 45 away from both
                // 10 and 100 and becomes 10.
                return std::llabs(a - s.bandwidth) < std::llabs(b - s.bandwidth);
            });
        s.level = -10.0;
        current = s;
        calls.push_back("apply");
        restart();
        return current;
    }
    void resetSettings() override {
        current = Settings{MIN_F, MAX_F, 101, 1000, 1, -10.0, false};
        restart();
    }

    void run() override {
        // Checked first, so a refused run changes no state.
        requireConnected();
        isRunning = true;
        isFinished = false;
        emit acquisitionChanged();
    }
    void stop() override {
        isRunning = false;
        emit acquisitionChanged();
    }
    bool running() const override { return isRunning; }
    void setSingle(bool s) override { isSingle = s; }
    bool single() const override { return isSingle; }
    bool finished() const override { return isFinished; }
    int averagingLevel() const override { return level; }
    Traces traces() const override {
        ++tracesRead;
        return pass;
    }
    LimitSetup limitSetup;
    LimitSetup limitLines() const override { return limitSetup; }

    bool loadCalibration(const std::string& path) override {
        // Only the ending of the name decides; no file is opened.
        if (path.ends_with(".cal")) {
            cal = CalibrationKind::OnePort;
            return true;
        }
        return false;
    }
    void saveCalibration(const std::string& path) override {
        if (cal == CalibrationKind::None) {
            throw ValueError("Not a valid 1-Port calibration");
        }
        calls.push_back("save " + path);
    }
    CalibrationKind calibration() const override { return cal; }
    void resetCalibration() override { cal = CalibrationKind::None; }

    // One whole pass of the settings in force: S11 of a resonance, S21 of a thru with a slope.
    void completePass() {
        // New objects for each pass, so traces handed out earlier keep their values.
        auto s11 = std::make_shared<Datapoints>();
        auto s21 = std::make_shared<Datapoints>();
        const int n = current.points;
        for (int i = 0; i < n; ++i) {
            // A single point would divide by zero. Multiplying before dividing makes the last
            // point land exactly on stop.
            const int64_t f =
                n == 1 ? current.start : current.start + (current.stop - current.start) * i / (n - 1);
            s11->push_back(reflection(f));
            s21->push_back({f, 0.5, -0.25 * i / n});
        }
        pass = {s11, s21};
        isFinished = true;
        level = current.averages;
        // In single mode one pass ends the acquisition.
        if (isSingle) {
            isRunning = false;
        }
        emit acquisitionChanged();
    }

    Datapoint reflection(int64_t f) const {
        // The distance from the sweep's centre in MHz. It follows the settings in force, so
        // expected values must be computed before these change.
        const double x = static_cast<double>(f - (current.start + current.stop) / 2) / 1e6;
        return {f, 0.1 + x * x * 1e-3, -0.05 * x};
    }

private:
    void requireConnected() const {
        if (!connected) {
            throw IoError("no instrument connected");
        }
    }
    void restart() {
        isFinished = false;
        // Single mode starts a stopped instrument again. Disconnecting clears isRunning, so
        // without single mode a reconnect stays stopped until run() is called.
        isRunning = connected && (isRunning || isSingle);
        emit acquisitionChanged();
    }
};
