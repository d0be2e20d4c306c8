/*
 * Carries out one sweep run and reports its progress and end to the owner. run() calls sweep() and
 * turns whatever it throws into a failed outcome, so each of these paths ends in reportEnd().
 * sweep() loops over passes and segments, reads each segment, stores it in the pass under way and
 * hands out snapshots. The pass and the count of finished passes are members, so run() can still
 * report a partial pass after sweep() has returned or thrown. A stop arrives through a flag in the
 * shared run object.
 */
#include "core/SweepWorker.hpp"

#include "core/Acquisition.hpp"
#include "core/Corrections.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "core/SegmentReader.hpp"

#include <chrono>
#include <fmt/format.h>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("SweepWorker");
    return log;
}

// Copies the list, so segments appended later do not change what was already handed out.
DataSnapshot snapshot(const Datapoints& points) {
    return std::make_shared<const Datapoints>(points);
}

} // namespace

void SweepRun::requestStop(const std::string& by) {
    {
        QMutexLocker lock(&byLock_);
        // The first request to give a name keeps it; later ones only set the flag again.
        if (stoppedBy_.empty()) {
            stoppedBy_ = by;
        }
    }
    // Set after the name is stored, so a worker that sees the flag finds who asked.
    stopRequested = true;
}

std::string SweepRun::stoppedBy() const {
    QMutexLocker lock(&byLock_);
    return stoppedBy_;
}

// The pass under way, replaced by a new one when the next pass starts. The raw lists hold readings
// as received, the data lists the same points corrected with the set in used, which has no meaning
// until a segment is stored.
struct SweepWorker::PassInProgress {
    int number = 0;
    int segmentsDone = 0;
    Datapoints raw11, raw21, data11, data21;
    Corrections used;

    // The pass as it stands, raw lists included so that its owner can correct it anew when the
    // corrections change before it is published.
    SweepPass snapshot(const SweepRun& run) const {
        SweepPass p;
        p.run = run.id;
        p.number = number;
        // Assignment checks the settings and shares the run's properties record instead of
        // duplicating it.
        p.settings = run.settings;
        p.segments = run.settings.segments;
        p.segmentsDone = segmentsDone;
        p.data11 = ::snapshot(data11);
        p.data21 = ::snapshot(data21);
        p.raw11 = ::snapshot(raw11);
        p.raw21 = ::snapshot(raw21);
        p.corrections = used;
        p.finished = QDateTime::currentDateTime();
        return p;
    }

    // Appends a segment. The whole pass is corrected with one set of corrections: when they
    // changed since its first segment (a new offset delay, say), the earlier points again.
    void store(const SegmentReader::Segment& segment, size_t room, const Corrections& now) {
        // The shortest list decides, so each stored point has both values: 101 frequencies with
        // only 100 values in values21 store 100 points.
        const size_t n =
            std::min({segment.frequencies.size(), segment.values11.size(), segment.values21.size(), room});
        if (segment.frequencies.size() > room) {
            logger()->warn("Device sent {} points for a segment of {}; the surplus is dropped",
                           segment.frequencies.size(), room);
        }
        Datapoints new11;
        Datapoints new21;
        new11.reserve(n);
        new21.reserve(n);
        for (size_t k = 0; k < n; ++k) {
            const int64_t f = segment.frequencies[k];
            new11.push_back({f, segment.values11[k].real(), segment.values11[k].imag()});
            new21.push_back({f, segment.values21[k].real(), segment.values21[k].imag()});
        }
        // Must come before the corrections, which change new11 and new21 in place in the usual
        // branch; later, corrected values would end up in the raw lists.
        raw11.insert(raw11.end(), new11.begin(), new11.end());
        raw21.insert(raw21.end(), new21.begin(), new21.end());
        // The first segment has no earlier points to correct again, and used is still at its
        // default then.
        if (segmentsDone > 0 && !(now == used)) {
            logger()->debug("Corrections changed during the pass: correcting its earlier points anew");
            // Starts again from the raw points, because correcting data11 and data21 once more
            // would apply two sets on top of each other.
            data11 = raw11;
            data21 = raw21;
            applyCorrections(now, data11, data21);
        } else {
            applyCorrections(now, new11, new21);
            data11.insert(data11.end(), new11.begin(), new11.end());
            data21.insert(data21.end(), new21.begin(), new21.end());
        }
        used = now;
        ++segmentsDone;
    }
};

