// The main window against simulated instruments: connection, the first sweep, errors,
// data flow into readouts and title, references, pop-outs, fonts and the close sequence.
#include "../core/FilePermissionsApply.hpp"
#include "MainWindowFixture.hpp"
#include "MarkerFixtures.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Settings/Bands.hpp"
#include "core/SweepWorker.hpp"
#include "gui/Charts/CLogMag.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Controls/MarkerControl.hpp"
#include "gui/Demo.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Windows/CalibrationSettings.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSettings>
#include <QVBoxLayout>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <grp.h>
#include <random>
#include <sys/stat.h>

namespace {

// Widget texts are QString while the formatters and the simulator's port path are std::string;
// this converts the latter so that EXPECT_EQ compares like with like.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Builds a list from literals of frequency in Hz, real part and imaginary part. The result is a
// shared pointer to const data, so EXPECT_EQ on two snapshots asks whether they are the same list,
// and EXPECT_EQ on the dereferenced snapshots asks whether their values agree. The tests below use
// both forms on purpose.
DataSnapshot points(std::initializer_list<Datapoint> list) {
    return std::make_shared<const Datapoints>(list);
}

// n points from 1 MHz in 1 MHz steps with the given value.
DataSnapshot flat(size_t n, double re, double im = 0.0) {
    Datapoints d;
    for (size_t i = 0; i < n; ++i) {
        // Counting from i + 1 keeps 0 Hz out of the list: flat(11, 0.5) runs from 1 MHz to 11 MHz.
        d.push_back({static_cast<int64_t>(1'000'000 * (i + 1)), re, im});
    }
    return std::make_shared<const Datapoints>(std::move(d));
}

// A transmission point of the given gain in dB.
Datapoint gainPoint(int64_t f, double db) {
    // The divisor is 20 because the value stored is an amplitude ratio, not a power ratio: -3 dB
    // gives about 0.708 and -1 dB about 0.891. With no imaginary part the magnitude equals the
    // real part.
    return {f, std::pow(10.0, db / 20.0), 0.0};
}

// Sets the kind of instrument and the device under test and leaves the other options at their
// defaults. A test that needs faults from the start changes the returned options before it builds
// the instrument.
SimOptions simOf(SimKind kind, DutModel dut) {
    SimOptions o;
    o.kind = kind;
    o.dut = dut;
    return o;
}

} // namespace

// Nothing is connected or swept here, so the title carries no sweep part. The session still holds
// a device object at this point, one that reports itself unconnected, which is why device() can be
// dereferenced without a check.
TEST_F(MainWindowTest, StartsWithEmptyTitleAndEveryToolWindow) {
    auto w = makeWindow();
    EXPECT_EQ(w->windowTitle(), "Tovalis 0.3.7");
    EXPECT_EQ(w->btnSerialToggle->text(), "Connect to device");
    EXPECT_FALSE(w->btnResetReference->isEnabled());
    EXPECT_TRUE(w->btnDeviceSettings->isEnabled());
    // Windows are looked up by string key, so a renamed key shows up here as a null pointer; the
    // streamed key says which one failed.
    for (const char* key :
         {"file", "sweep_settings", "setup", "about", "device_settings", "analysis", "tdr", "calibration"}) {
        EXPECT_NE(w->window(key), nullptr) << key;
    }
    EXPECT_EQ(w->markers.size(), 3);
    EXPECT_EQ(w->marker_data_layout->count(), 3);
    EXPECT_FALSE(w->session().device()->connected());
}

TEST_F(MainWindowTest, MarkerColumnVisibilityFollowsTheSettingAndTheButton) {
    {
        // The inner scope destroys this window before the settings file is read and before a
        // second window opens on the same file, so the choice has to travel through the file.
        auto w = makeWindow();
        EXPECT_TRUE(w->isMarkerDataVisible());
        EXPECT_EQ(w->marker_control->showMarkerButton->text(), "Hide data");
        w->marker_control->showMarkerButton->click();
        // The window is never shown in this test, so isVisible() would be false for the frame in
        // either state. isHidden() tells the two apart.
        EXPECT_TRUE(w->marker_frame->isHidden());
        EXPECT_EQ(w->marker_control->showMarkerButton->text(), "Show data");
    }
    EXPECT_FALSE(QSettings(settingsPath(), QSettings::IniFormat).value("MarkersVisible").toBool());
    auto w = makeWindow();
    EXPECT_TRUE(w->marker_frame->isHidden());
    EXPECT_EQ(w->marker_control->showMarkerButton->text(), "Show data");
    w->marker_control->showMarkerButton->click();
    EXPECT_FALSE(w->marker_frame->isHidden());
}

