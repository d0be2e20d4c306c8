// Sweep runs driven through their owner against simulated instruments over pseudo-terminals:
// every run ends with one outcome, and no list ever holds points of two runs or two passes.
#include "core/Acquisition.hpp"

#include "DeviceFixture.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/SegmentReader.hpp"
#include "core/SweepWorker.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

using devtest::Bench;
using devtest::LogCapture;

// The owner reports through the event loop of its thread.
void application() {
    // These are static because QCoreApplication keeps a reference to argc and a pointer to argv,
    // and both must stay valid for as long as the application object lives.
    static int argc = 1;
    static char name[] = "integration_tests";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process. Another test may have made it already, so it
    // is made at most once, and the static keeps it alive between tests.
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication app(argc, argv);
    }
}

// Stands in for the program's owner of a sweep: it hands Acquisition the device, the settings and
// the calibration. Acquisition is built on a reference to it, so each test declares the host first
// and the acquisition after it, which destroys them in the reverse order.
class TestHost : public SweepHost {
public:
    explicit TestHost(std::shared_ptr<VNA> device)
        : device_(std::move(device)) {}

    std::shared_ptr<VNA> vna() const override { return device_; }
    // Hands out the live settings, not a copy, so a test can change them while a run is under way,
    // as the continuous mode test does with the sweep mode.
    Sweep& sweep() override { return sweep_; }
    std::shared_ptr<Calibration> calibration() const override { return calibration_; }

    // With the defaults a test gets a single pass and default-made Averages, which the illegal
    // sweep test below expects to see printed as (3, 0): three reads, none discarded.
    void setSweep(int64_t start, int64_t end, int points, int segments, SweepMode mode = SweepMode::SINGLE,
                  Averages averages = {}) {
        // The fields are changed under the sweep's own lock, so a reader that takes the same lock
        // cannot see a new start together with an old end or segment count.
        QMutexLocker lock(&sweep_.lock);
        sweep_.start = start;
        sweep_.end = end;
        sweep_.points = points;
        sweep_.segments = segments;
        // A new Properties object replaces the old one instead of being changed in place, so
        // anyone still holding the old pointer keeps the old mode and averages.
        sweep_.properties = std::make_shared<Properties>("test", mode, averages);
    }

    // Public so that a test can set it directly. It starts out null, meaning no calibration, which
    // is why corrected and raw points are expected to be equal in the tests that leave it alone
    // and set no offset delay.
    std::shared_ptr<Calibration> calibration_;

private:
    std::shared_ptr<VNA> device_;
    Sweep sweep_;
};

// The owner's signals in the order they came, with the progress at each.
struct Recorder {
    // The handlers capture this object's address, so a Recorder must not be copied or moved once
    // made. It has to be connected before the run starts, or the first events are lost.
    explicit Recorder(Acquisition& acquisition) {
        QObject::connect(&acquisition, &Acquisition::progressed, [this](quint64, double percentage) {
            events.push_back("progress");
            progress.push_back(percentage);
        });
        QObject::connect(&acquisition, &Acquisition::segmentStored, [this, &acquisition](quint64, int, int) {
            events.push_back("segment");
            // The pass is fetched inside the handler, because only then does it show the state at
            // this segment. The size is noted at once as well, so the growth can be checked
            // separately from the snapshots kept for later.
            if (const PassSnapshot pass = acquisition.currentPass()) {
                grown.push_back(pass->data11->size());
                passes.push_back(pass);
            }
        });
        QObject::connect(&acquisition, &Acquisition::passCompleted,
                         [this](quint64, int) { events.push_back("pass"); });
        QObject::connect(&acquisition, &Acquisition::ended, [this](const SweepOutcome& o) {
            events.push_back("ended");
            outcomes.push_back(o);
        });
    }
    // Works on the names pushed above: "progress", "segment", "pass" and "ended". A misspelt name
    // gives 0 and no error, which matters where a test expects a count of 0.
    int count(const std::string& name) const {
        return static_cast<int>(std::count(events.begin(), events.end(), name));
    }
    // The events and progress values without the reports of points arriving within a read:
    // those come only when a read takes over 0.1 s, as one may on a busy machine. Reads and
    // stored segments report multiples of `step`, the progress one read makes.
    std::pair<std::vector<std::string>, std::vector<double>> readsAndSegments(double step) const {
        std::pair<std::vector<std::string>, std::vector<double>> kept;
        // Index into the progress values. The n-th "progress" event belongs to the n-th value, so
        // it must move on for each such event, including those that are left out below.
        size_t next = 0;
        for (const std::string& event : events) {
            if (event == "progress") {
                const double value = progress.at(next++);
                // Tells the two sorts of report apart by value. With a step of 50, a report of 60
                // gives 1.2, which is 0.2 from a whole number, and is dropped; 100 gives 2 and is
                // kept. The small tolerance lets steps such as 100/6, which have no exact binary
                // form, still count as multiples.
                if (std::abs(value / step - std::round(value / step)) > 1e-9) {
                    // Skips the event name along with its value, so both returned lists leave out
                    // the same reports and stay in step.
                    continue;
                }
                kept.second.push_back(value);
            }
            kept.first.push_back(event);
        }
        return kept;
    }
    std::vector<std::string> events;
    std::vector<double> progress;
    std::vector<size_t> grown;
    std::vector<PassSnapshot> passes;
    std::vector<SweepOutcome> outcomes;
};