SweepWorker::SweepWorker(Acquisition& owner, std::shared_ptr<SweepRun> run)
    : owner_(owner)
    , run_(std::move(run)) {
    // The thread pool deletes the worker after run() returns, so the results have to be handed
    // over before that.
    setAutoDelete(true);
}

void SweepWorker::run() {
    SweepOutcome outcome;
    try {
        outcome = sweep();
    } catch (const PortLost& e) {
        logger()->error("The instrument is gone: {}", e.what());
        outcome.kind = SweepOutcome::Kind::Failed;
        outcome.deviceLost = true;
        outcome.reason = e.what();
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, e.what());
        outcome.kind = SweepOutcome::Kind::Failed;
        outcome.reason = std::string("ERROR during sweep\n\nStopped\n\n") + e.what();
        // An error of another kind may still have been the port's end (a reopen that failed).
        outcome.deviceLost = run_->vna->serial && run_->vna->serial->hungUp();
    } catch (...) {
        logger()->error("Unknown error during sweep");
        outcome.kind = SweepOutcome::Kind::Failed;
        outcome.reason = "ERROR during sweep\n\nStopped\n\nUnknown error";
    }
    outcome.run = run_->id;
    outcome.passesCompleted = passesCompleted_;
    outcome.segments = run_->settings.segments;
    if (outcome.kind != SweepOutcome::Kind::Completed) {
        // The segment being read follows those stored: with 2 done it is 3. Without a pass, the
        // run failed before its first segment.
        outcome.segment = pass_ ? pass_->segmentsDone + 1 : 1;
    }
    PassSnapshot partial;
    // A complete pass has already gone out through reportPass(), and one without segments has
    // nothing to show.
    if (pass_ && pass_->segmentsDone > 0 && pass_->segmentsDone < run_->settings.segments) {
        partial = std::make_shared<const SweepPass>(pass_->snapshot(*run_));
    }
    owner_.reportEnd(run_, std::move(outcome), std::move(partial));
}

