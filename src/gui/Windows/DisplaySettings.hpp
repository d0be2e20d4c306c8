#pragma once
// "Display settings": which charts fill the main window's 2 x 3 chart grid, chart colours and
// sizes, font size, band display, VSWR guide values and the number of markers. Every choice
// applies at once to all charts and is stored; constructing the window applies the stored
// settings, which is how they take effect at program start.
//
// Wiring (main window): build the charts, the chart grid layout, the markers and the band
// model first, then
//
//     DisplaySettingsContext ctx;
//     ctx.settings = &settings;                  // the main INI store
//     ctx.bands = bands;                         // shared BandsModel ("ShowBands" lives there)
//     ctx.markerHost = this;                     // for the marker settings window made here
//     ctx.chartGrid = chartGridLayout;           // QGridLayout, rows 0-1, columns 0-2
//     ctx.selectableCharts = selectable_charts;  // main window order; names are the titles
//     ctx.subscribingCharts = [this] { return subscribing_charts; }; // incl. TDR and copies
//     ctx.s11Charts = [this] { return s11charts; };
//     ctx.s11ReturnLoss = s11 "log_mag" chart;   // flipped by "Positive" return loss
//     ctx.copyChart = [this](Chart* c) { return copyChart(c); }; // copy registered everywhere
//     ctx.refreshMarkerReadouts = ...;           // each marker updateLabels(data11, data21)
//     ctx.changeFont = [this](const QFont& f) { changeFont(f); };
//     ctx.addMarker = ...;    // new numbered marker: scale, list, readout box, updated signal,
//                             // panel row, delta check box enabled from 2 markers
//     ctx.removeMarker = ...; // last marker off the list, its box and row; delta hidden and
//                             // its check box disabled when one marker remains
//     ctx.showBandsWindow = ...;
//     ctx.icon = icon;
//     windows["setup"] = new DisplaySettingsWindow(ctx, this);
//
// The window keeps the "Remove" button state and never asks to remove the last marker.
#include <QColor>
#include <QIcon>
#include <QList>
#include <QWidget>
#include <functional>
#include <vector>

class BandsModel;
class Chart;
class LogMagChart;
class MarkerHost;
class MarkerSettingsWindow;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QPushButton;
class QRadioButton;
class QSettings;
class QSpinBox;

namespace DisplaySettingsKeys {
inline constexpr const char* RETURN_LOSS_POSITIVE = "ReturnLossPositive";
inline constexpr const char* SHOW_LINES = "ShowLines";
inline constexpr const char* DARK_MODE = "DarkMode";
inline constexpr const char* SWEEP_COLOR = "SweepColor";
inline constexpr const char* SECONDARY_SWEEP_COLOR = "SecondarySweepColor";
inline constexpr const char* REFERENCE_COLOR = "ReferenceColor";
inline constexpr const char* SECONDARY_REFERENCE_COLOR = "SecondaryReferenceColor";
inline constexpr const char* POINT_SIZE = "PointSize";
inline constexpr const char* LINE_THICKNESS = "LineThickness";
inline constexpr const char* MARKER_SIZE = "MarkerSize";
inline constexpr const char* SHOW_MARKER_NUMBERS = "ShowMarkerNumbers";
inline constexpr const char* FILLED_MARKERS = "FilledMarkers";
inline constexpr const char* MARKER_AT_TIP = "MarkerAtTip";
inline constexpr const char* USE_CUSTOM_COLORS = "UseCustomColors";
inline constexpr const char* BACKGROUND_COLOR = "BackgroundColor";
inline constexpr const char* FOREGROUND_COLOR = "ForegroundColor";
inline constexpr const char* TEXT_COLOR = "TextColor";
inline constexpr const char* BANDS_COLOR = "BandsColor";
inline constexpr const char* VSWR_COLOR = "VSWRColor";
inline constexpr const char* FONT_SIZE = "FontSize";
inline constexpr const char* VSWR_MARKERS = "VSWRMarkers";
} // namespace DisplaySettingsKeys

struct DisplaySettingsContext {
    QSettings* settings = nullptr;
    BandsModel* bands = nullptr;
    MarkerHost* markerHost = nullptr;
    QGridLayout* chartGrid = nullptr;
    QList<Chart*> selectableCharts;
    std::function<QList<Chart*>()> subscribingCharts;
    std::function<QList<Chart*>()> s11Charts;
    LogMagChart* s11ReturnLoss = nullptr;
    std::function<Chart*(Chart*)> copyChart;
    std::function<void()> refreshMarkerReadouts;
    std::function<void(const QFont&)> changeFont;
    std::function<void()> addMarker;
    std::function<void()> removeMarker;
    std::function<void()> showBandsWindow;
    QIcon icon;
};