// Starts a run and waits for its outcome.
SweepOutcome runToEnd(Acquisition& acquisition, int timeoutMs = 30000) {
    application();
    // The spy is made before start(), so the outcome cannot slip past between the start and the
    // wait. Waiting runs the event loop, which the owner needs to deliver its signals.
    QSignalSpy ended(&acquisition, &Acquisition::ended);
    const uint64_t run = acquisition.start();
    EXPECT_NE(run, 0u);
    // A refused start returns 0 and is not waited for, which would only use up the timeout. A
    // function that returns a value cannot use the ASSERT macros, so the failure is recorded and a
    // default outcome is returned.
    if (run == 0 || !ended.wait(timeoutMs)) {
        ADD_FAILURE() << "the run did not end";
        return {};
    }
    // By the time the outcome has been delivered the run must be over for callers too, so that a
    // new one can be started straight away, as the test with two runs does.
    EXPECT_FALSE(acquisition.isRunning());
    // The spy stores signal arguments as QVariants. The outcome is the only argument of the ended
    // signal, hence index 0.
    return ended.takeFirst().at(0).value<SweepOutcome>();
}

SimOptions simOf(SimKind kind, DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12)) {
    SimOptions o;
    o.kind = kind;
    o.dut = dut;
    return o;
}

// Compares each point with the value the simulated part has at that point's own frequency, real
// and imaginary parts apart. The ASSERT macros leave only this helper at the first bad point; the
// calling test carries on.
void expectMatchesDut(const Datapoints& data, const DutModel& dut, double tolerance, bool s21 = false) {
    // An empty list would pass the loop below without one comparison, so it has to count as a
    // failure of its own.
    ASSERT_FALSE(data.empty());
    for (const Datapoint& p : data) {
        const Complex expected = s21 ? dut.s21(p.freq) : dut.s11(p.freq);
        ASSERT_NEAR(p.re, expected.real(), tolerance) << p.freq;
        ASSERT_NEAR(p.im, expected.imag(), tolerance) << p.freq;
    }
}

using Kind = SweepOutcome::Kind;

TEST(Acquisition, SegmentsCoverTheirRangesAndMatchTheDevice) {
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    Bench bench(simOf(SimKind::NanoVNA_H, dut));
    TestHost host(bench.connect());
    // Two segments of 101 points make one grid of 202 points over the whole range. The step is
    // 1000000 / 201 cut to a whole 4975 Hz, and the frequencies checked below follow from it.
    host.setSweep(1000000, 2000000, 101, 2);
    Acquisition acquisition(host);
    Recorder seen(acquisition);
    const SweepOutcome outcome = runToEnd(acquisition);

    EXPECT_EQ(outcome.kind, Kind::Completed);
    EXPECT_EQ(outcome.passesCompleted, 1);
    // Two segments with one read each make two reads in all, so one read is worth 50 percent.
    const auto [events, progress] = seen.readsAndSegments(50);
    // Each segment reports progress twice, once when its read is done and once after it is stored.
    // That is why 50 and 100 both appear twice in the values, around the segment event.
    EXPECT_EQ(events, (std::vector<std::string>{"progress", "segment", "progress", "progress", "segment",
                                                "progress", "pass", "ended"}));
    EXPECT_EQ(progress, (std::vector<double>{50, 50, 100, 100}));
    EXPECT_EQ(acquisition.progress(), 100.0);
    const PassSnapshot pass = acquisition.lastComplete();
    ASSERT_TRUE(pass);
    EXPECT_TRUE(pass->complete());
    EXPECT_EQ(pass->run, outcome.run);
    const Datapoints& s11 = *pass->data11;
    // With a step of 4975 Hz, point 100 lies at 1000000 + 100 * 4975 = 1497500 and ends the first
    // segment. Point 101, at 1502475, opens the second, so no frequency is measured twice at the
    // seam. The last point is 1999975, 25 Hz short of the end, because the step was cut.
    ASSERT_EQ(s11.size(), 202u);
    EXPECT_EQ(s11.front().freq, 1000000);
    EXPECT_EQ(s11[100].freq, 1497500);
    EXPECT_EQ(s11[101].freq, 1502475);
    EXPECT_EQ(s11.back().freq, 1999975);
    expectMatchesDut(s11, dut, 1e-9);
    expectMatchesDut(*pass->data21, dut, 1e-9, true);
    EXPECT_EQ(*pass->raw11, s11); // no corrections
    // A finished run leaves exactly one pass behind. Neither a partial pass nor one under way may
    // remain next to the complete one.
    EXPECT_FALSE(acquisition.lastIncomplete());
    EXPECT_FALSE(acquisition.currentPass());
    // The device is left sweeping the whole range.
    EXPECT_EQ(bench.sim->sweepStart(), 1000000);
    EXPECT_EQ(bench.sim->sweepStop(), 2000000);
}

