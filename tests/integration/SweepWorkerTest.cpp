// The sweep task driven against simulated instruments over pseudo-terminals.
#include "core/SweepWorker.hpp"

#include "DeviceFixture.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"

#include <QCoreApplication>
#include <QMutex>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

using devtest::Bench;
using devtest::LogCapture;

// The owner the task talks to: records every hand-over.
class TestHost : public SweepHost {
public:
    explicit TestHost(std::shared_ptr<VNA> device)
        : device_(std::move(device)) {}

    // Hands out shared ownership, so the test and the task use the same device object, and
    // settings such as validateInput can be changed through either.
    std::shared_ptr<VNA> vna() const override { return device_; }
    // Returned by reference: a test that changes the sweep or its properties during a run changes
    // what the task works with. The continuous mode test depends on this.
    Sweep& sweep() override { return sweep_; }
    // Null unless a test fills calibration_, so most runs here go without a correction.
    std::shared_ptr<Calibration> calibration() const override { return calibration_; }
    // Each hand-over replaces the one before, so a test sees the latest state and not a history.
    // Both snapshots change under one lock and belong together.
    void saveData(DataSnapshot data11, DataSnapshot data21) override {
        QMutexLocker lock(&mutex_);
        saved11 = std::move(data11);
        saved21 = std::move(data21);
        ++saves;
    }
    void sweepComplete() override { ++completes; }
    void sweepIncomplete() override { ++incompletes; }

    // Fills in the sweep and gives it a fresh Properties object on each call. The averages passed
    // here are reads per segment and reads to discard, so {3, 1} takes three and drops one.
    void setSweep(int64_t start, int64_t end, int points, int segments, SweepMode mode = SweepMode::SINGLE,
                  Averages averages = {}) {
        sweep_.start = start;
        sweep_.end = end;
        sweep_.points = points;
        sweep_.segments = segments;
        sweep_.properties = std::make_shared<Properties>("test", mode, averages);
    }

    std::shared_ptr<Calibration> calibration_;
    // Null until the first saveData. Tests read them without the lock, so they do it only after
    // run() has returned or from a slot called in the thread that runs the task.
    DataSnapshot saved11, saved21;
    int saves = 0;
    // Atomic because the task may run in a pool thread while the test thread holds the host.
    std::atomic<int> completes{0};
    std::atomic<int> incompletes{0};

private:
    std::shared_ptr<VNA> device_;
    Sweep sweep_;
    QMutex mutex_;
};

// Signals in the order they came, with the progress at each.
struct SignalLog {
    // The slots hold this log and the worker by reference, so neither may be gone while signals
    // can still come. Tests connect their own slots after making the log. Qt calls slots in the
    // order of connection, so count() already includes the current update when the test's slot
    // runs.
    explicit SignalLog(SweepWorker& worker) {
        QObject::connect(&worker.workerSignals, &WorkerSignals::updated, [this, &worker] {
            events.push_back("updated");
            // Taken at the moment of the signal. Only updates add an entry, so progress[i] belongs
            // to the i-th update and not to events[i].
            progress.push_back(worker.percentage);
        });
        QObject::connect(&worker.workerSignals, &WorkerSignals::finished,
                         [this] { events.push_back("finished"); });
        QObject::connect(&worker.workerSignals, &WorkerSignals::sweepError,
                         [this] { events.push_back("error"); });
    }
    int count(const std::string& name) const {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    std::vector<std::string> events;
    std::vector<double> progress;
};

SimOptions simOf(SimKind kind, DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12)) {
    SimOptions o;
    o.kind = kind;
    o.dut = dut;
    return o;
}

// A failed ASSERT leaves only this helper, and the calling test goes on. The check for empty data
// comes first because the loop would otherwise pass without comparing anything.
void expectMatchesDut(const Datapoints& data, const DutModel& dut, double tolerance, bool s21 = false) {
    ASSERT_FALSE(data.empty());
    for (const Datapoint& p : data) {
        const Complex expected = s21 ? dut.s21(p.freq) : dut.s11(p.freq);
        ASSERT_NEAR(p.re, expected.real(), tolerance) << p.freq;
        ASSERT_NEAR(p.im, expected.imag(), tolerance) << p.freq;
    }
}