SweepOutcome SweepWorker::sweep() {
    logger()->debug("Initializing SweepWorker");
    run_->percentage = 0.0;
    const std::shared_ptr<VNA>& vna = run_->vna;
    if (!vna->connected()) {
        logger()->debug("Attempted to run without being connected to the NanoVNA");
        // Thrown before a pass exists, so run() reports the failure at segment 1.
        throw IoError("No instrument is connected.");
    }
    const Sweep& settings = run_->settings;
    const int segments = settings.segments;
    // Stays 1 outside AVERAGE mode, whatever count the properties hold.
    int averages = 1;
    if (settings.properties->mode() == SweepMode::AVERAGE) {
        averages = settings.properties->averages().count;
        logger()->debug("{} averages", averages);
    }

    SegmentReader reader(*vna, run_->stopRequested);
    // The callbacks below capture these locals by reference: the loop moves segmentIndex on, and
    // onRead leaves the read counts for onPoints to use.
    int segmentIndex = 0;
    int readsOfSegment = 0;
    int readsAsked = 1;
    using Clock = std::chrono::steady_clock;
    constexpr auto POINTS_REPORT_EVERY = std::chrono::milliseconds(100);
    double reported = 0.0;
    Clock::time_point reportedAt = Clock::now();
    reader.onRead = [&](int read, int reads) {
        readsOfSegment = read;
        readsAsked = reads;
        reportedAt = Clock::now();
        // Counts reads over the whole pass: the first of 2 reads in the second of 4 segments gives
        // (1 × 2 + 1) × 100 / 8 = 37.5.
        run_->percentage = (segmentIndex * reads + read) * 100.0 / (segments * reads);
        owner_.reportRead(run_, run_->percentage);
        if (run_->probe.afterRead) {
            run_->probe.afterRead(segmentIndex, read);
        }
    };
    // A long segment at a narrow bandwidth takes seconds: points as they arrive keep the bar
    // moving, at most every 0.1 s so that a fast sweep's events stay one per read. A read
    // measured again starts from 0, but the bar never goes back.
    reader.onPoints = [&](size_t received, size_t expected) {
        // A zero expected count would divide by zero, and a finished read is left to onRead.
        if (expected == 0 || received >= expected || Clock::now() - reportedAt < POINTS_REPORT_EVERY) {
            return;
        }
        // Half of the second read in the example above gives (1 × 2 + 1 + 0.5) × 100 / 8 = 43.75.
        const double within = static_cast<double>(received) / static_cast<double>(expected);
        const double percentage =
            (segmentIndex * readsAsked + readsOfSegment + within) * 100.0 / (segments * readsAsked);
        if (percentage > reported) {
            reported = percentage;
            reportedAt = Clock::now();
            run_->percentage = percentage;
            owner_.reportRead(run_, percentage);
        }
    };

    SweepOutcome outcome;
    const auto resetRange = [&] {
        // With one segment the range was never split, so there is nothing to restore.
        if (segments <= 1) {
            return;
        }
        logger()->debug("Resetting NanoVNA sweep to full range: {} to {}", settings.start, settings.end);
        // A failed reset is only logged, so it does not replace the outcome already reached.
        try {
            vna->resetSweep(settings.start, settings.end);
        } catch (const std::exception& e) {
            logger()->error("Unable to reset the sweep range: {}", e.what());
        }
    };
    // Shared by both ways a stop is noticed: the flag before a segment, and a reader that comes
    // back without one.
    const auto stoppedAt = [&] {
        logger()->debug("Stopping sweeping as signalled");
        outcome.kind = SweepOutcome::Kind::Stopped;
        outcome.stoppedBy = run_->stoppedBy();
        resetRange();
        return outcome;
    };

    for (int number = 1;; ++number) {
        // A new object for each pass, so after a failure run() sees only the segments of the last
        // pass begun.
        pass_ = std::make_shared<PassInProgress>();
        pass_->number = number;
        for (segmentIndex = 0; segmentIndex < segments; ++segmentIndex) {
            logger()->debug("Sweep segment no {}", segmentIndex);
            if (run_->stopRequested) {
                return stoppedAt();
            }
            const auto [start, stop] = settings.get_index_range(segmentIndex);
            // Cleared so that points arriving before the first finished read are not counted on
            // top of the previous segment's reads.
            readsOfSegment = 0;
            reportedAt = Clock::now();
            // Progress starts over with each pass, so the mark that keeps it from going back is
            // lowered only here.
            if (segmentIndex == 0) {
                reported = 0.0;
            }
            std::optional<SegmentReader::Segment> segment;
            try {
                segment = reader.readAveraged(start, stop, averages, settings.properties->averages().discard);
            } catch (const ValueError& e) {
                // An unreadable reply: the run ends as failed, the device left as a stop leaves it.
                Logging::logException(*logger(), e, e.what());
                // Returned rather than thrown, so the reason reaches the user without the error
                // heading run() adds, and the range is reset first.
                outcome.kind = SweepOutcome::Kind::Failed;
                outcome.reason = e.what();
                resetRange();
                return outcome;
            } catch (const IncompleteReply& e) {
                // Thrown on to run() with the segment counted from 1; this path leaves without
                // resetRange().
                throw IoError(fmt::format("Segment {} of {} ({} to {} Hz) could not be read whole. {}",
                                          segmentIndex + 1, segments, start, stop, e.what()));
            }
            if (!segment) {
                return stoppedAt();
            }
            logger()->debug("Calculating data and inserting in existing data at index {}", segmentIndex);
            // The corrections are asked for anew with each segment, which is how a change during
            // the pass reaches store(). The configured point count is the most a segment may add.
            pass_->store(*segment, static_cast<size_t>(settings.points), owner_.corrections());
            run_->percentage = (segmentIndex + 1) * 100.0 / segments;
            // Goes out after every segment with all points of the pass so far, so readers need not
            // join pieces.
            owner_.reportSegment(run_, std::make_shared<const SweepPass>(pass_->snapshot(*run_)));
            if (run_->probe.afterSegment) {
                run_->probe.afterSegment(number, pass_->segmentsDone);
            }
        }
        // Reached only when all segments are stored; a stop or failure leaves the loop earlier,
        // and run() reports what there is.
        owner_.reportPass(run_, std::make_shared<const SweepPass>(pass_->snapshot(*run_)));
        ++passesCompleted_;
        if (run_->probe.afterPass) {
            run_->probe.afterPass(number);
        }
        // Read now: switching the mode ends a continuous run after the pass under way.
        if (run_->live->mode() != SweepMode::CONTINOUS) {
            break;
        }
    }
    // Also restores the full range after a normal end, since the device was last set to the final
    // segment.
    resetRange();
    run_->percentage = 100.0;
    outcome.kind = SweepOutcome::Kind::Completed;
    outcome.segment = segments;
    return outcome;
}
