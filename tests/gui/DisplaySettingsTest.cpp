// Display settings: effects on every chart, the chart grid, and persistence across a restart
// (fresh preferences and charts reading the same settings file, then the window over them).
#include "gui/Windows/DisplaySettings.hpp"

#include "ChartFixtures.hpp"
#include "MainWindowFixture.hpp"
#include "MarkerFixtures.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Charts/CLogMag.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/Polar.hpp"
#include "gui/Charts/Smith.hpp"
#include "gui/Charts/VSWR.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// What the main window provides: charts in its order, the grid, copies, markers, font.
struct Program {
    // Builds the parts in the order the program needs: settings files, charts, grid, markers, then
    // the preferences over them and the window last. Both files live under dirPath, so a second
    // Program on the same path starts from what the first one stored.
    explicit Program(const QString& dirPath)
        : host(dirPath + "/Tovalis.ini")
        , bands(dirPath + "/Bands.ini") {
        // returnLoss is assigned inside the list, so the chart in s11 and the pointer with its
        // derived type are the same object. Tests need that type to read isInverted.
        s11 = {new SmithChart("S11 Smith Chart"), returnLoss = new LogMagChart("S11 Return Loss"),
               new VSWRChart("S11 VSWR")};
        s21 = {new PolarChart("S21 Polar Plot"), new LogMagChart("S21 Gain")};
        combined = {new CombinedLogMagChart("S11 & S21 LogMag")};
        selectable = s11 + s21 + combined;
        // Starts equal to selectable but grows with each copy made later, while selectable keeps
        // the six originals. The destructor relies on that difference in ownership.
        subscribing = selectable;
        grid = new QGridLayout(&gridHost);
        // The marker test counts on exactly three: two removals then leave one.
        for (int i = 0; i < 3; ++i) {
            host.addMarker(new Marker({}, &host.settings));
        }
        for (Chart* c : subscribing) {
            c->setMarkers(&host.markers);
            c->setBands(&bands);
        }
        // The callbacks capture this, so the Program has to stay where it was built and outlive
        // the preferences. The chart lists passed as callbacks are read at call time, which lets
        // copies added to subscribing show up there.
        DisplaySettingsContext ctx;
        ctx.settings = &host.settings;
        ctx.bands = &bands;
        ctx.markerHost = &host;
        ctx.chartGrid = grid;
        ctx.selectableCharts = selectable;
        ctx.subscribingCharts = [this] { return subscribing; };
        ctx.s11Charts = [this] { return s11; };
        ctx.s11ReturnLoss = returnLoss;
        // The copy joins subscribing so that later changes reach it too, and copies owns it. The
        // caller gets a plain pointer and must not delete it.
        ctx.copyChart = [this](Chart* c) {
            Chart* copy = c->copy();
            subscribing << copy;
            copies.emplace_back(copy);
            return copy;
        };
        ctx.refreshMarkerReadouts = [this] { ++readoutRefreshes; };
        // Records the size instead of changing a font, so a test can tell from a value other than
        // 0 that a font was requested.
        ctx.changeFont = [this](const QFont& f) { fontSize = f.pointSize(); };
        ctx.addMarker = [this] { host.addMarker(new Marker({}, &host.settings)); };
        // takeLast() needs a marker in the list. The window keeps to this by refusing to remove
        // the last one.
        ctx.removeMarker = [this] { delete host.markers.takeLast(); };
        preferences = std::make_unique<DisplayPreferences>(ctx);
        // Stored values are applied before the window exists, as at a real start, so the window is
        // built over settings already in force.
        preferences->applyStored();
        window = std::make_unique<DisplaySettingsWindow>(*preferences);
    }
    // Takes things down in reverse order of use: the window works on the preferences, and the
    // preferences hold pointers to the charts. Only the originals are deleted here; the copies go
    // with their own vector.
    ~Program() {
        window.reset();
        preferences.reset();
        for (Chart* c : selectable) {
            delete c;
        }
    }

    // Reads the grid itself, not the selectors, so it shows what was really placed. An empty cell
    // gives "None", the same word the selectors use. The cast requires that the grid holds nothing
    // but charts.
    QString shownAt(int r, int c) const {
        QLayoutItem* item = grid->itemAtPosition(r, c);
        return item != nullptr ? static_cast<Chart*>(item->widget())->name() : QStringLiteral("None");
    }
    // Searches the originals only, so a copy of the same name is not returned. An unknown name
    // gives nullptr, which callers here use without a check.
    Chart* chart(const QString& name) const {
        for (Chart* c : selectable) {
            if (c->name() == name) {
                return c;
            }
        }
        return nullptr;
    }

