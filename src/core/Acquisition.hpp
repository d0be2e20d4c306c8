#pragma once
// The one owner of sweep runs. Whoever wants a sweep (the window, the calibration assistant,
// the command line, the remote-control server) starts, stops and reads runs here and nowhere
// else; the instrument session owns this object.
//
// Who owns what:
// - The host (the instrument session) owns the device, the editable sweep settings and the
//   calibration. A run copies the settings, properties included, as values when it starts and
//   never looks at them again; only the continuous/single mode stays live, so that switching it
//   ends a continuous run after the pass under way.
// - This object owns the runs: their state, the pass under way, the last complete pass, the
//   measured part of a pass that a stop or a failure cut short, the outcome of the last run,
//   and the offset delay. Each run starts with nothing measured; its task (a SweepWorker on
//   this object's one-thread pool) hands segments in as they are read.
// - Readers get immutable snapshots. "The sweep" for every consumer is lastComplete(): one
//   whole pass. currentPass() is for drawing a first pass while it grows; lastIncomplete()
//   for showing what a stopped first pass measured, marked as such. Every pass is published
//   with the corrections in force at the moment it is published.
//
// Every run ends with exactly one `ended` signal and outcome: completed, stopped (by whom, at
// which segment) or failed (why). The task's reports wait in a queue that this object's thread
// works off in order; signals are emitted there, after the state has changed, so a handler that
// asks isRunning() gets the same answer as the signal. stopAndWait() works the queue off at
// once, so that its caller continues on a settled owner.
#include "core/Corrections.hpp"
#include "core/SweepPass.hpp"

#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <deque>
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
    // Asks a run to stop, waits up to ms for its task to leave and then delivers what it
    // reported, its end included: true when no run is under way afterwards. For callers that
    // must have the port to themselves now (connecting elsewhere, closing).
    bool stopAndWait(const std::string& by, int ms);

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

    struct Report {
        enum class Kind { Read, Segment, Pass, End } kind;
        uint64_t run = 0;
        double percentage = 0.0;
        PassSnapshot pass;
        SweepOutcome outcome;
    };
    void post(Report report);
    // Delivers the queued reports in order, on the owner's thread.
    void deliver();
    void handle(Report report);
    // The pass as the corrections in force now make it.
    PassSnapshot withCorrectionsInForce(PassSnapshot pass) const;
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
    std::deque<Report> reports_;
    bool deliveryPosted_ = false;
    std::unique_ptr<TaskProbe> probe_;
    // Last: destroyed first, so its wait for the task ends before the members it uses go.
    QThreadPool pool_;
};

Q_DECLARE_METATYPE(SweepOutcome)
