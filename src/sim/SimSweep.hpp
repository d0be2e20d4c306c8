#pragma once
// The text-shell firmware's own sweep: while it runs, passes over the range follow each other
// and each point overwrites its place in the lists when it is measured (at secondsPerPoint; a
// pass takes no time without a timing model). A new range applies at once, also to the rest of
// a pass under way. Pausing lets the pass under way end and starts no other. A command that
// reads the lists holds the sweep: it waits for the pass under way to end, and the next pass
// begins once the command is done.
#include "sim/SimProtocol.hpp"

#include <chrono>
#include <cstdint>
#include <vector>

class SimSweep {
public:
    using Clock = std::chrono::steady_clock;

    // Running over 50 kHz - 900 MHz, a pass starting now.
    SimSweep(const SimOptions& options, int points);

    void setRange(int64_t start, int64_t stop, int points);
    int64_t start() const { return start_; }
    int64_t stop() const { return stop_; }
    int points() const { return static_cast<int>(freqs_.size()); }
    const std::vector<int64_t>& frequencies() const { return freqs_; }
    const std::vector<Complex>& s11() const { return s11_; }
    const std::vector<Complex>& s21() const { return s21_; }
    bool paused() const { return paused_; }

    // Measures what the sweep has measured up to now.
    void advance(Clock::time_point now);
    void pause(Clock::time_point now);
    void resume(Clock::time_point now);
    // Waits until the pass under way has ended (at once without one). False when the
    // simulator shuts down meanwhile.
    bool awaitPass(SimChannel& channel);
    // The command holding the sweep is done: a running sweep starts its next pass.
    void release(Clock::time_point now);
    // A pass of its own over the current range, measured at once; the sweep stays paused after
    // it. The caller sends its points at the instrument's pace.
    void measurePass();

private:
    void startPass(Clock::time_point at);
    void measurePoints(size_t from, size_t to);
    void endPass();
    Clock::duration passDuration() const;

    SimMeasurer measurer_;
    double secondsPerPoint_;
    std::optional<DutModel> alternateDut_;
    int64_t start_ = 50000;
    int64_t stop_ = 900000000;
    std::vector<int64_t> freqs_;
    std::vector<Complex> s11_;
    std::vector<Complex> s21_;
    bool paused_ = false;
    bool passUnderWay_ = false;
    Clock::time_point passBegin_;
    size_t passNext_ = 0; // the next point the pass under way measures
    uint64_t passes_ = 0; // passes ended; the pass under way has this number
};
