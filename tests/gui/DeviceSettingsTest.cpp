// The device settings window against each simulated instrument family: what it shows, the
// lists it offers, changes that reach the device, refusals, and changes refused during a sweep.
#include "gui/Windows/DeviceSettings.hpp"

#include "MainWindowFixture.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "gui/Windows/Screenshot.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

namespace {

SimOptions simOf(SimKind kind) {
    SimOptions o;
    o.kind = kind;
    return o;
}

// The entries in list order, so comparing them checks the order as well as the content.
QStringList items(const QComboBox* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->itemText(i);
    }
    return out;
}

QStringList features(const QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        out << list->item(i)->text();
    }
    // Sorted so that the order in which the window lists features does not matter. The expected
    // lists in the family table must therefore be in alphabetical order.
    out.sort();
    return out;
}

// Fixture that hands out a connected, idle main window with the settings window open, and can keep
// a sweep running while a test tries to change something.
class DeviceSettingsTest : public MainWindowTest {
protected:
    // A main window connected to `sim`, idle after its first sweep, with the window shown.
    std::unique_ptr<Tovalis> connectedTo(SimulatedInstrument& sim) {
        auto w = makeWindow();
        // Every main window of a process shares the default sweep properties; another test
        // run in the same process may have left them continuous.
        w->session().setSweepMode(SweepMode::SINGLE);
        offerPort(*w, sim);
        w->connect_device();
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value. After a timeout the window is still returned and the test goes on.
        EXPECT_TRUE(waitForIdle(*w));
        w->display_window("device_settings");
        return w;
    }
    // Gives null if the window is missing or of another type.
    static DeviceSettingsWindow* settingsWindow(Tovalis& w) {
        return qobject_cast<DeviceSettingsWindow*>(w.window("device_settings"));
    }
    // Keeps the sweep task busy: endless passes of many slow segments.
    static void startLongSweep(Tovalis& w, SimulatedInstrument& sim) {
        // Each setting helps to keep the sweep from ending early: slow replies stretch every pass,
        // 20 segments make it long, and continuous mode starts the next one. All are in place
        // before sweep_start.
        sim.setFaults(SimFaults{.slowReplyMs = 100});
        w.session().setSweepMode(SweepMode::CONTINOUS);
        w.sweep_control->set_segments(20);
        w.sweep_start();
        // Returns once the sweep is running, so that what the caller does next falls within it. A
        // failure here ends only this helper, not the test.
        ASSERT_TRUE(QTest::qWaitFor([&w] { return w.session().acquisition().isRunning(); }, 30000));
    }
    static void stopSweep(Tovalis& w, SimulatedInstrument& sim) {
        // The stop is requested first, then the delay is removed so that the sweep task can finish
        // quickly. The mode goes back to single last, because the next window in this process
        // would otherwise inherit the continuous one.
        w.sweep_stop();
        sim.setFaults(SimFaults{});
        EXPECT_TRUE(waitForIdle(w));
        w.session().setSweepMode(SweepMode::SINGLE);
    }
};

// What the window must show for one instrument family. The lists are compared entry by entry, so
// they state the exact content.
struct FamilyCase {
    const char* name;
    SimKind kind;
    QString firmware;
    QStringList features;
    QStringList points;
    // Compared with the list's current entry and also with the number the device object holds.
    QString selectedPoints;
    QStringList bandwidths; // empty: the list is disabled
    QString selectedBandwidth;
    bool screenshots;
};

// GoogleTest finds this by the argument's type and uses it to print a parameter. Without it a
// failure would show the raw bytes of the struct. It has to stay in the same namespace as the
// type.
void PrintTo(const FamilyCase& c, std::ostream* os) {
    *os << c.name;
}

class Families : public DeviceSettingsTest, public ::testing::WithParamInterface<FamilyCase> {};

