// "Measure reversed" against a simulated instrument whose device is turned around between the
// two sweeps: all four saved S-parameters against the device, and every refusal.
#include "gui/Windows/ReversedMeasurement.hpp"

#include "CalibrationFixture.hpp"
#include "core/Acquisition.hpp"
#include "core/Touchstone.hpp"

#include <QDoubleSpinBox>
#include <QFileInfo>

namespace {

// Raw values are printed with nine decimals; the full correction magnifies their rounding.
constexpr double RECOVERED = 1e-8;

// The s11 and s22 of this pad differ, so its two orientations give different sweeps. Tests begin
// with PAD in the simulator and switch to PAD.reversed() for the second sweep.
const DutModel PAD = DutModel::lpad(30, 100);

// All six terms, the load match unlike the source match: only reversal corrects this exactly.
ErrorBox sixTermBox() {
    ErrorBox box;
    box.directivity = {0.04, 0.03};
    box.sourceMatch = {0.12, -0.08};
    box.reflectionTracking = {0.85, -0.3};
    box.isolation = {0.001, 0.0005};
    box.transmissionTracking = {0.7, 0.4};
    box.loadMatch = {-0.09, 0.11};
    return box;
}

} // namespace

// The helpers follow the order a user takes: a sweep must be on the window before
// applyCalibration, which takes its frequencies from it; openReversed needs that calibration
// applied; measureReversed needs a forward sweep already kept. The simulated device is turned by
// the test itself, through setDut, not by a helper.
class ReversedMeasurementTest : public CalibrationTest {
protected:
    // A 2-port calibration holding the through's reflection, exactly as the box reads the
    // standards at the swept frequencies, applied as the calibration window applies one.
    static std::shared_ptr<Calibration> applyCalibration(Tovalis& w, const ErrorBox& box,
                                                         bool throughReflection) {
        const std::vector<int64_t> freqs = frequenciesOf(*w.data11());
        auto cal = std::make_shared<Calibration>();
        // With throughReflection false the helper's own set is used as it stands. With true the
        // flag is passed as false, and isolation and through are inserted below, the through with
        // both its reflection and its transmission.
        insertStandards(*cal, box, freqs, !throughReflection);
        if (throughReflection) {
            const auto point = [](int64_t f, Complex z) { return Datapoint{f, z.real(), z.imag()}; };
            Datapoints isolation, s11, s21;
            for (int64_t f : freqs) {
                isolation.push_back(point(f, box.measure(DutModel::load(), f).second));
                const auto [m11, m21] = box.measure(DutModel::through(), f);
                s11.push_back(point(f, m11));
                s21.push_back(point(f, m21));
            }
            cal->insert("isolation", isolation);
            cal->insertThrough(s11, s21);
        }
        // The corrections are worked out before the session gets the calibration, and recorrect
        // comes last so that the sweep already taken is seen through the new one.
        cal->calc_corrections();
        w.session().setCalibration(cal, {});
        w.session().acquisition().recorrect();
        return cal;
    }

    // This returns a pointer, so the checks are EXPECT: the ASSERT macros of gtest compile only in
    // functions returning void.
    static ReversedMeasurementWindow* openReversed(CalibrationWindow& cw) {
        EXPECT_TRUE(cw.btn_reversed->isEnabled()) << cw.btn_reversed->toolTip().toStdString();
        cw.btn_reversed->click();
        EXPECT_TRUE(cw.reversed_window->isVisible());
        return cw.reversed_window;
    }

    // Presses "Measure reversed", answers the turn-around question and waits for the run.
    static void measureReversed(Tovalis& w, ReversedMeasurementWindow& rw) {
        // A failed ASSERT leaves only this helper; the calling test carries on with its next line.
        ASSERT_TRUE(rw.btn_reversed->isEnabled());
        rw.btn_reversed->click();
        // The click has to return with the question still open, since it is found and answered
        // from here afterwards.
        QMessageBox* ask = waitBox(rw, "Turn the device around");
        ASSERT_NE(ask, nullptr);
        EXPECT_TRUE(ask->text().startsWith(
            "Turn the device around: connect the device's port 2 to the instrument's port 0 and the "
            "device's port 1 to the instrument's port 1."));
        press(ask, QMessageBox::Ok);
        // The forward button being enabled again marks the end of the reversed run; only then is
        // the window itself awaited.
        ASSERT_TRUE(QTest::qWaitFor([&] { return rw.btn_forward->isEnabled(); }, 30000));
        ASSERT_TRUE(waitForIdle(w));
    }

    // The one visible warning, its text; it is closed.
    static QString takeWarning(ReversedMeasurementWindow& rw, const QString& title) {
        QMessageBox* box = waitBox(rw, title);
        EXPECT_NE(box, nullptr) << title.toStdString();
        if (box == nullptr) {
            // An empty text makes the caller's comparison fail as well, without touching a null
            // box.
            return {};
        }
        // The text is copied before the press, because the box need not outlive its closing.
        const QString text = box->text();
        press(box, QMessageBox::Ok);
        return text;
    }
};

