// The calibration assistant against a simulated instrument with a known error box: each
// standard swapped in as its dialog asks, the result applied, then known devices recovered.
#include "CalibrationFixture.hpp"
#include "gui/Demo.hpp"

#include <QCheckBox>
#include <QLineEdit>
#include <cmath>

namespace {

// Raw values are printed with nine decimals; the correction magnifies their rounding a little.
constexpr double RECOVERED = 2e-8;

} // namespace

TEST_F(CalibrationTest, AssistantCalibratesTwoPortsAndRecoversKnownDevices) {
    // The through step keeps the through's reflection, so the load match is measured and S21
    // is the enhanced response: exact for every device while port 1 is matched, whatever the
    // source match (the response model alone would leave a mismatched filter's S21 wrong).
    ErrorBox box = knownBox();
    ASSERT_NE(box.sourceMatch, Complex(0.0));
    box.loadMatch = 0.0;
    SimulatedInstrument sim(boxedSim(box));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    QStringList requested;
    QObject::connect(cw, &CalibrationWindow::standardRequested, [&](const QString& s) { requested << s; });

    cw->btn_automatic->click();
    EXPECT_FALSE(cw->btn_automatic->isEnabled());
    QMessageBox* intro = waitBox(*cw, "Calibration assistant");
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(intro->textFormat(), Qt::RichText);
    EXPECT_TRUE(intro->text().startsWith("This calibration assistant will help you create a calibration"));
    press(intro, QMessageBox::Ok);

    // The user swaps in what each dialog asks for, then presses Ok.
    const std::pair<const char*, DutModel> steps[] = {
        {"Calibrate short", DutModel::shortCircuit()},
        {"Calibrate open", DutModel::open()},
        {"Calibrate load", DutModel::load()},
    };
    for (const auto& [title, standard] : steps) {
        QMessageBox* ask = waitBox(*cw, title);
        ASSERT_NE(ask, nullptr) << title;
        EXPECT_TRUE(ask->text().endsWith("\n\nPress Ok when you are ready to continue.")) << title;
        sim.setDut(standard);
        press(ask, QMessageBox::Ok);
    }
    QMessageBox* onePort = waitBox(*cw, "1-port calibration complete");
    ASSERT_NE(onePort, nullptr);
    EXPECT_EQ(cw->nextStep, 3);
    EXPECT_EQ(cw->cal_label["load"]->text(), "Set (101 points)");
    press(onePort, QMessageBox::Yes);
    QMessageBox* isolation = waitBox(*cw, "Calibrate isolation");
    ASSERT_NE(isolation, nullptr);
    EXPECT_TRUE(
        isolation->text().startsWith("Please connect the \"load\" standard to port 1 of the NanoVNA."));
    sim.setDut(DutModel::load());
    press(isolation, QMessageBox::Ok);
    QMessageBox* through = waitBox(*cw, "Calibrate through");
    ASSERT_NE(through, nullptr);
    sim.setDut(DutModel::through());
    press(through, QMessageBox::Ok);
    QMessageBox* complete = waitBox(*cw, "Calibrate complete");
    ASSERT_NE(complete, nullptr);
    press(complete, QMessageBox::Apply);

    EXPECT_EQ(requested, (QStringList{"short", "open", "load", "isolation", "through", ""}));
    EXPECT_EQ(cw->nextStep, -1);
    EXPECT_TRUE(cw->btn_automatic->isEnabled());
    EXPECT_EQ(openBoxes(*cw), 0);
    for (const QString& name : CalibrationWindow::standardNames()) {
        EXPECT_EQ(cw->cal_label[name]->text(), "Set (101 points)") << name.toStdString();
    }
    EXPECT_EQ(cw->calibration_status_label->text(), "Application calibration (101 points)");
    EXPECT_EQ(cw->calibration_source_label->text(), "Calibration assistant");
    ASSERT_TRUE(w->session().calibration()->isCalculated());
    EXPECT_TRUE(w->session().calibration()->isValid2Port());
    EXPECT_TRUE(w->session().calibration()->state()->hasLoadMatch());

    // The through on screen is corrected at once, without another sweep.
    expectNear(
        *w->data21(), [](int64_t) { return Complex(1.0); }, RECOVERED);

    // A one-port device: its reflection as it is; the isolation is gone from S21.
    const DutModel rlc = DutModel::seriesRlc(20, 1e-6, 100e-12);
    sim.setDut(rlc);
    sweepOnce(*w);
    expectNear(
        *w->data11(), [&](int64_t f) { return rlc.s11(f); }, RECOVERED);
    expectNear(
        *w->data21(), [](int64_t) { return Complex(0.0); }, RECOVERED);

    // A filter: both its reflection and its transmission.
    const DutModel filter = DutModel::lowpass(40e6);
    sim.setDut(filter);
    sweepOnce(*w);
    expectNear(
        *w->data11(), [&](int64_t f) { return filter.s11(f); }, RECOVERED);
    expectNear(
        *w->data21(), [&](int64_t f) { return filter.s21(f); }, RECOVERED);

    if (const QByteArray out = qgetenv("TOVALIS_RENDER_CALIBRATION_PNG"); !out.isEmpty()) {
        cw->show();
        QTest::qWait(200);
        EXPECT_TRUE(cw->grab().save(QString::fromLocal8Bit(out)));
    }
}