TEST(Acquisition, PassUnderWayGrowsByMeasuredSegmentsOnly) {
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    Bench bench(simOf(SimKind::NanoVNA_H, dut));
    TestHost host(bench.connect());
    host.setSweep(1000000, 4000000, 101, 3);
    Acquisition acquisition(host);
    Recorder seen(acquisition);
    runToEnd(acquisition);
    // The sizes were taken as each segment was stored: 101 points more each time, with no room
    // filled in ahead for segments still to be measured.
    EXPECT_EQ(seen.grown, (std::vector<size_t>{101, 202, 303}));
    for (const PassSnapshot& pass : seen.passes) {
        // Every point handed out mid-sweep was measured in this pass: none is a stand-in.
        expectMatchesDut(*pass->data11, dut, 1e-9);
        expectMatchesDut(*pass->data21, dut, 1e-9, true);
        // Of the three snapshots only the one taken after the third segment may call itself
        // complete.
        EXPECT_EQ(pass->complete(), pass->segmentsDone == 3);
    }
    EXPECT_EQ(acquisition.lastComplete()->data11->size(), 303u);
}

TEST(Acquisition, AveragesWithDiscardsReportEveryReadAndStore) {
    const DutModel dut = DutModel::load(75);
    SimOptions options = simOf(SimKind::NanoVNA_H, dut);
    options.noiseDb = 40; // 40 dB below full scale
    Bench bench(options);
    TestHost host(bench.connect());
    // Three reads per segment with one discarded. Two segments then make six reads, so each read
    // is worth 100/6 percent.
    host.setSweep(1000000, 2000000, 101, 2, SweepMode::AVERAGE, {3, 1});
    Acquisition acquisition(host);
    Recorder seen(acquisition);
    LogCapture log;
    EXPECT_EQ(runToEnd(acquisition).kind, Kind::Completed);

    const std::vector<double> progress = seen.readsAndSegments(100.0 / 6).second;
    // Six reads and two stored segments give eight reports. The store repeats the value of the
    // read before it, so 50 and 100 each come twice.
    ASSERT_EQ(progress.size(), 8u);
    const double expected[] = {100.0 / 6, 200.0 / 6, 50, 50, 50 + 100.0 / 6, 50 + 200.0 / 6, 100, 100};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_NEAR(progress[i], expected[i], 1e-9) << i;
    }
    EXPECT_TRUE(log.contains("Truncating 3 values by 1"));
    // Two of three noisy reads averaged: near the exact load, but not exactly on it.
    const Datapoints& s11 = *acquisition.lastComplete()->data11;
    // Noise 40 dB down is about 0.01 in amplitude, so 0.05 leaves ample room for the spread of two
    // averaged reads while still catching a wrong load.
    expectMatchesDut(s11, dut, 0.05);
    // Adds up the distances from the exact load. A sum of zero would mean the simulator added no
    // noise, and the test would then show nothing about averaging.
    double offset = 0;
    for (const Datapoint& p : s11) {
        offset += std::abs(p.z() - dut.s11(p.freq));
    }
    EXPECT_GT(offset, 0.0);
}

TEST(Acquisition, IllegalTruncateAveragesAllReads) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    // Discarding three of three reads would leave nothing to average, so the request is refused
    // with a log line and the run still yields its full 101 points.
    host.setSweep(1000000, 2000000, 101, 1, SweepMode::AVERAGE, {3, 3});
    Acquisition acquisition(host);
    LogCapture log;
    runToEnd(acquisition);
    EXPECT_TRUE(log.contains("Not doing illegal truncate"));
    EXPECT_EQ(acquisition.lastComplete()->data11->size(), 101u);
}

TEST(Truncate, KeepsTheReadsNearestTheMeanPerPoint) {
    // Point 0: reads 1, 2, 9 (mean 4): nearest are 2 then 1. Point 1: 5, 5, 5 tie: order kept.
    const SegmentReads reads = {{{1, 0}, {5, 0}}, {{2, 0}, {5, 1}}, {{9, 0}, {5, -1}}};
    // Dropping one read leaves two rows. For point 0 the distances from the mean 4 are 3, 2 and 5,
    // so the 9 goes and the rest are ordered by distance, 2 before 1.
    const SegmentReads kept = truncate(reads, 1);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0][0], Complex(2, 0));
    EXPECT_EQ(kept[1][0], Complex(1, 0));
    // Rows are picked for each point separately, so one kept row can mix reads: row 0 holds the
    // second read's value for point 0 and the first read's value for point 1.
    EXPECT_EQ(kept[0][1], Complex(5, 0));
    EXPECT_EQ(kept[1][1], Complex(5, 1)); // distance 1 ties with (5,-1): the earlier read wins
    // A count of zero, a negative one, or one that would use up all the reads gives the input back
    // unchanged, in its original order and not sorted by distance.
    EXPECT_EQ(truncate(reads, 0), reads);
    EXPECT_EQ(truncate(reads, 3), reads);
    EXPECT_EQ(truncate(reads, -1), reads);
}