// Runs the whole path once: calibrate, keep a forward sweep, turn the device, sweep reversed,
// save, and read the file back. The buttons are checked on the way, as each step unlocks the next.
TEST_F(ReversedMeasurementTest, SavesAllFourParametersOfTheTurnedDevice) {
    const ErrorBox box = sixTermBox();
    SimulatedInstrument sim(boxedSim(box, PAD));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    applyCalibration(*w, box, true);
    CalibrationWindow* cw = calWindow(*w);
    ReversedMeasurementWindow* rw = openReversed(*cw);
    EXPECT_EQ(rw->forward_label->text(), "none");
    EXPECT_FALSE(rw->btn_reversed->isEnabled());
    EXPECT_FALSE(rw->btn_save->isEnabled());

    sweepOnce(*w);
    rw->btn_forward->click();
    // The label shows the finishing time of the last complete sweep. Nothing starts another sweep
    // after the click, so reading it here still gives the time of the sweep that was kept.
    const QString when = w->session().acquisition().lastComplete()->finished.toString("yyyy-MM-dd hh:mm:ss");
    EXPECT_EQ(rw->forward_label->text(), "101 points, 1 MHz to 100 MHz, swept " + when);
    EXPECT_EQ(rw->reversed_label->text(), "none");
    EXPECT_TRUE(rw->instructions->text().startsWith("2. Turn the device around"));
    EXPECT_FALSE(rw->btn_save->isEnabled());

    // Turned before the button is pressed, so the reversed sweep meets the turned device whenever
    // it starts after Ok.
    sim.setDut(PAD.reversed());
    measureReversed(*w, *rw);
    EXPECT_EQ(openBoxes(*rw), 0);
    EXPECT_TRUE(rw->reversed_label->text().startsWith("101 points, 1 MHz to 100 MHz, swept "));
    ASSERT_TRUE(rw->btn_save->isEnabled());

    const QString file = dir.filePath("pad.s2p");
    // Stands in for the file dialog, so that no real one waits for an answer, and checks what the
    // window asks of it.
    w->fileDialogs.save = [&](QWidget*, const QString& filter, const QString& suffix) {
        EXPECT_EQ(filter, "Touchstone 2-Port Files (*.s2p)");
        EXPECT_EQ(suffix, "s2p");
        return file;
    };
    rw->btn_save->click();
    EXPECT_EQ(openBoxes(*rw), 0);
    // Comparing what is read back from disk also covers the writing: the order of the four
    // parameters and the digits kept.
    Touchstone saved(file);
    saved.load();
    ASSERT_FALSE(saved.readError().has_value());
    // The pad is not symmetric: a swapped or uncorrected parameter cannot pass.
    EXPECT_GT(std::abs(PAD.s11(50'000'000) - PAD.s22(50'000'000)), 0.1);
    expectNear(
        saved.s11data(), [](int64_t f) { return PAD.s11(f); }, RECOVERED);
    expectNear(
        saved.s21data(), [](int64_t f) { return PAD.s21(f); }, RECOVERED);
    expectNear(
        saved.s12data(), [](int64_t f) { return PAD.s12(f); }, RECOVERED);
    expectNear(
        saved.s22data(), [](int64_t f) { return PAD.s22(f); }, RECOVERED);
    // The length is checked too: 101 points from 1 MHz to 100 MHz, 0.99 MHz apart.
    EXPECT_EQ(saved.s22data().size(), 101u);
}

TEST_F(ReversedMeasurementTest, DisabledWithTheReasonWithoutACalibrationThatCorrectsByReversal) {
    const ErrorBox box = sixTermBox();
    SimulatedInstrument sim(boxedSim(box, PAD));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    EXPECT_FALSE(cw->btn_reversed->isEnabled());
    EXPECT_TRUE(cw->btn_reversed->toolTip().startsWith("Apply a 2-port calibration first"));

    // A 2-port calibration of the response model: no load match measured.
    applyCalibration(*w, box, false);
    // Being a valid 2-port calibration is not enough: this one passes that test and the button
    // still stays disabled, with another reason in its tooltip.
    ASSERT_TRUE(w->session().calibration()->isValid2Port());
    EXPECT_FALSE(cw->btn_reversed->isEnabled());
    EXPECT_TRUE(cw->btn_reversed->toolTip().startsWith("The calibration in use cannot correct by reversal"));
    EXPECT_FALSE(cw->reversed_window->btn_forward->isEnabled());

    // The buttons follow the calibration in use both ways, without the calibration window being
    // opened again: the full one enables them, the reset disables the entry button.
    applyCalibration(*w, box, true);
    EXPECT_TRUE(cw->btn_reversed->isEnabled());
    EXPECT_TRUE(cw->reversed_window->btn_forward->isEnabled());
    cw->btn_reset->click();
    EXPECT_FALSE(cw->btn_reversed->isEnabled());
}

