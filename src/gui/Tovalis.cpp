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
#include "gui/Windows/Bands.hpp"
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

int storedInt(const QSettings& settings, const char* key, int fallback) {
    bool ok = false;
    const int value = settings.value(key, fallback).toInt(&ok);
    return ok ? value : fallback;
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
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

    worker_ = std::make_unique<SweepWorker>(*this);
    connect(&worker_->workerSignals, &WorkerSignals::updated, this, &Tovalis::dataUpdated);
    connect(&worker_->workerSignals, &WorkerSignals::finished, this, &Tovalis::sweepFinished);
    connect(&worker_->workerSignals, &WorkerSignals::sweepError, this, &Tovalis::showSweepError);

    interface_ = std::make_shared<Interface>("serial", "None");
    vna_.store(std::make_shared<VNA>(interface_));
    data11_ = std::make_shared<const Datapoints>();
    data21_ = std::make_shared<const Datapoints>();
    referenceS11data_ = std::make_shared<const Datapoints>();
    referenceS21data_ = std::make_shared<const Datapoints>();
    calibration_.store(std::make_shared<Calibration>());
    baseTitle_ = baseTitleText();

    Marker::setKeepFrequencies(settings->value(MarkerSettingsKeys::KEEP_MARKER_FREQUENCIES, false).toBool());
    // The marker readout column must exist before the marker panel creates the markers.
    markerDataVisible_ = settings->value("MarkersVisible", true).toBool();
    marker_frame = qobject_cast<QFrame*>(buildMarkerFrame());
    sweep_control = new SweepControl(*this);
    marker_control = new MarkerControl(*this);
    if (options.bandsPath.isEmpty()) {
        bands = new BandsModel(this);
    } else {
        bands = new BandsModel(options.bandsPath, this);
    }

    if (options.demo) {
        try {
            demo_ = std::make_unique<DemoInstrument>();
            logger()->info("Demo instrument on {}", demo_->portPath());
        } catch (const std::exception& e) {
            Logging::logException(*logger(), e, "Unable to start the demo instrument");
        }
    }

    buildCharts();
    buildLayout();
    buildWindows();
    // The demo instrument now; the system's ports once the window is up.
    fillPortList({});
    portsListed_ = false;

    resize(storedInt(*settings, "WindowWidth", 1350), storedInt(*settings, "WindowHeight", 950));
    marker_frame->setHidden(!markerDataVisible_);
    building_ = false;
    fitMarkerColumn();
    updateTitle();
}

Tovalis::~Tovalis() {
    worker_->stopped = true;
    threadpool_.waitForDone();
    for (Chart* chart : subscribing_charts) {
        chart->setMarkers(nullptr);
    }
    // Charts outside the grid (pop-outs, unplaced charts and copies) have no parent widget.
    for (Chart* chart : subscribing_charts) {
        if (chart->parent() == nullptr) {
            delete chart;
        }
    }
    subscribing_charts.clear();
    // Markers own their widgets; they go before the layouts that show them.
    const QList<Marker*> owned = markers;
    markers.clear();
    qDeleteAll(owned);
    delete delta_marker;
    delta_marker = nullptr;
}

void Tovalis::buildCharts() {
    for (const ChartSpec& entry : chartCatalogue()) {
        Chart* chart = entry.make(entry.title);
        charts.add(entry.group, entry.key, chart);
        chartSpecs_[chart] = &entry;
    }
    s11charts = charts.group("s11");
    s21charts = charts.group("s21");
    combinedCharts = charts.group("combined");
    tdr_mainwindow_chart = qobject_cast<TDRChart*>(charts.get("tdr", "tdr"));
    tdr_chart = new TDRChart(QStringLiteral("TDR"));
    selectable_charts = s11charts + s21charts + combinedCharts + charts.group("tdr");
    subscribing_charts = selectable_charts;
    subscribing_charts.append(tdr_chart);
    for (Chart* chart : subscribing_charts) {
        subscribe(chart);
    }
}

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
    chart->setMarkers(&markers);
    chart->setBands(bands);
    connect(chart, &Chart::popoutRequested, this, [this](Chart* c) { popoutChart(c); });
}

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
    marker->setParent(nullptr);
    markers.append(marker);
    connect(marker, &Marker::updated, this, &Tovalis::markerUpdated);
    marker->setScale(scaleFactor);
    marker_data_layout->addWidget(marker->get_data_layout());
}