TEST(Acquisition, ValidationRejectsImplausibleValuesThenGivesUp) {
    SimOptions options = simOf(SimKind::NanoVNA_H);
    // Faults set in the options are active from the moment the simulator starts, unlike
    // setFaults(), which other tests call in the middle of a run.
    options.faults.outOfRangeValue = true;
    Bench bench(options);
    TestHost host(bench.connect());
    host.vna()->validateInput = true;
    host.setSweep(1000000, 2000000, 101, 1);
    Acquisition acquisition(host);
    LogCapture log;
    const SweepOutcome outcome = runToEnd(acquisition);

    EXPECT_EQ(outcome.kind, Kind::Failed);
    // The whole text is compared, line breaks included, so any change to the wording of the error
    // has to be made here as well.
    EXPECT_EQ(outcome.reason, "ERROR during sweep\n\nStopped\n\nFailed reading data 0 10 times.\n"
                              "Data outside expected valid ranges, or in an unexpected format.\n\n"
                              "You can disable data validation on thedevice settings screen.");
    const std::string text = log.text();
    size_t reconnects = 0;
    // Counts the occurrences in the log, each search starting one character past the last hit. One
    // reconnect is expected over the whole series of ten failed attempts, not one per attempt.
    for (size_t pos = text.find("trying to reconnect"); pos != std::string::npos;
         pos = text.find("trying to reconnect", pos + 1)) {
        ++reconnects;
    }
    EXPECT_EQ(reconnects, 1u);
    EXPECT_TRUE(log.contains("Got a non plausible data value"));
    // The only segment was never accepted, so there must be no complete pass, not even one with
    // the implausible values in it.
    EXPECT_FALSE(acquisition.lastComplete());
}

TEST(Acquisition, WithoutValidationAnyNumberIsAccepted) {
    SimOptions options = simOf(SimKind::NanoVNA_H);
    options.faults.outOfRangeValue = true;
    Bench bench(options);
    TestHost host(bench.connect());
    host.vna()->validateInput = false;
    host.setSweep(1000000, 2000000, 101, 1);
    Acquisition acquisition(host);
    EXPECT_EQ(runToEnd(acquisition).kind, Kind::Completed);
    double largest = 0;
    for (const Datapoint& p : *acquisition.lastComplete()->data11) {
        largest = std::max(largest, std::abs(p.re));
    }
    // Shows that the fault really took place and that its value reached the stored data. Without
    // this check a simulator that sent normal values would pass as well.
    EXPECT_GT(largest, 9.5);
}

TEST(Acquisition, StopDuringAveragingDiscardsTheSegment) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2, SweepMode::AVERAGE, {5, 0});
    Acquisition acquisition(host);
    // The probe is a pair of callbacks. The first is called after a read and gets the read's
    // number; the second is called after a stored segment with the pass and the segments done. An
    // empty one is left out.
    acquisition.setTaskProbe({[&](int, int read) {
                                  if (read == 2) {
                                      acquisition.stop("user"); // seen before the third read
                                  }
                              },
                              {}});
    LogCapture log;
    const SweepOutcome outcome = runToEnd(acquisition);
    EXPECT_TRUE(log.contains("Stop during average. Discarding sweep result."));
    EXPECT_EQ(outcome.kind, Kind::Stopped);
    EXPECT_EQ(outcome.stoppedBy, "user");
    // Segments count from 1 in the outcome. The stop came while the first was still being
    // averaged, so that is the one named, though two of its five reads were done.
    EXPECT_EQ(outcome.segment, 1);
    EXPECT_EQ(outcome.segments, 2);
    EXPECT_EQ(outcome.summary(), "Sweep stopped at segment 1 of 2");
    // Nothing was measured whole: no pass of any kind.
    EXPECT_FALSE(acquisition.lastComplete());
    EXPECT_FALSE(acquisition.lastIncomplete());
}

TEST(Acquisition, ContinuousModeEndsAfterThePassInWhichItWasSwitchedOff) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2, SweepMode::CONTINOUS);
    Acquisition acquisition(host);
    acquisition.setTaskProbe({{}, [&](int pass, int segmentsDone) {
                                  // The switch comes after one of the two segments of pass 3. That
                                  // pass still has to be finished, and no fourth may begin.
                                  if (pass == 3 && segmentsDone == 1) {
                                      host.sweep().properties->setMode(SweepMode::SINGLE);
                                  }
                              }});
    Recorder seen(acquisition);
    const SweepOutcome outcome = runToEnd(acquisition);
    // Leaving continuous mode is a normal end, not a stop, so the outcome is Completed although
    // the run began without a fixed number of passes.
    EXPECT_EQ(outcome.kind, Kind::Completed);
    EXPECT_EQ(outcome.passesCompleted, 3);
    EXPECT_EQ(seen.count("pass"), 3);
    EXPECT_EQ(acquisition.lastComplete()->number, 3);
}

