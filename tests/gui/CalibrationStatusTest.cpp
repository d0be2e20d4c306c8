// The calibration's state in the main window: the status field, the title, the charts'
// shading of what lies beyond the calibrated range, and the calibration restored at start.
#include "CalibrationFixture.hpp"
#include "core/LastCalibration.hpp"
#include "gui/Charts/CalibratedRange.hpp"
#include "gui/Charts/Chart.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QFile>

namespace {

// Checks that what the main window says about the calibration agrees with the sweep on screen, and
// that an applied calibration survives a restart. The helpers build on each other: a sweep puts
// data on screen, calibrateHere takes its frequencies to fill the session's calibration and has
// the calibration window calculate it, and status reads the label that results. The order matters,
// because the calibrated range is whatever sweep was on screen at the time of calibrating. The
// second test passes state from one window to the next through the settings and the kept
// calibration copy.
class CalibrationStatusTest : public CalibrationTest {
protected:
    void sweep(Tovalis& w, int64_t start, int64_t stop) {
        w.sweep_control->set_start(start);
        w.sweep_control->set_end(stop);
        sweepOnce(w);
        ASSERT_EQ(w.data11()->front().freq, start);
    }

    // Calibrates by hand at the frequencies of the sweep on screen and applies.
    void calibrateHere(Tovalis& w, const ErrorBox& box) {
        // Taking the frequencies from the data on screen makes the calibration points equal the
        // sweep points, which is what lets the state become "on" rather than "interpolated".
        insertStandards(*w.session().calibration(), box, frequenciesOf(*w.data11()));
        ASSERT_TRUE(calWindow(w)->calculate());
    }

    static QString status(Tovalis& w) { return w.calibration_status_label->text(); }
};

TEST_F(CalibrationStatusTest, FollowsTheSweepAgainstA27To30MHzCalibration) {
    const ErrorBox box = knownBox();
    SimulatedInstrument sim(boxedSim(box, DutModel::load()));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(status(*w), "off");
    EXPECT_FALSE(w->windowTitle().contains("Calibration"));

    sweep(*w, 27'000'000, 30'000'000);
    calibrateHere(*w, box);
    EXPECT_TRUE(status(*w).startsWith("on (1-port, manual, ")) << status(*w).toStdString();
    EXPECT_TRUE(w->windowTitle().contains("Calibration: on")) << w->windowTitle().toStdString();
    // With the whole sweep calibrated the charts get no range at all, so an empty optional means
    // there is nothing to shade, not that there is no calibration.
    for (Chart* chart : w->subscribing_charts) {
        EXPECT_FALSE(calibratedRange(chart).has_value());
    }

    struct Case {
        int64_t start, stop;
        CalibrationStatus::Kind kind;
        const char* field;
        const char* title;
    };
    // The cases run in order on one window without recalibrating. With 101 points the calibration
    // has one every 30 kHz; a sweep from 27.5 MHz starts between 27.48 and 27.51 MHz, so it lies
    // inside but is interpolated. The last case returns to the calibrated sweep and shows that the
    // earlier states leave nothing behind.
    const std::vector<Case> cases{
        {26'000'000, 30'000'000, CalibrationStatus::Kind::PartlyOutside,
         "partly outside the calibrated 27\u201330 MHz (1-port, manual",
         "Calibration: partly outside 27\u201330 MHz"},
        {1'000'000, 900'000'000, CalibrationStatus::Kind::PartlyOutside,
         "partly outside the calibrated 27\u201330 MHz", "Calibration: partly outside"},
        {27'500'000, 29'500'000, CalibrationStatus::Kind::Interpolated, "interpolated (1-port",
         "Calibration: interpolated"},
        {1'000'000, 20'000'000, CalibrationStatus::Kind::Invalid, "invalid for this sweep",
         "Calibration: invalid for this sweep"},
        {27'000'000, 30'000'000, CalibrationStatus::Kind::On, "on (1-port", "Calibration: on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        sweep(*w, c.start, c.stop);
        EXPECT_EQ(w->calibrationState().kind, c.kind);
        EXPECT_TRUE(status(*w).contains(QString::fromUtf8(c.field))) << status(*w).toStdString();
        EXPECT_TRUE(w->windowTitle().contains(QString::fromUtf8(c.title))) << w->windowTitle().toStdString();
        const bool outside =
            c.kind == CalibrationStatus::Kind::PartlyOutside || c.kind == CalibrationStatus::Kind::Invalid;
        for (Chart* chart : w->subscribing_charts) {
            EXPECT_EQ(calibratedRange(chart).has_value(), outside) << chart->name().toStdString();
        }
    }

    // For a look by eye: the status field and the shaded band below 27 MHz.
    if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty()) {
        // The last case left a fully calibrated sweep on screen, so a new one is needed to have a
        // shaded band.
        sweep(*w, 26'000'000, 30'000'000);
        w->resize(1280, 720);
        w->show();
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(dir) + "/calibration-partly-outside.png"));
    }

    calWindow(*w)->reset();
    EXPECT_EQ(status(*w), "off");
    EXPECT_FALSE(w->windowTitle().contains("Calibration"));
}

TEST_F(CalibrationStatusTest, TheLastAppliedCalibrationComesBackAtStart) {
    const ErrorBox box = knownBox();
    SimulatedInstrument sim(boxedSim(box, DutModel::load()));
    Datapoints corrected;
    {
        auto w = makeWindow();
        connectAndSweep(*w, sim);
        calibrateHere(*w, box);
        // A copy of the points, since this window is gone when the next one is compared with it.
        corrected = *w->data11();
        w->close();
    }
    {
        auto w = makeWindow();
        // Checked before any instrument is connected, so the calibration can only come from what
        // the first window stored.
        EXPECT_TRUE(w->session().calibration()->isCalculated());
        EXPECT_TRUE(status(*w).startsWith("on (1-port, manual, ")) << status(*w).toStdString();
        EXPECT_EQ(calWindow(*w)->calibration_status_label->text(), "Application calibration (101 points)");
        // The restored calibration corrects as the applied one did: the load reads as a load.
        connectAndSweep(*w, sim);
        expectNear(
            *w->data11(), [](int64_t) { return Complex(0, 0); }, 1e-6);
        ASSERT_EQ(w->data11()->size(), corrected.size());
        w->close();
    }
    // The kept copy has gone: no dialog at start, the reason in the status field.
    ASSERT_TRUE(QFile::remove(LastCalibration::copyPath(QSettings(settingsPath(), QSettings::IniFormat))));
    {
        auto w = makeWindow();
        // Lets the event loop run, so that a box queued during the start would be visible by the
        // time they are counted.
        QTest::qWait(10);
        EXPECT_EQ(visibleBoxes(*w), 0);
        EXPECT_FALSE(w->session().calibration()->isCalculated());
        EXPECT_TRUE(status(*w).startsWith("off; the last calibration (Manual) was not restored: "))
            << status(*w).toStdString();
        // Switched off, nothing is restored and nothing is said.
        calWindow(*w)->restore_at_start->setChecked(false);
        w->close();
    }
    {
        // The copy is still missing here, so a plain "off" comes from the unticked box, whose
        // state was itself kept across the restart.
        auto w = makeWindow();
        EXPECT_EQ(status(*w), "off");
        EXPECT_FALSE(calWindow(*w)->restore_at_start->isChecked());
    }
}

} // namespace