TEST(SweepWorker, SegmentsCoverTheirRangesAndMatchTheDevice) {
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    Bench bench(simOf(SimKind::NanoVNA_H, dut));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2);
    SweepWorker worker(host);
    SignalLog seen(worker);
    worker.run();

    // Each segment signals twice, after its read and after its store, and the store adds no
    // progress. Two segments thus give 50, 50, 100, 100.
    ASSERT_EQ(seen.events,
              (std::vector<std::string>{"updated", "updated", "updated", "updated", "finished"}));
    EXPECT_EQ(seen.progress, (std::vector<double>{50, 50, 100, 100}));
    EXPECT_EQ(worker.percentage, 100.0);
    EXPECT_FALSE(worker.running);
    ASSERT_TRUE(host.saved11);
    ASSERT_EQ(host.saved11->size(), 202u);
    EXPECT_EQ(host.saved11->front().freq, 1000000);
    // The step is 1000000 / (202 - 1) = 4975.1, cut to 4975. Point 100 ends the first segment at
    // 1000000 + 100 * 4975 = 1497500, and point 101 opens the second one step later. The last
    // point is 1000000 + 201 * 4975 = 1999975, so the sweep stops 25 Hz short of its end.
    EXPECT_EQ((*host.saved11)[100].freq, 1497500);
    EXPECT_EQ((*host.saved11)[101].freq, 1502475);
    EXPECT_EQ(host.saved11->back().freq, 1999975);
    expectMatchesDut(*host.saved11, dut, 1e-9);
    EXPECT_EQ(host.completes, 1);
    EXPECT_EQ(host.incompletes, 0);
    // The device is left sweeping the whole range.
    EXPECT_EQ(bench.sim->sweepStart(), 1000000);
    EXPECT_EQ(bench.sim->sweepStop(), 2000000);
}

TEST(SweepWorker, AveragesWithDiscardsSignalEveryReadAndStore) {
    const DutModel dut = DutModel::load(75);
    SimOptions options = simOf(SimKind::NanoVNA_H, dut);
    // As an amplitude this is 10^(-40/20) = 0.01, well within the tolerance of 0.05 used below.
    options.noiseDb = 40; // 40 dB below full scale
    Bench bench(options);
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2, SweepMode::AVERAGE, {3, 1});
    SweepWorker worker(host);
    SignalLog seen(worker);
    LogCapture log;
    worker.run();

    // Three reads and one store for each of two segments: (3 + 1) * 2 = 8.
    EXPECT_EQ(seen.count("updated"), 8);
    EXPECT_EQ(seen.events.back(), "finished");
    ASSERT_EQ(seen.progress.size(), 8u);
    // Progress counts reads, 2 * 3 = 6 in all, so each adds 100 / 6. The fourth and the eighth
    // update come from the stores and repeat the value before them.
    const double expected[] = {100.0 / 6, 200.0 / 6, 50, 50, 50 + 100.0 / 6, 50 + 200.0 / 6, 100, 100};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(seen.progress[i], expected[i], 1e-9) << i;
    }
    EXPECT_TRUE(log.contains("Truncating 3 values by 1"));
    // Two of three noisy reads averaged: near the exact load, but not exactly on it.
    expectMatchesDut(*host.saved11, dut, 0.05);
    // A sum of exactly zero would mean that no noise reached the data, and the tolerance check
    // above would then say nothing about averaging.
    double offset = 0;
    for (const Datapoint& p : *host.saved11) {
        offset += std::abs(p.z() - dut.s11(p.freq));
    }
    EXPECT_GT(offset, 0.0);
}

