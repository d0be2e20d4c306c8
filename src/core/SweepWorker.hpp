#pragma once
// The task of one sweep run, on the owner's pool thread: reads every segment (averaged and
// with outliers discarded when asked), corrects it, and hands the pass under way to the
// owner after each segment, pass after pass in continuous mode, until the run completes, is
// stopped or fails. It never sees another run's points: each run has a task of its own.
#include "core/Settings/Sweep.hpp"
#include "core/SweepPass.hpp"

#include <QMutex>
#include <QRunnable>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

class Acquisition;
class VNA;

// Observers on the task's thread, called before the run moves on to its next stop check:
// for tests and benchmarks that must act at an exact point of a run.
struct TaskProbe {
    std::function<void(int segment, int read)> afterRead; // segment from 0, read from 1
    std::function<void(int pass, int segmentsDone)> afterSegment;
    // After a whole pass was handed to the owner (its report may still wait to be delivered).
    std::function<void(int pass)> afterPass = {};
};

// Shared by the owner and the task of one run.
struct SweepRun {
    SweepRun(uint64_t id, Sweep settings, std::shared_ptr<const Properties> live, std::shared_ptr<VNA> vna,
             TaskProbe probe)
        : id(id)
        , settings(std::move(settings))
        , live(std::move(live))
        , vna(std::move(vna))
        , probe(std::move(probe)) {}

    const uint64_t id;
    // Copied as values at the start, properties included.
    const Sweep settings;
    // The editable record's properties: only their mode is read, so that switching it ends a
    // continuous run after the pass under way.
    const std::shared_ptr<const Properties> live;
    const std::shared_ptr<VNA> vna;
    const TaskProbe probe;
    std::atomic<bool> stopRequested{false};
    std::atomic<double> percentage{0.0};

    void requestStop(const std::string& by);
    std::string stoppedBy() const;

private:
    mutable QMutex byLock_;
    std::string stoppedBy_;
};

class SweepWorker : public QRunnable {
public:
    SweepWorker(Acquisition& owner, std::shared_ptr<SweepRun> run);
    void run() override;

private:
    // The passes of the run; returns normally when completed or stopped.
    SweepOutcome sweep();

    Acquisition& owner_;
    std::shared_ptr<SweepRun> run_;
    // The pass under way: its raw points so far, and the same corrected.
    struct PassInProgress;
    std::shared_ptr<PassInProgress> pass_;
    int passesCompleted_ = 0;
};