// Run once for each row of the table below. It only reads the window, and ends by checking that
// opening it neither changed the device's points nor left a message.
TEST_P(Families, ShowsStatusFeaturesAndLists) {
    const FamilyCase& c = GetParam();
    SimulatedInstrument sim(simOf(c.kind));
    auto w = connectedTo(sim);
    DeviceSettingsWindow* window = settingsWindow(*w);
    ASSERT_TRUE(window->isVisible());
    const QString name = QString::fromStdString(w->session().device()->name);
    EXPECT_EQ(window->statusLabel->text(), "Connected to " + name + ".");
    EXPECT_EQ(window->firmwareLabel->text(), c.firmware);
    // The simulated shells hold no calibration of their own: their "cal" answers an empty line.
    ASSERT_TRUE(c.kind == SimKind::V2 || sim.calibrationText().empty());
    // The V2 reports its calibration as unknown, while the other families answer with an empty
    // text that the window shows as none.
    const QString calibration =
        c.kind == SimKind::V2 ? QStringLiteral("Unknown") : QStringLiteral("None on the instrument");
    EXPECT_EQ(window->calibrationLabel->text(), calibration);
    EXPECT_EQ(features(window->featureList), c.features);
    EXPECT_EQ(window->btnCaptureScreenshot->isEnabled(), c.screenshots);
    EXPECT_TRUE(window->datapoints->isEnabled());
    EXPECT_EQ(items(window->datapoints), c.points);
    EXPECT_EQ(window->datapoints->currentText(), c.selectedPoints);
    // An empty list in the table stands for a disabled box, whose entries are then not compared.
    EXPECT_EQ(window->bandwidth->isEnabled(), !c.bandwidths.isEmpty());
    if (!c.bandwidths.isEmpty()) {
        EXPECT_EQ(items(window->bandwidth), c.bandwidths);
        EXPECT_EQ(window->bandwidth->currentText(), c.selectedBandwidth);
    }
    // Filling the lists changed nothing on the device.
    EXPECT_EQ(QString::number(w->session().device()->datapoints.load()), c.selectedPoints);
    EXPECT_TRUE(window->message().isEmpty()) << window->message().toStdString();
}

// Bandwidths offered by the H and H4, whose device setting is a divider instead of the bandwidth
// itself. They differ from the list below in 33, 333 and the additional 2000.
const QStringList DIVIDER = {"10", "33", "100", "333", "1000", "2000"};
// Bandwidths of the families that take the value itself: NanoVNA, NanoVNA-F and AVNA.
const QStringList VALUES = {"10", "30", "100", "300", "1000"};
// Shared by the families that stop at 101 points; the H4 and V2 rows spell out their longer lists.
const QStringList POINTS = {"11", "51", "101"};