TEST(SweepWorker, IllegalTruncateAveragesAllReads) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    // Dropping three of three reads would leave nothing to average, so the discard is skipped and
    // the sweep still gives all its points.
    host.setSweep(1000000, 2000000, 101, 1, SweepMode::AVERAGE, {3, 3});
    SweepWorker worker(host);
    LogCapture log;
    worker.run();
    EXPECT_TRUE(log.contains("Not doing illegal truncate"));
    EXPECT_EQ(host.saved11->size(), 101u);
}

TEST(Truncate, KeepsTheReadsNearestTheMeanPerPoint) {
    // Point 0: reads 1, 2, 9 (mean 4): nearest are 2 then 1. Point 1: 5, 5, 5 tie: order kept.
    const SegmentReads reads = {{{1, 0}, {5, 0}}, {{2, 0}, {5, 1}}, {{9, 0}, {5, -1}}};
    // The outer index is the read and the inner one the point. Each point is ranked by itself, so
    // one row of the result can mix reads: row 0 takes point 0 from the second read and point 1
    // from the first. For point 0 the distances from the mean 4 are 3, 2 and 5, so the 9 is
    // dropped.
    const SegmentReads kept = truncate(reads, 1);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0][0], Complex(2, 0));
    EXPECT_EQ(kept[1][0], Complex(1, 0));
    EXPECT_EQ(kept[0][1], Complex(5, 0));
    EXPECT_EQ(kept[1][1], Complex(5, 1)); // distance 1 ties with (5,-1): the earlier read wins
    // A count of zero, of all the reads or below zero gives the input back unchanged, so the
    // caller still has reads to average.
    EXPECT_EQ(truncate(reads, 0), reads);
    EXPECT_EQ(truncate(reads, 3), reads);
    EXPECT_EQ(truncate(reads, -1), reads);
}

TEST(SweepWorker, ValidationRejectsImplausibleValuesThenGivesUp) {
    SimOptions options = simOf(SimKind::NanoVNA_H);
    options.faults.outOfRangeValue = true;
    Bench bench(options);
    TestHost host(bench.connect());
    // Set on the device after connecting, since the flag belongs to the device object and not to
    // the sweep.
    host.vna()->validateInput = true;
    host.setSweep(1000000, 2000000, 101, 1);
    SweepWorker worker(host);
    SignalLog seen(worker);
    LogCapture log;
    worker.run();

    // The only segment fails during its read, so not even one update comes before the error.
    EXPECT_EQ(seen.events, std::vector<std::string>{"error"});
    // Compared whole, so a change to the wording in the worker has to be made here too.
    EXPECT_EQ(worker.errorMessage(), "ERROR during sweep\n\nStopped\n\nFailed reading data 0 10 times.\n"
                                     "Data outside expected valid ranges, or in an unexpected format.\n\n"
                                     "You can disable data validation on thedevice settings screen.");
    // The device is reconnected once within the ten failed tries, not once per try. The loop
    // counts the message in the captured log, starting each search one character past the last
    // match.
    const std::string text = log.text();
    size_t reconnects = 0;
    for (size_t pos = text.find("trying to reconnect"); pos != std::string::npos;
         pos = text.find("trying to reconnect", pos + 1)) {
        ++reconnects;
    }
    EXPECT_EQ(reconnects, 1u);
    EXPECT_TRUE(log.contains("Got a non plausible data value"));
    // An error also sets the stop flag, just as a stop request from outside does.
    EXPECT_TRUE(worker.stopped);
    EXPECT_FALSE(worker.running);
}

TEST(SweepWorker, WithoutValidationAnyNumberIsAccepted) {
    SimOptions options = simOf(SimKind::NanoVNA_H);
    options.faults.outOfRangeValue = true;
    Bench bench(options);
    TestHost host(bench.connect());
    host.vna()->validateInput = false;
    host.setSweep(1000000, 2000000, 101, 1);
    SweepWorker worker(host);
    SignalLog seen(worker);
    worker.run();
    EXPECT_EQ(seen.events.back(), "finished");
    // Looks for the implausible value in the saved data. A run that merely finished could also
    // mean that the fault never took effect.
    double largest = 0;
    for (const Datapoint& p : *host.saved11) {
        largest = std::max(largest, std::abs(p.re));
    }
    EXPECT_GT(largest, 9.5);
}