TEST_F(MainWindowTest, ChartRegistryAndFirstStartGrid) {
    auto w = makeWindow();
    EXPECT_EQ(w->charts.get("s11", "log_mag")->name(), "S11 Return Loss");
    EXPECT_EQ(w->charts.get("s21", "log_mag")->name(), "S21 Gain");
    // The lookup goes by group and then by chart: "polar" exists in the s21 group, as the grid
    // test below relies on, but asking for it under s11 gives null instead of a chart of another
    // group.
    EXPECT_EQ(w->charts.get("s11", "polar"), nullptr);
    QStringList names;
    // The names are collected in list order and compared as a whole, so an added, missing or moved
    // chart fails the test. The expected list has 13 S11 charts, 6 S21 charts, the combined one
    // and TDR, 21 in all.
    for (Chart* c : w->selectable_charts) {
        names << c->name();
    }
    // Registry order: S11 group, S21 group, combined, then the grid's TDR chart.
    EXPECT_EQ(names, (QStringList{"S11 Serial C",
                                  "S11 Group Delay",
                                  "S11 Serial L",
                                  "S11 Return Loss",
                                  "|S11|",
                                  "S11 |Z|",
                                  QString::fromUtf8("S11 R/\u03c9 & X/\u03c9"),
                                  "S11 Phase",
                                  "S11 Quality Factor",
                                  "S11 R+jX",
                                  "S11 Smith Chart",
                                  "S11 Real/Imaginary",
                                  "S11 VSWR",
                                  "S21 Group Delay",
                                  "S21 Gain",
                                  "|S21|",
                                  "S21 Phase",
                                  "S21 Polar Plot",
                                  "S21 Real/Imaginary",
                                  "S11 & S21 LogMag",
                                  "TDR"}));
    EXPECT_EQ(w->charts.get("s11", "phase")->name(), "S11 Phase");
    EXPECT_EQ(w->charts.get("s21", "s_parameter")->name(), "S21 Real/Imaginary");
    // Subscribed besides: the TDR window's own chart.
    EXPECT_EQ(w->subscribing_charts, w->selectable_charts + QList<Chart*>{w->tdr_chart});
    // Names the chart in a grid cell. An empty cell has no layout item, and a widget that is not a
    // chart makes qobject_cast return null; both come out as "None", so no caller has to check for
    // null.
    const auto at = [&w](int row, int column) -> QString {
        QLayoutItem* item = w->charts_layout->itemAtPosition(row, column);
        auto* chart = item != nullptr ? qobject_cast<Chart*>(item->widget()) : nullptr;
        return chart != nullptr ? chart->name() : QString("None");
    };
    EXPECT_EQ(at(0, 0), "S11 Smith Chart");
    EXPECT_EQ(at(0, 1), "S11 Return Loss");
    EXPECT_EQ(at(0, 2), "None");
    EXPECT_EQ(at(1, 0), "S21 Polar Plot");
    EXPECT_EQ(at(1, 1), "S21 Gain");
    EXPECT_EQ(at(1, 2), "None");
    for (Chart* c : w->subscribing_charts) {
        // The addresses are compared, not the contents: each chart must refer to the window's own
        // marker list, so that a marker added or removed later is seen by the charts without
        // handing them a new list.
        EXPECT_EQ(&c->markers(), &w->markers);
        EXPECT_EQ(c->bands(), w->bands);
    }
}

// Every chart the display settings offer, stored in the grid, is there again after a restart
// and its choice stays stored.
TEST_F(MainWindowTest, StoredGridOfEveryChartSurvivesARestart) {
    // The names come from a real window instead of a fixed list, so a newly registered chart is
    // covered here without a change to this test.
    QStringList names;
    {
        auto w = makeWindow();
        for (Chart* c : w->selectable_charts) {
            names << c->name();
        }
    }
    // Guards the loop below, which would run zero times on an empty list and let the test pass
    // without checking anything.
    ASSERT_GE(names.size(), 20);
    const std::pair<int, int> cells[] = {{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}};
    // The settings key is the row digit followed by the column digit: row 1, column 2 is stored as
    // "Chart12".
    const auto key = [](int row, int column) { return QStringLiteral("Chart%1%2").arg(row).arg(column); };
    // Each round fills the six cells with the next six names. With 21 names, first takes 0, 6, 12
    // and 18; in the last round the modulo wraps cell 3 round to name 0, since (18 + 3) % 21 is 0,
    // so every cell still gets a chart.
    for (qsizetype first = 0; first < names.size(); first += 6) {
        const auto nameAt = [&](size_t cell) {
            return names[(first + static_cast<qsizetype>(cell)) % names.size()];
        };
        {
            // The scope ends this settings object, and with it any pending write, before the
            // window below reads the grid.
            QSettings stored(settingsPath(), QSettings::IniFormat);
            for (size_t i = 0; i < 6; ++i) {
                stored.setValue(key(cells[i].first, cells[i].second), nameAt(i));
            }
        }
        {
            auto w = makeWindow();
            for (size_t i = 0; i < 6; ++i) {
                QLayoutItem* item = w->charts_layout->itemAtPosition(cells[i].first, cells[i].second);
                auto* chart = item != nullptr ? qobject_cast<Chart*>(item->widget()) : nullptr;
                // The name is read through this pointer on the next line, so a missing chart has
                // to end the test here; the message tells which stored name was not restored.
                ASSERT_NE(chart, nullptr) << nameAt(i).toStdString();
                EXPECT_EQ(chart->name(), nameAt(i));
            }
            // Closing explicitly runs the close sequence, which writes settings. The check after
            // it therefore catches a window that shows the right charts but overwrites the stored
            // choice on its way out.
            w->close();
        }
        QSettings stored(settingsPath(), QSettings::IniFormat);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(stored.value(key(cells[i].first, cells[i].second)).toString(), nameAt(i));
        }
    }
}