    // Declared first and so destroyed last: the markers, the context and the preferences all use
    // its settings.
    TestHost host;
    BandsModel bands;
    QWidget gridHost;
    QGridLayout* grid = nullptr;
    LogMagChart* returnLoss = nullptr;
    QList<Chart*> s11, s21, combined, selectable, subscribing;
    // Declared after gridHost, so the copies are destroyed before it. A copy placed in the grid is
    // a child of gridHost, and the other order would delete it twice.
    std::vector<std::unique_ptr<Chart>> copies;
    int readoutRefreshes = 0;
    int fontSize = 0;
    std::unique_ptr<DisplayPreferences> preferences;
    std::unique_ptr<DisplaySettingsWindow> window;
};

class DisplaySettingsTest : public ::testing::Test {
protected:
    // The sign of the return loss and the application font belong to the process, not to a
    // Program, and would otherwise carry over into the next test.
    void TearDown() override {
        Marker::setReturnLossPositive(false);
        QApplication::setFont(QFont());
    }
    // GoogleTest makes a new fixture for each test, so every test starts with an empty folder,
    // while several Programs within one test share it. That sharing is what stands for a restart.
    QTemporaryDir dir;
};

TEST_F(DisplaySettingsTest, FirstStartDefaults) {
    Program p(dir.path());
    EXPECT_EQ(p.shownAt(0, 0), "S11 Smith Chart");
    EXPECT_EQ(p.shownAt(0, 1), "S11 Return Loss");
    EXPECT_EQ(p.shownAt(0, 2), "None");
    EXPECT_EQ(p.shownAt(1, 0), "S21 Polar Plot");
    EXPECT_EQ(p.shownAt(1, 1), "S21 Gain");
    EXPECT_EQ(p.shownAt(1, 2), "None");
    EXPECT_EQ(p.window->chartSelectors[0][0]->count(), 7); // six charts and "None"
    for (Chart* c : p.subscribing) {
        EXPECT_EQ(c->backgroundColor(), QColor(255, 255, 255)) << c->name().toStdString();
        EXPECT_EQ(c->foregroundColor(), QColor(192, 192, 192));
        EXPECT_EQ(c->textColor(), QColor(0, 0, 0));
        EXPECT_EQ(c->swrColor(), QColor(192, 0, 0, 128));
        EXPECT_EQ(c->sweepColor(), QColor(160, 140, 20, 128));
        EXPECT_EQ(c->secondarySweepColor(), QColor(20, 160, 140, 128));
        EXPECT_EQ(c->referenceColor(), QColor(0, 0, 255, 48));
        // Charts hold half the number shown in the marker size box: an 8 there arrives as 4 in a
        // chart.
        EXPECT_EQ(c->markerSize(), 3);
        EXPECT_EQ(c->pointSize(), 2);
        EXPECT_FALSE(c->drawLines());
    }
    // The callback ran although nothing was stored, since fontSize starts at 0.
    EXPECT_EQ(p.fontSize, 8);
    EXPECT_FALSE(p.window->darkModeOption->isChecked());
    EXPECT_TRUE(p.window->darkModeOption->isEnabled());
    EXPECT_FALSE(p.window->btnBackgroundColor->isEnabled());
    EXPECT_EQ(p.window->vswrMarkerList->currentText(), "None");
    EXPECT_EQ(p.window->windowTitle(), "Display settings");
}