TEST(SweepWorker, StopDuringAveragingDiscardsTheSegmentWithoutError) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    // Five reads per segment and none discarded, so a stop after the second update falls in the
    // middle of the first segment's average.
    host.setSweep(1000000, 2000000, 101, 2, SweepMode::AVERAGE, {5, 0});
    SweepWorker worker(host);
    SignalLog seen(worker);
    QObject::connect(&worker.workerSignals, &WorkerSignals::updated, [&] {
        if (seen.count("updated") == 2) {
            worker.stopped = true; // seen before the third read
        }
    });
    LogCapture log;
    worker.run();
    EXPECT_TRUE(log.contains("Stop during average. Discarding sweep result."));
    EXPECT_EQ(seen.count("error"), 0);
    EXPECT_EQ(seen.events.back(), "finished");
    // Nothing was measured whole: no point, and no placeholder in its stead, reached the host.
    EXPECT_TRUE(worker.rawData11().empty());
    ASSERT_TRUE(host.saved11);
    EXPECT_TRUE(host.saved11->empty());
    // The finished signal says only that the run is over. Whether the data is whole is told by
    // sweepComplete, which must not be called here.
    EXPECT_EQ(host.completes, 0);
}

TEST(SweepWorker, ContinuousModeEndsAfterThePassInWhichItWasSwitchedOff) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2, SweepMode::CONTINOUS);
    SweepWorker worker(host);
    SignalLog seen(worker);
    QObject::connect(&worker.workerSignals, &WorkerSignals::updated, [&] {
        if (seen.count("updated") == 9) { // the first read of the third pass
            // The change is made while the third pass is under way. Updates 10 to 12 still follow,
            // because the mode ends the run only between passes.
            host.sweep().properties->setMode(SweepMode::SINGLE);
        }
    });
    worker.run();
    // Each segment gives two updates, four per pass; the run ends after the third pass.
    EXPECT_EQ(seen.count("updated"), 12);
    EXPECT_EQ(seen.events.back(), "finished");
}

TEST(SweepWorker, StopRequestFromAnotherThreadEndsTheRun) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    // Fifty segments in continuous mode: the run has no end of its own, so only the stop flag can
    // finish it.
    host.setSweep(1000000, 200000000, 101, 50, SweepMode::CONTINOUS);
    SweepWorker worker(host);
    std::atomic<int> finished{0};
    // The slot must run directly in the pool thread. A queued call would wait for an event loop in
    // the test thread, which does not run one. This is also why the counter is atomic.
    QObject::connect(
        &worker.workerSignals, &WorkerSignals::finished, &worker.workerSignals, [&] { ++finished; },
        Qt::DirectConnection);
    // Declared after the worker and so destroyed before it. The pool's destructor waits for
    // running tasks, which keeps the worker alive for its thread even if an assertion leaves the
    // test early.
    QThreadPool pool;
    // The worker lives on the stack, so the pool must not delete it after the run: auto-delete has
    // to be off for this task.
    pool.start(&worker);
    // Gives the pool thread time to enter run(), so that the stop meets a sweep in progress and
    // not one yet to start.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(worker.running);
    worker.stopped = true;
    // Returns false when the task is still busy after five seconds, so a stop that is ignored
    // fails the test instead of hanging it.
    ASSERT_TRUE(pool.waitForDone(5000));
    EXPECT_EQ(finished, 1);
    EXPECT_FALSE(worker.running);
}

TEST(SweepWorker, VanishedDeviceEndsWithAnErrorAndNoFinished) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 4);
    SweepWorker worker(host);
    SignalLog seen(worker);
    QObject::connect(&worker.workerSignals, &WorkerSignals::updated, [&] {
        // The first update follows the first segment's read, so the device disappears with three
        // of four segments still to be read.
        if (seen.count("updated") == 1) {
            bench.sim->vanish();
        }
    });
    worker.run();
    ASSERT_EQ(seen.events.back(), "error");
    EXPECT_EQ(seen.count("finished"), 0);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check. The reason that follows the prefix is left open.
    EXPECT_EQ(worker.errorMessage().rfind("ERROR during sweep\n\nStopped\n\n", 0), 0u)
        << worker.errorMessage();
}

