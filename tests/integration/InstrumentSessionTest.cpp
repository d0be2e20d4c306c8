// The instrument session against simulated instruments over pseudo-terminals: its connection
// states as a pulled cable, a reopen and a close drive them, the settings a run copies, and the
// corrections a published pass carries.
#include "core/InstrumentSession.hpp"

#include "DeviceFixture.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/SweepWorker.hpp"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using S = ConnectionState;

// Qt's signals, timers and event loop need an application object, and gtest's main may not have
// made one. The first call creates it and later calls find it through instance(), so each test can
// call this freely. QCoreApplication keeps a reference to argc and the argv pointer for its whole
// life, which is why all of them are static.
void application() {
    static int argc = 1;
    static char name[] = "integration_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        static QCoreApplication app(argc, argv);
    }
}

SimOptions simOf(SimKind kind, DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12)) {
    SimOptions o;
    o.kind = kind;
    o.dut = std::move(dut);
    return o;
}

// Returns as soon as done() holds, or false after ms milliseconds. The events of this thread are
// processed meanwhile, so the session's own timers and notifications go on; a plain sleep would
// hold them back. The long default only costs time when a test fails.
bool waitFor(const std::function<bool()>& done, int ms = 30000) {
    return QTest::qWaitFor(done, ms);
}

// A symlink standing for the instrument's port, as udev gives one: it can be pointed at another
// simulated instrument, as a replugged cable brings the instrument back under the same name.
class PortLink {
public:
    PortLink()
        : path_(dir_.filePath("vna").toStdString()) {}
    const std::string& path() const { return path_; }
    // The new link is made under a side name and then renamed over the old one, so path() never
    // goes missing between two targets. create_symlink fails on a name that exists, hence the
    // remove first, which is no error when there is nothing to remove.
    void pointAt(const std::string& target) {
        const std::string fresh = path_ + ".new";
        std::filesystem::remove(fresh);
        std::filesystem::create_symlink(target, fresh);
        std::filesystem::rename(fresh, path_); // replaces the old link at once
    }

private:
    // Declared before path_, whose initializer asks it for the file name. The directory and the
    // link in it are deleted with this object.
    QTemporaryDir dir_;
    std::string path_;
};

// The session on a simulated instrument, and the connection states it went through.
struct Rig {
    Rig() {
        application();
        sim = std::make_unique<SimulatedInstrument>(simOf(SimKind::NanoVNA_H4));
        link.pointAt(sim->portPath());
        // Without a receiver object the lambda runs directly at each emission, so states keeps
        // every change in order, repeats included. The Closed state a session begins in is not
        // emitted, which is why the expected lists start with what follows it.
        QObject::connect(&session, &InstrumentSession::connectionChanged,
                         [this](ConnectionState state) { states.push_back(state); });
    }
    // Only sets what the next run will measure: 101 points in each segment, so three segments make
    // 303. The run itself begins with acquisition().start().
    void sweep(int segments, SweepMode mode) {
        session.editSweep([&](Sweep& s) {
            s.start = 1'000'000;
            s.end = 30'000'000;
            s.points = 101;
            s.segments = segments;
            s.properties = std::make_shared<Properties>("rig", mode);
        });
    }
    // Waits for the run under way to end and returns how.
    SweepOutcome endOfRun() {
        // The spy hears only what is emitted after it is made. A run that ended earlier can no
        // longer be caught, so isRunning() is asked first and the failure comes at once instead of
        // after 30 s.
        QSignalSpy ended(&session.acquisition(), &Acquisition::ended);
        if (!session.acquisition().isRunning() || !ended.wait(30000)) {
            ADD_FAILURE() << "no run ended";
            return {};
        }
        return ended.takeFirst().at(0).value<SweepOutcome>();
    }

    // Members are destroyed in reverse order: the session goes while the simulated instrument and
    // the link leading to it still exist.
    PortLink link;
    std::unique_ptr<SimulatedInstrument> sim;
    InstrumentSession session;
    std::vector<ConnectionState> states;
};

// One scenario: drive acts on a fresh Rig, expected is the complete sequence of connectionChanged
// emissions it must cause, and last is what state() must give afterwards. The two are checked
// apart because a scenario may emit nothing, and because a signal may repeat a state.
struct StateCase {
    const char* name;
    std::function<void(Rig&)> drive;
    std::vector<ConnectionState> expected;
    ConnectionState last;
};

