#pragma once
// The display preferences of the main window: which charts fill its 2 x 3 chart grid, chart
// colours and sizes, font size, band display, VSWR guide values and the number of markers.
// Every change applies at once to all charts and is stored. applyStored() puts the stored
// preferences into effect at start without building the window that edits them
// (DisplaySettingsWindow), which is built when first shown.
//
// Wiring (main window): build the charts, the chart grid layout, the markers and the band
// model first, then
//
//     DisplaySettingsContext ctx;
//     ctx.settings = &settings;                  // the main INI store
//     ctx.bands = bands;                         // shared BandsModel ("ShowBands" lives there)
//     ctx.markerHost = this;                     // for the marker settings window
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
//     auto* display = new DisplayPreferences(ctx, this);
//     display->applyStored();
//     windows.add("setup", [this, display] { return new DisplaySettingsWindow(*display, this); });
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class BandsModel;
class Chart;
class LogMagChart;
class MarkerHost;
class MarkerSettingsWindow;
class QGridLayout;
class QSettings;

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

class DisplayPreferences : public QObject {
    Q_OBJECT
public:
    static const QString NONE;                     // the chart grid's empty position, and the empty VSWR list
    static const QStringList& defaultChartNames(); // by grid position 00, 01, 02, 10, 11, 12
    // The font sizes offered, and the one the settings hold (the first offered when the stored
    // one is not among them).
    static const QStringList& fontSizes();
    static QString storedFontSize(const QSettings& settings);
    // Sets the application font to the stored size. Called before any widget is built, since a
    // new application font later makes every existing widget lay itself out again.
    static void applyStoredFont(const QSettings& settings);

    explicit DisplayPreferences(DisplaySettingsContext context, QObject* parent = nullptr);

    // Reads every stored preference and applies it to the charts, markers, band model, chart
    // grid and font, in the order the settings window documents.
    void applyStored();

    const DisplaySettingsContext& context() const { return ctx_; }

    // Each stores its key, then applies the change (to every chart where it is a chart's).
    void setReturnLossPositive(bool positive);
    void setShowLines(bool on);
    void setShowMarkerNumbers(bool on);
    void setFilledMarkers(bool on);
    void setMarkerAtTip(bool atTip);
    void setPointSize(int size);
    void setLineThickness(int size);
    // Only an even size applies (charts draw half of it); an odd one is ignored.
    void setMarkerSize(int size);
    // The light or dark look of the whole program and of the charts.
    void setDarkMode(bool dark);
    // Custom chart colours exclude dark mode: turning them on turns dark mode off first.
    // Off, the dark or light scheme applies by the dark-mode state.
    void setCustomColors(bool custom);
    // name: "background", "foreground", "text", "bands" or "vswr"; an invalid colour is
    // ignored. Then the whole colour scheme applies again. False for an unknown name.
    bool setColor(const QString& name, const QColor& color);
    // Invalid colours (a cancelled dialog) are ignored; a changed one is written at once.
    void setSweepColor(const QColor& color);
    void setSecondarySweepColor(const QColor& color);
    void setReferenceColor(const QColor& color);
    void setSecondaryReferenceColor(const QColor& color);
    void setShowBands(bool show);
    // One of fontSizes(): the application font gets that point size.
    void setFontSize(const QString& size);
    void addMarker();
    // Never the last marker.
    void removeMarker();
    bool canRemoveMarker() const;
    void addVSWRValue(double value);
    // The first equal value; its guide leaves the S11 charts.
    void removeVSWRValue(double value);
    // A selectable chart's name, or NONE; a chart shown elsewhere already is shown as a copy.
    void setChart(int row, int column, const QString& name);
    // The names the grid's positions hold.
    QString chartAt(int row, int column) const { return chartNames_[row][column]; }
    void showBandsWindow() const;

    // The marker settings window, which follows the return-loss sign and the look.
    void setMarkerWindow(MarkerSettingsWindow* window);

    struct Colors {
        QColor sweep, secondarySweep, reference, secondaryReference;
        QColor background, foreground, text, bands, vswr;
    };
    const Colors& colors() const { return colors_; }
    bool returnLossPositive() const { return returnLossPositive_; }
    bool showLines() const { return showLines_; }
    bool darkMode() const { return darkMode_; }
    bool customColors() const { return customColors_; }
    bool showMarkerNumbers() const { return showMarkerNumbers_; }
    bool filledMarkers() const { return filledMarkers_; }
    bool markerAtTip() const { return markerAtTip_; }
    int pointSize() const { return pointSize_; }
    int lineThickness() const { return lineThickness_; }
    int markerSize() const { return markerSize_; }
    const QString& fontSize() const { return fontSize_; }
    bool showBands() const;
    const std::vector<double>& vswrMarkers() const { return vswrMarkers_; }

private:
    // Reference, band and marker colours as drawn in the current light or dark look.
    void applyThemedColors();
    void applySchemeToCharts(const QColor& background, const QColor& foreground, const QColor& text);
    void storeSweepColor(const char* key, const QColor& color);
    void storeVSWRMarkers();
    QList<Chart*> allCharts() const;
    QList<Chart*> s11Charts() const;
    void forEachChart(const std::function<void(Chart*)>& f) const;

    DisplaySettingsContext ctx_;
    QPointer<MarkerSettingsWindow> markerWindow_;
    Colors colors_;
    bool returnLossPositive_ = false;
    bool showLines_ = false;
    bool darkMode_ = false;
    bool customColors_ = false;
    bool showMarkerNumbers_ = false;
    bool filledMarkers_ = false;
    bool markerAtTip_ = false;
    int pointSize_ = 2;
    int lineThickness_ = 1;
    int markerSize_ = 6;
    QString fontSize_;
    std::vector<double> vswrMarkers_;
    QString chartNames_[2][3];
};
