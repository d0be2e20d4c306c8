#pragma once
// The one owner of sweep runs. Whoever wants a sweep (the main window, the calibration
// assistant, the command line, the remote-control server) starts, stops and reads runs here
// and nowhere else.
//
// Who owns what:
// - The host (main window or command line) owns the device, the editable sweep settings and
//   the calibration; a run copies the settings under their lock when it starts and never
//   looks at them again (the shared properties record excepted: a continuous run ends after
//   the pass in which its mode was switched, and averaging drops outliers as set per segment).
// - This object owns the runs: their state, the pass under way, the last complete pass, the
//   measured part of a pass that a stop or a failure cut short, the outcome of the last run,
//   and the offset delay. Each run starts with nothing measured; its task (a SweepWorker on
//   this object's one-thread pool) hands segments in as they are read.
// - Readers get immutable snapshots. "The sweep" for every consumer is lastComplete(): one
//   whole pass. currentPass() is for drawing a first pass while it grows; lastIncomplete()
//   for showing what a stopped first pass measured, marked as such.
//
// Every run ends with exactly one `ended` signal and outcome: completed, stopped (by whom, at
// which segment) or failed (why). Signals are emitted on this object's thread, after its
// state has changed, so a handler that asks isRunning() gets the same answer as the signal.
// No method waits for the task except waitForIdle, meant for shutting down.
#include "core/Corrections.hpp"
#include "core/SweepPass.hpp"

#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

class Calibration;
class VNA;

// What a run needs from its host. vna() and calibration() are called from the task's thread.
class SweepHost {
public:
    virtual ~SweepHost() = default;
    // The current device; never null.
    virtual std::shared_ptr<VNA> vna() const = 0;
    // The editable sweep settings; copied under their lock, on the owner's thread.
    virtual Sweep& sweep() = 0;
    virtual std::shared_ptr<Calibration> calibration() const = 0;
};

struct SweepRun;
struct TaskProbe;

class Acquisition : public QObject {
    Q_OBJECT
public:
    explicit Acquisition(SweepHost& host, QObject* parent = nullptr);
    // Stops a run under way and waits for its task to leave: every read is bounded in time.
    ~Acquisition() override;
    Acquisition(const Acquisition&) = delete;
    Acquisition& operator=(const Acquisition&) = delete;

    // Starts a run on a copy of the host's sweep settings; returns its number. 0, and nothing
    // started, while a run is under way or when no device is connected. Settings that cannot
    // be swept end the run at once as failed.
    uint64_t start();
    // Asks the run under way to stop before its next read; `by` names who asked. The segment
    // being read is not waited for. Safe from any thread; nothing happens when idle.
    void stop(const std::string& by);

    // From start() until the run's `ended` signal.
    bool isRunning() const { return running_; }
    uint64_t currentRun() const { return running_ ? run_ : 0; }
    // Progress of the run under way in percent; 100 once it has ended.
    double progress() const;

    PassSnapshot lastComplete() const;
    PassSnapshot currentPass() const;
    PassSnapshot lastIncomplete() const;
    std::optional<SweepOutcome> lastOutcome() const;

    double offsetDelay() const { return offsetDelay_.load(); }
    // Seconds; takes effect for segments stored from now on, and in recorrect().
    void setOffsetDelay(double seconds);
    // The corrections a point gets now: offset delay and the host's calibration.
    Corrections corrections() const;
    // Corrects the last complete pass and the last incomplete one anew from their raw data
    // with the corrections now in force, then signals `recorrected`.
    void recorrect();

    // For shutting down: asks a run to stop and waits up to ms for its task to leave.
    bool waitForIdle(int ms);

    // Observers for the runs started from now on (see TaskProbe).
    void setTaskProbe(const TaskProbe& probe);

signals:
    void started(quint64 run);
    // After every read of a segment (several when averaging).
    void progressed(quint64 run, double percentage);
    // A segment of the pass under way was stored; currentPass() has it.
    void segmentStored(quint64 run, int segment, int segments);
    // A whole pass was measured; lastComplete() is it.
    void passCompleted(quint64 run, int pass);
    void ended(const SweepOutcome& outcome);
    void recorrected();

private:
    friend class SweepWorker;
    // Called by the task on its thread.
    void reportRead(const std::shared_ptr<SweepRun>& run, double percentage);
    void reportSegment(const std::shared_ptr<SweepRun>& run, PassSnapshot pass);
    void reportPass(const std::shared_ptr<SweepRun>& run, PassSnapshot pass);
    void reportEnd(const std::shared_ptr<SweepRun>& run, SweepOutcome outcome, PassSnapshot partial);

    void finishRun(uint64_t run, const SweepOutcome& outcome);

    SweepHost& host_;
    std::atomic<double> offsetDelay_{0.0};
    // Owner's thread only.
    bool running_ = false;
    uint64_t run_ = 0;
    // Guards the snapshots, the outcome and the run under way, which the task writes.
    mutable QMutex lock_;
    std::shared_ptr<SweepRun> active_;
    PassSnapshot lastComplete_, current_, lastIncomplete_;
    std::optional<SweepOutcome> outcome_;
    std::unique_ptr<TaskProbe> probe_;
    // Last: destroyed first, so its wait for the task ends before the members it uses go.
    QThreadPool pool_;
};

Q_DECLARE_METATYPE(SweepOutcome)
