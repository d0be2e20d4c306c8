/*
 * Builds the main window and ties the instrument session, charts, markers, reference sweep and
 * settings together. The session's acquisition signals drive the window during a run, and sweep
 * data travels as shared read-only snapshots that charts and markers are handed whole. Charts
 * share the window's one marker list, so adding or removing a marker reaches them with a repaint.
 * Construction and teardown both depend on their order: the readout column comes before the
 * markers, and on the way out the remote server and the session go before the charts and markers
 * they report to.
 */
#include "gui/Tovalis.hpp"

#include "core/About.hpp"
#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "core/Settings/Bands.hpp"
#include "core/Settings/SweepInput.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Controls/MarkerControl.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Demo.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/RecentFiles.hpp"
#include "gui/RemoteControl.hpp"
#include "gui/Windows/Bands.hpp"
#include "gui/Windows/DeviceSettings.hpp"
#include "gui/Windows/DisplaySettings.hpp"
#include "gui/Windows/MarkerSettings.hpp"
#include "gui/Windows/TDR.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <iostream>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

// Falls back only when the stored value does not read as a whole number; the range is not limited.
int storedInt(const QSettings& settings, const char* key, int fallback) {
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

QString Tovalis::version() {
    return QString::fromUtf8(About::VERSION.data(), static_cast<qsizetype>(About::VERSION.size()));
}

QString Tovalis::baseTitleText() {
    return "Tovalis " + version();
}

Tovalis::Tovalis(const TovalisOptions& options, QWidget* parent)
    : QWidget(parent) {
    // The icon lives in the static GUI library, whose resources the linker drops unless named.
    Q_INIT_RESOURCE(tovalis);
    icon = QIcon(QStringLiteral(":/icon_48x48.png"));
    setWindowIcon(icon);

    if (options.settingsPath.isEmpty()) {
        settings =
            std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Tovalis", "Tovalis");
    } else {
        settings = std::make_unique<QSettings>(options.settingsPath, QSettings::IniFormat);
    }
    std::cout << "Settings: " << settings->fileName().toStdString() << std::endl;
    DisplaySettingsWindow::applyStoredFont(*settings);

    session_ = std::make_unique<InstrumentSession>();
    session_->setReconnectAutomatically(settings
                                            ->value(DeviceSettingsKeys::ReconnectAutomatically,
                                                    DeviceSettingsKeys::ReconnectAutomaticallyDefault)
                                            .toBool());
    session_->setValidateInput(settings
                                   ->value(DeviceSettingsKeys::SerialInputValidation,
                                           DeviceSettingsKeys::SerialInputValidationDefault)
                                   .toBool());
    // The calibration applied last comes back; a problem is shown in the status field.
    session_->useStore(settings.get());
    Acquisition& acquisition = session_->acquisition();
    connect(&acquisition, &Acquisition::started, this, &Tovalis::onRunStarted);
    connect(&acquisition, &Acquisition::progressed, this, [this](quint64, double percentage) {
        sweep_control->progress_bar->setValue(static_cast<int>(percentage));
    });
    connect(&acquisition, &Acquisition::segmentStored, this, &Tovalis::onSegmentStored);
    connect(&acquisition, &Acquisition::passCompleted, this, &Tovalis::onPassCompleted);
    connect(&acquisition, &Acquisition::ended, this, &Tovalis::onRunEnded);
    connect(&acquisition, &Acquisition::recorrected, this, &Tovalis::onRecorrected);
    connect(session_.get(), &InstrumentSession::connectionChanged, this, &Tovalis::onConnectionChanged);
    connect(session_.get(), &InstrumentSession::calibrationChanged, this, &Tovalis::updateCalibrationStatus);

    // Empty lists rather than null pointers, so that code such as updateTitle() can dereference a
    // snapshot before the first sweep.
    shown_.data11 = std::make_shared<const Datapoints>();
    shown_.data21 = std::make_shared<const Datapoints>();
    referenceS11data_ = std::make_shared<const Datapoints>();
    referenceS21data_ = std::make_shared<const Datapoints>();
    baseTitle_ = baseTitleText();

    // The marker readout column must exist before the marker panel creates the markers.
    markerDataVisible_ = settings->value("MarkersVisible", true).toBool();
    buildActions();
    marker_frame = qobject_cast<QFrame*>(buildMarkerFrame());
    sweep_control = new SweepControl(*this);
    marker_control = new MarkerControl(*this);
    if (options.bandsPath.isEmpty()) {
        bands = new BandsModel(this);
    } else {
        bands = new BandsModel(options.bandsPath, this);
    }

    if (options.demo) {
        // Without the demo instrument the window still opens; the failure is only logged and demo_
        // stays null.
        try {
            demo_ = std::make_unique<DemoInstrument>();
            logger()->info("Demo instrument on {}", demo_->portPath());
        } catch (const std::exception& e) {
            Logging::logException(*logger(), e, "Unable to start the demo instrument");
        }
    }

    buildCharts();
    buildLayout();
    buildMenuBar();
    buildMemoryMenu();
    buildWindows();
    // The demo instrument now; the system's ports once the window is up.
    fillPortList({});
    portsListed_ = false;
    // Started once the session, charts and windows exist, because its backend asks this window for
    // ports and limit sets.
    remote_ = new RemoteControl(*this);
    remote_->apply();

    resize(storedInt(*settings, "WindowWidth", 1350), storedInt(*settings, "WindowHeight", 950));
    marker_frame->setHidden(!markerDataVisible_);
    restoreKeptMemories();
    building_ = false;
    fitMarkerColumn();
    updateCalibrationStatus();
}

Tovalis::~Tovalis() {
    // As a child object it would otherwise be deleted by the QObject base, long after session_ is
    // gone.
    delete remote_; // drives the session, which goes next
    // Its runs report to the charts and markers below: it goes first.
    session_.reset();
    // The charts hold a pointer to the markers list, which is emptied further down; they let go of
    // it first.
    for (Chart* chart : subscribing_charts) {
        chart->setMarkers(nullptr);
    }
    // Charts outside the grid (pop-outs, unplaced charts and copies) have no parent widget.
    for (Chart* chart : subscribing_charts) {
        // Charts with a parent are left to it; deleting only the parentless ones avoids a double
        // delete.
        if (chart->parent() == nullptr) {
            delete chart;
        }
    }
    subscribing_charts.clear();
    // Markers own their widgets; they go before the layouts that show them.
    const QList<Marker*> owned = markers;
    // Emptied before the markers are destroyed, so that nothing reached during their destruction
    // finds a dying marker in the list.
    markers.clear();
    qDeleteAll(owned);
    delete delta_marker;
    delta_marker = nullptr;
}

void Tovalis::buildCharts() {
    for (const ChartSpec& entry : chartCatalogue()) {
        Chart* chart = entry.make(entry.title);
        charts.add(entry.group, entry.key, chart);
        // Keeps the address of the catalogue entry, not a copy, so the catalogue has to outlive
        // the window and must not move its entries.
        chartSpecs_[chart] = &entry;
    }
    s11charts = charts.group("s11");
    s21charts = charts.group("s21");
    combinedCharts = charts.group("combined");
    tdr_mainwindow_chart = qobject_cast<TDRChart*>(charts.get("tdr", "tdr"));
    // Made outside the catalogue: it has no chartSpecs_ entry and selectableChart() does not find
    // it, but it is subscribed like the others.
    tdr_chart = new TDRChart(QStringLiteral("TDR"));
    selectable_charts = s11charts + s21charts + combinedCharts + charts.group("tdr");
    subscribing_charts = selectable_charts;
    subscribing_charts.append(tdr_chart);
    for (Chart* chart : subscribing_charts) {
        subscribe(chart);
    }
}

// A chart whose catalogue entry has its own setter gets both lists; any other chart, including one
// without an entry, gets S11 alone.
void Tovalis::setCombinedData(Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) const {
    const auto it = chartSpecs_.find(chart);
    if (it != chartSpecs_.end() && it->second->setCombinedData) {
        it->second->setCombinedData(chart, s11, s21);
    } else {
        chart->setData(s11);
    }
}

void Tovalis::setCombinedReference(Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) const {
    const auto it = chartSpecs_.find(chart);
    if (it != chartSpecs_.end() && it->second->setCombinedReference) {
        it->second->setCombinedReference(chart, s11, s21);
    } else {
        chart->setReference(s11);
    }
}

void Tovalis::subscribe(Chart* chart) {
    // The chart gets the address of the list, so markers added or removed later need no new call.
    chart->setMarkers(&markers);
    chart->setBands(bands);
    connect(chart, &Chart::popoutRequested, this, [this](Chart* c) { popoutChart(c); });
    // Reads the chart data when the signal arrives, not when the chart is subscribed, so the
    // newest snapshots are set again.
    connect(chart, &Chart::memoryDisplayChosen, this, [this] { setChartData(chartS11_, chartS21_); });
    setUpLimits(chart);
}

// Matches the exact name and takes the first hit; null when no chart has that title, so callers
// must check.
Chart* Tovalis::selectableChart(const QString& title) const {
    for (Chart* chart : selectable_charts) {
        if (chart->name() == title) {
            return chart;
        }
    }
    return nullptr;
}

// ---- Markers ----

void Tovalis::addMarker(Marker* marker) {
    // From here the window owns the marker through the markers list: removeLastMarker() or the
    // destructor deletes it, and a QObject parent would be a second owner.
    marker->setParent(nullptr);
    markers.append(marker);
    connect(marker, &Marker::updated, this, &Tovalis::markerUpdated);
    connect(marker, &Marker::searchRequested, this, [this](Marker* m) {
        // The two snapshots are held as locals for the whole search, so a sweep that replaces the
        // current data meanwhile cannot free them.
        const auto [s11, s21] = currentData();
        m->runSearch(*s11, *s21);
    });
    marker->setScale(scaleFactor);
    marker_data_layout->addWidget(marker->get_data_layout());
}

QWidget* Tovalis::markerReadoutParent() {
    // Null until the readout column is built; a marker made that early would get a box without a
    // parent.
    return marker_data_layout != nullptr ? marker_data_layout->parentWidget() : nullptr;
}

bool Tovalis::isMarkerDataVisible() const {
    // Not the frame's own state: before it joins the window it counts as hidden.
    return markerDataVisible_;
}

void Tovalis::setMarkerDataVisible(bool visible) {
    markerDataVisible_ = visible;
    marker_frame->setHidden(!visible);
    fitLayout();
}

void Tovalis::addNewMarker() {
    auto* marker = new Marker(QString(), settings.get(), nullptr, markerReadoutParent());
    addMarker(marker);
    marker_control->insertMarkerRow(marker);
    fitMarkerColumn();
    marker_control->check_delta->setEnabled(markers.size() >= 2);
    // With no sweep there is no point to place the marker on, so it is left unplaced until data
    // arrives.
    if (!data11()->empty()) {
        markerUpdated(marker);
    }
}

void Tovalis::removeLastMarker() {
    // One marker stays at all times. With three, the next call leaves two and the delta readout
    // stays usable; with two, the delta readout is switched off first, as it needs a pair.
    if (markers.size() <= 1) {
        return;
    }
    if (markers.size() == 2) {
        delta_marker_layout->hide();
        marker_control->check_delta->setEnabled(false);
    }
    // Out of the list before it is deleted, since the charts read that list when they paint.
    Marker* marker = markers.takeLast();
    disconnect(marker, &Marker::updated, this, &Tovalis::markerUpdated);
    marker_data_layout->removeWidget(marker->get_data_layout());
    marker_control->removeLastMarkerRow();
    fitMarkerColumn();
    // The marker takes its readout box and row widgets with it, and leaves the count.
    delete marker;
    for (Chart* chart : subscribing_charts) {
        chart->update();
    }
}

BandsWindow* Tovalis::bandsEditor() {
    // Created on first use and kept; the window is its parent and frees it.
    if (bandsWindow_ == nullptr) {
        bandsWindow_ = new BandsWindow(*bands, icon, this);
    }
    return bandsWindow_;
}

void Tovalis::showBandsWindow() {
    BandsWindow* editor = bandsEditor();
    editor->show();
    editor->raise();
    editor->activateWindow();
}

void Tovalis::setDeltaMarkerVisible(bool visible) {
    if (visible) {
        // The delta readout's form may have waited for its first showing, so it is laid out before
        // the box appears.
        delta_marker->ensureForm();
    }
    delta_marker_layout->setVisible(visible);
    // Comes after setVisible(), because updateDeltaMarker() returns at once while the box is
    // hidden.
    updateDeltaMarker();
}

void Tovalis::updateDeltaMarker() {
    // isHidden() tells whether the box itself was hidden, not whether it is on screen, so the
    // readout is also filled while the main window is not shown yet. The size test guards the two
    // indexed reads below.
    if (Marker::count() < 2 || markers.size() < 2 || delta_marker_layout->isHidden()) {
        return;
    }
    delta_marker->set_markers(markers[0], markers[1]);
    delta_marker->resetLabels();
    try {
        delta_marker->updateLabels();
    } catch (const std::out_of_range&) {
        // A marker without a neighbourhood yet: the readout stays empty.
    }
}

void Tovalis::markerUpdated(Marker* marker) {
    // Whole snapshots: the sweep task may replace the lists meanwhile, never change them.
    const auto [s11, s21] = currentData();
    // The order matters: findLocation() settles which point the marker sits on, the old readouts
    // are cleared, and only then are the new ones written for that point. The delta readout comes
    // last because it is worked out from the first two markers, either of which may just have
    // moved.
    marker->findLocation(*s11);
    marker->resetLabels();
    marker->updateLabels(*s11, *s21);
    for (Chart* chart : subscribing_charts) {
        chart->update();
    }
    updateDeltaMarker();
}

// ---- Reference and title ----

void Tovalis::setReference(DataSnapshot s11, DataSnapshot s21, const QString& source) {
    // A missing or empty S11 means "use the sweep on show", and then S21 is taken from that sweep
    // too, even if the caller passed one, so the pair always belongs together.
    if (!s11 || s11->empty()) {
        s11 = shown_.data11;
        s21 = shown_.data21;
    }
    // S11 without S21 is valid; an empty list stands in, so the charts and referenceS21data_ never
    // get a null pointer.
    if (!s21) {
        s21 = std::make_shared<const Datapoints>();
    }
    referenceS11data_ = s11;
    for (Chart* chart : s11charts) {
        chart->setReference(s11);
    }
    referenceS21data_ = s21;
    for (Chart* chart : s21charts) {
        chart->setReference(s21);
    }
    for (Chart* chart : combinedCharts) {
        setCombinedReference(chart, s11, s21);
    }
    btnResetReference->setDisabled(false);
    // Without a name of its own the reference is titled after the sweep on show.
    if (!source.isEmpty()) {
        referenceSource_ = source;
    } else {
        referenceSource_ = shown_.source;
    }
    updateTitle();
}

void Tovalis::resetReference() {
    referenceS11data_ = std::make_shared<const Datapoints>();
    referenceS21data_ = std::make_shared<const Datapoints>();
    // The empty name is what makes updateTitle() drop the reference part, so it is cleared before
    // that call.
    referenceSource_.clear();
    updateTitle();
    for (Chart* chart : subscribing_charts) {
        chart->resetReference();
    }
    btnResetReference->setDisabled(true);
}

void Tovalis::updateTitle() {
    const QString& source = shown_.source;
    const size_t points = shown_.data11->size();
    // Up to three parts, each left out when it has nothing to say. A sweep a.s2p of 101 points
    // with a reference b.s2p of 201 and no calibration text gives the base title followed by
    // "(Sweep: a.s2p @ 101 points, Reference: b.s2p @ 201 points)".
    QStringList parts;
    if (!source.isEmpty()) {
        QString sweep = "Sweep: " + source + " @ " + QString::number(points) + " points";
        if (shown_.incomplete) {
            sweep += " (incomplete)";
        }
        parts << sweep;
    }
    if (!calibrationStatus_.titleText.isEmpty()) {
        parts << calibrationStatus_.titleText;
    }
    if (!referenceSource_.isEmpty()) {
        parts << "Reference: " + referenceSource_ + " @ " + QString::number(referenceS11data_->size()) +
                     " points";
    }
    if (parts.isEmpty()) {
        setWindowTitle(baseTitle_);
        return;
    }
    setWindowTitle(baseTitle_ + " (" + parts.join(QStringLiteral(", ")) + ")");
}

// ---- Messages and windows ----

void Tovalis::showWarning(const QString& title, const QString& message) {
    // open(), not exec(): a nested event loop would run sweep updates under the dialog's
    // caller, and tests could not continue past it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    // open() returns at once, so no caller is left to delete the box; it frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void Tovalis::showError(const QString& message) {
    showWarning(QStringLiteral("Error"), message);
}

void Tovalis::display_window(const QString& key) {
    // An unknown key is logged and otherwise ignored, so a wrong key opens nothing.
    QWidget* w = window(key);
    if (w == nullptr) {
        logger()->warn("No window \"{}\"", key.toStdString());
        return;
    }
    w->show();
    w->raise();
    w->activateWindow();
}

QWidget* Tovalis::window(const QString& key) {
    return windows.get(key);
}

// ---- Close ----

void Tovalis::closeEvent(QCloseEvent* event) {
    // The server goes first so that no script can start another run while the window closes. The
    // run is then told to stop, and the settings are written before the wait at the end, so they
    // are saved even if the instrument is slow to finish.
    remote_->stop();
    session_->acquisition().stop("closing");
    settings->setValue("MarkerCount", Marker::count());
    for (Marker* marker : markers) {
        marker->update_settings();
    }
    settings->setValue("WindowHeight", height());
    settings->setValue("WindowWidth", width());
    // Written out now rather than at destruction, so that status() reports whether the file could
    // be written while it can still be logged.
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        logger()->error("Unable to write the settings file {}", settings->fileName().toStdString());
    }
    bands->saveSettings();
    // The program ends: a run gets a bounded time to leave the port cleanly.
    session_->acquisition().waitForIdle(2500);
    event->accept();
    emit closed();
}