// The last argument names each test after its row. GoogleTest requires these names to be unique
// and made of letters, digits and underscores, which is why they use NanoVNA_H where the firmware
// text has a hyphen.
INSTANTIATE_TEST_SUITE_P(
    Simulated, Families,
    ::testing::Values(
        FamilyCase{"NanoVNA",
                   SimKind::NanoVNA,
                   "NanoVNA v0.8.0-3-g1b9b5a1",
                   {"Bandwidth", "Customizable data points", "Scan mask command", "Screenshots"},
                   POINTS,
                   "101",
                   VALUES,
                   "1000",
                   true},
        FamilyCase{"NanoVNA_H",
                   SimKind::NanoVNA_H,
                   "NanoVNA-H v1.2.52",
                   {"Bandwidth", "Customizable data points", "Scan mask command", "Screenshots"},
                   POINTS,
                   "101",
                   DIVIDER,
                   "2000",
                   true},
        FamilyCase{"NanoVNA_H4",
                   SimKind::NanoVNA_H4,
                   "NanoVNA-H4 v1.2.52",
                   {"Bandwidth", "Customizable data points", "Scan mask command", "Screenshots"},
                   {"11", "51", "101", "201"},
                   "101",
                   DIVIDER,
                   "2000",
                   true},
        FamilyCase{"NanoVNA_F",
                   SimKind::NanoVNA_F,
                   "NanoVNA-F v0.0.6",
                   {"Bandwidth", "Customizable data points", "Screenshots"},
                   POINTS,
                   "101",
                   VALUES,
                   "1000",
                   true},
        FamilyCase{"AVNA",
                   SimKind::AVNA,
                   "AVNA v0.3.2",
                   {"Bandwidth", "Customizable data points"},
                   POINTS,
                   "101",
                   VALUES,
                   "1000",
                   false},
        FamilyCase{"V2",
                   SimKind::V2,
                   "NanoVNA-V2 v1.0.3",
                   {"Customizable data points", "Multi data points"},
                   {"11", "51", "101", "201", "301", "501", "1023"},
                   "101",
                   {},
                   {},
                   false}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// Goes through the window before any connection, while connected and after disconnecting. The last
// state must look like the first, with nothing left over from the device.
TEST_F(DeviceSettingsTest, NotConnectedEverywhere) {
    auto w = makeWindow();
    DeviceSettingsWindow* window = settingsWindow(*w);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Device settings");
    // Before any connection: the placeholder device's values, one entry each.
    EXPECT_EQ(items(window->datapoints), QStringList{"101"});
    EXPECT_EQ(items(window->bandwidth), QStringList{"1000"});
    w->btnDeviceSettings->click();
    EXPECT_TRUE(window->isVisible());
    for (QLabel* label : {window->statusLabel, window->firmwareLabel, window->calibrationLabel}) {
        EXPECT_EQ(label->text(), "Not connected.");
    }
    EXPECT_EQ(window->featureList->count(), 0);
    EXPECT_FALSE(window->btnCaptureScreenshot->isEnabled());

    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H));
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    // The click makes the window read the device again. The test relies on it both here and after
    // disconnecting, and does not check whether the window would follow by itself.
    window->btnRefresh->click();
    EXPECT_GT(window->featureList->count(), 0);
    w->disconnect_device();
    window->btnRefresh->click();
    EXPECT_EQ(window->statusLabel->text(), "Not connected.");
    EXPECT_EQ(window->featureList->count(), 0);
    EXPECT_FALSE(window->btnCaptureScreenshot->isEnabled());
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

TEST_F(DeviceSettingsTest, ChosenDataPointsReachSweepStepAndDevice) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H4));
    auto w = connectedTo(sim);
    DeviceSettingsWindow* window = settingsWindow(*w);
    // Taken before the change, because the label is expected to be rewritten as soon as another
    // entry is chosen.
    const QString stepBefore = w->sweep_control->label_step->text();
    window->datapoints->setCurrentText("51");
    EXPECT_EQ(w->session().device()->datapoints.load(), 51);
    { EXPECT_EQ(w->session().sweepSettings().points, 51); }
    // 3 MHz over 50 steps instead of 100.
    EXPECT_NE(w->sweep_control->label_step->text(), stepBefore);
    // 51 points have 50 gaps between them, so 3,000,000 / 50 = 60,000 Hz per step. The text is
    // built with the program's own formatter, so the test depends on the number and not on its
    // notation.
    EXPECT_EQ(w->sweep_control->label_step->text(),
              QString::fromStdString(format_frequency_short(60'000.0)) + "/step");
    w->sweep_start();
    ASSERT_TRUE(waitForIdle(*w));
    // The new count shows in the data too: the next sweep returns 51 points.
    EXPECT_EQ(w->data11()->size(), 51u);
    EXPECT_EQ(visibleBoxes(*w), 0);
}

// One choice in the bandwidth list and the number the simulated instrument must hold after it.
struct BandwidthCase {
    const char* name;
    SimKind kind;
    const char* chosen;
    int deviceSetting; // what the device holds afterwards: the value, or the divider
};

void PrintTo(const BandwidthCase& c, std::ostream* os) {
    *os << c.name;
}

class Bandwidths : public DeviceSettingsTest, public ::testing::WithParamInterface<BandwidthCase> {};

// Compares both ends of the change. For the NanoVNA-H, choosing 100 leaves the divider 19 in the
// instrument while the device object still reports 100, so the divider never shows on the
// program's side.
TEST_P(Bandwidths, ChoiceIsSentToTheDevice) {
    const BandwidthCase& c = GetParam();
    SimulatedInstrument sim(simOf(c.kind));
    auto w = connectedTo(sim);
    settingsWindow(*w)->bandwidth->setCurrentText(c.chosen);
    EXPECT_EQ(sim.bandwidthSetting(), c.deviceSetting);
    EXPECT_EQ(QString::number(w->session().device()->bandwidth.load()), c.chosen);
    EXPECT_TRUE(settingsWindow(*w)->message().isEmpty());
}

// Covers both ways of setting a bandwidth. With the divider, a lower bandwidth means a larger
// number: 100 becomes 19 and 10 becomes 181.
INSTANTIATE_TEST_SUITE_P(Simulated, Bandwidths,
                         ::testing::Values(BandwidthCase{"ValueMethod", SimKind::NanoVNA, "100", 100},
                                           BandwidthCase{"DividerMethod", SimKind::NanoVNA_H, "100", 19},
                                           BandwidthCase{"DividerSlowest", SimKind::NanoVNA_H4, "10", 181},
                                           BandwidthCase{"Avna", SimKind::AVNA, "30", 30}),
                         [](const ::testing::TestParamInfo<BandwidthCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(DeviceSettingsTest, RefusedBandwidthIsLoggedAndTheListGoesBack) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA));
    auto w = connectedTo(sim);
    DeviceSettingsWindow* window = settingsWindow(*w);
    // Set only after connecting, so that the refusal meets the choice made below and not the
    // commands of the connection.
    sim.setFaults(SimFaults{.refuseBandwidth = true});
    std::ostringstream logged;
    // The sink keeps a reference to the stream, so it has to be removed from the logging before
    // the stream goes out of scope. It is attached just around the one choice, which keeps other
    // messages out of the text.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    Logging::addSink(sink);
    window->bandwidth->setCurrentText("100");
    Logging::removeSink(sink);
    // After the refusal the device object, the instrument and the list must all agree on the old
    // 1000.
    EXPECT_EQ(w->session().device()->bandwidth.load(), 1000);
    EXPECT_EQ(sim.bandwidthSetting(), 1000);
    EXPECT_EQ(window->bandwidth->currentText(), "1000");
    EXPECT_TRUE(window->message().contains("set_bandwith(100: usage: bandwidth {1000|300|100|30|10}"))
        << window->message().toStdString();
    EXPECT_NE(logged.str().find("Tovalis.Windows.DeviceSettings - ERROR - Unable to set the bandwidth"),
              std::string::npos)
        << logged.str();
    // No dialog for a refusal.
    EXPECT_EQ(visibleBoxes(*w), 0);
    if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty()) {
        QTest::qWait(100);
        window->grab().save(QString::fromLocal8Bit(dir) + "/device-settings-refused.png");
    }
}