TEST_F(CalibrationTest, AssistantAppliesAOnePortCalibrationWithDescribedStandards) {
    // Standards that are not ideal: a short behind 100 ps of line, an open with 50 fF of
    // fringing capacitance, a 51 ohm load.
    const double shortDelay = 100e-12;
    const DutModel shortStd = DutModel::cable(shortDelay * static_cast<double>(SPEED_OF_LIGHT), 1.0, 0.0);
    const DutModel openStd = DutModel::seriesRlc(0, 0, 50e-15);
    const DutModel loadStd = DutModel::load(51);
    ErrorBox box = knownBox();
    SimulatedInstrument sim(boxedSim(box));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    cw->use_ideal_values->setChecked(false);
    cw->standard_fields[static_cast<size_t>(StandardParam::ShortDelay)]->setText("100");
    cw->standard_fields[static_cast<size_t>(StandardParam::OpenC0)]->setText("50");
    cw->standard_fields[static_cast<size_t>(StandardParam::LoadR)]->setText("51");

    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    for (const auto& [title, standard] :
         {std::pair{"Calibrate short", shortStd}, std::pair{"Calibrate open", openStd},
          std::pair{"Calibrate load", loadStd}}) {
        QMessageBox* ask = waitBox(*cw, title);
        sim.setDut(standard);
        press(ask, QMessageBox::Ok);
    }
    press(waitBox(*cw, "1-port calibration complete"), QMessageBox::Apply);
    EXPECT_EQ(cw->nextStep, -1);
    EXPECT_EQ(cw->calibration_source_label->text(), "Calibration assistant (Standards: Custom)");
    EXPECT_FALSE(w->session().calibration()->isValid2Port());
    EXPECT_EQ(cw->cal_label["through"]->text(), "Uncalibrated");

    const DutModel dut = DutModel::parallelRlc(200, 2e-6, 30e-12);
    sim.setDut(dut);
    sweepOnce(*w);
    expectNear(
        *w->data11(), [&](int64_t f) { return dut.s11(f); }, RECOVERED);
    // A one-port calibration leaves S21 as read.
    const Datapoints raw21 = *w->session().acquisition().lastComplete()->raw21;
    EXPECT_EQ(*w->data21(), raw21);

    // The same captures taken as ideal standards miss the device by far more.
    cw->use_ideal_values->setChecked(true);
    ASSERT_TRUE(cw->calculate());
    double worst = 0;
    for (const Datapoint& p : *w->data11()) {
        worst = std::max(worst, std::abs(p.z() - dut.s11(p.freq)));
    }
    EXPECT_GT(worst, 1e-3);
}

