/*
 * Runs sweeps one at a time on a pool thread and turns their reports into stored snapshots and
 * signals. start() hands a SweepRun to a SweepWorker; the report functions queue what comes back,
 * and deliver() passes it on to handle() in order, normally through the event loop of this
 * object's thread. The queue, the active run, the snapshots and the last outcome are shared
 * between threads under lock_. A run counts as running until its End report has been handled,
 * which is later than the moment its task finishes.
 */
#include "core/Acquisition.hpp"

#include "core/Calibration.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "core/SweepWorker.hpp"

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("Acquisition");
    return log;
}

// The same pass, corrected anew from its raw lists.
PassSnapshot correctedAnew(const PassSnapshot& pass, const Corrections& corrections) {
    // Without both raw lists there is nothing to correct from, so the pass is returned as it came.
    if (!pass || !pass->raw11 || !pass->raw21) {
        return pass;
    }
    // Others may hold the old snapshot, so a copy is changed instead. Starting from the raw lists
    // keeps a correction from being applied on top of an earlier one.
    auto copy = std::make_shared<SweepPass>(*pass);
    Datapoints s11 = *pass->raw11;
    Datapoints s21 = *pass->raw21;
    applyCorrections(corrections, s11, s21);
    copy->data11 = std::make_shared<const Datapoints>(std::move(s11));
    copy->data21 = std::make_shared<const Datapoints>(std::move(s21));
    copy->corrections = corrections;
    return copy;
}

} // namespace

Acquisition::Acquisition(SweepHost& host, QObject* parent)
    : QObject(parent)
    , host_(host) {
    // Lets a SweepOutcome travel through queued signal connections.
    qRegisterMetaType<SweepOutcome>();
    // One run at a time; a start while the last task is still leaving its thread queues.
    pool_.setMaxThreadCount(1);
    // A negative timeout keeps the pool's thread alive between runs.
    pool_.setExpiryTimeout(-1);
}

// The wait has no time limit: the task holds a reference to this object and must be gone before
// the members are.
Acquisition::~Acquisition() {
    stop("shutdown");
    pool_.waitForDone();
}

// Returns the number of the new run, or 0 when none was started. A run whose settings cannot be
// read still gets a number and ends with a Failed outcome.
uint64_t Acquisition::start() {
    if (running_) {
        logger()->debug("A run is under way; start ignored");
        return 0;
    }
    const std::shared_ptr<VNA> vna = host_.vna();
    if (!vna || !vna->connected()) {
        logger()->debug("Attempted to run without being connected to the NanoVNA");
        return 0;
    }
    const uint64_t id = ++run_;
    running_ = true;
    {
        QMutexLocker lock(&lock_);
        current_.reset();
    }
    std::optional<Sweep> settings;
    std::shared_ptr<Properties> live;
    std::string refusal;
    try {
        // The run gets its own snapshot of the properties, so later edits do not alter its
        // settings; the shared object goes along separately as live.
        settings.emplace(host_.sweep().lockedCopy());
        live = settings->properties;
        settings->properties = live->snapshot();
    } catch (const std::exception& e) {
        refusal = std::string("ERROR during sweep\n\nStopped\n\n") + e.what();
        logger()->error("{}", e.what());
    }
    logger()->debug("Run {} started", id);
    if (!settings) {
        emit started(id);
        SweepOutcome outcome;
        outcome.kind = SweepOutcome::Kind::Failed;
        outcome.run = id;
        outcome.reason = refusal;
        // The failure takes the same queue as any other end, so running_ stays true until that
        // report is handled.
        post({Report::Kind::End, id, 0.0, nullptr, outcome});
        return id;
    }
    auto run = std::make_shared<SweepRun>(id, std::move(*settings), std::move(live), vna,
                                          probe_ ? *probe_ : TaskProbe{});
    {
        QMutexLocker lock(&lock_);
        active_ = run;
    }
    // Before the task exists: a handler that stops the run at once stops it before any read.
    emit started(id);
    pool_.start(new SweepWorker(*this, run));
    return id;
}

// Only asks the run to stop and returns at once; without an active run it does nothing.
void Acquisition::stop(const std::string& by) {
    QMutexLocker lock(&lock_);
    if (active_) {
        logger()->info("Run {}: stop requested by {}", active_->id, by);
        active_->requestStop(by);
    }
}

double Acquisition::progress() const {
    QMutexLocker lock(&lock_);
    if (active_) {
        return active_->percentage.load();
    }
    return 100.0;
}

PassSnapshot Acquisition::lastComplete() const {
    QMutexLocker lock(&lock_);
    return lastComplete_;
}

PassSnapshot Acquisition::currentPass() const {
    QMutexLocker lock(&lock_);
    return current_;
}

PassSnapshot Acquisition::lastIncomplete() const {
    QMutexLocker lock(&lock_);
    return lastIncomplete_;
}

std::optional<SweepOutcome> Acquisition::lastOutcome() const {
    QMutexLocker lock(&lock_);
    return outcome_;
}

void Acquisition::setOffsetDelay(double seconds) {
    offsetDelay_ = seconds;
}

Corrections Acquisition::corrections() const {
    return Corrections::of(offsetDelay_.load(), host_.calibration());
}

// The pointers are copied under the lock and the arithmetic is done outside it, so a task posting
// a report is not held up. The result is stored only if the same pass is still in place: if run 3
// pass 5 was copied and pass 6 has replaced it, the reworked pass 5 is dropped.
void Acquisition::recorrect() {
    const Corrections now = corrections();
    PassSnapshot complete;
    PassSnapshot incomplete;
    {
        QMutexLocker lock(&lock_);
        complete = lastComplete_;
        incomplete = lastIncomplete_;
    }
    complete = correctedAnew(complete, now);
    incomplete = correctedAnew(incomplete, now);
    {
        QMutexLocker lock(&lock_);
        // A pass completed meanwhile was corrected with these corrections already.
        if (lastComplete_ && complete && lastComplete_->run == complete->run &&
            lastComplete_->number == complete->number) {
            lastComplete_ = complete;
        }
        if (lastIncomplete_ && incomplete && lastIncomplete_->run == incomplete->run) {
            lastIncomplete_ = incomplete;
        }
    }
    emit recorrected();
}