TEST(InstrumentSession, ConnectionStates) {
    const std::vector<StateCase> cases = {
        {"open and close",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.session.close();
         },
         {S::Open, S::Closed},
         S::Closed},
        {"open a port where nothing answers",
         [](Rig& r) {
             r.sim->vanish();
             // A failed open must throw and leave no trace in the states, not even a passing Open.
             EXPECT_THROW(r.session.open(r.link.path()), IoError);
         },
         {},
         S::Closed},
        {"lost between runs",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.sim->vanish();
             // Nothing is exchanged: the session notices the hang-up by itself.
             EXPECT_TRUE(waitFor([&] { return r.session.state() == S::Lost; }));
             EXPECT_FALSE(r.session.lostReason().empty());
         },
         {S::Open, S::Lost},
         S::Lost},
        {"lost during a run",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.sweep(3, SweepMode::CONTINOUS);
             QSignalSpy passes(&r.session.acquisition(), &Acquisition::passCompleted);
             ASSERT_NE(r.session.acquisition().start(), 0u);
             // One pass has to be complete before the port vanishes, so that the loss hits a run
             // that is certainly measuring. Continuous mode keeps it from ending by itself first.
             ASSERT_TRUE(passes.wait(30000));
             r.sim->vanish();
             const SweepOutcome outcome = r.endOfRun();
             EXPECT_EQ(outcome.kind, SweepOutcome::Kind::Failed);
             EXPECT_TRUE(outcome.deviceLost);
             // The session must give the same reason as the run that met the loss.
             EXPECT_EQ(r.session.lostReason(), outcome.reason);
         },
         {S::Open, S::Lost},
         S::Lost},
        {"reopen fails while the port is gone",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.sim->vanish();
             ASSERT_TRUE(waitFor([&] { return r.session.state() == S::Lost; }));
             // The link still leads to the vanished port. The failure is told by the return value,
             // not by an exception, and the state goes through Reopening back to Lost.
             EXPECT_FALSE(r.session.reopen());
         },
         {S::Open, S::Lost, S::Reopening, S::Lost},
         S::Lost},
        {"reopen finds the instrument back under the same name",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.sim->vanish();
             ASSERT_TRUE(waitFor([&] { return r.session.state() == S::Lost; }));
             r.sim = std::make_unique<SimulatedInstrument>(simOf(SimKind::NanoVNA_H4));
             r.link.pointAt(r.sim->portPath());
             EXPECT_TRUE(r.session.reopen());
             EXPECT_EQ(r.session.portName(), r.link.path()); // the name as given, not its target
             EXPECT_TRUE(r.session.device()->connected());
         },
         {S::Open, S::Lost, S::Reopening, S::Open},
         S::Open},
        {"reconnects by itself",
         [](Rig& r) {
             r.session.setReconnectAutomatically(true);
             r.session.open(r.link.path());
             r.sim->vanish();
             ASSERT_TRUE(waitFor([&] { return r.session.state() == S::Lost; }));
             r.sim = std::make_unique<SimulatedInstrument>(simOf(SimKind::NanoVNA_H4));
             r.link.pointAt(r.sim->portPath());
             EXPECT_TRUE(waitFor([&] { return r.session.state() == S::Open; }));
             // Every failed try in between went Lost -> Reopening -> Lost; the end is what counts.
             r.states.erase(r.states.begin() + 2, r.states.end() - 2);
         },
         {S::Open, S::Lost, S::Reopening, S::Open},
         S::Open},
        {"close while lost",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.sim->vanish();
             ASSERT_TRUE(waitFor([&] { return r.session.state() == S::Lost; }));
             r.session.close();
             // After a close there is no lost connection to bring back: reopen() refuses without
             // passing through Reopening, so Closed stays the last state recorded.
             EXPECT_FALSE(r.session.reopen());
         },
         {S::Open, S::Lost, S::Closed},
         S::Closed},
        {"close when closed", [](Rig& r) { r.session.close(); }, {}, S::Closed},
        {"close during a run waits for its end",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.sweep(3, SweepMode::CONTINOUS);
             QSignalSpy passes(&r.session.acquisition(), &Acquisition::passCompleted);
             ASSERT_NE(r.session.acquisition().start(), 0u);
             ASSERT_TRUE(passes.wait(30000));
             // During a run close() returns before the port is closed. The expected list therefore
             // has Open twice: the signal comes once more while the state is still Open, and
             // Closed follows when the run has ended.
             r.session.close();
             EXPECT_TRUE(r.session.closing());
             EXPECT_EQ(r.session.state(), S::Open); // the port stays until the run lets go
             EXPECT_EQ(r.endOfRun().kind, SweepOutcome::Kind::Stopped);
             EXPECT_FALSE(r.session.closing());
         },
         {S::Open, S::Open, S::Closed},
         S::Closed},
        {"close right after a start",
         [](Rig& r) {
             r.session.open(r.link.path());
             r.sweep(3, SweepMode::SINGLE);
             ASSERT_NE(r.session.acquisition().start(), 0u);
             // No event has been processed since the start. Even so the run must end as Stopped
             // with the disconnect as its cause, although a single sweep would have completed by
             // itself.
             r.session.close();
             const SweepOutcome outcome = r.endOfRun();
             EXPECT_EQ(outcome.kind, SweepOutcome::Kind::Stopped);
             EXPECT_EQ(outcome.stoppedBy, "disconnect");
         },
         {S::Open, S::Open, S::Closed},
         S::Closed},
        {"open another port during a run",
         [](Rig& r) {
             r.session.open(r.sim->portPath());
             // Lives only until the end of this lambda, so the session is closed below before this
             // instrument goes away. It is another model than the rig's, which lets the device
             // name tell the two ports apart.
             SimulatedInstrument other(simOf(SimKind::NanoVNA_H));
             r.sweep(3, SweepMode::CONTINOUS);
             ASSERT_NE(r.session.acquisition().start(), 0u);
             // Holding the pointer keeps the first device alive after the session has replaced it,
             // so that it can still be asked whether it is connected.
             const std::shared_ptr<VNA> first = r.session.device();
             r.session.open(other.portPath());
             // The run has ended and let go of the first port, which is closed; the second is open.
             EXPECT_FALSE(r.session.acquisition().isRunning());
             EXPECT_FALSE(first->connected());
             EXPECT_TRUE(r.session.device()->connected());
             EXPECT_EQ(r.session.device()->name, "NanoVNA-H");
             EXPECT_EQ(r.session.portName(), other.portPath());
             r.session.close();
         },
         {S::Open, S::Closed, S::Open, S::Closed},
         S::Closed},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        // A failed ASSERT inside drive leaves only that lambda; the checks below still run and
        // show how far the states got.
        c.drive(rig);
        EXPECT_EQ(rig.states, c.expected);
        EXPECT_EQ(rig.session.state(), c.last);
        if (c.last != S::Open) {
            // device() is dereferenced here for closed and lost sessions too, so it has to give an
            // object even when no port is open.
            EXPECT_FALSE(rig.session.device()->connected());
        }
    }
}

