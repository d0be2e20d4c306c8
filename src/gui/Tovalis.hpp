#pragma once
// The main window: lays out and wires the program's parts for the whole run. The instrument
// session (connection, device, sweep settings, calibration, runs) is a core object the window
// is one client of; the window shows what the session does, whoever asked for it, and keeps
// what only it has: the data on screen, the reference, markers, charts, memories, limit lines
// and the tool windows.
#include "core/Acquisition.hpp"
#include "core/CalibrationCoverage.hpp"
#include "core/Hardware/Serial.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Limits/LimitLines.hpp"
#include "core/RFTools.hpp"
#include "core/Settings/Sweep.hpp"
#include "core/TraceMemory.hpp"
#include "gui/ChartRegistry.hpp"
#include "gui/Charts/Frequency.hpp"
#include "gui/Marker/Host.hpp"
#include "gui/WindowRegistry.hpp"

#include <QFont>
#include <QIcon>
#include <QList>
#include <QSettings>
#include <QWidget>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class BandsModel;
class BandsWindow;
class Calibration;
class Chart;
class DeltaMarker;
class DemoInstrument;
class Marker;
class MarkerControl;
class QAction;
class QComboBox;
class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class QMenuBar;
class QPushButton;
class QScrollArea;
class QSplitter;
class QVBoxLayout;
class RecentFiles;
class RemoteControl;
class SweepControl;
class TDRChart;
class TDRWindow;
class UpdateCheck;
class VNA;

struct TovalisOptions {
    // Empty: the user's files (organisation "Tovalis", applications "Tovalis" and "Bands").
    QString settingsPath;
    QString bandsPath;
    // List a simulated NanoVNA-H4 measuring an antenna as the first port.
    bool demo = false;
};

// The dialogs that ask for a file name; tests put their own choices here. An empty result
// means the dialog was cancelled.
struct FileDialogs {
    std::function<QString(QWidget* parent, const QString& filter)> open;
    std::function<QString(QWidget* parent, const QString& filter, const QString& suffix)> save;
};

class Tovalis : public QWidget, public MarkerHost {
    Q_OBJECT
public:
    explicit Tovalis(const TovalisOptions& options = {}, QWidget* parent = nullptr);
    ~Tovalis() override;
    Tovalis(const Tovalis&) = delete;
    Tovalis& operator=(const Tovalis&) = delete;

    static QString version();
    // "Tovalis " + version.
    static QString baseTitleText();

    // The instrument session every window asks: connection, device, sweep settings,
    // calibration and runs.
    InstrumentSession& session() { return *session_; }
    const InstrumentSession& session() const { return *session_; }
    // The SCPI server on this window's session (setting "RemoteControl").
    RemoteControl& remoteControl() { return *remote_; }

    // MarkerHost.
    QSettings& markerSettings() override { return *settings; }
    const QList<Marker*>& markerList() const override { return markers; }
    DeltaMarker* deltaMarker() override { return delta_marker; }
    QWidget* markerReadoutParent() override;
    void addMarker(Marker* marker) override;
    bool isMarkerDataVisible() const override;
    void setMarkerDataVisible(bool visible) override;
    void setDeltaMarkerVisible(bool visible) override;

    // The calibration's state as the status field, the title and the charts show it.
    const CalibrationStatus& calibrationState() const { return calibrationStatus_; }

    // "The sweep" as every window uses it (export, readouts, analyses, TDR, calibration
    // capture): the last complete pass, or a loaded file; the measured part of a stopped first
    // pass only while no complete pass exists, and then marked incomplete.
    std::pair<DataSnapshot, DataSnapshot> currentData() const { return {shown_.data11, shown_.data21}; }
    DataSnapshot data11() const { return shown_.data11; }
    DataSnapshot data21() const { return shown_.data21; }
    bool shownIncomplete() const { return shown_.incomplete; }
    // The pass on screen; null for a loaded file.
    const PassSnapshot& shownPass() const { return shown_.pass; }
    const DataSnapshot& referenceS11data() const { return referenceS11data_; }
    const DataSnapshot& referenceS21data() const { return referenceS21data_; }
    QString sweepSource() const { return shown_.source; }
    const QString& referenceSource() const { return referenceSource_; }
    // Shows data that no run measured (a loaded file) as the sweep; without a source it is
    // named after the sweep and the time.
    void showData(DataSnapshot data11, DataSnapshot data21, const QString& source = {});