TEST_F(MainWindowTest, DataReachesEachChartGroup) {
    auto w = makeWindow();
    const DataSnapshot s11 = flat(11, 0.5);
    const DataSnapshot s21 = flat(11, 0.25);
    w->showData(s11, s21);
    // Comparing the snapshots themselves shows that the chart shares the very list passed in and
    // has made no copy of it.
    EXPECT_EQ(w->charts.get("s11", "smith")->dataSnapshot(), s11);
    EXPECT_EQ(w->charts.get("s21", "polar")->dataSnapshot(), s21);
    // The registry hands out the base type, while the two separate data lists are offered by the
    // combined chart alone, hence the cast. Its lists are compared by value.
    auto* combined = qobject_cast<CombinedLogMagChart*>(w->charts.get("combined", "log_mag"));
    ASSERT_NE(combined, nullptr);
    EXPECT_EQ(combined->data11(), *s11);
    EXPECT_EQ(combined->data21(), *s21);

    // Called without arguments, this takes the data now on show as the reference, so S11 and S21
    // must reach their own groups and the combined chart must get both.
    w->setReference();
    EXPECT_EQ(w->charts.get("s11", "vswr")->referenceSnapshot(), s11);
    EXPECT_EQ(w->charts.get("s21", "log_mag")->referenceSnapshot(), s21);
    EXPECT_EQ(combined->reference21(), *s21);
    w->resetReference();
    EXPECT_TRUE(w->charts.get("s11", "vswr")->reference().empty());
    EXPECT_TRUE(combined->reference11().empty());
}

TEST_F(MainWindowTest, MarkersAddedAndRemovedWithReadoutsAndRows) {
    auto w = makeWindow();
    // Data goes in before the marker is added, so that the new marker has a sweep to find its
    // place in; its location is checked to be a valid, non-negative index.
    w->showData(flat(11, 0.5), flat(11, 0.25));
    w->addNewMarker();
    ASSERT_EQ(w->markers.size(), 4);
    // Marker::count() is kept by the class, apart from the window's list. The list, the count, the
    // readouts and the control rows are four records of one number and have to move together.
    EXPECT_EQ(Marker::count(), 4);
    EXPECT_EQ(w->marker_data_layout->count(), 4);
    EXPECT_EQ(w->marker_control->markerRowCount(), 4);
    EXPECT_GE(w->markers[3]->location, 0);
    EXPECT_TRUE(w->marker_control->check_delta->isEnabled());

    // Five removals are asked for with four markers present: three take effect and the last two
    // must do nothing, because one marker has to remain.
    for (int i = 0; i < 5; ++i) {
        w->removeLastMarker();
    }
    EXPECT_EQ(w->markers.size(), 1);
    EXPECT_EQ(Marker::count(), 1);
    EXPECT_EQ(w->marker_data_layout->count(), 1);
    EXPECT_EQ(w->marker_control->markerRowCount(), 1);
    // A delta needs two markers, so with one left both the checkbox and the delta readout have to
    // go out of use.
    EXPECT_FALSE(w->marker_control->check_delta->isEnabled());
    EXPECT_TRUE(w->delta_marker_layout->isHidden());
}

TEST_F(MainWindowTest, ConnectingFillsAnEmptyRangeKeepsTheSegmentsAndRunsTheFirstSweep) {
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    // Declared before the window, the simulated instrument is destroyed after it, so the port
    // still exists while the window shuts down.
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, dut));
    // Scan-mask firmware reports the range of its next read, which starts as 27 to 30 MHz.
    const int64_t start = 27'000'000;
    const int64_t stop = 30'000'000;
    auto w = makeWindow();
    // The fields hold no range yet: the instrument's is taken. The segments are the user's.
    w->sweep_control->input_segments->setText("4");
    offerPort(*w, sim);

    // Connecting also starts the first sweep. The range fields are checked right after the call,
    // without waiting, so they have to be filled by the time it returns; the data needs the wait
    // further down.
    w->connect_device();
    EXPECT_EQ(w->btnSerialToggle->text(), "Disconnect");
    EXPECT_EQ(w->session().device()->name, "NanoVNA-H");
    EXPECT_EQ(w->sweep_control->get_start(), start);
    EXPECT_EQ(w->sweep_control->get_end(), stop);
    EXPECT_EQ(w->sweep_control->get_segments(), 4);
    EXPECT_EQ(w->sweep_control->get_span(), stop - start);
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(visibleBoxes(*w), 0);

    const DataSnapshot s11 = w->data11();
    // Four segments of 101 points each give 404. This is an ASSERT because front() and back() on
    // an empty list would be undefined.
    ASSERT_EQ(s11->size(), 404u);
    EXPECT_EQ(s11->front().freq, start);
    // The step is 3 MHz / 403, about 7444.17 Hz. Rounded down to 7444 Hz it covers 2,999,932 Hz
    // and ends 68 Hz short of the stop. Less than 1 Hz lost per interval stays within the 404 Hz
    // allowed.
    EXPECT_NEAR(s11->back().freq, stop, 404); // whole-Hz steps over 403 intervals
    // Each point is compared with the model at the frequency the point itself reports, so the
    // rounding of the steps does not matter. ASSERT ends the test at the first wrong point and
    // spares up to 404 repeated failures.
    for (const Datapoint& p : *s11) {
        ASSERT_NEAR(p.re, dut.s11(p.freq).real(), 1e-6);
        ASSERT_NEAR(p.im, dut.s11(p.freq).imag(), 1e-6);
    }
    EXPECT_EQ(w->sweep_control->progress_bar->value(), 100);
    EXPECT_FALSE(w->sweep_control->btn_stop->isEnabled());
    EXPECT_TRUE(w->sweep_control->input_start->isEnabled());
    // The window is still open here, so the segment count must be stored without waiting for the
    // close sequence.
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value("Segments").toInt(), 4);
    EXPECT_TRUE(
        QRegularExpression(R"(^Tovalis 0\.3\.7 \(Sweep: \d{4}-\d\d-\d\d \d\d:\d\d:\d\d @ 404 points\)$)")
            .match(w->windowTitle())
            .hasMatch())
        << w->windowTitle().toStdString();
    EXPECT_FALSE(w->s11_min_swr_label->text().isEmpty());
    // Markers got the sweep.
    EXPECT_GE(w->markers[0]->location, 0);

    w->disconnect_device();
    EXPECT_EQ(w->btnSerialToggle->text(), "Connect to device");
    EXPECT_FALSE(w->session().device()->connected());

    // A range of the user's that the instrument can sweep stays as it is, segments and all,
    // so that a calibration made for it goes on applying; and it comes back at the next start.
    w->sweep_control->set_start(10'000'000);
    w->sweep_control->set_end(20'000'000);
    w->connect_device();
    EXPECT_EQ(w->sweep_control->get_start(), 10'000'000);
    EXPECT_EQ(w->sweep_control->get_end(), 20'000'000);
    EXPECT_EQ(w->sweep_control->get_segments(), 4);
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(w->data11()->front().freq, 10'000'000);
    w->disconnect_device();
    // Destroys the first window before another opens on the same files. close() is not called, so
    // the range has to be stored without it.
    w.reset();
    auto again = makeWindow();
    EXPECT_EQ(again->sweep_control->get_start(), 10'000'000);
    EXPECT_EQ(again->sweep_control->get_end(), 20'000'000);
    EXPECT_EQ(again->sweep_control->get_segments(), 4);
}