// Tries each control while a sweep runs, then looks at what the instrument received. Checking the
// window alone would not show a command that was sent and then hidden by putting the list back.
TEST_F(DeviceSettingsTest, ChangesDuringASweepAreNotApplied) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H));
    auto w = connectedTo(sim);
    DeviceSettingsWindow* window = settingsWindow(*w);
    startLongSweep(*w, sim);
    // Drops the lines of the connection and the sweep's start, which could contain the words
    // searched for below.
    sim.clearTraffic();

    window->datapoints->setCurrentText("51");
    EXPECT_EQ(w->session().device()->datapoints.load(), 101);
    EXPECT_EQ(window->datapoints->currentText(), "101");
    EXPECT_TRUE(window->message().contains("while a sweep runs"));
    window->bandwidth->setCurrentText("100");
    EXPECT_EQ(w->session().device()->bandwidth.load(), 2000);
    EXPECT_EQ(window->bandwidth->currentText(), "2000");
    window->btnCaptureScreenshot->click();
    EXPECT_FALSE(window->screenshotWindow->isVisible());
    window->btnRefresh->click();
    EXPECT_EQ(window->calibrationLabel->text(), "(Sweep running)");

    stopSweep(*w, sim);
    // Read after the sweep has ended, so that a command held back until then is also found. The
    // searches match anywhere in a line, so a sweep command that merely contained "cal" would fail
    // here too.
    for (const std::string& line : sim.receivedLines()) {
        EXPECT_EQ(line.find("bandwidth"), std::string::npos) << line;
        EXPECT_EQ(line.find("capture"), std::string::npos) << line;
        EXPECT_EQ(line.find("cal"), std::string::npos) << line;
    }
    { EXPECT_EQ(w->session().sweepSettings().points, 101); }
    // Once idle the same choice applies.
    window->datapoints->setCurrentText("51");
    EXPECT_EQ(w->session().device()->datapoints.load(), 51);
    EXPECT_TRUE(window->message().isEmpty());
}