    // S21 with the session's attenuator correction, as it is shown.
    DataSnapshot withAttenuation(const DataSnapshot& s21) const;

    // Sweep and connection.
    void sweep_start();
    void sweep_stop();
    // The checks of the "Sweep" button (connected, fields valid) and its question ("Beyond
    // the instrument" or "Large sweep"), without starting: then() runs with whether a sweep may start; a
    // question is answered first.
    void confirmSweep(std::function<void(bool)> then);
    // Starts a run from the fields as they stand, without checks; 0 when none started.
    uint64_t startSweepRun();
    // The status line under the progress bar.
    QString sweepStatus() const;
    // The connect control: connects, disconnects, or reconnects a lost instrument.
    void serialButtonClick();
    // Opens the port chosen or typed in the port box; a message when nothing answers there.
    void connect_device();
    void disconnect_device();
    // The ports of the port list, for the remote control's DEV:LIST?.
    std::vector<std::string> listedPorts() const;

    // Data flow: dataUpdated hands the shown data to markers, charts, readouts and title.
    void dataUpdated();
    void markerUpdated(Marker* marker);
    // Refreshes the delta readout from the first two markers when it is shown.
    void updateDeltaMarker();
    void setReference(DataSnapshot s11 = nullptr, DataSnapshot s21 = nullptr, const QString& source = {});
    void resetReference();
    void updateTitle();
    void update_sweep_title();

    // A warning box titled "Error"; it does not block the caller.
    void showError(const QString& text);
    // A non-blocking warning box with the given title.
    void showWarning(const QString& title, const QString& text);
    void display_window(const QString& key);
    // The tool window of that key, built now if it was not yet; null for an unknown key.
    QWidget* window(const QString& key);

    // Layout operations.
    void rescanSerialPort();
    // Fills the port list from these interfaces (the demo instrument, if any, first).
    void fillPortList(const std::vector<std::shared_ptr<Interface>>& interfaces);
    // 1: 1-port file (S1P), 4: 2-port file (S2P). Returns whether a file was written; an
    // incomplete sweep is saved only after a question, and then false is returned.
    bool exportFile(int parameter_count);
    void loadSweepFile();
    void loadReferenceFile();
    // Loads that file as the sweep or as the reference; false (after a message) when it
    // could not be read.
    bool openSweepFile(const QString& filename);
    bool openReferenceFile(const QString& filename);
    // Touchstone files opened and saved, newest first ("Recent files" in the File menu).
    RecentFiles& recentFiles() { return *recentFiles_; }
    // A recent file chosen from the menu: loaded as the sweep, or taken off the list with a
    // message when it no longer exists.
    void openRecentFile(const QString& filename);
    Chart* popoutChart(Chart* chart);
    Chart* copyChart(Chart* chart);
    void changeFont(const QFont& font);
    QSize sizeHint() const override;

    // The display settings' "Add" and "Remove" in "Markers": a new numbered marker with its
    // readout box and panel row; the last marker taken away (never the only one).
    void addNewMarker();
    void removeLastMarker();
    void showBandsWindow();
    // The selectable chart with that title, or null.
    Chart* selectableChart(const QString& title) const;

    // Trace memories: the sweep on screen stored under a name (the first free of four; a
    // blank name becomes "Memory N"), loaded from or saved to Touchstone files, cleared. They
    // are kept in the settings' folder for the next start. Each gives a message on failure.
    const TraceMemories& memories() const { return memories_; }
    bool storeMemory(QString name);
    bool openMemoryFile(const QString& path);
    bool saveMemoryFile(size_t slot, const QString& path);
    void clearMemory(size_t slot);