TEST(SweepWorker, IllegalSweepFailsBeforeAnyRead) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.setSweep(2000000, 1000000, 101, 1);
    // Drops the traffic of the connection, so that any line found after the run was sent by the
    // sweep itself.
    bench.sim->clearTraffic();
    SweepWorker worker(host);
    SignalLog seen(worker);
    worker.run();
    EXPECT_EQ(seen.events, std::vector<std::string>{"error"});
    // The call above passes no averages, so the (3, 0) in the text is the default: three reads,
    // none discarded.
    EXPECT_EQ(worker.errorMessage(),
              "ERROR during sweep\n\nStopped\n\nIllegal sweep settings: Sweep(2000000, 1000000, 101, 1, "
              "Properties('test', SweepMode.SINGLE, (3, 0), False))");
    EXPECT_TRUE(bench.lines().empty());
}

TEST(SweepWorker, DisconnectedDeviceRunsNothingAndSignalsNothing) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.vna()->disconnect();
    SweepWorker worker(host);
    SignalLog seen(worker);
    worker.run();
    // Neither finished nor error is sent in this case, so a caller must not wait for a signal to
    // learn that the run is over.
    EXPECT_TRUE(seen.events.empty());
    EXPECT_FALSE(worker.running);
}

TEST(SweepWorker, UnchangedSweepKeepsEarlierValuesOfSegmentsNotRead) {
    const DutModel dut = DutModel::load(100);
    Bench bench(simOf(SimKind::NanoVNA_H, dut));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2);
    SweepWorker worker(host);
    worker.run();
    // Second run, stopped after the first segment: the second keeps the first run's values.
    worker.stopped = false;
    // Made after the first run, so its count starts at zero. The second update then marks the
    // store of the first segment in the second run.
    SignalLog seen(worker);
    QObject::connect(&worker.workerSignals, &WorkerSignals::updated, [&] {
        if (seen.count("updated") == 2) {
            worker.stopped = true;
        }
    });
    bench.sim->clearTraffic();
    worker.run();
    // The last point lies in the segment that was not read again. It must be the same in the
    // worker and at the host, and the check below shows that it is still a measured value.
    EXPECT_EQ(worker.data11().back(), host.saved11->back());
    expectMatchesDut(*host.saved11, dut, 1e-9);
}

TEST(SweepWorker, HostSeesOnlySegmentsReadSoFar) {
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    Bench bench(simOf(SimKind::NanoVNA_H, dut));
    TestHost host(bench.connect());
    host.setSweep(1000000, 4000000, 101, 3);
    SweepWorker worker(host);
    std::vector<size_t> handedOver;
    QObject::connect(
        &worker.workerSignals, &WorkerSignals::updated, &worker.workerSignals,
        [&] {
            // Null during the first update, which follows a read with nothing stored yet. Six
            // updates therefore leave five entries.
            if (host.saved11) {
                handedOver.push_back(host.saved11->size());
                // Every point the host holds mid-sweep was measured: none is a 0+0j stand-in.
                expectMatchesDut(*host.saved11, dut, 1e-9);
                expectMatchesDut(*host.saved21, dut, 1e-9, true);
            }
        },
        Qt::DirectConnection);
    worker.run();
    // An update after each read (the host still holds what it had) and after each store.
    EXPECT_EQ(handedOver, (std::vector<size_t>{101, 101, 202, 202, 303}));
    EXPECT_EQ(worker.data11().size(), 303u);
}

// Faults that leave a segment incomplete, switched on once the first of two segments is stored.
struct IncompleteCase {
    const char* name;
    SimKind kind;
    int points;
    SimFaults faults;
    const char* message; // part of the sweep's error text
};