// Follows the box, the device and the settings file through three clicks: off, on, and off again
// for the second window to find.
TEST_F(DeviceSettingsTest, ValidationFollowsTheCheckBox) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H));
    auto w = connectedTo(sim);
    QCheckBox* box = settingsWindow(*w)->chkValidateInputData;
    // Without a stored choice the device validates, and the box says so.
    EXPECT_TRUE(box->isChecked());
    EXPECT_TRUE(w->session().device()->validateInput.load());
    box->click();
    EXPECT_FALSE(w->session().device()->validateInput.load());
    // Read through a separate QSettings object, so the value must have got beyond the window's
    // own. The numbers are Qt's check states: 0 is unchecked and 2 is checked.
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value("SerialInputValidation").toString(), "0");
    box->click();
    EXPECT_TRUE(w->session().device()->validateInput.load());
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value("SerialInputValidation").toString(), "2");

    // The stored choice is the box's state in the next run.
    box->click();
    // The first window is destroyed before the second is made, so the state can only come from
    // what was stored.
    w.reset();
    auto again = makeWindow();
    EXPECT_FALSE(settingsWindow(*again)->chkValidateInputData->isChecked());
}

// The image a correct capture gives: the simulator's screen in ARGB.
QImage expectedScreen(SimKind kind) {
    const SimScreen screen = SimulatedInstrument::screen(kind);
    QImage image(screen.width, screen.height, QImage::Format_ARGB32);
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            const uint16_t v = screen.pixels[static_cast<size_t>(y) * screen.width + x];
            // A pixel has 5 bits of red, 6 of green and 5 of blue, from the top down. Each part is
            // shifted up to 8 bits and the low bits stay zero, so 0xFFFF becomes (248, 252, 248)
            // and not pure white. A capture that filled those bits would not compare equal.
            image.setPixel(x, y, qRgb((v >> 11) << 3, ((v >> 5) & 0x3F) << 2, (v & 0x1F) << 3));
        }
    }
    return image;
}

// The parameter is just the family, since the expected picture comes from the simulator itself.
class Screenshots : public DeviceSettingsTest, public ::testing::WithParamInterface<SimKind> {};

TEST_P(Screenshots, CaptureOpensTheViewerWithTheDeviceScreen) {
    SimulatedInstrument sim(simOf(GetParam()));
    auto w = connectedTo(sim);
    DeviceSettingsWindow* window = settingsWindow(*w);
    window->btnCaptureScreenshot->click();
    ScreenshotWindow* viewer = window->screenshotWindow;
    ASSERT_TRUE(viewer->isVisible()) << window->message().toStdString();
    const QImage expected = expectedScreen(GetParam());
    // Compares every pixel. Both images need the same format first, because QImage treats images
    // of different formats as unequal.
    EXPECT_EQ(viewer->pix().convertToFormat(QImage::Format_ARGB32), expected);
    // The viewer opens at the picture's own size, one window pixel for each device pixel.
    EXPECT_EQ(viewer->size(), expected.size());
    EXPECT_EQ(viewer->sizeActions[0]->text(),
              QStringLiteral("Original size (%1x%2)").arg(expected.width()).arg(expected.height()));
    if (const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR"); !dir.isEmpty()) {
        QTest::qWait(100);
        const QString kind = QString::fromStdString(SimulatedInstrument::kindName(GetParam()));
        viewer->grab().save(QString::fromLocal8Bit(dir) + "/screenshot-" + kind + ".png");
        window->grab().save(QString::fromLocal8Bit(dir) + "/device-settings-" + kind + ".png");
    }
}

// The three families with a screen to capture that are tried here. No naming function is given, so
// the tests are numbered 0 to 2 in this order.
INSTANTIATE_TEST_SUITE_P(Simulated, Screenshots,
                         ::testing::Values(SimKind::NanoVNA_H, SimKind::NanoVNA_H4, SimKind::NanoVNA_F));

TEST_F(DeviceSettingsTest, FailedCaptureKeepsTheViewerAndSaysSo) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H));
    auto w = connectedTo(sim);
    DeviceSettingsWindow* window = settingsWindow(*w);
    window->btnCaptureScreenshot->click();
    ScreenshotWindow* viewer = window->screenshotWindow;
    ASSERT_TRUE(viewer->isVisible());
    const QImage first = viewer->pix();
    // Hidden so that the check below can tell whether the failed capture opens it again.
    viewer->hide();

    // Replies now end early, so the second capture gets only part of the image. The good picture
    // from the first one must stay in the viewer.
    sim.setFaults(SimFaults{.truncateReplies = true});
    window->btnCaptureScreenshot->click();
    EXPECT_FALSE(viewer->isVisible());
    EXPECT_EQ(viewer->pix(), first);
    EXPECT_TRUE(window->message().contains("did not send a whole screen image"))
        << window->message().toStdString();
    EXPECT_EQ(visibleBoxes(*w), 0);
}

} // namespace
