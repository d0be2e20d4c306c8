// The window and the calibration assistant see sweeps only through their owner: a stopped or
// failed run never leaves points of two runs on screen, in a file or in a standard, and the
// outcome of every run is visible.
#include "CalibrationFixture.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/SweepWorker.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Demo.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

SimOptions simOf(SimKind kind, DutModel dut) {
    SimOptions o;
    o.kind = kind;
    o.dut = std::move(dut);
    return o;
}

// Holds the run's task at one place (after a stored segment, or after a read) until the test,
// having done what a user does meanwhile, lets it go on.
class Gate {
public:
    ~Gate() { open(); }
    TaskProbe afterSegment(int pass, int done) {
        return {{}, [this, pass, done](int p, int d) {
                    if (p == pass && d == done) {
                        hold();
                    }
                }};
    }
    TaskProbe afterRead(int read) {
        return {[this, read](int, int r) {
                    if (r == read) {
                        hold();
                    }
                },
                {}};
    }
    bool waitReached(int ms = 30000) {
        return QTest::qWaitFor([this] { return reached_.tryAcquire(); }, ms);
    }
    void open() { release_.release(1000); }

private:
    void hold() {
        reached_.release();
        release_.acquire();
    }
    QSemaphore reached_, release_;
};

class SweepOwnershipTest : public CalibrationTest {
protected:
    // Connected, with a complete 8-segment sweep of the device on screen.
    void connectAndSweepSegments(Tovalis& w, const SimulatedInstrument& sim, int segments = 8) {
        offerPort(w, sim);
        w.connect_device();
        ASSERT_TRUE(waitForIdle(w));
        w.sweep_control->set_start(1'000'000);
        w.sweep_control->set_end(9'000'000);
        w.sweep_control->set_segments(segments);
        sweepOnce(w);
        ASSERT_EQ(w.data11()->size(), static_cast<size_t>(101 * segments));
    }

    // Starts a sweep held by the gate, presses Stop where the gate holds it, and lets it end.
    static void stopAtGate(Tovalis& w, Gate& gate, const std::function<void()>& start) {
        start();
        ASSERT_TRUE(gate.waitReached());
        w.sweep_control->btn_stop->click();
        gate.open();
        ASSERT_TRUE(waitForIdle(w));
    }

    static const Datapoints& chartData(Tovalis& w) { return w.charts.get("s11", "smith")->data(); }
};

TEST_F(SweepOwnershipTest, StopShowsTheLastCompleteSweepWholeAndSaysSo) {
    struct Case {
        const char* name;
        SweepMode mode;
        bool newRange;
        int pass, done; // where Stop is pressed
        const char* status;
    };
    const Case cases[] = {
        {"single, same range", SweepMode::SINGLE, false, 1, 3,
         "Sweep stopped at segment 4 of 8: showing the last complete sweep."},
        {"single, new range", SweepMode::SINGLE, true, 1, 3,
         "Sweep stopped at segment 4 of 8: showing the last complete sweep."},
        {"continuous, first pass", SweepMode::CONTINOUS, false, 1, 4,
         "Sweep stopped at segment 5 of 8: showing the last complete sweep."},
        {"continuous, second pass", SweepMode::CONTINOUS, false, 2, 4,
         "Sweep stopped at segment 5 of 8: showing the last complete sweep."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
        auto w = makeWindow();
        connectAndSweepSegments(*w, sim);
        const DataSnapshot before = w->data11();
        const QString title = w->windowTitle();

        sim.setDut(DutModel::shortCircuit());
        if (c.newRange) {
            w->sweep_control->set_start(10'000'000);
            w->sweep_control->set_end(20'000'000);
        }
        w->session().setSweepMode(c.mode);
        Gate gate;
        w->session().acquisition().setTaskProbe(gate.afterSegment(c.pass, c.done));
        stopAtGate(*w, gate, [&] { w->sweep_start(); });
        w->session().setSweepMode(SweepMode::SINGLE);

        const PassSnapshot complete = w->session().acquisition().lastComplete();
        ASSERT_TRUE(complete);
        EXPECT_EQ(w->sweepStatus(), c.status);
        EXPECT_FALSE(w->shownIncomplete());
        EXPECT_EQ(w->data11(), complete->data11);
        EXPECT_EQ(chartData(*w), *complete->data11);
        EXPECT_EQ(chartData(*w).size(), 808u);
        if (c.pass == 1) {
            // Nothing of the stopped run: the very sweep that was there before.
            EXPECT_EQ(*w->data11(), *before);
            EXPECT_EQ(w->windowTitle(), title);
        } else {
            // The continuous run's first pass, whole: the short on every point.
            for (const Datapoint& p : chartData(*w)) {
                ASSERT_NEAR(p.re, -1.0, 1e-6) << p.freq;
            }
        }
        EXPECT_LT(w->sweep_control->progress_bar->value(), 100);
        EXPECT_EQ(w->session().acquisition().lastOutcome()->stoppedBy, "user");
        // The window after a stop, for a look by eye when asked to.
        if (const QByteArray out = qgetenv("TOVALIS_RENDER_STOPPED_PNG"); !out.isEmpty() && c.newRange) {
            w->show();
            QTest::qWait(200);
            EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(out)));
        }
    }
}