TEST(SweepWorker, IncompleteSegmentEndsTheSweepWithoutPlaceholders) {
    SimFaults fewer;
    fewer.fewerValues = true;
    SimFaults shortFifo;
    shortFifo.truncateReplies = true;
    SimFaults outside;
    outside.indexesOutsideSweep = true;
    const IncompleteCase cases[] = {
        {"fewer values", SimKind::NanoVNA_H, 101, fewer,
         "could not be read whole. The device sent 100 frequencies, 100 S11 values and 100 S21 values for a "
         "segment of 101 points (read 3 times)."},
        {"short FIFO", SimKind::V2, 11, shortFifo, "FIFO reads came short"},
        {"indexes outside", SimKind::V2, 101, outside, "(indexes 1, 3, 5, 7, 9, 11, 13, 15, ...)"},
    };
    for (const IncompleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        const DutModel dut = DutModel::lowpass(50e6);
        Bench bench(simOf(c.kind, dut));
        TestHost host(bench.connect());
        // The device's own point count has to agree with the sweep's, since one of the cases uses
        // 11 points and not 101.
        host.vna()->datapoints = c.points;
        host.setSweep(10000000, 100000000, c.points, 2);
        // Segments count from 0 here and from 1 in the error text, so index 1 is the "Segment 2 of
        // 2" expected below.
        const auto [start2, stop2] = host.sweep().get_index_range(1);
        SweepWorker worker(host);
        SignalLog seen(worker);
        QObject::connect(
            &worker.workerSignals, &WorkerSignals::updated, &worker.workerSignals,
            [&] {
                // The slot runs inside the worker's own call, so the fault is in place before the
                // second segment is requested. The first one was read without it.
                if (seen.count("updated") == 2) { // the first segment is stored
                    bench.sim->clearTraffic();
                    bench.sim->setFaults(c.faults);
                }
            },
            Qt::DirectConnection);
        worker.run();

        ASSERT_FALSE(seen.events.empty());
        EXPECT_EQ(seen.events.back(), "error");
        EXPECT_EQ(seen.count("finished"), 0);
        const std::string message = worker.errorMessage();
        EXPECT_EQ(message.rfind("ERROR during sweep\n\nStopped\n\nSegment 2 of 2 (" + std::to_string(start2) +
                                    " to " + std::to_string(stop2) + " Hz) could not be read whole. ",
                                0),
                  0u)
            << message;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // The host got the first segment alone, every point of it measured, and was told the
        // sweep is incomplete.
        ASSERT_TRUE(host.saved11);
        // One segment's points, not two: the failed segment adds nothing to what the host holds.
        EXPECT_EQ(host.saved11->size(), static_cast<size_t>(c.points));
        expectMatchesDut(*host.saved11, dut, 1e-8);
        EXPECT_EQ(host.incompletes, 1);
        EXPECT_EQ(host.completes, 0);
    }
}

TEST(SweepWorker, FewerValuesAreReadAgainBeforeTheSweepFails) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    SimFaults fewer;
    fewer.fewerValues = true;
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 1);
    // Set after connecting, which therefore goes undisturbed. Clearing the traffic then leaves
    // only the sweep's own commands to compare.
    bench.sim->setFaults(fewer);
    bench.sim->clearTraffic();
    SweepWorker worker(host);
    LogCapture log;
    worker.run();
    // This firmware reads frequencies, S11 and S21 with one scan of output mask 0b111.
    const std::vector<std::string> lines = bench.lines();
    // Each try repeats the same single command, so the expected traffic is that line SEGMENT_TRIES
    // times, with nothing sent before, between or after.
    EXPECT_EQ(lines, std::vector<std::string>(SweepWorker::SEGMENT_TRIES, "scan 1000000 2000000 101 0b111"));
    EXPECT_TRUE(
        log.contains("The device sent 100 frequencies, 100 S11 values and 100 S21 values for a segment "
                     "of 101 points; reading the segment again"))
        << log.text();
    ASSERT_TRUE(host.saved11 == nullptr || host.saved11->empty());
}