// The cases share one window and run in a fixed order. The first two must leave the forward sweep
// usable for the next; the third and fourth discard it, so a new one is kept before going on.
TEST_F(ReversedMeasurementTest, RefusesWhatCannotBeCombined) {
    const ErrorBox box = sixTermBox();
    SimulatedInstrument sim(boxedSim(box, PAD));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    applyCalibration(*w, box, true);
    ReversedMeasurementWindow* rw = openReversed(*calWindow(*w));
    // A reversed sweep that is refused must not cost the user the forward one, nor leave a result
    // that could be saved.
    const auto expectForwardOnly = [&] {
        EXPECT_EQ(rw->sweeps().holds(), ReversalSweeps::Holds::Forward);
        EXPECT_FALSE(rw->result().has_value());
        EXPECT_FALSE(rw->btn_save->isEnabled());
        EXPECT_EQ(rw->reversed_label->text(), "none");
    };
    rw->btn_forward->click();
    sim.setDut(PAD.reversed());

    {
        SCOPED_TRACE("a stopped run");
        // Connected before the run so that the stop is clicked as soon as the run reports its
        // start. It is disconnected afterwards, or every later run would be stopped too.
        const QMetaObject::Connection stopAtOnce =
            QObject::connect(&w->session().acquisition(), &Acquisition::started, w.get(),
                             [&] { w->sweep_control->btn_stop->click(); });
        measureReversed(*w, *rw);
        QObject::disconnect(stopAtOnce);
        EXPECT_TRUE(takeWarning(*rw, "Reversed sweep not used")
                        .startsWith("The reversed sweep was stopped (Sweep stopped"));
        expectForwardOnly();
    }
    {
        SCOPED_TRACE("another range");
        // The forward sweep started at 1 MHz, so a start of 2 MHz gives frequencies that cannot be
        // paired with it. The start is put back below for the next case.
        w->sweep_control->set_start(2'000'000);
        measureReversed(*w, *rw);
        EXPECT_TRUE(takeWarning(*rw, "Reversed sweep not used")
                        .startsWith("The reversed sweep is not on the forward sweep's frequencies"));
        expectForwardOnly();
        w->sweep_control->set_start(1'000'000);
    }
    {
        SCOPED_TRACE("a calibration applied during the reversed run");
        // The new calibration comes from the same error box, yet replacing the one in use during
        // the run already counts as a change.
        const QMetaObject::Connection swap =
            QObject::connect(&w->session().acquisition(), &Acquisition::started, w.get(),
                             [&] { applyCalibration(*w, box, true); });
        measureReversed(*w, *rw);
        QObject::disconnect(swap);
        EXPECT_TRUE(
            takeWarning(*rw, "Calibration changed").contains("between the forward and the reversed sweep"));
        // Here the forward sweep goes too, unlike in the cases above, so the reversed button stays
        // disabled until another is kept.
        EXPECT_EQ(rw->sweeps().holds(), ReversalSweeps::Holds::Nothing);
        EXPECT_EQ(rw->forward_label->text(), "none");
        EXPECT_FALSE(rw->btn_reversed->isEnabled());
    }
    {
        SCOPED_TRACE("the offset delay changed after the forward sweep was kept");
        // The device is turned back, since the discarded forward sweep has to be measured again.
        sim.setDut(PAD);
        sweepOnce(*w);
        rw->btn_forward->click();
        calWindow(*w)->input_offset_delay->setValue(10);
        // Pressed directly, not through measureReversed, which would wait for the turn-around
        // question: the change is found before it is asked.
        rw->btn_reversed->click();
        EXPECT_TRUE(takeWarning(*rw, "Calibration changed").contains("after the forward sweep was kept"));
        EXPECT_EQ(rw->sweeps().holds(), ReversalSweeps::Holds::Nothing);
        EXPECT_EQ(openBoxes(*rw), 0); // no turn-around question, no sweep
        EXPECT_FALSE(w->session().acquisition().isRunning());
    }
    {
        SCOPED_TRACE("continuous sweeping: the refusal says where it is switched off");
        // The delay returns to 0 before the forward sweep is kept, so that no later change of
        // calibration gets in ahead of the refusal tested here.
        calWindow(*w)->input_offset_delay->setValue(0);
        rw->btn_forward->click();
        w->session().setSweepMode(SweepMode::CONTINOUS);
        rw->btn_reversed->click();
        EXPECT_TRUE(takeWarning(*rw, "Continuous sweep enabled")
                        .contains("\"Single sweep\" under Windows > Sweep settings"));
        w->session().setSweepMode(SweepMode::SINGLE);
    }
}