TEST_F(SweepOwnershipTest, AStoppedFirstSweepIsShownAsIncompleteAndSavedOnlyAfterAsking) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
    auto w = makeWindow();
    // The first sweep, which connecting starts, is stopped before its one segment was whole.
    w->session().setSweepMode(SweepMode::AVERAGE);
    w->session().sweepSettings().properties->setAverages({2, 0});
    Gate first;
    w->session().acquisition().setTaskProbe(first.afterRead(1));
    offerPort(*w, sim);
    stopAtGate(*w, first, [&] { w->connect_device(); });
    EXPECT_EQ(w->sweepStatus(), "Sweep stopped: nothing was measured.");
    EXPECT_TRUE(w->data11()->empty());
    EXPECT_TRUE(chartData(*w).empty());

    // A four-segment sweep stopped after two: its points alone, marked as incomplete.
    w->session().setSweepMode(SweepMode::SINGLE);
    w->sweep_control->set_start(1'000'000);
    w->sweep_control->set_end(5'000'000);
    w->sweep_control->set_segments(4);
    Gate second;
    w->session().acquisition().setTaskProbe(second.afterSegment(1, 2));
    stopAtGate(*w, second, [&] { w->sweep_start(); });
    EXPECT_EQ(w->sweepStatus(), "Sweep stopped at segment 3 of 4: showing its 202 measured points, marked "
                                "incomplete.");
    EXPECT_TRUE(w->shownIncomplete());
    ASSERT_EQ(w->data11()->size(), 202u);
    EXPECT_EQ(chartData(*w).size(), 202u);
    EXPECT_TRUE(w->windowTitle().contains("@ 202 points (incomplete)")) << w->windowTitle().toStdString();
    EXPECT_EQ(w->charts.get("s11", "smith")->sweepTitle(), "(incomplete)");

    // Saving asks first: Cancel writes nothing, Save writes the 202 points.
    const QString file = dir.filePath("stopped.s1p");
    w->fileDialogs.save = [&](QWidget*, const QString&, const QString&) { return file; };
    EXPECT_FALSE(w->exportFile(1));
    QMessageBox* ask = findBox(*w, "Incomplete sweep");
    ASSERT_NE(ask, nullptr);
    EXPECT_TRUE(ask->text().contains("202 points")) << ask->text().toStdString();
    ask->button(QMessageBox::Cancel)->click();
    QTest::qWait(0);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_FALSE(w->exportFile(1));
    findBox(*w, "Incomplete sweep")->button(QMessageBox::Save)->click();
    QTest::qWait(0);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    int dataLines = 0;
    for (const QByteArray& line : written.readAll().split('\n')) {
        dataLines += !line.isEmpty() && line[0] != '!' && line[0] != '#' ? 1 : 0;
    }
    EXPECT_EQ(dataLines, 202);

    // The next complete sweep is whole again, and says nothing of the stop.
    sweepOnce(*w);
    EXPECT_FALSE(w->shownIncomplete());
    EXPECT_EQ(w->data11()->size(), 404u);
    EXPECT_TRUE(w->sweepStatus().isEmpty());
    EXPECT_FALSE(w->windowTitle().contains("incomplete"));
}