// Every property a run uses is the value it had at the start, whatever the editable settings
// become while the run is under way.
TEST(InstrumentSession, RunsKeepTheSettingsTheyStartedWith) {
    struct Change {
        const char* name;
        std::function<void(InstrumentSession&)> apply;
    };
    // The first three change the Properties object in place, the last edits the sweep itself. A
    // run that shared the object or read the sweep again would be caught by one or the other.
    const std::vector<Change> changes = {
        {"logarithmic", [](InstrumentSession& s) { s.sweepSettings().properties->setLogarithmic(true); }},
        {"averages",
         [](InstrumentSession& s) {
             s.sweepSettings().properties->setAverages({5, 1});
         }},
        {"name", [](InstrumentSession& s) { s.sweepSettings().properties->setName("changed"); }},
        {"range and segments",
         [](InstrumentSession& s) {
             s.editSweep([](Sweep& w) {
                 w.start = 40'000'000;
                 w.end = 90'000'000;
                 w.segments = 5;
             });
         }},
    };
    application();
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        SimulatedInstrument sim(simOf(SimKind::NanoVNA_H4));
        InstrumentSession session;
        session.open(sim.portPath());
        session.editSweep([](Sweep& w) {
            w.start = 10'000'000;
            w.end = 50'000'000;
            w.points = 101;
            w.segments = 4;
            w.properties = std::make_shared<Properties>("before", SweepMode::SINGLE, Averages{3, 0}, false);
        });
        // The copied sweep still points to the same Properties object, which three of the changes
        // alter. Without the snapshot the reference would change together with the settings.
        Sweep atStart = session.sweepSettings();
        atStart.properties = atStart.properties->snapshot(); // the values, not the record
        // After segment 2 of 4, from the task's own thread, as a user would between two reads.
        session.acquisition().setTaskProbe({{}, [&](int, int done) {
                                                if (done == 2) {
                                                    change.apply(session);
                                                }
                                            }});
        // Made before the start, so the end cannot be missed.
        QSignalSpy ended(&session.acquisition(), &Acquisition::ended);
        ASSERT_NE(session.acquisition().start(), 0u);
        ASSERT_TRUE(ended.wait(30000));
        ASSERT_EQ(ended.takeFirst().at(0).value<SweepOutcome>().kind, SweepOutcome::Kind::Completed);
        const PassSnapshot pass = session.acquisition().lastComplete();
        ASSERT_TRUE(pass);
        std::vector<int64_t> expected;
        // Four segments of 101 points give 404 frequencies. If the range change reached the run,
        // the segments after the second would lie between 40 and 90 MHz and the comparison would
        // fail.
        for (int k = 0; k < atStart.segments; ++k) {
            const auto [a, b] = atStart.get_index_range(k);
            for (int64_t f : SimulatedInstrument::sweepFrequencies(a, b, atStart.points)) {
                expected.push_back(f);
            }
        }
        std::vector<int64_t> measured;
        for (const Datapoint& p : *pass->data11) {
            measured.push_back(p.freq);
        }
        EXPECT_EQ(measured, expected);
        const Properties& kept = *pass->settings.properties;
        EXPECT_FALSE(kept.logarithmic());
        EXPECT_EQ(kept.name(), "before");
        EXPECT_EQ(kept.averages(), (Averages{3, 0}));
        EXPECT_EQ(pass->settings.start, atStart.start);
        EXPECT_EQ(pass->settings.segments, atStart.segments);
    }
}

