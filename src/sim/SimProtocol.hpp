#pragma once
// Inside the simulator: the protocol engines and the services the pty thread gives them.
#include "sim/SimulatedInstrument.hpp"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

// What the thread that owns the pty offers to a protocol engine.
class SimChannel {
public:
    virtual ~SimChannel() = default;
    // Writes all bytes (waits while the client does not read); false once the port is gone
    // or the simulator is shutting down.
    virtual bool send(std::string_view bytes) = 0;
    // Waits until the given time, but returns early (false) when the simulator is shutting down.
    virtual bool sleepUntil(std::chrono::steady_clock::time_point until) = 0;
    bool sleepMs(int ms) {
        return sleepUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms));
    }
    virtual SimFaults faults() const = 0;
    virtual void vanishNow() = 0;
    virtual bool gone() const = 0;
    virtual void recordLine(std::string line) = 0;
};

// Observable state for the accessors of SimulatedInstrument.
struct SimStatus {
    int64_t start = 0;
    int64_t stop = 0;
    int points = 0;
    int64_t step = 0;
    bool paused = false;
    int bandwidth = -1;
    std::string cal;
};

class SimProtocol {
public:
    virtual ~SimProtocol() = default;
    virtual void begin(SimChannel&) {}
    virtual void feed(const uint8_t* data, size_t size, SimChannel& channel) = 0;
    // Called after every wake-up (also on time-out): lets time-driven work progress.
    virtual void tick(SimChannel&) {}
    // Longest wait the thread may sleep before tick() is due; -1: only input matters.
    virtual int wakeAfterMs() const { return -1; }

    SimStatus status() const {
        std::lock_guard lock(statusMutex_);
        return status_;
    }

protected:
    template <typename F> void updateStatus(F&& change) {
        std::lock_guard lock(statusMutex_);
        change(status_);
    }

private:
    mutable std::mutex statusMutex_;
    SimStatus status_;
};

// The DUT seen through the instrument: its error box, exact values plus optional seeded
// Gaussian noise.
class SimMeasurer {
public:
    explicit SimMeasurer(const SimOptions& options)
        : fixture_(options.fixture ? options.fixture
                                   : std::make_shared<SimFixture>(options.dut, options.errorBox))
        , sigma_(options.noiseDb < 0 ? 0.0 : std::pow(10.0, -options.noiseDb / 20.0) / std::sqrt(2.0))
        , rng_(options.seed) {}

    Complex s11(int64_t hz) { return fixture_->measure(hz).first + noise(); }
    Complex s21(int64_t hz) { return fixture_->measure(hz).second + noise(); }
    // S11 and S21 at hz; of `other` through the same error box when given.
    std::pair<Complex, Complex> measure(int64_t hz, const DutModel* other = nullptr) {
        std::pair<Complex, Complex> v =
            other ? fixture_->errorBox().measure(*other, hz) : fixture_->measure(hz);
        v.first += noise();
        v.second += noise();
        return v;
    }

private:
    Complex noise() {
        if (sigma_ == 0.0) {
            return {};
        }
        const double re = normal_(rng_) * sigma_;
        const double im = normal_(rng_) * sigma_;
        return {re, im};
    }

    std::shared_ptr<const SimFixture> fixture_;
    double sigma_;
    std::mt19937_64 rng_;
    std::normal_distribution<double> normal_;
};
