#pragma once
// "Display settings": the controls of the main window's display preferences (chart grid,
// chart colours and sizes, font size, band display, VSWR guide values, number of markers).
// The preferences apply and store every choice; the window shows what they hold when it is
// built (at the first showing) and passes the user's choices on.
#include "gui/DisplayPreferences.hpp"

#include <QWidget>
#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QRadioButton;
class QSpinBox;

class DisplaySettingsWindow : public QWidget {
    Q_OBJECT
public:
    // Sets the application font to the stored size, before any widget is built.
    static void applyStoredFont(const QSettings& settings) { DisplayPreferences::applyStoredFont(settings); }

    explicit DisplaySettingsWindow(DisplayPreferences& preferences, QWidget* parent = nullptr);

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

    const std::vector<double>& vswrMarkers() const { return prefs_.vswrMarkers(); }
    DisplayPreferences& preferences() const { return prefs_; }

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
    // The dark-mode box and the chart colour buttons as the colour scheme stands.
    void showScheme();

    DisplayPreferences& prefs_;
    MarkerSettingsWindow* marker_window_ = nullptr;
};