TEST(SweepWorker, V2ShortReadCompletedLaterGivesExactValues) {
    const DutModel dut = DutModel::lowpass(50e6);
    SimOptions options = simOf(SimKind::V2, dut);
    // In force from the start, unlike the faults above that are switched on in mid-sweep. The
    // sweep has to recover from it and finish without an error.
    options.faults.halfFifoReads = 1;
    Bench bench(options);
    TestHost host(bench.connect());
    host.setSweep(10000000, 100000000, 101, 1);
    SweepWorker worker(host);
    SignalLog seen(worker);
    worker.run();
    ASSERT_EQ(seen.events.back(), "finished") << worker.errorMessage();
    ASSERT_EQ(host.saved11->size(), 101u);
    expectMatchesDut(*host.saved11, dut, 1e-8);
    expectMatchesDut(*host.saved21, dut, 1e-8, true);
}

TEST(SweepWorker, V2SweepMatchesTheDevice) {
    const DutModel dut = DutModel::lowpass(50e6);
    Bench bench(simOf(SimKind::V2, dut));
    TestHost host(bench.connect());
    host.setSweep(10000000, 100000000, 101, 2);
    SweepWorker worker(host);
    SignalLog seen(worker);
    worker.run();
    ASSERT_EQ(seen.events.back(), "finished") << worker.errorMessage();
    expectMatchesDut(*host.saved11, dut, 1e-8);
    expectMatchesDut(*host.saved21, dut, 1e-8, true);
}

TEST(SweepWorker, CalibrationAndOffsetDelayApplyToTheStoredData) {
    const DutModel dut = DutModel::seriesRlc(20, 0, 50e-12);
    Bench bench(simOf(SimKind::NanoVNA_H, dut));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 1);
    // A calibration whose measured standards are shifted by a known reflection error.
    host.calibration_ = std::make_shared<Calibration>();
    const Complex e00(0.05, -0.02);
    Datapoints shortData, openData, loadData;
    // The standards run from 0.5 to 3 MHz in 11 points, wider than the 1 to 2 MHz sweep, so every
    // swept frequency lies inside the calibrated range.
    for (int64_t f = 500000; f <= 3000000; f += 250000) {
        // The ideal reflections are -1 for the short, 1 for the open and 0 for the load. With e00
        // added, the short for example reads -0.95 - 0.02j.
        shortData.push_back({f, -1 + e00.real(), e00.imag()});
        openData.push_back({f, 1 + e00.real(), e00.imag()});
        loadData.push_back({f, e00.real(), e00.imag()});
    }
    host.calibration_->insert("short", shortData);
    host.calibration_->insert("open", openData);
    host.calibration_->insert("load", loadData);
    // Comes after all three standards are inserted, because the corrections are worked out from
    // them.
    host.calibration_->calc_corrections();
    SweepWorker worker(host);
    worker.run();
    // The device's value is taken as raw; correction removes e00 again.
    for (const Datapoint& p : *host.saved11) {
        const Complex raw = dut.s11(p.freq);
        // The expected value goes through the same correct11 as the sweep. The test therefore
        // shows that stored data is corrected, not that the formula is right.
        const Complex expected = host.calibration_->correct11(Datapoint{p.freq, raw.real(), raw.imag()}).z();
        ASSERT_NEAR(std::abs(p.z() - expected), 0.0, 1e-8);
    }
    // The raw data stays uncorrected beside the stored data, so a calibration can be applied again
    // without a new sweep.
    const Datapoints raw = worker.rawData11();
    EXPECT_NEAR(raw.front().re, dut.s11(raw.front().freq).real(), 1e-9);

    worker.offsetDelay = 1e-9;
    const auto [corrected11, corrected21] = worker.applyCalibration(raw, worker.rawData21());
    // The delay is taken out first and the calibration applied to the result. The expected value
    // follows the same order, since swapping the steps would in general give another number.
    const Datapoint delayed = correct_delay(raw.front(), 1e-9, true);
    EXPECT_NEAR(std::abs(corrected11.front().z() - host.calibration_->correct11(delayed).z()), 0.0, 1e-12);
}

} // namespace