QWidget* Tovalis::markerReadoutParent() {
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
    if (!data11()->empty()) {
        markerUpdated(marker);
    }
}

void Tovalis::removeLastMarker() {
    if (markers.size() <= 1) {
        return;
    }
    if (markers.size() == 2) {
        delta_marker_layout->hide();
        marker_control->check_delta->setEnabled(false);
    }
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
        delta_marker->ensureForm();
    }
    delta_marker_layout->setVisible(visible);
    updateDeltaMarker();
}

void Tovalis::updateDeltaMarker() {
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
    marker->findLocation(*s11);
    marker->resetLabels();
    marker->updateLabels(*s11, *s21);
    for (Chart* chart : subscribing_charts) {
        chart->update();
    }
    updateDeltaMarker();
}

// ---- Sweep ----

void Tovalis::sweep_start() {
    if (!vna()->connected()) {
        showWarning(QStringLiteral("Not connected"),
                    QStringLiteral("No instrument is connected, so there is nothing to sweep.\n\n"
                                   "Choose the instrument's port under \"Serial port control\" and press "
                                   "\"Connect to device\"; the first sweep then starts by itself."));
        return;
    }
    // The one task object must never run twice at once (a run that reported an error may
    // still be winding down).
    if (threadpool_.activeThreadCount() > 0) {
        logger()->debug("Sweep task still running; start ignored");
        return;
    }
    const std::vector<SweepInput::Problem> problems = sweep_control->inputProblems();
    if (!problems.empty()) {
        QStringList lines;
        for (const SweepInput::Problem& problem : problems) {
            lines << problem.message;
        }
        sweep_control->validateInputs();
        sweep_control->field(problems.front().field)->setFocus();
        showWarning(QStringLiteral("Sweep not started"),
                    "The sweep was not started:\n\n" + lines.join(QStringLiteral("\n\n")));
        return;
    }
    if (const auto question =
            SweepInput::largeSweepQuestion(sweep_control->get_segments(), vna()->datapoints.load())) {
        auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Large sweep"), *question,
                                    QMessageBox::Yes | QMessageBox::Cancel, this);
        box->setDefaultButton(QMessageBox::Cancel);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        connect(box, &QMessageBox::finished, this, [this](int result) {
            if (result == QMessageBox::Yes && vna()->connected() && sweep_control->inputProblems().empty()) {
                startSweepTask();
            }
        });
        box->open();
        return;
    }
    startSweepTask();
}

void Tovalis::startSweepTask() {
    if (threadpool_.activeThreadCount() > 0) {
        return;
    }
    worker_->stopped = false;
    sweep_control->progress_bar->setValue(0);
    sweep_control->btn_start->setDisabled(true);
    sweep_control->btn_stop->setDisabled(false);
    sweep_control->toggle_settings(true);
    for (Marker* marker : markers) {
        marker->resetLabels();
    }
    s11_min_swr_label->clear();
    s11_min_rl_label->clear();
    s21_min_gain_label->clear();
    s21_max_gain_label->clear();
    tdr_result_label->clear();
    settings->setValue("Segments", sweep_control->get_segments());
    // The record follows the fields; make sure it holds what was checked.
    sweep_control->update_sweep();
    {
        QMutexLocker lock(&dataLock);
        lastComplete_ = {data11_, data21_, sweepSource_};
    }
    logger()->debug("Starting worker thread");
    threadpool_.start(worker_.get());
}

