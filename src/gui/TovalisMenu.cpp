// The main window's commands: the actions behind the menu bar and the buttons that share them,
// and the list of recent files.
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "gui/RecentFiles.hpp"
#include "gui/Tovalis.hpp"
#include "gui/UpdateCheck.hpp"
#include "gui/Windows/About.hpp"
#include "gui/Windows/CalibrationSettings.hpp"
#include "gui/Windows/DeviceSettings.hpp"
#include "gui/Windows/DisplaySettings.hpp"
#include "gui/Windows/ReversedMeasurement.hpp"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

// One row of the Windows menu. The key finds the action in windowActions_ and decides what the
// action opens.
struct WindowEntry {
    const char* key;
    const char* text;
};

// The tool windows in the Windows menu, each with its mnemonic.
constexpr WindowEntry WINDOW_ENTRIES[] = {
    {"sweep_settings", "&Sweep settings ..."},
    {"device_settings", "&Device settings ..."},
    {"calibration", "&Calibration ..."},
    {"reversed", "Measure re&versed ..."},
    {"markers", "&Marker settings ..."},
    {"analysis", "&Analysis ..."},
    {"setup", "Display s&etup ..."},
    {"bands", "&Band plan ..."},
    {"file", "&Files ..."},
    {"tdr", "&TDR ..."},
    {"screenshot", "Scree&nshot ..."},
    {"remote", "&Remote control ..."},
};

} // namespace

// Must run before buildMenuBar, which only places the actions made here. It needs settings and
// session_ to be set, the latter because the sweep actions take their state from the acquisition.
void Tovalis::buildActions() {
    recentFiles_ = std::make_unique<RecentFiles>(*settings);

    actionLoadSweep = new QAction(QStringLiteral("&Load as sweep ..."), this);
    actionLoadSweep->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(actionLoadSweep, &QAction::triggered, this, [this] { loadSweepFile(); });
    actionOpenReference = new QAction(QStringLiteral("&Open reference ..."), this);
    actionOpenReference->setShortcut(QKeySequence::Open);
    connect(actionOpenReference, &QAction::triggered, this, [this] { loadReferenceFile(); });
    actionSave = new QAction(QStringLiteral("&Save 1-port file (S1P) ..."), this);
    actionSave->setShortcut(QKeySequence::Save);
    connect(actionSave, &QAction::triggered, this, [this] { exportFile(1); });
    actionSave2Port = new QAction(QStringLiteral("Save &2-port file (S2P) ..."), this);
    actionSave2Port->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // The argument is 4 for the two-port file, so it is not the number of ports.
    connect(actionSave2Port, &QAction::triggered, this, [this] { exportFile(4); });
    actionQuit = new QAction(QStringLiteral("&Quit"), this);
    actionQuit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // Quitting closes the window as its close button would, so the window's close handling runs.
    connect(actionQuit, &QAction::triggered, this, &QWidget::close);

    actionSweep = new QAction(QStringLiteral("&Sweep"), this);
    // The first shortcut is the primary one, which the menu shows; both start a sweep.
    actionSweep->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_W)});
    connect(actionSweep, &QAction::triggered, this, [this] { sweep_start(); });
    actionStop = new QAction(QStringLiteral("S&top"), this);
    actionStop->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(actionStop, &QAction::triggered, this, [this] { sweep_stop(); });
    // Sets the starting state. A disabled action ignores its shortcut, so Escape reaches Stop only
    // while a sweep runs.
    updateSweepActions();

    // One action for each row. A key without a branch of its own below goes straight to
    // display_window, so a new row needs either a window under that key or a new branch.
    for (const WindowEntry& entry : WINDOW_ENTRIES) {
        auto* action = new QAction(QString::fromUtf8(entry.text), this);
        // Each handler keeps its own copy of the key, as it runs long after this loop has ended.
        const QString key = QString::fromUtf8(entry.key);
        windowActions_[key] = action;
        connect(action, &QAction::triggered, this, [this, key] {
            if (key == QLatin1String("bands")) {
                showBandsWindow();
            } else if (key == QLatin1String("markers")) {
                // The marker window is opened through the display setup window. The cast gives
                // null if that window is absent or of another type, and then nothing happens.
                if (auto* setup = qobject_cast<DisplaySettingsWindow*>(window("setup"))) {
                    setup->displayMarkerWindow();
                }
            } else if (key == QLatin1String("screenshot")) {
                // The device settings window owns the viewer and knows whether the instrument
                // can send its screen.
                auto* device = qobject_cast<DeviceSettingsWindow*>(window("device_settings"));
                // The button's enabled state stands for the instrument's ability to send its
                // screen, so this command and the button agree.
                if (device != nullptr && device->btnCaptureScreenshot->isEnabled()) {
                    device->captureScreenshot();
                } else {
                    showWarning(QStringLiteral("No screenshot"),
                                session_->isOpen()
                                    ? QStringLiteral("The connected instrument cannot send its screen.")
                                    : QStringLiteral("No instrument is connected, so there is no screen to "
                                                     "capture.\n\nConnect to the instrument first."));
                }
            } else if (key == QLatin1String("reversed")) {
                // The calibration window owns it: it corrects both sweeps with that calibration.
                if (auto* calibration = qobject_cast<CalibrationWindow*>(window("calibration"))) {
                    QWidget* reversed = calibration->reversed_window;
                    // Showing alone does not bring forward a window that is already open behind
                    // others; raising and activating do.
                    reversed->show();
                    reversed->raise();
                    reversed->activateWindow();
                }
            } else if (key == QLatin1String("remote")) {
                // Its switch and port live in the device settings window.
                display_window("device_settings");
            } else {
                display_window(key);
            }
        });
    }
    // Kept out of the table because it belongs in the Help menu, but stored in the same map so
    // that windowAction finds it.
    auto* about = new QAction(QStringLiteral("&About ..."), this);
    windowActions_["about"] = about;
    connect(about, &QAction::triggered, this, [this] { display_window("about"); });
}