// A calibration put in force while a completed pass waits to be delivered: the pass is published
// with it, not with the corrections the task applied.
TEST(InstrumentSession, PublishedPassCarriesTheCorrectionsInForce) {
    application();
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H4, dut));
    InstrumentSession session;
    session.open(sim.portPath());
    session.editSweep([](Sweep& w) {
        w.start = 10'000'000;
        w.end = 20'000'000;
        w.points = 101;
        w.segments = 1;
        w.properties = std::make_shared<Properties>("", SweepMode::SINGLE);
    });
    std::atomic<bool> handedOver{false};
    // The flag is set from the task's thread while this one polls it, hence the atomic.
    session.acquisition().setTaskProbe({{}, {}, [&](int) { handedOver = true; }});
    ASSERT_NE(session.acquisition().start(), 0u);
    // No event is processed meanwhile: the pass's report waits in the owner's queue.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!handedOver && std::chrono::steady_clock::now() < deadline) {
        // waitFor() would process events here and let the pass be published before the calibration
        // below exists.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(handedOver);

    // A calibration whose terms make every corrected point differ from the raw one.
    auto cal = std::make_shared<Calibration>();
    // The standards are given each 1 MHz from 1 to 100 MHz, which encloses the sweep's 10 to 20
    // MHz. Ideal ones would read -1, 1 and 0; these are a little off, so the error terms are not
    // trivial.
    for (int64_t f = 1'000'000; f <= 100'000'000; f += 1'000'000) {
        cal->insert("short", Datapoints{{f, -0.9, 0.05}});
        cal->insert("open", Datapoints{{f, 0.95, -0.02}});
        cal->insert("load", Datapoints{{f, 0.03, 0.01}});
    }
    // The error terms must be computed before the calibration is put in force, and correct11()
    // below uses the same ones.
    cal->calc_corrections();
    session.setCalibration(cal, {QStringLiteral("test"), std::nullopt});

    QSignalSpy ended(&session.acquisition(), &Acquisition::ended);
    // wait() runs the event loop, which delivers the pending report and then the end. If the run
    // is already over, no further signal would come, so there is nothing to wait for.
    ASSERT_TRUE(session.acquisition().isRunning() ? ended.wait(30000) : true);
    const PassSnapshot pass = session.acquisition().lastComplete();
    ASSERT_TRUE(pass && pass->raw11);
    EXPECT_EQ(pass->corrections.state, cal->state());
    ASSERT_EQ(pass->data11->size(), pass->raw11->size());
    for (size_t k = 0; k < pass->raw11->size(); ++k) {
        // The raw values are corrected again here. A pass published with the corrections from
        // before setCalibration() would differ from these.
        const Datapoint expected = cal->correct11((*pass->raw11)[k]);
        ASSERT_DOUBLE_EQ((*pass->data11)[k].re, expected.re) << k;
        ASSERT_DOUBLE_EQ((*pass->data11)[k].im, expected.im) << k;
    }
}

} // namespace