TEST_F(SweepOwnershipTest, StopDuringAnAssistantStepStoresNothingForIt) {
    // Stopped mid-way, and stopped before the step's first segment: either way the previous
    // sweep (an open) must not become the short, in whole or in part.
    for (const int stopAfter : {2, 0}) {
        SCOPED_TRACE(stopAfter);
        SimulatedInstrument sim(boxedSim(knownBox(), DutModel::open()));
        auto w = makeWindow();
        connectAndSweepSegments(*w, sim);
        CalibrationWindow* cw = calWindow(*w);
        const std::shared_ptr<Calibration> active = w->session().calibration();

        Gate gate;
        QMetaObject::Connection stopAtOnce;
        if (stopAfter > 0) {
            w->session().acquisition().setTaskProbe(gate.afterSegment(1, stopAfter));
        } else {
            stopAtOnce = QObject::connect(&w->session().acquisition(), &Acquisition::started, w.get(),
                                          [&] { w->sweep_control->btn_stop->click(); });
        }
        cw->btn_automatic->click();
        press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
        QMessageBox* ask = waitBox(*cw, "Calibrate short");
        sim.setDut(DutModel::shortCircuit());
        press(ask, QMessageBox::Ok);
        if (stopAfter > 0) {
            ASSERT_TRUE(gate.waitReached());
            w->sweep_control->btn_stop->click();
            gate.open();
        }
        QMessageBox* ended = waitBox(*cw, "Calibration assistant stopped");
        ASSERT_NE(ended, nullptr);
        QObject::disconnect(stopAtOnce);
        EXPECT_TRUE(ended->text().startsWith("The sweep of the \"short\" standard was stopped"))
            << ended->text().toStdString();
        ASSERT_TRUE(waitForIdle(*w));
        EXPECT_EQ(cw->nextStep, -1);
        EXPECT_TRUE(cw->btn_automatic->isEnabled());
        EXPECT_EQ(cw->cal_label["short"]->text(), "Uncalibrated");
        EXPECT_EQ(w->session().calibration(), active);
        EXPECT_EQ(active->size(), 0u);
        EXPECT_EQ(waitBox(*cw, "Calibrate open", 200), nullptr);
    }
}

TEST_F(SweepOwnershipTest, AssistantSettlesTheLargeSweepQuestionBeforeItsFirstSweep) {
    SimulatedInstrument sim(boxedSim(knownBox(), DutModel::open()));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    w->sweep_control->set_segments(1000); // 101,000 points
    for (const QMessageBox::StandardButton answer : {QMessageBox::Cancel, QMessageBox::Yes}) {
        cw->btn_automatic->click();
        press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
        QMessageBox* large = findBox(*w, "Large sweep");
        ASSERT_NE(large, nullptr);
        EXPECT_FALSE(w->session().acquisition().isRunning());
        large->button(answer)->click();
        QTest::qWait(0);
        if (answer == QMessageBox::Cancel) {
            EXPECT_TRUE(cw->btn_automatic->isEnabled());
            EXPECT_EQ(cw->nextStep, -1);
            EXPECT_EQ(waitBox(*cw, "Calibrate short", 200), nullptr);
            continue;
        }
        // Answered: the assistant goes on to its first standard; no sweep of its own yet.
        QMessageBox* ask = waitBox(*cw, "Calibrate short");
        ASSERT_NE(ask, nullptr);
        EXPECT_FALSE(w->session().acquisition().isRunning());
        EXPECT_EQ(findBox(*w, "Large sweep"), nullptr);
        press(ask, QMessageBox::Cancel);
    }
    EXPECT_EQ(cw->nextStep, -1);
}

TEST_F(SweepOwnershipTest, AfterTheAssistantsApplyTheNextSweepShowsTheDevice) {
    auto w = makeWindow(true);
    ASSERT_NE(w->demoInstrument(), nullptr);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    CalibrationWindow* cw = calWindow(*w);
    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    for (const char* title : {"Calibrate short", "Calibrate open", "Calibrate load"}) {
        press(waitBox(*cw, title), QMessageBox::Ok);
    }
    press(waitBox(*cw, "1-port calibration complete"), QMessageBox::Yes);
    press(waitBox(*cw, "Calibrate isolation"), QMessageBox::Ok);
    press(waitBox(*cw, "Calibrate through"), QMessageBox::Ok);
    press(waitBox(*cw, "Calibrate complete"), QMessageBox::Apply);
    ASSERT_TRUE(w->session().calibration()->isValid2Port());
    // On screen until the next sweep: the through, corrected.
    expectNear(
        *w->data21(), [](int64_t) { return Complex(1.0); }, 0.02);

    sweepOnce(*w);
    const DutModel antenna = DutModel::antenna(28.5e6);
    expectNear(
        *w->data11(), [&](int64_t f) { return antenna.s11(f); }, 0.02);
    expectNear(
        *w->data21(), [&](int64_t f) { return antenna.s21(f); }, 0.02);
}