// Gives null for an unknown key. The lookup uses find because indexing the map would insert an
// empty entry and is not possible in a const method.
QAction* Tovalis::windowAction(const QString& key) const {
    const auto it = windowActions_.find(key);
    return it == windowActions_.end() ? nullptr : it->second;
}

// Exactly one of the two is enabled. The state is read from the acquisition, so this must be
// called again whenever a run starts or ends, as onRunStarted and onRunEnded do.
void Tovalis::updateSweepActions() {
    const bool running = session_->acquisition().isRunning();
    actionSweep->setEnabled(!running);
    actionStop->setEnabled(running);
}

// Places the actions from buildActions, so it comes after it. The order of the menus here also
// matters to buildMemoryMenu, which inserts by position.
void Tovalis::buildMenuBar() {
    menu_bar = new QMenuBar(this);

    QMenu* file = menu_bar->addMenu(QStringLiteral("&File"));
    file->addAction(actionLoadSweep);
    file->addAction(actionOpenReference);
    recentMenu = file->addMenu(QStringLiteral("&Recent files"));
    file->addSeparator();
    file->addAction(actionSave);
    file->addAction(actionSave2Port);
    file->addSeparator();
    file->addAction(actionQuit);
    // Needs both recentMenu, set just above, and the list of files that buildActions created.
    refreshRecentMenu();

    QMenu* sweepMenu = menu_bar->addMenu(QStringLiteral("&Sweep"));
    sweepMenu->addAction(actionSweep);
    sweepMenu->addAction(actionStop);

    QMenu* windowsMenu = menu_bar->addMenu(QStringLiteral("&Windows"));
    for (const WindowEntry& entry : WINDOW_ENTRIES) {
        // Both loops walk the same table, so each key used here already has its action.
        windowsMenu->addAction(windowAction(QString::fromUtf8(entry.key)));
    }

    QMenu* help = menu_bar->addMenu(QStringLiteral("&Help"));
    help->addAction(windowAction("about"));
    auto* check = help->addAction(QStringLiteral("Check for &updates"));
    connect(check, &QAction::triggered, this, [this] {
        display_window("about");
        if (auto* about = qobject_cast<AboutWindow*>(window("about"))) {
            about->findUpdates(false);
        }
    });

    // Shortcuts work wherever the focus is in this window, menu open or not.
    addActions({actionLoadSweep, actionOpenReference, actionSave, actionSave2Port, actionQuit, actionSweep,
                actionStop});
    // The window must already have its layout, since the menu bar is handed to that.
    layout()->setMenuBar(menu_bar);
}

// Rebuilds the whole list from recentFiles_. A call made before the menu exists does nothing;
// buildMenuBar fills it later.
void Tovalis::refreshRecentMenu() {
    if (recentMenu == nullptr) {
        return;
    }
    // The entry that was chosen may be the one running now: it goes once control returns.
    for (QAction* old : recentMenu->actions()) {
        // Removing takes the entry off the menu at once, while its deletion waits for the event
        // loop. The loop walks a list returned by value, so removing entries does not disturb it.
        recentMenu->removeAction(old);
        old->deleteLater();
    }
    const QStringList files = recentFiles_->files();
    for (int i = 0; i < files.size(); ++i) {
        // "&1 name" to "&8 name"; the folder is in the tool tip and the status.
        const QString& path = files[i];
        QString name = QFileInfo(path).fileName();
        name.replace('&', QStringLiteral("&&"));
        // The name is filled in last, so a "%1" within a file name is not taken for a placeholder.
        // The first file reads "&1 antenna.s1p", with 1 as its mnemonic.
        QAction* action = recentMenu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(name));
        action->setToolTip(QDir::toNativeSeparators(path));
        action->setStatusTip(QDir::toNativeSeparators(path));
        action->setData(path);
        // The path is copied into the handler, because the list it comes from is gone when this
        // method returns.
        connect(action, &QAction::triggered, this, [this, path] { openRecentFile(path); });
    }
    // A QMenu does not show its actions' tool tips unless told to, and the folder would then be
    // missing there.
    recentMenu->setToolTipsVisible(true);
    if (files.isEmpty()) {
        recentMenu->addAction(QStringLiteral("No recent files"))->setEnabled(false);
    }
}

// The name may be a reference into the menu entry's own handler. It is still used after
// refreshRecentMenu has dropped that entry, which works only because the entry is deleted later
// and not at once.
void Tovalis::openRecentFile(const QString& filename) {
    // False for a folder as well as for a path that is gone, so either is taken off the list.
    if (!QFileInfo(filename).isFile()) {
        logger()->info("Recent file {} no longer exists", filename.toStdString());
        // The list is changed before the menu is rebuilt from it, and both are done before the
        // warning, so the stale entry is already gone when the message appears.
        recentFiles_->remove(filename);
        refreshRecentMenu();
        showWarning(
            QStringLiteral("File not found"),
            QDir::toNativeSeparators(filename) +
                " no longer exists (moved, renamed or deleted).\n\nIt was taken off the recent files.");
        return;
    }
    openSweepFile(filename);
}