class DisplaySettingsWindow : public QWidget {
    Q_OBJECT
public:
    static const QStringList& defaultChartNames(); // by grid position 00, 01, 02, 10, 11, 12
    // The font sizes offered, and the one the settings hold (the first offered when the stored
    // one is not among them).
    static const QStringList& fontSizes();
    static QString storedFontSize(const QSettings& settings);
    // Sets the application font to the stored size. Called before any widget is built, since a
    // new application font later makes every existing widget lay itself out again.
    static void applyStoredFont(const QSettings& settings);

    explicit DisplaySettingsWindow(DisplaySettingsContext context, QWidget* parent = nullptr);

    void changeReturnLoss();
    void changeShowLines();
    void changeShowMarkerNumber();
    void changeFilledMarkers();
    void changeMarkerAtTip();
    void changePointSize(int size);
    void changeLineThickness(int size);
    void changeMarkerSize(int size);
    void validateMarkerSize();
    void changeDarkMode();
    void changeCustomColors();
    // name: "background", "foreground", "text", "bands" or "vswr"; an invalid colour is ignored.
    void setColor(const QString& name, const QColor& color);
    void setSweepColor(const QColor& color);
    void setSecondarySweepColor(const QColor& color);
    void setReferenceColor(const QColor& color);
    void setSecondaryReferenceColor(const QColor& color);
    void setShowBands(bool show);
    void changeFont();
    void displayBandsWindow();
    void displayMarkerWindow();
    void addMarker();
    void removeMarker();
    void addVSWRMarker();
    // What "Add ..." does with an accepted value.
    void addVSWRValue(double value);
    void removeVSWRMarker();
    void changeChart(int row, int column, const QString& name);

    const std::vector<double>& vswrMarkers() const { return vswrMarkers_; }

    QRadioButton* returnLossNegative = nullptr;
    QRadioButton* returnLossPositive = nullptr;
    QCheckBox* showLinesOption = nullptr;
    QCheckBox* darkModeOption = nullptr;
    QPushButton* btnSweepColor = nullptr;
    QPushButton* btnSecondarySweepColor = nullptr;
    QPushButton* btnReferenceColor = nullptr;
    QPushButton* btnSecondaryReferenceColor = nullptr;
    QSpinBox* pointSizeInput = nullptr;
    QSpinBox* lineThicknessInput = nullptr;
    QSpinBox* markerSizeInput = nullptr;
    QCheckBox* showMarkerNumberOption = nullptr;
    QCheckBox* filledMarkersOption = nullptr;
    QRadioButton* markerAtCenter = nullptr;
    QRadioButton* markerAtTip = nullptr;
    QCheckBox* useCustomColors = nullptr;
    QPushButton* btnBackgroundColor = nullptr;
    QPushButton* btnForegroundColor = nullptr;
    QPushButton* btnTextColor = nullptr;
    QComboBox* fontSizeInput = nullptr;
    QCheckBox* showBandsOption = nullptr;
    QPushButton* btnBandsColor = nullptr;
    QPushButton* btnManageBands = nullptr;
    QPushButton* btnVSWRColor = nullptr;
    QComboBox* vswrMarkerList = nullptr;
    QPushButton* btnAddVSWRMarker = nullptr;
    QPushButton* btnRemoveVSWRMarker = nullptr;
    QPushButton* btnAddMarker = nullptr;
    QPushButton* btnRemoveMarker = nullptr;
    QPushButton* btnMarkerSettings = nullptr;
    // [row][column]
    QComboBox* chartSelectors[2][3] = {};
    // The marker settings window, built when first needed.
    MarkerSettingsWindow* markerWindow();

    QColor sweepColor, secondarySweepColor, referenceColor, secondaryReferenceColor;
    QColor backgroundColor, foregroundColor, textColor, bandsColor, vswrColor;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildOptionsBox();
    QWidget* buildChartsBox();
    QWidget* buildMarkersBox();
    QWidget* buildColorsBox();
    QWidget* buildFontBox();
    QWidget* buildBandsBox();
    QWidget* buildVSWRBox();
    QPushButton* colorButton(const QColor& color, const std::function<void(const QColor&)>& apply);
    void storeVSWRMarkers();
    // Reference, band and marker colours as drawn in the current light or dark look.
    void applyThemedColors();
    QList<Chart*> allCharts() const;
    QList<Chart*> s11Charts() const;
    void forEachChart(const std::function<void(Chart*)>& f) const;

    DisplaySettingsContext ctx_;
    MarkerSettingsWindow* marker_window_ = nullptr;
    std::vector<double> vswrMarkers_;
};