TEST_F(SweepOwnershipTest, ConnectedDisconnectWaitsForTheRunWithoutBlocking) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
    auto w = makeWindow();
    connectAndSweepSegments(*w, sim);
    Gate gate;
    w->session().acquisition().setTaskProbe(gate.afterSegment(1, 1));
    w->sweep_start();
    ASSERT_TRUE(gate.waitReached());
    // The task is held: a disconnect that waited for it on this thread would never return.
    w->serialButtonClick();
    EXPECT_EQ(w->btnSerialToggle->text(), "Disconnecting ...");
    EXPECT_TRUE(w->session().device()->connected());
    gate.open();
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_FALSE(w->session().device()->connected());
    EXPECT_EQ(w->btnSerialToggle->text(), "Connect to device");
    EXPECT_EQ(w->session().acquisition().lastOutcome()->stoppedBy, "disconnect");
    EXPECT_EQ(w->data11()->size(), 808u);
}

TEST_F(SweepOwnershipTest, AStandardSetThatCannotBeWrittenIsReported) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    // A folder where the settings file was: no rename can replace it, whatever the rights.
    ASSERT_TRUE(QFile::remove(settingsPath()) || !QFileInfo::exists(settingsPath()));
    ASSERT_TRUE(QDir().mkdir(settingsPath()));
    cw->use_ideal_values->setChecked(false); // the standard sets are offered for described standards
    cw->cal_standard_save_selector->setCurrentIndex(cw->cal_standard_save_selector->count() - 1);
    cw->btn_save_standard->click();
    QInputDialog* dialog = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = cw->findChild<QInputDialog*>()) != nullptr; }, 30000));
    dialog->setTextValue("bench set");
    dialog->accept();
    QMessageBox* box = waitBox(*cw, "Settings not written");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("The standard set \"bench set\" was not saved"))
        << box->text().toStdString();
}

} // namespace

TEST_F(SweepOwnershipTest, TrackingMarkersFollowCompletedSweepsOnly) {
    // A series resonance the test moves between sweeps.
    const auto resonance = [](double hz) {
        const double l = 10e-6;
        return DutModel::seriesRlc(60.0, l, 1.0 / (std::pow(2 * std::numbers::pi * hz, 2) * l));
    };
    const auto vswrMinimum = [](const Datapoints& data) {
        return std::min_element(data.begin(), data.end(),
                                [](const Datapoint& a, const Datapoint& b) { return a.vswr() < b.vswr(); })
            ->freq;
    };
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, resonance(3e6)));
    auto w = makeWindow();
    Marker* tracking = w->markers[0];
    Marker* manual = w->markers[1];
    tracking->searchRow->modeBox->setCurrentText("Min");
    tracking->searchRow->readoutBox->setCurrentIndex(tracking->searchRow->readoutBox->findData("vswr"));
    tracking->searchRow->trackCheck->setChecked(true);
    ASSERT_TRUE(tracking->tracking());
    manual->searchRow->modeBox->setCurrentText("Min");
    connectAndSweepSegments(*w, sim, 2);
    EXPECT_EQ(tracking->freq, vswrMinimum(*w->data11()));
    EXPECT_NEAR(static_cast<double>(tracking->freq), 3e6, 40'000);
    EXPECT_TRUE(tracking->searchRow->outcomeText().startsWith("Min: 1.2"));
    const int64_t manualAt = manual->freq;

    sim.setDut(resonance(7e6));
    sweepOnce(*w);
    EXPECT_NEAR(static_cast<double>(tracking->freq), 7e6, 40'000);
    EXPECT_EQ(tracking->freq, vswrMinimum(*w->data11()));
    // Without "Track" a marker stays where it is.
    EXPECT_EQ(manual->freq, manualAt);

    // A stopped run shows the last complete sweep again; the marker stays on its minimum.
    sim.setDut(resonance(4e6));
    Gate gate;
    w->session().acquisition().setTaskProbe(gate.afterSegment(1, 1));
    stopAtGate(*w, gate, [&] { w->sweep_start(); });
    ASSERT_EQ(w->session().acquisition().lastOutcome()->kind, SweepOutcome::Kind::Stopped);
    EXPECT_NEAR(static_cast<double>(tracking->freq), 7e6, 40'000);
    w->session().acquisition().setTaskProbe({});

    // A failed run likewise: the instrument vanishes mid-sweep.
    sim.setDut(resonance(5e6));
    Gate failing;
    w->session().acquisition().setTaskProbe(failing.afterSegment(1, 1));
    w->sweep_start();
    ASSERT_TRUE(failing.waitReached());
    sim.vanish();
    failing.open();
    ASSERT_TRUE(waitForIdle(*w));
    ASSERT_EQ(w->session().acquisition().lastOutcome()->kind, SweepOutcome::Kind::Failed);
    EXPECT_NEAR(static_cast<double>(tracking->freq), 7e6, 40'000);
}