TEST_F(MainWindowTest, ConnectingToTheBinaryProtocolDevice) {
    const DutModel dut = DutModel::lowpass(250e6);
    SimulatedInstrument sim(simOf(SimKind::V2, dut));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    EXPECT_EQ(w->session().device()->name, "NanoVNA-V2");
    // The V2 reports 200 MHz in 1 MHz steps until told otherwise.
    EXPECT_EQ(w->sweep_control->get_start(), 200'000'000);
    // 101 points make 100 steps, so 200 MHz plus 100 times 1 MHz ends at 300 MHz.
    EXPECT_EQ(w->sweep_control->get_end(), 300'000'000);
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(visibleBoxes(*w), 0);
    // The low-pass model is checked on S21, where the test above checked S11 of a series circuit;
    // between them both parameters are compared with a model over a real connection.
    const DataSnapshot s21 = w->data21();
    ASSERT_EQ(s21->size(), 101u);
    for (const Datapoint& p : *s21) {
        ASSERT_NEAR(p.re, dut.s21(p.freq).real(), 1e-6) << p.freq;
    }
    EXPECT_FALSE(w->s21_max_gain_label->text().isEmpty());
}

TEST_F(MainWindowTest, DemoInstrumentIsTheFirstPortAndSweeps) {
    // The demo option makes the window bring its own simulated instrument, so there is no
    // offerPort() call here.
    auto w = makeWindow(true);
    ASSERT_NE(w->demoInstrument(), nullptr);
    const QString first = w->serialPortInput->itemText(0);
    EXPECT_EQ(first, q(w->demoInstrument()->portPath()) + " (Demo NanoVNA-H4)");
    // A rescan keeps it first.
    auto other = std::make_shared<Interface>("serial", "NanoVNA");
    other->setPort("/dev/ttyACM7");
    // The list passed in holds only the other port. The demo entry must be put in front by the
    // window itself, or a rescan would lose it.
    w->fillPortList({other});
    EXPECT_EQ(w->serialPortInput->itemText(0), first);
    EXPECT_EQ(w->serialPortInput->itemText(1), "/dev/ttyACM7 (NanoVNA)");
    w->serialPortInput->setCurrentIndex(0);

    w->connect_device();
    EXPECT_EQ(w->session().device()->name, "NanoVNA-H4");
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(visibleBoxes(*w), 0);
    EXPECT_EQ(w->data11()->size(), 101u);

    // Render the window for a look by eye when asked to.
    if (const QByteArray out = qgetenv("TOVALIS_RENDER_PNG"); !out.isEmpty()) {
        // Showing the window and running the event loop for a moment lets layout and painting
        // happen before the picture is taken.
        w->show();
        QTest::qWait(200);
        EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(out)));
    }
}

TEST_F(MainWindowTest, PortListKeepsFirstFoundFirstThenReverseOrder) {
    auto w = makeWindow();
    std::vector<std::shared_ptr<Interface>> found;
    for (const char* name : {"A", "B", "C"}) {
        auto iface = std::make_shared<Interface>("serial", "NanoVNA");
        iface->setPort(name);
        found.push_back(iface);
    }
    // Found as A, B, C, the ports are listed as A, C, B: the first stays on top and the rest
    // follow from last to first.
    w->fillPortList(found);
    ASSERT_EQ(w->serialPortInput->count(), 3);
    EXPECT_EQ(w->serialPortInput->itemText(0), "A (NanoVNA)");
    EXPECT_EQ(w->serialPortInput->itemText(1), "C (NanoVNA)");
    EXPECT_EQ(w->serialPortInput->itemText(2), "B (NanoVNA)");
    // The item carries the interface object itself, not just its text. Row 1 is C, the third one
    // found, hence index 2.
    EXPECT_EQ(w->serialPortInput->itemData(1).value<std::shared_ptr<Interface>>(), found[2]);
}