// Stops at exact places of single and continuous runs: the outcome names the segment, and the
// last complete pass is never touched by the run that was stopped.
TEST(Acquisition, StopBeforeDuringAndAfterARun) {
    struct Case {
        const char* name;
        SweepMode mode;
        int stopPass;  // the pass and segments done after which the stop arrives;
        int stopAfter; // 0 0: before the run's first segment
        Kind kind;
        // Where a run is stopped this is the segment that would have come next: 3 after two
        // segments, and 1 again after the fourth of four, since the next pass would begin there. A
        // run that completes names its last segment, 4.
        int segment; // where the outcome says it stopped
        int passesDone;
        int partialSize; // points of the last incomplete pass
    };
    // Four segments of 101 points make 404 per pass, so the partial sizes are 101 times the
    // segments done: 2 gives 202 and 3 gives 303. After all four a single run has nothing left to
    // stop and completes, while a continuous one is stopped with a whole pass and no partial one.
    const Case cases[] = {
        {"single, before the first segment", SweepMode::SINGLE, 0, 0, Kind::Stopped, 1, 0, 0},
        {"single, mid-run", SweepMode::SINGLE, 1, 2, Kind::Stopped, 3, 0, 202},
        {"single, after the last segment", SweepMode::SINGLE, 1, 4, Kind::Completed, 4, 1, 0},
        {"continuous, mid-way through the second pass", SweepMode::CONTINOUS, 2, 3, Kind::Stopped, 4, 1, 303},
        {"continuous, after a whole pass", SweepMode::CONTINOUS, 1, 4, Kind::Stopped, 1, 1, 0},
    };
    const DutModel dut = DutModel::load(100);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Device, host and acquisition are made anew for each case, so a pass left by one case
        // cannot be taken for the result of the next.
        Bench bench(simOf(SimKind::NanoVNA_H, dut));
        TestHost host(bench.connect());
        host.setSweep(1000000, 2000000, 101, 4, c.mode);
        Acquisition acquisition(host);
        if (c.stopPass == 0) {
            acquisition.setTaskProbe({});
        } else {
            acquisition.setTaskProbe({{}, [&](int pass, int done) {
                                          if (pass == c.stopPass && done == c.stopAfter) {
                                              acquisition.stop("user");
                                          }
                                      }});
        }
        application();
        QSignalSpy ended(&acquisition, &Acquisition::ended);
        if (c.stopPass == 0) {
            // From the started signal, before the task exists: a stop after start() returns
            // could come after the first segment on a busy machine.
            QObject::connect(
                &acquisition, &Acquisition::started, &acquisition, [&] { acquisition.stop("user"); },
                Qt::DirectConnection);
        }
        // Stopping inside the started signal must not turn the start itself into a failure: it
        // still returns a run number, and the stop arrives later as an outcome.
        ASSERT_NE(acquisition.start(), 0u);
        ASSERT_TRUE(ended.wait(30000));
        const SweepOutcome outcome = ended.takeFirst().at(0).value<SweepOutcome>();
        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.segment, c.segment);
        EXPECT_EQ(outcome.segments, 4);
        EXPECT_EQ(outcome.passesCompleted, c.passesDone);
        const PassSnapshot complete = acquisition.lastComplete();
        EXPECT_EQ(complete != nullptr, c.passesDone > 0);
        if (complete) {
            EXPECT_EQ(complete->data11->size(), 404u);
            // Passes are numbered from 1, so the last complete one has the number of passes done.
            // For the stop inside the second pass that is 1, not the 2 that was under way.
            EXPECT_EQ(complete->number, c.passesDone);
        }
        const PassSnapshot partial = acquisition.lastIncomplete();
        // A missing partial pass counts as size 0, so the cases without one are checked by the
        // same line.
        EXPECT_EQ(partial ? static_cast<int>(partial->data11->size()) : 0, c.partialSize);
        if (partial) {
            EXPECT_FALSE(partial->complete());
            // The first segments of the run's own layout, and nothing after them.
            const auto [first, last] = host.sweep().get_index_range(c.partialSize / 101 - 1);
            // Segment indexes start at 0 here: 202 points give 202 / 101 - 1 = 1, the second
            // segment. The last point must lie inside that range, which a point from a later
            // segment would not.
            EXPECT_GT(partial->data11->back().freq, first);
            EXPECT_LE(partial->data11->back().freq, last);
            expectMatchesDut(*partial->raw11, dut, 1e-9);
        }
    }
}

