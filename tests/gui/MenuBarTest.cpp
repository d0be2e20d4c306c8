// The main window's menu bar: its commands and shortcuts, sweeps started and stopped from the
// keyboard through the sweep owner, and the recent files kept between runs.
#include "MainWindowFixture.hpp"
#include "gui/RecentFiles.hpp"
#include "gui/Windows/CalibrationSettings.hpp"
#include "gui/Windows/ReversedMeasurement.hpp"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>

namespace {

SimOptions loadOf75() {
    SimOptions o;
    o.kind = SimKind::NanoVNA_H;
    o.dut = DutModel::load(75);
    return o;
}

QMenu* topMenu(Tovalis& w, const QString& title) {
    for (QAction* action : w.menu_bar->actions()) {
        if (action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

QStringList recentEntries(Tovalis& w) {
    QStringList paths;
    for (QAction* action : w.recentMenu->actions()) {
        if (action->data().isValid()) {
            paths << action->data().toString();
        }
    }
    return paths;
}

void writeS1p(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Hz S RI R 50\n1000000 0.5 0\n2000000 0.4 0.1\n");
}

} // namespace

class MenuBarTest : public MainWindowTest {};

TEST_F(MenuBarTest, CommandsHaveTheirShortcutsAndEveryEntryAKey) {
    auto w = makeWindow();
    struct Case {
        QAction* action;
        QKeySequence shortcut;
    };
    const Case cases[] = {
        {w->actionOpenReference, QKeySequence(Qt::CTRL | Qt::Key_O)},
        {w->actionSave, QKeySequence(Qt::CTRL | Qt::Key_S)},
        {w->actionSave2Port, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        {w->actionLoadSweep, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {w->actionQuit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {w->actionSweep, QKeySequence(Qt::Key_F5)},
        {w->actionStop, QKeySequence(Qt::Key_Escape)},
    };
    for (const Case& c : cases) {
        ASSERT_NE(c.action, nullptr);
        EXPECT_EQ(c.action->shortcut(), c.shortcut) << c.action->text().toStdString();
    }
    // The button's old shortcut still sweeps.
    EXPECT_TRUE(w->actionSweep->shortcuts().contains(QKeySequence(Qt::CTRL | Qt::Key_W)));

    // Every menu and entry can be reached from the keyboard, with no key used twice in a menu.
    const QStringList titles = {"&File", "&Sweep", "&Windows", "&Help"};
    for (const QString& title : titles) {
        QMenu* menu = topMenu(*w, title);
        ASSERT_NE(menu, nullptr) << title.toStdString();
        QList<QChar> keys;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator()) {
                continue;
            }
            const qsizetype amp = action->text().indexOf('&');
            ASSERT_GE(amp, 0) << action->text().toStdString() << " has no key";
            const QChar key = action->text().at(amp + 1).toLower();
            EXPECT_FALSE(keys.contains(key)) << action->text().toStdString() << " shares its key";
            keys << key;
        }
    }
    // Each tool window has its entry, and the left column's buttons are the same commands.
    const QStringList windows = {"sweep_settings", "device_settings", "calibration", "reversed", "markers",
                                 "analysis",       "setup",           "bands",       "file",     "tdr",
                                 "screenshot",     "remote",          "about"};
    for (const QString& key : windows) {
        EXPECT_NE(w->windowAction(key), nullptr) << key.toStdString();
    }
    w->show();
    w->btnDisplaySetup->click();
    EXPECT_TRUE(w->window("setup")->isVisible());
    w->windowAction("file")->trigger();
    EXPECT_TRUE(w->window("file")->isVisible());
    // "Measure reversed" opens from the menu, saying what it needs when it cannot run.
    w->windowAction("reversed")->trigger();
    auto* calibration = qobject_cast<CalibrationWindow*>(w->window("calibration"));
    ASSERT_NE(calibration, nullptr);
    EXPECT_TRUE(calibration->reversed_window->isVisible());
    EXPECT_TRUE(calibration->reversed_window->instructions->text().startsWith("Apply a 2-port calibration"));
}

TEST_F(MenuBarTest, F5SweepsAndEscapeStopsThroughTheOwner) {
    SimulatedInstrument sim(loadOf75());
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    // Without a run, Stop is off and Sweep on, in the menu and on the buttons alike.
    EXPECT_TRUE(w->actionSweep->isEnabled());
    EXPECT_FALSE(w->actionStop->isEnabled());
    EXPECT_FALSE(w->sweep_control->btn_stop->isEnabled());

    w->session().setSweepMode(SweepMode::CONTINOUS);
    w->show();
    QApplication::setActiveWindow(w.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
    // The focus in a field of the left column: the shortcuts belong to the whole window.
    w->sweep_control->input_start->setFocus();
    const uint64_t before =
        w->session().acquisition().lastOutcome() ? w->session().acquisition().lastOutcome()->run : 0;
    QTest::keyClick(w->sweep_control->input_start, Qt::Key_F5);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->session().acquisition().isRunning(); }, 30000));
    EXPECT_FALSE(w->actionSweep->isEnabled());
    EXPECT_TRUE(w->actionStop->isEnabled());
    EXPECT_FALSE(w->sweep_control->btn_start->isEnabled());
    EXPECT_TRUE(w->sweep_control->btn_stop->isEnabled());

    // A continuous run goes on until stopped.
    QTest::qWait(50);
    ASSERT_TRUE(w->session().acquisition().isRunning());
    QTest::keyClick(w->sweep_control->input_start, Qt::Key_Escape);
    ASSERT_TRUE(waitForIdle(*w));
    const auto outcome = w->session().acquisition().lastOutcome();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_GT(outcome->run, before);
    EXPECT_EQ(outcome->kind, SweepOutcome::Kind::Stopped);
    EXPECT_EQ(outcome->stoppedBy, "user");
    EXPECT_TRUE(w->actionSweep->isEnabled());
    EXPECT_FALSE(w->actionStop->isEnabled());
    w->session().setSweepMode(SweepMode::SINGLE);
}

TEST_F(MenuBarTest, RecentFilesFollowOpeningAndSavingAndSurviveARestart) {
    const QString first = dir.filePath("first.s1p");
    const QString second = dir.filePath("second.s1p");
    const QString saved = dir.filePath("saved.s1p");
    writeS1p(first);
    writeS1p(second);
    {
        auto w = makeWindow();
        EXPECT_TRUE(recentEntries(*w).isEmpty());
        QString answer = first;
        w->fileDialogs.open = [&answer](QWidget*, const QString&) { return answer; };
        w->fileDialogs.save = [&saved](QWidget*, const QString&, const QString&) { return saved; };
        w->actionLoadSweep->trigger();
        answer = second;
        w->actionOpenReference->trigger();
        w->actionSave->trigger();
        ASSERT_TRUE(QFile::exists(saved));
        // Opening a listed file again moves it to the top rather than listing it twice.
        answer = first;
        w->actionLoadSweep->trigger();
        EXPECT_EQ(recentEntries(*w), QStringList({first, saved, second}));
        // A file that cannot be read is not remembered.
        answer = dir.filePath("missing.s1p");
        w->actionLoadSweep->trigger();
        EXPECT_EQ(recentEntries(*w).size(), 3);
        QMessageBox* box = findBox(*w, "Error");
        ASSERT_NE(box, nullptr);
        box->close();
    }

    ASSERT_TRUE(QFile::remove(second));
    auto w = makeWindow();
    ASSERT_EQ(recentEntries(*w), QStringList({first, saved, second}));
    // Chosen from the menu: an existing file is loaded as the sweep...
    w->recentMenu->actions().at(1)->trigger();
    EXPECT_EQ(w->sweepSource(), saved);
    EXPECT_EQ(w->data11()->size(), 2u);
    EXPECT_EQ(recentEntries(*w), QStringList({saved, first, second}));
    // ...and one that is gone is dropped with a message, for good, leaving the sweep alone.
    w->recentMenu->actions().at(2)->trigger();
    QMessageBox* box = findBox(*w, "File not found");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("second.s1p")) << box->text().toStdString();
    EXPECT_EQ(w->sweepSource(), saved);
    EXPECT_EQ(recentEntries(*w), QStringList({saved, first}));
    QSettings stored(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(RecentFiles(stored).files(), QStringList({saved, first}));
}

TEST(RecentFilesTest, KeepsTheNewestWithinTheLimitAndSurvivesMalformedValues) {
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    RecentFiles recent(settings);
    for (int i = 0; i < RecentFiles::LIMIT + 3; ++i) {
        recent.add(dir.filePath(QStringLiteral("f%1.s1p").arg(i)));
    }
    const QStringList files = recent.files();
    ASSERT_EQ(files.size(), RecentFiles::LIMIT);
    EXPECT_EQ(files.front(), dir.filePath(QStringLiteral("f%1.s1p").arg(RecentFiles::LIMIT + 2)));
    EXPECT_EQ(files.back(), dir.filePath("f3.s1p"));
    settings.setValue(RecentFiles::KEY, QStringList({"", "/a.s1p", "/a.s1p", "  "}));
    EXPECT_EQ(recent.files(), QStringList({"/a.s1p"}));
    settings.setValue(RecentFiles::KEY, 42);
    EXPECT_LE(recent.files().size(), 1);
}