TEST_F(MainWindowTest, ConnectionFailuresGiveAMessageAndLeaveTheWindowUsable) {
    auto w = makeWindow();
    // Kept to compare at the end: after the failed attempts the session must still hold this very
    // object, not merely some unconnected device.
    const std::shared_ptr<VNA> placeholder = w->session().device();

    // Typed text is tried as a port's path, and a failure names it.
    w->fillPortList({});
    w->serialPortInput->setEditText("/dev/whatever");
    w->connect_device();
    // The box is looked up straight after the call, with no wait, so connect_device() must report
    // the failure and return without blocking on the box.
    QMessageBox* box = findBox(*w, "Error");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("Could not open /dev/whatever")) << box->text().toStdString();
    // Each box is closed before the next attempt. findBox() returns the first visible one with the
    // title, so a box left open could be taken for the message of the next failure.
    box->close();

    // A port that does not open.
    auto missing = std::make_shared<Interface>("serial", "NanoVNA");
    missing->setPort(dir.filePath("no-such-tty").toStdString());
    w->fillPortList({missing});
    w->connect_device();
    box = findBox(*w, "Error");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("Could not open")) << box->text().toStdString();
    box->close();

    // A device that never answers: detection fails, the port is closed again.
    SimOptions silent = simOf(SimKind::NanoVNA_H, DutModel::open());
    // The port itself opens here and only the replies are missing, which exercises detection and
    // not the opening of the port as in the two cases above.
    silent.faults.silent = true;
    SimulatedInstrument sim(silent);
    offerPort(*w, sim);
    w->connect_device();
    box = findBox(*w, "Error");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().startsWith("No instrument answered on " + QString::fromStdString(sim.portPath())))
        << box->text().toStdString();
    EXPECT_EQ(w->session().device(), placeholder);
    EXPECT_FALSE(w->session().device()->connected());
    EXPECT_EQ(w->btnSerialToggle->text(), "Connect to device");
    EXPECT_TRUE(w->sweep_control->btn_start->isEnabled());
}

TEST_F(MainWindowTest, RefusedPortSaysWhyInTheErrorBox) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::open()));
    const std::string port = sim.portPath();
    // With mode 0 nobody has access, the owner included, so opening the port must fail for an
    // ordinary user.
    ASSERT_EQ(::chmod(port.c_str(), 0), 0);
    struct stat st {};
    ASSERT_EQ(::stat(port.c_str(), &st), 0);
    // The group that owns the port differs between machines, so the expected name is read from the
    // port itself and not written into the test.
    const std::string group = getgrgid(st.st_gid)->gr_name;
    auto w = makeWindow();
    offerPort(*w, sim);
    {
        // Root is not held back by file modes, so where the test runs as root the permissions
        // first have to be made to apply. The object lives only around the connection attempt; if
        // it cannot do its work, the test is skipped, as a refusal could not be provoked.
        const FilePermissionsApply permissions;
        if (!permissions.active()) {
            GTEST_SKIP() << "permissions cannot be made to apply to this root process: "
                         << permissions.reason();
        }
        w->connect_device();
    }
    QMessageBox* box = findBox(*w, "Error");
    ASSERT_NE(box, nullptr);
    const std::string text = box->text().toStdString();
    EXPECT_NE(text.find("Could not open " + port), std::string::npos) << text;
    // The system's own text for the error is asked for at run time, so the test does not depend on
    // how the C library words it.
    EXPECT_NE(text.find(std::strerror(EACCES)), std::string::npos) << text;
    EXPECT_NE(text.find("group \"" + group + "\", mode 0000"), std::string::npos) << text;
    EXPECT_NE(text.find("do not let user"), std::string::npos) << text;
    EXPECT_EQ(w->btnSerialToggle->text(), "Connect to device");
}

TEST_F(MainWindowTest, ALostInstrumentIsShownAndComesBack) {
    // The instrument's port as udev names it: a symlink the replugged instrument points anew.
    const QString link = dir.filePath("ttyVNA");
    const auto pointAt = [&](const std::string& target) {
        // QFile::link() does not replace an existing file, so the old link has to go first. On the
        // first call there is none and the removal does nothing.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(QString::fromStdString(target), link));
    };
    // Held by pointer so that a replug can be played by putting a new instrument in its place, one
    // with a port path of its own.
    auto sim = std::make_unique<SimulatedInstrument>(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
    pointAt(sim->portPath());
    struct Case {
        const char* name;
        bool automatic;
    };
    // Both cases run the same loss and return and differ in who reconnects. The second starts on
    // the instrument plugged in at the end of the first, to which the link still points.
    for (const Case c : {Case{"by hand", false}, Case{"by itself", true}}) {
        SCOPED_TRACE(c.name);
        {
            // Written before the window is built, so that the window starts with this choice.
            QSettings stored(settingsPath(), QSettings::IniFormat);
            stored.setValue("ReconnectAutomatically", c.automatic);
        }
        auto w = makeWindow();
        auto iface = std::make_shared<Interface>("serial", "NanoVNA");
        // The window is given the link, not the simulator's own path. That path changes with each
        // new instrument, while the link stays the same, so reconnecting to the same name can
        // succeed.
        iface->setPort(link.toStdString());
        w->fillPortList({iface});
        // Set before connecting, so that the first sweep is already a continuous run and is under
        // way when the instrument vanishes.
        w->session().setSweepMode(SweepMode::CONTINOUS);
        w->connect_device();
        // Waits for a sweep on screen; without one, the later check that the data survives the
        // loss would have nothing to find.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !w->data11()->empty(); }, 30000));

        sim->vanish();
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->session().state() == ConnectionState::Lost; }, 30000));
        ASSERT_TRUE(waitForIdle(*w));
        EXPECT_TRUE(w->sweepStatus().startsWith("Instrument lost: ")) << w->sweepStatus().toStdString();
        EXPECT_EQ(w->btnSerialToggle->text(), "Reconnect");
        // A pulled cable is not an error box: the status says it, the sweep shown stays.
        EXPECT_EQ(findBox(*w, "Error"), nullptr);
        EXPECT_FALSE(w->data11()->empty());

        sim = std::make_unique<SimulatedInstrument>(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
        pointAt(sim->portPath());
        // Only the manual case presses the button. In the automatic case nothing is done, and the
        // wait below succeeds only if the session reopens by itself.
        if (!c.automatic) {
            w->btnSerialToggle->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->session().isOpen(); }, 30000));
        EXPECT_EQ(w->btnSerialToggle->text(), "Disconnect");
        // Sweeping continuously when the cable went, it sweeps on.
        EXPECT_TRUE(QTest::qWaitFor([&] { return w->session().acquisition().isRunning(); }, 30000));
        w->disconnect_device();
        // Waits until the session is fully closed, so that this window is gone and its port
        // released before the next case starts.
        ASSERT_TRUE(QTest::qWaitFor([&] { return w->session().state() == ConnectionState::Closed; }, 30000));
    }
}