TEST(Acquisition, SecondRunNeverShowsTheFirstRunsSegments) {
    // Same settings twice, the second stopped after its first segment: the old pass stays
    // whole as the last complete one, the new one holds its own segment and nothing else.
    const DutModel first = DutModel::load(100);
    const DutModel second = DutModel::shortCircuit();
    Bench bench(simOf(SimKind::NanoVNA_H, first));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2);
    Acquisition acquisition(host);
    runToEnd(acquisition);
    // Changing the simulated part between two runs with equal settings makes their points differ
    // in value, so a point of the old run left in the new pass would show even though its
    // frequency is right.
    bench.sim->setDut(second);
    acquisition.setTaskProbe({{}, [&](int, int done) {
                                  if (done == 1) {
                                      acquisition.stop("user");
                                  }
                              }});
    EXPECT_EQ(runToEnd(acquisition).kind, Kind::Stopped);
    // Checked after the second run has ended: stopping that run must leave the complete pass of
    // the first one as it was.
    expectMatchesDut(*acquisition.lastComplete()->data11, first, 1e-9);
    EXPECT_EQ(acquisition.lastComplete()->data11->size(), 202u);
    const PassSnapshot partial = acquisition.lastIncomplete();
    ASSERT_TRUE(partial);
    EXPECT_EQ(partial->data11->size(), 101u);
    expectMatchesDut(*partial->data11, second, 1e-9);
}

TEST(Acquisition, StopRequestFromAnotherThreadEndsTheRun) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    // Fifty segments in continuous mode cannot come to an end on their own, so the run is still
    // going when the stop arrives, whatever the speed of the machine.
    host.setSweep(1000000, 200000000, 101, 50, SweepMode::CONTINOUS);
    Acquisition acquisition(host);
    application();
    QSignalSpy ended(&acquisition, &Acquisition::ended);
    ASSERT_NE(acquisition.start(), 0u);
    EXPECT_TRUE(acquisition.isRunning());
    EXPECT_EQ(acquisition.start(), 0u); // one run at a time
    std::thread other([&] {
        // Gives the run time to get under way, so the request meets a task at work. The main
        // thread sits in the event loop meanwhile, and the outcome is delivered there.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        acquisition.stop("remote");
    });
    ASSERT_TRUE(ended.wait(30000));
    other.join();
    const auto outcome = ended.takeFirst().at(0).value<SweepOutcome>();
    // The outcome carries the text given to stop(), so the source of a request made on another
    // thread is not lost on the way.
    EXPECT_EQ(outcome.kind, Kind::Stopped);
    EXPECT_EQ(outcome.stoppedBy, "remote");
    EXPECT_FALSE(acquisition.isRunning());
}

TEST(Acquisition, VanishedDeviceEndsAsFailedKeepingTheMeasuredPart) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 4);
    Acquisition acquisition(host);
    acquisition.setTaskProbe({{}, [&](int, int done) {
                                  if (done == 1) {
                                      // The device goes away once one segment is safely stored.
                                      // The failure therefore falls in segment 2, and the 101
                                      // points of segment 1 are what must be kept.
                                      bench.sim->vanish();
                                  }
                              }});
    Recorder seen(acquisition);
    const SweepOutcome outcome = runToEnd(acquisition);
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.segment, 2);
    // The port itself failed: a lost instrument, told apart from one that answers nonsense.
    EXPECT_TRUE(outcome.deviceLost);
    EXPECT_NE(outcome.reason.find("device disconnected"), std::string::npos) << outcome.reason;
    EXPECT_EQ(seen.count("pass"), 0);
    EXPECT_FALSE(acquisition.lastComplete());
    ASSERT_TRUE(acquisition.lastIncomplete());
    EXPECT_EQ(acquisition.lastIncomplete()->data11->size(), 101u);
}

TEST(Acquisition, IllegalSweepFailsBeforeAnyRead) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    // The start lies above the end, which is what makes the sweep illegal. The run is still
    // accepted by start(); the refusal comes as a Failed outcome.
    host.setSweep(2000000, 1000000, 101, 1);
    // Connecting has already exchanged commands with the simulator. Clearing them here means that
    // any line found at the end was sent by this run.
    bench.sim->clearTraffic();
    Acquisition acquisition(host);
    const SweepOutcome outcome = runToEnd(acquisition);
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.reason,
              "ERROR during sweep\n\nStopped\n\nIllegal sweep settings: Sweep(2000000, 1000000, 101, 1, "
              "Properties('test', SweepMode.SINGLE, (3, 0), False))");
    EXPECT_TRUE(bench.lines().empty());
}

TEST(Acquisition, DisconnectedDeviceStartsNothing) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    TestHost host(bench.connect());
    host.vna()->disconnect();
    Acquisition acquisition(host);
    Recorder seen(acquisition);
    EXPECT_EQ(acquisition.start(), 0u);
    // Delivers any signal that may have been queued, so the empty list below proves that none was
    // sent and not just that none had arrived yet.
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.events.empty());
    EXPECT_FALSE(acquisition.isRunning());
}

// Faults that leave a segment incomplete, switched on once the first of two segments is stored.
struct IncompleteCase {
    const char* name;
    SimKind kind;
    int points;
    SimFaults faults;
    const char* message; // part of the sweep's error text
};