TEST_F(DisplaySettingsTest, ChoicesPersistAcrossARestart) {
    {
        // The inner block ends the first Program before the second one opens the same files.
        Program p(dir.path());
        p.window->showLinesOption->setChecked(true);
        p.window->pointSizeInput->setValue(4);
        p.window->lineThicknessInput->setValue(3);
        p.window->showMarkerNumberOption->setChecked(true);
        p.window->filledMarkersOption->setChecked(true);
        p.window->markerAtTip->setChecked(true);
        p.window->returnLossPositive->setChecked(true);
        p.window->setSweepColor(QColor(1, 2, 3));
        p.window->setColor("vswr", QColor(0, 90, 0));
        p.window->setColor("bands", QColor(9, 9, 9, 9));
        p.window->addVSWRValue(1.5);
        p.window->addVSWRValue(3);
        p.window->fontSizeInput->setCurrentText("10");
        p.window->chartSelectors[0][2]->setCurrentText("S11 VSWR");
        p.window->chartSelectors[1][1]->setCurrentText("None");
        // Dark mode stays in force because custom colors are not switched on, hence the black
        // background and white text expected after the restart.
        p.window->darkModeOption->setChecked(true);
        p.window->showBandsOption->setChecked(true);
        // Writes pending changes out, so the next Program finds them in the file.
        p.host.settings.sync();
    }
    Program p(dir.path());
    EXPECT_EQ(p.shownAt(0, 2), "S11 VSWR");
    EXPECT_EQ(p.shownAt(1, 1), "None");
    for (Chart* c : p.subscribing) {
        EXPECT_TRUE(c->drawLines());
        EXPECT_EQ(c->pointSize(), 4);
        EXPECT_EQ(c->lineThickness(), 3);
        EXPECT_TRUE(c->drawMarkerNumbers());
        EXPECT_TRUE(c->filledMarkers());
        EXPECT_TRUE(c->markerAtTip());
        EXPECT_EQ(c->sweepColor(), QColor(1, 2, 3));
        EXPECT_EQ(c->backgroundColor(), QColor(0, 0, 0)); // dark mode
        EXPECT_EQ(c->textColor(), QColor(255, 255, 255));
        EXPECT_EQ(c->swrColor(), QColor(0, 90, 0));
    }
    // VSWR guides belong to the S11 charts alone; the S21 charts must stay without them.
    for (Chart* c : p.s11) {
        EXPECT_EQ(c->swrMarkers(), (std::set<double>{1.5, 3.0}));
    }
    for (Chart* c : p.s21) {
        EXPECT_TRUE(c->swrMarkers().empty());
    }
    EXPECT_TRUE(p.returnLoss->isInverted);
    EXPECT_TRUE(Marker::returnLossPositive());
    EXPECT_EQ(p.fontSize, 10);
    EXPECT_EQ(p.bands.color(), QColor(9, 9, 9, 9));
    EXPECT_TRUE(p.bands.enabled());
    // The two values replace the "None" entry instead of following it, and the whole number 3 is
    // listed as "3.0".
    EXPECT_EQ(p.window->vswrMarkerList->count(), 2);
    EXPECT_EQ(p.window->vswrMarkerList->itemText(0), "1.5");
    EXPECT_EQ(p.window->vswrMarkerList->itemText(1), "3.0");
}