void Acquisition::setTaskProbe(const TaskProbe& probe) {
    // Takes effect at the next start(), which copies the probe into its run.
    probe_ = std::make_unique<TaskProbe>(probe);
}

// Unlike stopAndWait, this leaves the queued reports undelivered, so running_ can still be true
// after it returns true.
bool Acquisition::waitForIdle(int ms) {
    stop("shutdown");
    return pool_.waitForDone(ms);
}

bool Acquisition::stopAndWait(const std::string& by, int ms) {
    stop(by);
    if (!pool_.waitForDone(ms)) {
        return false;
    }
    // The task is done but its last reports may still be queued; handling them here brings the End
    // report in without the event loop. The result is still false if a handler of ended has
    // started another run.
    deliver();
    return !running_;
}

void Acquisition::reportRead(const std::shared_ptr<SweepRun>& run, double percentage) {
    post({Report::Kind::Read, run->id, percentage, nullptr, {}});
}

void Acquisition::reportSegment(const std::shared_ptr<SweepRun>& run, PassSnapshot pass) {
    post({Report::Kind::Segment, run->id, 0.0, std::move(pass), {}});
}

void Acquisition::reportPass(const std::shared_ptr<SweepRun>& run, PassSnapshot pass) {
    post({Report::Kind::Pass, run->id, 0.0, std::move(pass), {}});
}

void Acquisition::reportEnd(const std::shared_ptr<SweepRun>& run, SweepOutcome outcome,
                            PassSnapshot partial) {
    post({Report::Kind::End, run->id, 0.0, std::move(partial), std::move(outcome)});
}

void Acquisition::post(Report report) {
    QMutexLocker lock(&lock_);
    reports_.push_back(std::move(report));
    // One queued call serves all reports waiting: ten posted before the event loop turns cause one
    // deliver(). The flag is cleared under the same lock that finds the queue empty, so a report
    // posted just after that schedules a new call.
    if (!deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(this, &Acquisition::deliver, Qt::QueuedConnection);
    }
}

void Acquisition::deliver() {
    // Each report leaves the queue before it is handled: a handler that delivers again (a stop
    // and wait from a signal) carries on where this loop stands, in order.
    for (;;) {
        Report report;
        {
            QMutexLocker lock(&lock_);
            if (reports_.empty()) {
                deliveryPosted_ = false;
                return;
            }
            report = std::move(reports_.front());
            reports_.pop_front();
        }
        // Called without the lock, because handle() takes it itself and emits signals whose
        // handlers may call back into this object.
        handle(std::move(report));
    }
}

PassSnapshot Acquisition::withCorrectionsInForce(PassSnapshot pass) const {
    // The calibration or the offset delay changed after the task corrected this pass.
    const Corrections now = corrections();
    if (pass && !(pass->corrections == now)) {
        return correctedAnew(pass, now);
    }
    return pass;
}

void Acquisition::handle(Report report) {
    const uint64_t id = report.run;
    switch (report.kind) {
    case Report::Kind::Read:
        // Progress of a run that has ended or been followed by another is dropped.
        if (id == run_ && running_) {
            emit progressed(id, report.percentage);
        }
        return;
    case Report::Kind::Segment: {
        if (id != run_ || !running_) {
            return;
        }
        const PassSnapshot pass = withCorrectionsInForce(std::move(report.pass));
        {
            QMutexLocker lock(&lock_);
            current_ = pass;
        }
        emit segmentStored(id, pass->segmentsDone, pass->segments);
        // Three of four segments give 75 percent.
        emit progressed(id, pass->segmentsDone * 100.0 / pass->segments);
        return;
    }
    case Report::Kind::Pass: {
        // A complete pass is kept whichever run it belongs to, unlike progress and segments.
        const PassSnapshot pass = withCorrectionsInForce(std::move(report.pass));
        {
            QMutexLocker lock(&lock_);
            // Stored before the signal, so a handler that asks for lastComplete() gets this pass.
            // The partial data it supersedes is dropped.
            lastComplete_ = pass;
            lastIncomplete_.reset();
            current_.reset();
        }
        logger()->debug("Run {}: pass {} complete ({} points)", id, pass->number, pass->data11->size());
        emit passCompleted(id, pass->number);
        return;
    }
    case Report::Kind::End: {
        if (report.pass) {
            // The partial pass is in place before finishRun emits ended, and this block releases
            // the lock that finishRun takes again.
            const PassSnapshot partial = withCorrectionsInForce(std::move(report.pass));
            QMutexLocker lock(&lock_);
            lastIncomplete_ = partial;
        }
        finishRun(id, report.outcome);
        return;
    }
    }
}

void Acquisition::finishRun(uint64_t run, const SweepOutcome& outcome) {
    {
        QMutexLocker lock(&lock_);
        outcome_ = outcome;
        current_.reset();
        // The number is compared so that a late end cannot clear a newer run; a run that failed on
        // its settings was never active.
        if (active_ && active_->id == run) {
            active_.reset();
        }
    }
    if (run == run_) {
        running_ = false;
    }
    logger()->info("Run {} ended: {}", run, outcome.summary().toStdString());
    // Emitted last, with running_ already false, so a handler can start the next run from here.
    emit ended(outcome);
}