TEST_F(MainWindowTest, FaultySegmentKeepsTheLastCompleteSweepAndShowsTheError) {
    const DutModel dut = DutModel::seriesRlc(30, 1e-6, 100e-12);
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, dut));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    // These hold the lists themselves, so the checks after the failure can ask for the very same
    // snapshots to be back and not just equal values.
    const DataSnapshot good11 = w->data11();
    const DataSnapshot good21 = w->data21();
    const QString goodSource = w->sweepSource();
    ASSERT_EQ(good11->size(), 101u);

    // A new range in two segments; the device fails the second one.
    w->sweep_control->set_start(10'000'000);
    w->sweep_control->set_end(20'000'000);
    w->sweep_control->set_segments(2);
    std::vector<size_t> shownMidSweep;
    bool placeholderShown = false;
    const Chart* chart = w->charts.get("s11", "smith");
    // The probe runs inside the sweep task. Its second callback sees the number of segments done,
    // and at 1 it makes the instrument send too few values, so the fault falls exactly between the
    // first and the second segment without relying on timing.
    w->session().acquisition().setTaskProbe({{}, [&](int, int done) {
                                                 if (done == 1) {
                                                     SimFaults fewer;
                                                     fewer.fewerValues = true;
                                                     sim.setFaults(fewer);
                                                 }
                                             }});
    // After the window's own handler: what the charts hold while the sweep runs.
    QObject::connect(&w->session().acquisition(), &Acquisition::segmentStored, w.get(), [&] {
        shownMidSweep.push_back(chart->data().size());
        for (const Datapoint& p : chart->data()) {
            // Filler for the unread segment would not match the model's reflection at its
            // frequency. Once such a point has been seen, the flag stays true for the rest of the
            // run.
            placeholderShown = placeholderShown || std::abs(p.z() - dut.s11(p.freq)) > 1e-6;
        }
    });
    w->sweep_start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return findBox(*w, "Error") != nullptr; }, 60000));
    ASSERT_TRUE(waitForIdle(*w));

    // While the sweep ran, the charts held the segment read and nothing in place of the other.
    EXPECT_EQ(shownMidSweep, std::vector<size_t>{101});
    EXPECT_FALSE(placeholderShown);
    const QString message = findBox(*w, "Error")->text();
    EXPECT_TRUE(message.startsWith("ERROR during sweep")) << message.toStdString();
    EXPECT_TRUE(message.contains("Segment 2 of 2")) << message.toStdString();
    EXPECT_TRUE(message.contains("could not be read whole")) << message.toStdString();
    // The last complete sweep is back on screen, in charts, readouts and title alike.
    EXPECT_EQ(w->data11(), good11);
    EXPECT_EQ(w->data21(), good21);
    EXPECT_EQ(chart->data(), *good11);
    EXPECT_EQ(w->sweepSource(), goodSource);
    EXPECT_FALSE(w->s11_min_rl_label->text().isEmpty());
    EXPECT_EQ(w->sweepStatus(), "Sweep failed at segment 2 of 2: showing the last complete sweep.");

    // Correcting the data on screen anew keeps that sweep: the failed half is nowhere.
    auto* cw = qobject_cast<CalibrationWindow*>(w->window("calibration"));
    ASSERT_NE(cw, nullptr);
    // Changing the delay corrects the data on screen again from the raw sweep behind it. If the
    // failed sweep had left its raw data there, the size or the 10 to 20 MHz range would show it.
    cw->setOffsetDelay(100);
    ASSERT_EQ(w->data11()->size(), good11->size());
    EXPECT_EQ(w->data11()->front().freq, good11->front().freq);
    EXPECT_EQ(w->data11()->back().freq, good11->back().freq);
    EXPECT_NE(*w->data11(), *good11); // corrected anew, with the delay
    cw->setOffsetDelay(0);
    // Compared by value, since the data has been worked out again and need not be the same list
    // object.
    EXPECT_EQ(*w->data11(), *good11);
}

TEST_F(MainWindowTest, IllegalRangeIsRefusedWithAMessage) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    w->sweep_control->input_start->clear();
    // Typed key by key, as a user would, so the text passes through the field's own input handling
    // and not through set_start().
    QTest::keyClicks(w->sweep_control->input_start, "abc");
    w->sweep_control->btn_start->click();
    // Refused before the sweep task runs, naming the field rather than the sweep record.
    QMessageBox* box = findBox(*w, "Sweep not started");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("Start: \"abc\" is not a frequency")) << box->text().toStdString();
    ASSERT_TRUE(waitForIdle(*w));
    // The device stays connected; a sound range sweeps again.
    box->close();
    w->sweep_control->set_start(27'000'000);
    w->sweep_control->btn_start->click();
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(visibleBoxes(*w), 0);
    EXPECT_EQ(w->data11()->front().freq, 27'000'000);
}