TEST(Acquisition, IncompleteSegmentFailsTheRunWithoutPlaceholders) {
    // Each fault set switches on a single fault, so a case can be traced to one cause.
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
        // The device and the sweep are given the same number of points per segment; one of the
        // cases uses 11 instead of 101.
        host.vna()->datapoints = c.points;
        host.setSweep(10000000, 100000000, c.points, 2);
        // Index 1 is the second segment, counted from 0, while the error text calls it segment 2.
        // Its limits are asked of the sweep and not written out, because they depend on the number
        // of points of the case.
        const auto [start2, stop2] = host.sweep().get_index_range(1);
        Acquisition acquisition(host);
        acquisition.setTaskProbe({{}, [&](int, int done) {
                                      if (done == 1) {
                                          bench.sim->clearTraffic();
                                          bench.sim->setFaults(c.faults);
                                      }
                                  }});
        const SweepOutcome outcome = runToEnd(acquisition);

        EXPECT_EQ(outcome.kind, Kind::Failed);
        // Searching backwards from position 0 can match only at the very start, so this tests that
        // the text begins with the given words. The part that differs between the cases is looked
        // for separately below.
        EXPECT_EQ(outcome.reason.rfind("ERROR during sweep\n\nStopped\n\nSegment 2 of 2 (" +
                                           std::to_string(start2) + " to " + std::to_string(stop2) +
                                           " Hz) could not be read whole. ",
                                       0),
                  0u)
            << outcome.reason;
        EXPECT_NE(outcome.reason.find(c.message), std::string::npos) << outcome.reason;
        // The measured part is the first segment alone, every point of it measured.
        EXPECT_FALSE(acquisition.lastComplete());
        const PassSnapshot partial = acquisition.lastIncomplete();
        ASSERT_TRUE(partial);
        EXPECT_EQ(partial->data11->size(), static_cast<size_t>(c.points));
        expectMatchesDut(*partial->data11, dut, 1e-8);
    }
}

TEST(Acquisition, FewerValuesAreReadAgainBeforeTheRunFails) {
    Bench bench(simOf(SimKind::NanoVNA_H));
    SimFaults fewer;
    fewer.fewerValues = true;
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 1);
    // The fault is on before the first read, so no try can succeed and the number of scans sent
    // equals the limit on tries.
    bench.sim->setFaults(fewer);
    bench.sim->clearTraffic();
    Acquisition acquisition(host);
    LogCapture log;
    EXPECT_EQ(runToEnd(acquisition).kind, Kind::Failed);
    // This firmware reads frequencies, S11 and S21 with one scan of output mask 0b111.
    EXPECT_EQ(bench.lines(),
              std::vector<std::string>(SegmentReader::SEGMENT_TRIES, "scan 1000000 2000000 101 0b111"));
    EXPECT_TRUE(
        log.contains("The device sent 100 frequencies, 100 S11 values and 100 S21 values for a segment "
                     "of 101 points; reading the segment again"))
        << log.text();
    EXPECT_FALSE(acquisition.lastComplete());
    // No segment was ever stored, so there is no partial pass either. A null pointer is expected
    // here, not a pass without points.
    EXPECT_FALSE(acquisition.lastIncomplete());
}

TEST(Acquisition, V2SweepsMatchTheDevice) {
    const DutModel dut = DutModel::lowpass(50e6);
    for (const int shortReads : {0, 1}) {
        SCOPED_TRACE(shortReads);
        SimOptions options = simOf(SimKind::V2, dut);
        options.faults.halfFifoReads = shortReads; // a short read completed later is exact too
        Bench bench(options);
        TestHost host(bench.connect());
        host.setSweep(10000000, 100000000, 101, 2);
        Acquisition acquisition(host);
        const SweepOutcome outcome = runToEnd(acquisition);
        // Has to be an ASSERT: after a failed run the last complete pass may be null, and the next
        // lines dereference it.
        ASSERT_EQ(outcome.kind, Kind::Completed) << outcome.reason;
        expectMatchesDut(*acquisition.lastComplete()->data11, dut, 1e-8);
        expectMatchesDut(*acquisition.lastComplete()->data21, dut, 1e-8, true);
    }
}

// A calibration whose measured standards are shifted by a known reflection error.
std::shared_ptr<Calibration> shiftedCalibration(Complex e00) {
    auto cal = std::make_shared<Calibration>();
    Datapoints shortData, openData, loadData;
    // Eleven points from 500 kHz to 3 MHz in steps of 250 kHz. They reach beyond the 1 to 2 MHz
    // sweep on both sides, so each swept frequency lies within the calibrated range.
    for (int64_t f = 500000; f <= 3000000; f += 250000) {
        // The ideal reflections are -1 for a short, 1 for an open and 0 for a load, each moved by
        // the same error. With 0.05 - 0.02i the short is stored as -0.95 - 0.02i.
        shortData.push_back({f, -1 + e00.real(), e00.imag()});
        openData.push_back({f, 1 + e00.real(), e00.imag()});
        loadData.push_back({f, e00.real(), e00.imag()});
    }
    cal->insert("short", shortData);
    cal->insert("open", openData);
    cal->insert("load", loadData);
    // Needs all three standards, so it comes after the last insert and before the calibration is
    // handed out.
    cal->calc_corrections();
    return cal;
}