    // The limit lines of every chart that has some, and their verdict on the last completed
    // sweep (none before one, or without lines).
    std::vector<LimitLines> limitSets() const;
    const std::optional<LimitVerdict>& limitVerdict() const { return limitVerdict_; }

    DemoInstrument* demoInstrument() const { return demo_.get(); }

    // State named by the design, reached by the other windows.
    std::unique_ptr<QSettings> settings;
    BandsModel* bands = nullptr;
    QList<Marker*> markers;
    DeltaMarker* delta_marker = nullptr;
    SweepControl* sweep_control = nullptr;
    MarkerControl* marker_control = nullptr;
    ChartRegistry charts;
    QList<Chart*> s11charts;
    QList<Chart*> s21charts;
    QList<Chart*> combinedCharts;
    QList<Chart*> selectable_charts;
    QList<Chart*> subscribing_charts;
    // Both named "TDR": one shown in the TDR window, one selectable for the grid.
    TDRChart* tdr_chart = nullptr;
    TDRChart* tdr_mainwindow_chart = nullptr;
    // Tool windows by key; most are built when first shown.
    WindowRegistry windows;
    double scaleFactor = 1.0;
    QIcon icon;
    FileDialogs fileDialogs;

    // Widgets reached by name.
    QGridLayout* charts_layout = nullptr;
    QFrame* marker_frame = nullptr;
    QVBoxLayout* marker_data_layout = nullptr;
    QWidget* delta_marker_layout = nullptr;
    QComboBox* serialPortInput = nullptr;
    QPushButton* btnSerialToggle = nullptr;
    QPushButton* btnDeviceSettings = nullptr;
    QPushButton* btnResetReference = nullptr;
    QPushButton* btnSetReference = nullptr;
    QLabel* tdr_result_label = nullptr;
    // The calibration's state: off, on, interpolated, partly outside, invalid.
    QLabel* calibration_status_label = nullptr;
    QLabel* s11_min_swr_label = nullptr;
    QLabel* s11_min_rl_label = nullptr;
    QLabel* s21_min_gain_label = nullptr;
    QLabel* s21_max_gain_label = nullptr;
    // PASS or FAIL of the limit lines on the last completed sweep; hidden without lines.
    QLabel* limit_status_label = nullptr;
    QPushButton* btnDisplaySetup = nullptr;
    QPushButton* btnAbout = nullptr;
    // The menu bar and the commands it shares with the buttons that have them.
    QMenuBar* menu_bar = nullptr;
    QMenu* recentMenu = nullptr;
    QAction* actionLoadSweep = nullptr;
    QAction* actionOpenReference = nullptr;
    QAction* actionSave = nullptr;
    QAction* actionSave2Port = nullptr;
    QAction* actionQuit = nullptr;
    QAction* actionSweep = nullptr;
    QAction* actionStoreMemory = nullptr;
    QMenu* memoryMenu = nullptr;
    QAction* actionStop = nullptr;
    // The action that shows the tool window of that registry key, or null.
    QAction* windowAction(const QString& key) const;
    // The band editor, opened from the display settings and the sweep settings; built on
    // first use.
    BandsWindow* bandsEditor();
    // The update check and its start behaviour; the About window shows its result.
    UpdateCheck* updateCheck = nullptr;

signals:
    void dataAvailable();
    // The close sequence is done; the program ends on it.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Widths of the left column, the marker column and the chart grid for the current window
    // size, font and chart choice.
    void fitLayout();
    void fitLeftColumn();
    bool fittedToScreen_ = false;
    // Until the constructor's end, which fits the columns once for all that was built.
    bool building_ = true;
    bool fitPending_ = false;
    // The port list has been filled (by a scan or a caller) since the window was built.
    bool portsListed_ = false;
    bool portScanScheduled_ = false;
    QScrollArea* leftScroll_ = nullptr;
    QWidget* leftColumn_ = nullptr;
    QList<QWidget*> columnWidgets_;
    QSplitter* splitter_ = nullptr;
    QScrollArea* chartScroll_ = nullptr;
    QWidget* chartArea_ = nullptr;