TEST_F(MainWindowTest, TitleNamesSweepAndReference) {
    auto w = makeWindow();
    w->session().sweepSettings().properties->setName("Antenna");
    w->showData(flat(101, 0.5), flat(101, 0.1));
    const QRegularExpression sweepPart(
        R"(^Tovalis 0\.3\.7 \(Sweep: Antenna \d{4}-\d\d-\d\d \d\d:\d\d:\d\d @ 101 points)");
    // The pattern has no end anchor, because a reference may follow the point count. The next
    // check on the ending shows that none does yet.
    EXPECT_TRUE(sweepPart.match(w->windowTitle()).hasMatch()) << w->windowTitle().toStdString();
    EXPECT_TRUE(w->windowTitle().endsWith(" points)"));

    // The reference has 51 points against the sweep's 101, so a title that mixed up the two counts
    // would be noticed.
    w->setReference(flat(51, 0.2), flat(51, 0.2), "a.s1p");
    EXPECT_TRUE(w->windowTitle().startsWith("Tovalis 0.3.7 (Sweep: Antenna "));
    EXPECT_TRUE(w->windowTitle().endsWith(" @ 101 points, Reference: a.s1p @ 51 points)"))
        << w->windowTitle().toStdString();
    EXPECT_TRUE(w->btnResetReference->isEnabled());

    w->resetReference();
    EXPECT_TRUE(w->windowTitle().endsWith(" @ 101 points)"));
    EXPECT_FALSE(w->btnResetReference->isEnabled());
    EXPECT_TRUE(w->referenceS11data()->empty());

    // An empty reference list takes the current sweep, under the given name.
    w->setReference(std::make_shared<const Datapoints>(), nullptr, "empty.s1p");
    EXPECT_EQ(w->referenceS11data(), w->data11());
    EXPECT_TRUE(w->windowTitle().endsWith("Reference: empty.s1p @ 101 points)"));

    // A given source replaces the time stamp; an empty sweep name leaves the time alone.
    w->session().sweepSettings().properties->setName("");
    w->showData(flat(3, 0.5), flat(3, 0.5));
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d$)").match(w->sweepSource()).hasMatch())
        << w->sweepSource().toStdString();
}

TEST_F(MainWindowTest, MinimumAndMaximumReadouts) {
    auto w = makeWindow();
    // The two -1 dB points tie for the maximum, and the lower frequency must win, as it does for
    // the VSWR minimum below.
    const DataSnapshot s21 = points({gainPoint(1'000'000, -3), gainPoint(2'000'000, -1),
                                     gainPoint(3'000'000, -1), gainPoint(4'000'000, -5)});
    // VSWR minima at 2 and 3 MHz (equal): the first is shown.
    const DataSnapshot s11 =
        points({{1'000'000, 0.5, 0}, {2'000'000, 0.1, 0}, {3'000'000, 0, 0.1}, {4'000'000, 0.3, 0}});
    w->showData(s11, s21);
    const Datapoint& best = (*s11)[1];
    EXPECT_EQ(w->s11_min_swr_label->text(), q(format_vswr(best.vswr())) + " @ " + q(format_frequency(2e6)));
    EXPECT_EQ(w->s11_min_rl_label->text(), q(format_gain(best.gain())));
    EXPECT_EQ(w->s21_min_gain_label->text(),
              q(format_gain((*s21)[3].gain())) + " @ " + q(format_frequency(4e6)));
    EXPECT_EQ(w->s21_max_gain_label->text(),
              q(format_gain((*s21)[1].gain())) + " @ " + q(format_frequency(2e6)));

    // S21 of a 1-port measurement: noise, and the summaries say so.
    Datapoints noise;
    // A fixed seed gives the same noise on every run, so the outcome cannot change by chance.
    std::mt19937 rng(3);
    // A spread of 0.003 in each part lies around -50 dB, with no point standing out as a real peak
    // or dip.
    std::normal_distribution<double> gauss(0.0, 3e-3);
    for (int i = 0; i < 101; ++i) {
        noise.push_back({1'000'000 + i * 1'000'000, gauss(rng), gauss(rng)});
    }
    w->showData(s11, std::make_shared<const Datapoints>(noise));
    EXPECT_EQ(w->s21_max_gain_label->text(), "No peak above the noise");
    EXPECT_EQ(w->s21_min_gain_label->text(), "No valley below the noise");

    // Empty data must clear the labels; otherwise the figures of the previous sweep would stay
    // beside empty charts.
    w->showData(std::make_shared<const Datapoints>(), std::make_shared<const Datapoints>());
    EXPECT_TRUE(w->s11_min_swr_label->text().isEmpty());
    EXPECT_TRUE(w->s11_min_rl_label->text().isEmpty());
    EXPECT_TRUE(w->s21_min_gain_label->text().isEmpty());
    EXPECT_TRUE(w->s21_max_gain_label->text().isEmpty());
}

TEST_F(MainWindowTest, AttenuatorCorrectsStoredS21Only) {
    auto w = makeWindow();
    const DataSnapshot s21 = flat(5, 0.1, 0.05);
    w->showData(flat(5, 0.5), s21);
    EXPECT_EQ(w->data21(), s21); // 0 dB: the very same list

    // The setting takes effect on the next showData(), so the same data is shown again after it.
    w->session().setAttenuation(10);
    w->showData(flat(5, 0.5), s21);
    const DataSnapshot stored = w->data21();
    ASSERT_EQ(stored->size(), s21->size());
    EXPECT_EQ(*stored, *corr_att_data(s21, 10));
    // The attenuator's loss is added back: 0.1 + 0.05j is about -19.0 dB and must be stored as
    // about -9.0 dB.
    EXPECT_NEAR((*stored)[0].gain(), (*s21)[0].gain() + 10, 1e-9);
    // The attenuator sits in the transmission path, so the reflection values must pass through
    // unchanged.
    EXPECT_EQ(w->data11()->front().re, 0.5);
}