// Which file is there and when it was written: a rewrite replaces the file.
std::pair<ino_t, long long> fileIdentity(const QString& path) {
    // Uses EXPECT because ASSERT cannot return from a function with a result. If stat fails, the
    // zeroed struct gives {0, 0}. The time is joined into nanoseconds: 2 s and 5 ns become
    // 2000000005, so two writes within one second still differ.
    struct stat st {};
    EXPECT_EQ(::stat(path.toLocal8Bit().constData(), &st), 0);
    return {st.st_ino, static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// Applying what was read at start must not rewrite the file before the window first shows.
TEST_F(DisplaySettingsTest, StoredChoicesAreNotWrittenBackAtStart) {
    {
        Program p(dir.path());
        p.window->showLinesOption->setChecked(true);
        p.window->pointSizeInput->setValue(4);
        p.window->setSweepColor(QColor(1, 2, 3));
        p.window->setColor("background", QColor(9, 9, 9));
        p.window->addVSWRValue(1.5);
        p.window->fontSizeInput->setCurrentText("10");
        p.window->chartSelectors[0][2]->setCurrentText("S11 VSWR");
        p.host.settings.sync();
    }
    const QString file = dir.filePath("Tovalis.ini");
    // Taken after the first Program is gone, so nothing it wrote on closing can be mistaken for a
    // write by the second.
    const auto written = fileIdentity(file);
    {
        Program p(dir.path());
        EXPECT_EQ(p.shownAt(0, 2), "S11 VSWR");
        EXPECT_EQ(p.fontSize, 10);
        // Forces out any value set during the start; without this a needless write might not have
        // reached the file yet.
        p.host.settings.sync();
    }
    EXPECT_EQ(fileIdentity(file), written);

    // A change is still stored.
    {
        Program p(dir.path());
        // Must differ from the stored 4, as a spin box reports only real changes. This part also
        // proves that the comparison above can detect a write.
        p.window->pointSizeInput->setValue(5);
        p.host.settings.sync();
    }
    EXPECT_NE(fileIdentity(file), written);
    Program p(dir.path());
    for (Chart* c : p.subscribing) {
        EXPECT_EQ(c->pointSize(), 5);
    }
}

TEST_F(DisplaySettingsTest, ChartGridDuplicatesAndNone) {
    Program p(dir.path());
    Chart* smith = p.chart("S11 Smith Chart");
    // The Smith chart is already at (0, 0), and a widget can sit in only one place. The second
    // cell therefore gets a copy, and the original keeps its own.
    p.window->chartSelectors[1][2]->setCurrentText("S11 Smith Chart");
    EXPECT_EQ(p.shownAt(0, 0), "S11 Smith Chart");
    ASSERT_EQ(p.copies.size(), 1u);
    EXPECT_EQ(p.grid->itemAtPosition(1, 2)->widget(), p.copies[0].get());
    EXPECT_EQ(p.grid->itemAtPosition(0, 0)->widget(), smith);
    // Emptying the original's cell hides the chart but leaves the copy's cell and its stored
    // choice alone. The keys end in row and column, so Chart12 is row 1, column 2.
    p.window->chartSelectors[0][0]->setCurrentText("None");
    EXPECT_EQ(p.grid->itemAtPosition(0, 0), nullptr);
    EXPECT_TRUE(smith->isHidden());
    EXPECT_EQ(p.host.settings.value("Chart00").toString(), "None");
    EXPECT_EQ(p.host.settings.value("Chart12").toString(), "S11 Smith Chart");
}

TEST_F(DisplaySettingsTest, UnknownStoredChartFallsBackToTheDefault) {
    {
        // The block closes this QSettings, and so writes the file, before the Program reads it.
        QSettings s(dir.filePath("Tovalis.ini"), QSettings::IniFormat);
        s.setValue("Chart01", "No such chart");
        // A valid choice among the bad ones, showing that one unusable entry does not discard the
        // others.
        s.setValue("Chart02", "S21 Gain");
        s.setValue("FontSize", "15");
        s.setValue("PointSize", "huge");
        s.setValue("SweepColor", "not a colour");
        s.setValue("ShowLines", "perhaps");
        s.setValue("VSWRMarkers", "0");
    }
    Program p(dir.path());
    EXPECT_EQ(p.shownAt(0, 1), "S11 Return Loss");
    EXPECT_EQ(p.shownAt(0, 2), "S21 Gain");
    // The font list runs from 7 to 14, so 15 has no entry. The result is 7 and not the first-start
    // default of 8, and the corrected value is stored as well.
    EXPECT_EQ(p.fontSize, 7);
    EXPECT_EQ(p.host.settings.value("FontSize").toString(), "7");
    EXPECT_EQ(p.returnLoss->pointSize(), 2);
    EXPECT_EQ(p.returnLoss->sweepColor(), QColor(160, 140, 20, 128));
    EXPECT_FALSE(p.returnLoss->drawLines());
    EXPECT_TRUE(p.window->vswrMarkers().empty());
}

TEST_F(DisplaySettingsTest, OddMarkerSizeWaitsForTheEndOfEditing) {
    Program p(dir.path());
    QSpinBox* box = p.window->markerSizeInput;
    // Focus and selection make the typed 7 replace the old number instead of being added to it.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "7");
    EXPECT_EQ(box->value(), 7);
    // The box already holds 7, but the chart keeps its old size until editing ends.
    EXPECT_EQ(p.returnLoss->markerSize(), 3);
    // Sent by hand in place of Enter or a loss of focus. Only now is the odd 7 raised to 8, and
    // the chart gets half of that, 4.
    emit box->editingFinished();
    EXPECT_EQ(box->value(), 8);
    EXPECT_EQ(p.returnLoss->markerSize(), 4);
    EXPECT_EQ(p.host.settings.value("MarkerSize").toInt(), 8);
}

TEST_F(DisplaySettingsTest, CustomColoursAndDarkModeExcludeEachOther) {
    Program p(dir.path());
    p.window->setColor("background", QColor(10, 20, 30));
    EXPECT_EQ(p.returnLoss->backgroundColor(), QColor(255, 255, 255)); // not in use yet
    p.window->darkModeOption->setChecked(true);
    EXPECT_EQ(p.returnLoss->backgroundColor(), QColor(0, 0, 0));
    // Custom colors win over dark mode: the option is unchecked, disabled and stored as off. The
    // background set earlier, while it was not in use, now appears.
    p.window->useCustomColors->setChecked(true);
    EXPECT_FALSE(p.window->darkModeOption->isChecked());
    EXPECT_FALSE(p.window->darkModeOption->isEnabled());
    EXPECT_TRUE(p.window->btnBackgroundColor->isEnabled());
    EXPECT_EQ(p.returnLoss->backgroundColor(), QColor(10, 20, 30));
    // The custom set has its own starting foreground, 211, where the standard colors use 192.
    EXPECT_EQ(p.returnLoss->foregroundColor(), QColor(211, 211, 211));
    EXPECT_EQ(p.returnLoss->palette().color(QPalette::Window), QColor(10, 20, 30));
    EXPECT_FALSE(p.host.settings.value("DarkMode").toBool());
    p.window->useCustomColors->setChecked(false);
    EXPECT_TRUE(p.window->darkModeOption->isEnabled());
    // Back to standard white, not black: dark mode can be chosen again but is not switched back on
    // by itself.
    EXPECT_EQ(p.returnLoss->backgroundColor(), QColor(255, 255, 255));
    p.window->setColor("text", QColor()); // a cancelled dialog
    EXPECT_EQ(p.preferences->colors().text, QColor(0, 0, 0));
}

TEST_F(DisplaySettingsTest, VswrGuideValues) {
    Program p(dir.path());
    p.window->addVSWRValue(1.5);
    EXPECT_EQ(p.window->vswrMarkerList->currentText(), "1.5");
    // A repeated value adds a second list entry, but the charts keep a set, so both entries share
    // one guide.
    p.window->addVSWRValue(1.5);
    EXPECT_EQ(p.window->vswrMarkerList->count(), 2);
    for (Chart* c : p.s11) {
        EXPECT_EQ(c->swrMarkers().count(1.5), 1u);
    }
    EXPECT_TRUE(p.chart("S21 Gain")->swrMarkers().empty());
    // Removes the selected entry. The guide for 1.5 goes even though an equal entry remains, and
    // the settings key stays until the last entry is removed.
    p.window->removeVSWRMarker();
    EXPECT_EQ(p.window->vswrMarkerList->count(), 1);
    EXPECT_TRUE(p.chart("S11 VSWR")->swrMarkers().empty()); // the guide goes, one entry stays
    EXPECT_TRUE(p.host.settings.contains("VSWRMarkers"));
    p.window->removeVSWRMarker();
    EXPECT_EQ(p.window->vswrMarkerList->currentText(), "None");
    EXPECT_FALSE(p.host.settings.contains("VSWRMarkers"));
    p.window->removeVSWRMarker(); // "None" selected: nothing
    EXPECT_EQ(p.window->vswrMarkerList->count(), 1);
}

TEST_F(DisplaySettingsTest, ReturnLossSignAndMarkers) {
    Program p(dir.path());
    // Compared with a later count instead of 0, because applying the stored settings may already
    // have refreshed the readouts.
    const int before = p.readoutRefreshes;
    p.window->returnLossPositive->setChecked(true);
    EXPECT_TRUE(p.returnLoss->isInverted);
    // The same chart class on the S21 side must not be inverted; the option concerns return loss
    // only.
    EXPECT_FALSE(static_cast<LogMagChart*>(p.chart("S21 Gain"))->isInverted);
    EXPECT_TRUE(Marker::returnLossPositive());
    EXPECT_GT(p.readoutRefreshes, before);

    EXPECT_TRUE(p.window->btnRemoveMarker->isEnabled());
    // From three markers, two clicks leave one, which disables the button.
    p.window->btnRemoveMarker->click();
    p.window->btnRemoveMarker->click();
    EXPECT_EQ(p.host.markers.size(), 1);
    EXPECT_FALSE(p.window->btnRemoveMarker->isEnabled());
    // Calls the method directly, past the disabled button, so the limit has to hold in the method
    // too.
    p.window->removeMarker(); // never the last one
    EXPECT_EQ(p.host.markers.size(), 1);
    p.window->btnAddMarker->click();
    EXPECT_EQ(p.host.markers.size(), 2);
    EXPECT_TRUE(p.window->btnRemoveMarker->isEnabled());
}

TEST_F(DisplaySettingsTest, LayoutAndEscape) {
    Program p(dir.path());
    QStringList boxes;
    // Direct children only, so nested groups are not counted. They come in the order in which they
    // were added to the window, which is what the list below fixes.
    for (QGroupBox* box : p.window->findChildren<QGroupBox*>(QString(), Qt::FindDirectChildrenOnly)) {
        boxes << box->title();
    }
    // The left column, then the right one.
    EXPECT_EQ(boxes, (QStringList{"Options", "Displayed charts", "Markers", "Chart colors", "Font", "Bands",
                                  "VSWR Markers"}));
    // The button shows a full block character drawn in its text color, so the ButtonText entry of
    // the palette is what the user sees as the chosen color.
    EXPECT_EQ(p.window->btnSweepColor->text(), QString::fromUtf8("\u2588"));
    EXPECT_EQ(p.window->btnSweepColor->width(), 20);
    EXPECT_EQ(p.window->btnSweepColor->palette().color(QPalette::ButtonText), QColor(160, 140, 20, 128));
    // A step of 2 from a minimum of 4 keeps the arrow buttons on even sizes; only typing can give
    // an odd one.
    EXPECT_EQ(p.window->markerSizeInput->singleStep(), 2);
    EXPECT_EQ(p.window->markerSizeInput->minimum(), 4);
    // 7 to 14 points: the window stays usable up to the largest.
    EXPECT_EQ(p.window->fontSizeInput->count(), 8);
    EXPECT_EQ(p.window->fontSizeInput->itemText(7), "14");
    p.window->show();
    QTest::keyClick(p.window.get(), Qt::Key_Escape);
    EXPECT_TRUE(p.window->isHidden());
}

// The main window applies what is stored at start; the window that edits it is built only
// when first shown, and then shows what is in force.
TEST_F(MainWindowTest, StoredDisplayChoicesApplyWithoutBuildingTheWindow) {
    {
        // Written before the main window is made, and closed by the block so that the values are
        // in the file.
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue("ShowLines", true);
        s.setValue("PointSize", 5);
        s.setValue("Chart02", "S11 VSWR");
        s.setValue("VSWRMarkers", QStringList{"2.0"});
        s.setValue("UseCustomColors", true);
        s.setValue("BackgroundColor", QColor(10, 20, 30));
    }
    auto w = makeWindow();
    // The charts checked below must get their values without this window, so it may not exist yet.
    EXPECT_FALSE(w->windows.isBuilt("setup"));
    Chart* returnLoss = w->charts.get("s11", "log_mag");
    EXPECT_TRUE(returnLoss->drawLines());
    EXPECT_EQ(returnLoss->pointSize(), 5);
    EXPECT_EQ(returnLoss->backgroundColor(), QColor(10, 20, 30));
    EXPECT_EQ(returnLoss->swrMarkers(), (std::set<double>{2.0}));
    QLayoutItem* item = w->charts_layout->itemAtPosition(0, 2);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(static_cast<Chart*>(item->widget())->name(), "S11 VSWR");

    // Asking for the window builds it. The controls then have to match the choices already applied
    // to the charts.
    auto* setup = qobject_cast<DisplaySettingsWindow*>(w->window("setup"));
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(setup->showLinesOption->isChecked());
    EXPECT_EQ(setup->pointSizeInput->value(), 5);
    EXPECT_EQ(setup->chartSelectors[0][2]->currentText(), "S11 VSWR");
    EXPECT_EQ(setup->vswrMarkerList->currentText(), "2.0");
    EXPECT_TRUE(setup->useCustomColors->isChecked());
    EXPECT_FALSE(setup->darkModeOption->isEnabled());
    EXPECT_TRUE(setup->btnBackgroundColor->isEnabled());
    EXPECT_EQ(setup->btnBackgroundColor->palette().color(QPalette::ButtonText), QColor(10, 20, 30));
    // Building it changed nothing: the grid holds no copy of a chart shown once.
    EXPECT_EQ(w->charts_layout->itemAtPosition(0, 2)->widget(), item->widget());
    // Shows that the newly built window is connected: its controls now change the main window's
    // chart.
    setup->pointSizeInput->setValue(3);
    EXPECT_EQ(returnLoss->pointSize(), 3);
}

} // namespace