TEST(Acquisition, CalibrationAndOffsetDelayApplyAndRecorrectFromRawData) {
    const DutModel dut = DutModel::seriesRlc(20, 0, 50e-12);
    Bench bench(simOf(SimKind::NanoVNA_H, dut));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 1);
    host.calibration_ = shiftedCalibration({0.05, -0.02});
    Acquisition acquisition(host);
    runToEnd(acquisition);
    const PassSnapshot pass = acquisition.lastComplete();
    for (const Datapoint& p : *pass->data11) {
        const Complex raw = dut.s11(p.freq);
        // The expected value comes from the exact reflection of the part put through the same
        // calibration, so the test checks that the run applies it to what was measured, and
        // applies it once.
        const Complex expected = host.calibration_->correct11(Datapoint{p.freq, raw.real(), raw.imag()}).z();
        ASSERT_NEAR(std::abs(p.z() - expected), 0.0, 1e-8);
    }
    // The raw list must keep the uncorrected reading. The second half of the test relies on it, as
    // new corrections are worked out from raw points and not from corrected ones.
    EXPECT_NEAR(pass->raw11->front().re, dut.s11(pass->raw11->front().freq).real(), 1e-9);

    QSignalSpy recorrected(&acquisition, &Acquisition::recorrected);
    acquisition.setOffsetDelay(1e-9);
    acquisition.recorrect();
    // Checked without running the event loop, so the signal has to be sent before recorrect()
    // returns.
    EXPECT_EQ(recorrected.count(), 1);
    // The pass has to be fetched again: the snapshot taken earlier still holds the old
    // corrections. The run number and raw points must agree between the two.
    const PassSnapshot again = acquisition.lastComplete();
    EXPECT_EQ(again->run, pass->run);
    EXPECT_EQ(*again->raw11, *pass->raw11);
    // The order matters: the delay is applied to the raw point first and the calibration to the
    // result. Adding the delay after the calibration would give another value.
    const Datapoint delayed = correct_delay(pass->raw11->front(), 1e-9, true);
    EXPECT_NEAR(std::abs(again->data11->front().z() - host.calibration_->correct11(delayed).z()), 0.0, 1e-12);
}

TEST(Acquisition, CorrectionsChangedMidPassApplyToTheWholePass) {
    Bench bench(simOf(SimKind::NanoVNA_H, DutModel::load(50)));
    TestHost host(bench.connect());
    host.setSweep(1000000, 2000000, 101, 2);
    Acquisition acquisition(host);
    acquisition.setTaskProbe({{}, [&](int, int done) {
                                  if (done == 1) {
                                      // Set when the first of two segments is already stored, so
                                      // its points have to be corrected once more for the whole
                                      // pass to carry one delay.
                                      acquisition.setOffsetDelay(2e-9);
                                  }
                              }});
    runToEnd(acquisition);
    const PassSnapshot pass = acquisition.lastComplete();
    for (size_t k = 0; k < pass->raw11->size(); ++k) {
        const Datapoint expected = correct_delay((*pass->raw11)[k], 2e-9, true);
        // Compares for exact equality, which is possible because no calibration is set and the
        // expected value comes from the same function applied to the same raw point.
        ASSERT_EQ((*pass->data11)[k], expected) << k;
    }
}

} // namespace

// A segment the instrument takes about a second to measure: the bar moves while its points
// arrive, never backwards, and the segment is still stored whole.
TEST(Acquisition, ProgressMovesWithinALongSegment) {
    for (const bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary scan" : "text scan");
        SimOptions options = simOf(SimKind::NanoVNA_H4);
        options.scanBin = binary;
        // 101 points at 0.01 s each take about 1.01 s, well above the 0.1 s after which points
        // arriving within a read are reported.
        options.secondsPerPoint = 0.01;
        Bench bench(options);
        TestHost host(bench.connect());
        host.setSweep(1000000, 2000000, 101, 1);
        Acquisition acquisition(host);
        Recorder seen(acquisition);
        EXPECT_EQ(runToEnd(acquisition).kind, Kind::Completed);
        // One segment with one read gives just two reports, both 100: one for the read and one for
        // the store. A third can only come from points arriving within the read.
        ASSERT_GE(seen.progress.size(), 3u);
        EXPECT_GT(seen.progress.front(), 0.0);
        EXPECT_LT(seen.progress.front(), 100.0);
        // Equal neighbours count as sorted, which the two reports of 100 at the end need; a step
        // backwards does not.
        EXPECT_TRUE(std::is_sorted(seen.progress.begin(), seen.progress.end()));
        EXPECT_EQ(seen.progress.back(), 100.0);
        EXPECT_EQ(acquisition.lastComplete()->data11->size(), 101u);
    }
}