TEST_F(CalibrationTest, AssistantLeavesTheActiveCalibrationUntilItsOwnIsApplied) {
    const ErrorBox box = knownBox();
    SimulatedInstrument sim(boxedSim(box));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    // A calibration in use, as a loaded file leaves one.
    insertStandards(*w->session().calibration(), box,
                    frequenciesOf(*w->session().acquisition().lastComplete()->raw11));
    ASSERT_TRUE(cw->calculate());
    const std::shared_ptr<Calibration> active = w->session().calibration();
    expectNear(
        *w->data11(), [](int64_t) { return Complex(1.0); }, RECOVERED); // the open, corrected

    // Cancelled at the start: nothing happens.
    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Cancel);
    EXPECT_TRUE(cw->btn_automatic->isEnabled());
    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    press(waitBox(*cw, "Calibrate short"), QMessageBox::Cancel);
    EXPECT_TRUE(cw->btn_automatic->isEnabled());
    EXPECT_EQ(cw->nextStep, -1);
    EXPECT_EQ(w->session().calibration(), active);

    // Ended after the short: the short it swept is corrected with the calibration in use, which
    // is untouched, and later sweeps capture nothing.
    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    sim.setDut(DutModel::shortCircuit());
    press(waitBox(*cw, "Calibrate short"), QMessageBox::Ok);
    press(waitBox(*cw, "Calibrate open"), QMessageBox::Cancel);
    EXPECT_EQ(cw->nextStep, -1);
    EXPECT_TRUE(cw->btn_automatic->isEnabled());
    EXPECT_EQ(w->session().calibration(), active);
    EXPECT_TRUE(active->isCalculated());
    EXPECT_EQ(active->size(), 101u);
    expectNear(
        *w->data11(), [](int64_t) { return Complex(-1.0); }, RECOVERED);
    for (const char* name : {"short", "open", "load"}) {
        EXPECT_EQ(cw->cal_label[name]->text(), "Set (101 points)") << name; // the active one's
    }
    sweepOnce(*w);
    EXPECT_EQ(w->session().calibration(), active);
    EXPECT_EQ(active->data_size("short"), 101u);
    EXPECT_EQ(openBoxes(*cw), 0);
}

TEST_F(CalibrationTest, AssistantNeedsAConnectedDeviceAndSingleSweeps) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    QMessageBox* box = waitBox(*cw, "NanoVNA not connected");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Please ensure the NanoVNA is connected before attempting calibration.");
    EXPECT_TRUE(cw->btn_automatic->isEnabled());
    EXPECT_EQ(cw->nextStep, -1);
    press(box, QMessageBox::Ok);

    SimulatedInstrument sim(boxedSim(ErrorBox()));
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    w->session().setSweepMode(SweepMode::CONTINOUS);
    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    box = waitBox(*cw, "Continuous sweep enabled");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Please disable continuous sweeping before attempting calibration.");
    EXPECT_TRUE(cw->btn_automatic->isEnabled());
    press(box, QMessageBox::Ok);
    EXPECT_FALSE(w->session().acquisition().isRunning());
}

TEST_F(CalibrationTest, AssistantStopsWhenItsSweepFails) {
    SimulatedInstrument sim(boxedSim(ErrorBox()));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    QMessageBox* ask = waitBox(*cw, "Calibrate short");
    sim.vanish();
    press(ask, QMessageBox::Ok);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->sweepStatus().startsWith("Instrument lost: "); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return cw->nextStep == -1; }, 30000));
    EXPECT_TRUE(cw->btn_automatic->isEnabled());
    QMessageBox* ended = waitBox(*cw, "Calibration assistant stopped");
    ASSERT_NE(ended, nullptr);
    EXPECT_TRUE(ended->text().startsWith("The sweep of the \"short\" standard failed"))
        << ended->text().toStdString();
    EXPECT_EQ(waitBox(*cw, "Calibrate open", 500), nullptr);
    EXPECT_EQ(w->session().calibration()->size(), 0u);
}

TEST_F(CalibrationTest, DemoFollowsTheAssistantAndCalibratingChangesThePicture) {
    auto w = makeWindow(true);
    ASSERT_NE(w->demoInstrument(), nullptr);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    const Datapoints raw = *w->data11();
    CalibrationWindow* cw = calWindow(*w);
    // The main window before and after, for a look by eye when asked to.
    const QString render = QString::fromLocal8Bit(qgetenv("TOVALIS_RENDER_DEMO_PNG"));
    const auto grab = [&](const QString& suffix) {
        if (!render.isEmpty()) {
            w->show();
            QTest::qWait(200);
            EXPECT_TRUE(w->grab().save(render + suffix));
        }
    };
    grab("-raw.png");

    cw->btn_automatic->click();
    press(waitBox(*cw, "Calibration assistant"), QMessageBox::Ok);
    for (const char* title : {"Calibrate short", "Calibrate open", "Calibrate load"}) {
        press(waitBox(*cw, title), QMessageBox::Ok);
    }
    press(waitBox(*cw, "1-port calibration complete"), QMessageBox::Apply);
    const DutModel antenna = DutModel::antenna(28.5e6);
    EXPECT_EQ(w->demoInstrument()->instrument().dut().text(), antenna.text());

    sweepOnce(*w);
    // The demo's noise lies 60 dB below full scale.
    expectNear(
        *w->data11(), [&](int64_t f) { return antenna.s11(f); }, 0.02);
    double change = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        change = std::max(change, std::abs(raw[i].z() - (*w->data11())[i].z()));
    }
    EXPECT_GT(change, 0.2);
    grab("-calibrated.png");
}