TEST_F(MainWindowTest, PopOutsAreIndependentAndKeepReceivingData) {
    auto w = makeWindow();
    Chart* chart = w->charts.get("s11", "smith");

    Chart* first = w->popoutChart(chart);
    Chart* second = w->popoutChart(chart);
    ASSERT_NE(first, second);
    for (Chart* c : {first, second}) {
        EXPECT_TRUE(c->isPopout());
        EXPECT_TRUE(c->isVisible());
        EXPECT_EQ(c->windowTitle(), "S11 Smith Chart");
        // Equal meta-objects mean the copy is of the same concrete chart class as the original.
        EXPECT_EQ(c->metaObject(), chart->metaObject());
        EXPECT_TRUE(w->s11charts.contains(c));
        EXPECT_TRUE(w->subscribing_charts.contains(c));
        EXPECT_EQ(&c->markers(), &w->markers);
    }
    first->close();
    w->showData(flat(7, 0.5), flat(7, 0.1));
    EXPECT_EQ(first->data().size(), 7u); // closed copies stay subscribed
    EXPECT_EQ(second->data().size(), 7u);
    // A copy joins the group of the chart it came from and no other, or it would be fed S21 data
    // as well.
    EXPECT_FALSE(w->s21charts.contains(first));
}

TEST_F(MainWindowTest, FontTwiceAsWideDoublesTheScale) {
    auto w = makeWindow();
    QFont font = QApplication::font();
    font.setPointSize(16);
    w->changeFont(font);
    // Text width need not grow exactly with the point size, hence the tolerance. At 8 points, the
    // size the scale is measured against, the factor must be exactly 1.
    EXPECT_NEAR(w->scaleFactor, 2.0, 0.1);
    EXPECT_EQ(w->markers[0]->get_data_layout()->font().pointSize(), 16);
    font.setPointSize(8);
    w->changeFont(font);
    EXPECT_DOUBLE_EQ(w->scaleFactor, 1.0);
}

TEST_F(MainWindowTest, CloseStoresSettingsAndBands) {
    {
        auto w = makeWindow();
        w->resize(700, 500); // within the test screen, which a shown window is fitted to
        w->show();
        bool closed = false;
        // The flag is read right after close() returns, so the signal has to be sent during the
        // close and not later from the event loop.
        QObject::connect(w.get(), &Tovalis::closed, [&closed] { closed = true; });
        EXPECT_TRUE(w->close());
        EXPECT_TRUE(closed);
    }
    QSettings stored(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("WindowWidth").toInt(), 700);
    EXPECT_EQ(stored.value("WindowHeight").toInt(), 500);
    EXPECT_EQ(stored.value("MarkerCount").toInt(), 3);
    QSettings bands(dir.filePath("Bands.ini"), QSettings::IniFormat);
    EXPECT_EQ(bands.value("bands").toStringList().size(), 18);

    // The next start takes the stored size.
    auto again = makeWindow();
    EXPECT_EQ(again->size(), QSize(700, 500));
}

TEST_F(MainWindowTest, CloseDuringASweepStopsItWithinTheBound) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    // Switched only after the first sweep has ended, so that the run started next is continuous
    // and cannot finish by itself before the window closes.
    w->session().setSweepMode(SweepMode::CONTINOUS);
    w->sweep_start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->session().acquisition().isRunning(); }, 30000));
    QElapsedTimer timer;
    timer.start();
    w->close();
    EXPECT_LT(timer.elapsed(), 4000);
    // close() may return while the task is still winding down, so the outcome is read only after
    // the run has ended.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->session().acquisition().isRunning(); }, 30000));
    // The recorded reason shows that the close stopped the run, not an error or a user's stop.
    EXPECT_EQ(w->session().acquisition().lastOutcome()->stoppedBy, "closing");
}

// The instrument's ports have one name in every window: port 0 (reflection) and port 1
// (transmission), as the calibration assistant asks for them.
TEST_F(MainWindowTest, EveryWindowNamesThePortsAlike) {
    auto w = makeWindow();
    // Matches "CH0" and "ch 1" in either case. The word boundary keeps out words that merely end
    // in "ch", such as "Touch 1".
    const QRegularExpression channel(QStringLiteral("\\bCH ?\\d"), QRegularExpression::CaseInsensitiveOption);
    bool attenuatorNamed = false;
    for (const char* key :
         {"sweep_settings", "device_settings", "calibration", "file", "tdr", "analysis", "setup", "about"}) {
        QWidget* window = w->window(key);
        ASSERT_NE(window, nullptr) << key;
        QStringList texts;
        for (QWidget* widget : window->findChildren<QWidget*>()) {
            // Reading the property by name covers labels, buttons, checkboxes and fields without
            // naming their classes. A widget without a "text" property yields an empty string,
            // which does not match.
            texts << widget->property("text").toString() << widget->toolTip();
        }
        for (const QString& text : texts) {
            EXPECT_FALSE(channel.match(text).hasMatch()) << key << ": " << text.toStdString();
            // Besides checking that this label has the agreed wording, the flag proves that the
            // search really reaches widget texts; a search that found none would pass the check
            // above without effect.
            attenuatorNamed = attenuatorNamed || text == "Attenuator in port 1 (S21) in dB";
        }
    }
    EXPECT_TRUE(attenuatorNamed);
}
