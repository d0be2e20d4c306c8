#pragma once
// The background sweep task: reads every segment of the current sweep from the device
// (averaged and with outliers discarded when asked), corrects it, and hands whole-sweep
// lists to its host. One long-lived object, started again for every run.
#include "core/RFTools.hpp"
#include "core/SegmentReader.hpp"
#include "core/Settings/Sweep.hpp"

#include <QMutex>
#include <QObject>
#include <QRunnable>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

class VNA;
class Calibration;

// What the task needs from its owner: the main window, or the command-line tool.
class SweepHost {
public:
    virtual ~SweepHost() = default;
    // The current device; never null.
    virtual std::shared_ptr<VNA> vna() const = 0;
    // The sweep being edited; the task copies it under its lock.
    virtual Sweep& sweep() = 0;
    virtual std::shared_ptr<Calibration> calibration() const = 0;
    // Takes a new current sweep; called from the task's thread. The lists hold measured
    // points only: segments not read yet are left out, never filled with placeholders.
    virtual void saveData(DataSnapshot data11, DataSnapshot data21) = 0;
    // Called from the task's thread when every segment of a pass has been handed over.
    virtual void sweepComplete() {}
    // Called from the task's thread before it signals a failure: what was handed over since
    // the last complete pass is not a whole sweep, so the host may show that pass again.
    virtual void sweepIncomplete() {}
};

// The task's signals; the object lives on the host's thread, so connected slots run there.
class WorkerSignals : public QObject {
    Q_OBJECT
signals:
    void updated();
    void finished();
    void sweepError();
};

class SweepWorker : public QRunnable {
public:
    using Segment = SegmentReader::Segment;

    explicit SweepWorker(SweepHost& host);

    void run() override;

    // Refills the four lists with zero points at the sweep's placeholder frequencies; none of
    // them counts as measured, so none is handed out.
    void init_data();
    // Offset delay, then the host's calibration (where valid). Raw lists are not changed.
    std::pair<Datapoints, Datapoints> applyCalibration(const Datapoints& raw11,
                                                       const Datapoints& raw21) const;
    void updateData(const Segment& segment, int index);
    // Tells the host the sweep is incomplete, records the message and signals sweepError.
    void gui_error(const std::string& message);

    // Named so because Qt reserves "signals" as a keyword.
    WorkerSignals workerSignals;

    // Read and written whole by both threads.
    std::atomic<bool> stopped{false};
    std::atomic<bool> running{false};
    std::atomic<double> percentage{0.0};
    std::atomic<double> offsetDelay{0.0}; // seconds
    std::string errorMessage() const;

    // The measured points of the whole-sweep lists (corrected and raw), as copies.
    Datapoints data11() const;
    Datapoints data21() const;
    Datapoints rawData11() const;
    Datapoints rawData21() const;
    // Corrects the raw lists anew with the current offset delay and calibration, stores the
    // result as the corrected lists, and returns the points that were measured (both empty
    // before the first read). One step under the lists' lock, so a segment that a running
    // sweep stores meanwhile is never overwritten with older values.
    std::pair<Datapoints, Datapoints> recorrect();
    // The sweep of the last run.
    Sweep sweep() const;

    static constexpr int SEGMENT_TRIES = SegmentReader::SEGMENT_TRIES;

private:
    void runSweep();
    void sendToHost();
    // The measured points of a list; the caller holds listsLock_.
    Datapoints measuredOf(const Datapoints& list) const;

    SweepHost& host_;
    mutable QMutex listsLock_; // the four lists and sweep_
    Sweep sweep_;
    Datapoints data11_, data21_, rawData11_, rawData21_;
    std::vector<bool> measured_; // per position of the four lists
    mutable QMutex messageLock_;
    std::string errorMessage_;
};