    bool writeExport(int parameter_count, const DataSnapshot& s11, const DataSnapshot& s21);
    // The session's signals.
    void onConnectionChanged(ConnectionState state);
    // The range of the fields when the instrument can sweep it, else the one it reports.
    void fitSweepToInstrument();
    // The status field, the title's figure and the charts' shading, from the calibration in
    // effect and the sweep on screen; after anything that changes either.
    void updateCalibrationStatus();
    void onRunStarted(uint64_t run);
    void onSegmentStored(uint64_t run);
    void onPassCompleted();
    void onRunEnded(const SweepOutcome& outcome);
    void onRecorrected();
    // The tracking markers search the pass just completed again.
    void trackMarkers();
    // Limit lines: a chart's readout and menu, its requests, and the check of the last
    // completed sweep against the lines of every chart.
    void setUpLimits(Chart* chart);
    void limitLinesRequested(FrequencyChart* chart, FrequencyChart::LimitAction action);
    void checkLimits();
    // Shows a pass of the owner as the sweep.
    void showPass(const PassSnapshot& pass);
    void setSweepStatus(const QString& text);
    // The connected instrument's range and largest sweep in the sweep control and settings.
    void showDeviceLimits();
    void buildCharts();
    // The actions first: the buttons built next trigger them.
    void buildActions();
    void buildMenuBar();
    void refreshRecentMenu();
    // The sweep commands follow the owner's state.
    void updateSweepActions();
    void buildLayout();
    void buildWindows();
    QWidget* buildLeftColumn();
    QWidget* buildMarkerFrame();
    void subscribe(Chart* chart);
    void setCombinedData(Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) const;
    // The lists to every chart of the grid and the pop-outs, each group its parameter.
    void setChartData(const DataSnapshot& s11, const DataSnapshot& s21);
    void setCombinedReference(Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) const;
    // What a chart's curve shows of the data and its chosen memory; sets the chart's note.
    DataSnapshot chartView(Chart* chart, const DataSnapshot& data, bool s21) const;
    void setCombinedView(Chart* chart, const DataSnapshot& s11, const DataSnapshot& s21) const;
    // The memories to every chart, and the curves anew.
    void refreshMemories();
    void askStoreMemory();
    void buildMemoryMenu();
    QString memoryFolder() const;
    QString keptMemoryPath(size_t slot, bool twoPort) const;
    void restoreKeptMemories();
    // Writes the slot's file for the next start, or removes it for an empty slot.
    void keepMemory(size_t slot);
    // Widens the marker column so that the readout boxes show whole.
    void fitMarkerColumn();
    void updateReadouts(const Datapoints& s11, const Datapoints& s21);

    std::unique_ptr<InstrumentSession> session_;
    RemoteControl* remote_ = nullptr;
    std::unique_ptr<DemoInstrument> demo_;
    // The catalogue entry of every chart, copies included.
    std::map<Chart*, const ChartSpec*> chartSpecs_;

    // What the window shows as the sweep (user-interface thread only).
    struct Shown {
        DataSnapshot data11, data21;
        QString source;
        PassSnapshot pass; // null for a loaded file
        bool incomplete = false;
    };
    Shown shown_;
    // The run that a loss ended was sweeping continuously: it resumes when the instrument is back.
    bool resumeAfterLoss_ = false;
    bool lastRunContinuous_ = false;
    DataSnapshot referenceS11data_;
    DataSnapshot referenceS21data_;
    QString referenceSource_;
    std::optional<LimitVerdict> limitVerdict_;
    TraceMemories memories_;
    // The lists last handed to the charts, before memory maths.
    DataSnapshot chartS11_;
    DataSnapshot chartS21_;
    QString baseTitle_;
    CalibrationStatus calibrationStatus_;
    bool markerDataVisible_ = true;
    QScrollArea* markerScroll_ = nullptr;
    QPushButton* btnRescan_ = nullptr;
    BandsWindow* bandsWindow_ = nullptr;
    std::unique_ptr<RecentFiles> recentFiles_;
    std::map<QString, QAction*> windowActions_;
};

// Port list entries carry their interface.
Q_DECLARE_METATYPE(std::shared_ptr<Interface>)
