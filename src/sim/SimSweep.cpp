/*
 * Runs the simulated sweep by arithmetic on the clock instead of a thread of its own. advance()
 * derives from the begin time of the pass which points are due, measures them and chains finished
 * passes without drift. Pausing, resuming and waiting first bring the state up to date through it.
 * Nothing here locks, so calls must not overlap.
 */
#include "sim/SimSweep.hpp"

#include <algorithm>
#include <cmath>

SimSweep::SimSweep(const SimOptions& options, int points)
    : measurer_(options)
    , secondsPerPoint_(std::max(0.0, options.secondsPerPoint))
    , alternateDut_(options.alternateDut) {
    setRange(start_, stop_, points);
    startPass(Clock::now());
}

void SimSweep::setRange(int64_t start, int64_t stop, int points) {
    start_ = start;
    stop_ = stop;
    freqs_ = SimulatedInstrument::sweepFrequencies(start, stop, points);
    // The lists keep what they hold; a longer sweep finds nothing measured at its new points.
    s11_.resize(freqs_.size());
    s21_.resize(freqs_.size());
}

SimSweep::Clock::duration SimSweep::passDuration() const {
    return std::chrono::round<Clock::duration>(
        std::chrono::duration<double>(secondsPerPoint_ * static_cast<double>(freqs_.size())));
}

void SimSweep::startPass(Clock::time_point at) {
    passUnderWay_ = true;
    passBegin_ = at;
    passNext_ = 0;
}

void SimSweep::measurePoints(size_t from, size_t to) {
    // Even passes see the fixture's device, odd ones the alternate if there is one.
    const DutModel* other = alternateDut_ && passes_ % 2 == 1 ? &*alternateDut_ : nullptr;
    // setRange() may have shortened the list during the pass; a start beyond its end measures
    // nothing.
    for (size_t i = from; i < std::min(to, freqs_.size()); ++i) {
        std::tie(s11_[i], s21_[i]) = measurer_.measure(freqs_[i], other);
    }
}

void SimSweep::endPass() {
    measurePoints(passNext_, freqs_.size());
    passUnderWay_ = false;
    ++passes_;
}

void SimSweep::advance(Clock::time_point now) {
    if (!passUnderWay_) {
        return;
    }
    const auto length = passDuration();
    if (length <= Clock::duration::zero()) {
        // A pass takes no time: a running one ends when a command waits for it, a paused one
        // has ended already.
        if (paused_) {
            endPass();
        }
        return;
    }
    while (passUnderWay_) {
        if (now <= passBegin_) {
            return;
        }
        if (now - passBegin_ < length) {
            const double elapsed = std::chrono::duration<double>(now - passBegin_).count();
            const auto due = static_cast<size_t>(
                std::min(std::floor(elapsed / secondsPerPoint_), static_cast<double>(freqs_.size())));
            // At 1 ms per point, 10.5 ms into the pass, due is 10 and points 0 to 9 are done.
            // After a shortened range due can be below passNext_.
            if (due > passNext_) {
                measurePoints(passNext_, due);
                passNext_ = due;
            }
            return;
        }
        const auto ended = passBegin_ + length;
        endPass();
        if (paused_) {
            return;
        }
        // Passes that ended unseen before the last one are overwritten by it: skipped.
        const auto behind = (now - ended) / length;
        // With 100 ms passes and 350 ms behind, two are skipped, the loop measures the third in
        // full and the fourth is 50 ms old. Counting the skipped ones keeps the alternation of
        // devices right.
        const auto skipped = behind > 0 ? behind - 1 : 0;
        passes_ += static_cast<uint64_t>(skipped);
        startPass(ended + skipped * length);
    }
}

void SimSweep::pause(Clock::time_point now) {
    advance(now);
    paused_ = true;
    // With passes that take no time, only this second call, seeing paused_ set, ends the pass.
    advance(now);
}

void SimSweep::resume(Clock::time_point now) {
    advance(now);
    paused_ = false;
    if (!passUnderWay_) {
        startPass(now);
    }
}

bool SimSweep::awaitPass(SimChannel& channel) {
    advance(Clock::now());
    if (!passUnderWay_) {
        return true;
    }
    if (passDuration() > Clock::duration::zero() && !channel.sleepUntil(passBegin_ + passDuration())) {
        return false;
    }
    // No new pass starts here, so the lists hold still until release().
    endPass();
    return true;
}

void SimSweep::release(Clock::time_point now) {
    if (!paused_ && !passUnderWay_) {
        startPass(now);
    }
}

void SimSweep::measurePass() {
    paused_ = true;
    // Drops the progress of a pass under way, so that all points are measured afresh.
    passNext_ = 0;
    endPass();
}