void Tovalis::sweep_stop() {
    worker_->stopped = true;
}

void Tovalis::saveData(DataSnapshot data11, DataSnapshot data21) {
    saveData(std::move(data11), std::move(data21), QString());
}

void Tovalis::saveData(DataSnapshot data11, DataSnapshot data21, const QString& source) {
    if (!data11) {
        data11 = std::make_shared<const Datapoints>();
    }
    if (!data21) {
        data21 = std::make_shared<const Datapoints>();
    }
    const double att = s21att();
    if (att > 0) {
        data21 = corr_att_data(data21, att);
    }
    QString newSource = source;
    if (newSource.isEmpty()) {
        const QString name = sweep_.properties->name();
        newSource = (name + " " + QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss")).trimmed();
    }
    QMutexLocker lock(&dataLock);
    data11_ = std::move(data11);
    data21_ = std::move(data21);
    sweepSource_ = newSource;
}

void Tovalis::sweepComplete() {
    QMutexLocker lock(&dataLock);
    lastComplete_ = {data11_, data21_, sweepSource_};
}

void Tovalis::sweepIncomplete() {
    QMutexLocker lock(&dataLock);
    if (!lastComplete_.data11 || !lastComplete_.data21) {
        return; // no run was started through sweep_start
    }
    data11_ = lastComplete_.data11;
    data21_ = lastComplete_.data21;
    sweepSource_ = lastComplete_.source;
}

std::pair<DataSnapshot, DataSnapshot> Tovalis::currentData() const {
    QMutexLocker lock(&dataLock);
    return {data11_, data21_};
}

void Tovalis::dataUpdated() {
    DataSnapshot s11;
    DataSnapshot s21;
    {
        QMutexLocker lock(&dataLock);
        s11 = data11_;
        s21 = data21_;
    }
    const bool keepFrequencies = Marker::keepFrequencies();
    for (Marker* marker : markers) {
        if (keepFrequencies) {
            // Off the new range the search fails and the readout refresh puts the marker at
            // its default place.
            marker->findLocation(*s11);
        }
        marker->resetLabels();
        marker->updateLabels(*s11, *s21);
    }
    updateDeltaMarker();
    for (Chart* chart : s11charts) {
        chart->setData(s11);
    }
    for (Chart* chart : s21charts) {
        chart->setData(s21);
    }
    for (Chart* chart : combinedCharts) {
        setCombinedData(chart, s11, s21);
    }
    sweep_control->progress_bar->setValue(static_cast<int>(worker_->percentage.load()));
    if (auto* tdr = qobject_cast<TDRWindow*>(window("tdr"))) {
        tdr->updateTDR();
    }
    updateReadouts(*s11, *s21);
    updateTitle();
    emit dataAvailable();
}

void Tovalis::updateReadouts(const Datapoints& s11, const Datapoints& s21) {
    if (!s11.empty()) {
        // min_element keeps the first of equal minima.
        const auto best =
            std::min_element(s11.begin(), s11.end(),
                             [](const Datapoint& a, const Datapoint& b) { return a.vswr() < b.vswr(); });
        s11_min_swr_label->setText(text(format_vswr(best->vswr())) + " @ " +
                                   text(format_frequency(static_cast<double>(best->freq))));
        s11_min_rl_label->setText(text(format_gain(best->gain())));
    } else {
        s11_min_swr_label->clear();
        s11_min_rl_label->clear();
    }
    if (!s21.empty()) {
        const auto byGain = [](const Datapoint& a, const Datapoint& b) { return a.gain() < b.gain(); };
        const auto low = std::min_element(s21.begin(), s21.end(), byGain);
        // Both keep the first of equal extremes.
        const auto high = std::max_element(s21.begin(), s21.end(), byGain);
        s21_min_gain_label->setText(text(format_gain(low->gain())) + " @ " +
                                    text(format_frequency(static_cast<double>(low->freq))));
        s21_max_gain_label->setText(text(format_gain(high->gain())) + " @ " +
                                    text(format_frequency(static_cast<double>(high->freq))));
    } else {
        s21_min_gain_label->clear();
        s21_max_gain_label->clear();
    }
}

void Tovalis::sweepFinished() {
    sweep_control->progress_bar->setValue(100);
    sweep_control->btn_start->setDisabled(false);
    sweep_control->btn_stop->setDisabled(true);
    sweep_control->toggle_settings(false);
}

void Tovalis::showSweepError() {
    // The task has put back the last complete sweep; show it instead of the part-read one.
    dataUpdated();
    showError(text(worker_->errorMessage()));
    const std::shared_ptr<VNA> device = vna();
    if (connectionWanted_) {
        try {
            device->flushSerialBuffers();
            device->reconnect();
        } catch (const std::exception& e) {
            logger()->debug("Reconnect after a sweep error failed: {}", e.what());
        }
    }
    sweepFinished();
}

void Tovalis::update_sweep_title() {
    const QString name = sweep_.properties->name();
    for (Chart* chart : subscribing_charts) {
        chart->setSweepTitle(name);
    }
}

// ---- Reference and title ----

void Tovalis::setReference(DataSnapshot s11, DataSnapshot s21, const QString& source) {
    if (!s11 || s11->empty()) {
        QMutexLocker lock(&dataLock);
        s11 = data11_;
        s21 = data21_;
    }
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
    if (!source.isEmpty()) {
        referenceSource_ = source;
    } else {
        QMutexLocker lock(&dataLock);
        referenceSource_ = sweepSource_;
    }
    updateTitle();
}

void Tovalis::resetReference() {
    referenceS11data_ = std::make_shared<const Datapoints>();
    referenceS21data_ = std::make_shared<const Datapoints>();
    referenceSource_.clear();
    updateTitle();
    for (Chart* chart : subscribing_charts) {
        chart->resetReference();
    }
    btnResetReference->setDisabled(true);
}

void Tovalis::updateTitle() {
    QString source;
    size_t points = 0;
    {
        QMutexLocker lock(&dataLock);
        source = sweepSource_;
        points = data11_->size();
    }
    if (source.isEmpty() && referenceSource_.isEmpty()) {
        setWindowTitle(baseTitle_);
        return;
    }
    QString insert = "(";
    if (!source.isEmpty()) {
        insert += "Sweep: " + source + " @ " + QString::number(points) + " points";
        if (!referenceSource_.isEmpty()) {
            insert += ", ";
        }
    }
    if (!referenceSource_.isEmpty()) {
        insert +=
            "Reference: " + referenceSource_ + " @ " + QString::number(referenceS11data_->size()) + " points";
    }
    insert += ")";
    setWindowTitle(baseTitle_ + " " + insert);
}

// ---- Messages and windows ----

void Tovalis::showWarning(const QString& title, const QString& message) {
    // open(), not exec(): a nested event loop would run sweep updates under the dialog's
    // caller, and tests could not continue past it.
    auto* box = new QMessageBox(QMessageBox::Warning, title, message, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->open();
}

void Tovalis::showError(const QString& message) {
    showWarning(QStringLiteral("Error"), message);
}

void Tovalis::display_window(const QString& key) {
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
    worker_->stopped = true;
    settings->setValue("MarkerCount", Marker::count());
    for (Marker* marker : markers) {
        marker->update_settings();
    }
    settings->setValue("WindowHeight", height());
    settings->setValue("WindowWidth", width());
    settings->sync();
    if (settings->status() != QSettings::NoError) {
        logger()->error("Unable to write the settings file {}", settings->fileName().toStdString());
    }
    bands->saveSettings();
    threadpool_.waitForDone(2500);
    event->accept();
    emit closed();
}

QString Tovalis::sweepSource() const {
    QMutexLocker lock(&dataLock);
    return sweepSource_;
}
