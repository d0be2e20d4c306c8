#pragma once
// The "Markers" panel: creates the numbered markers, one row each, the delta switch, the
// readout column switch and "Locked", which leaves no marker following the mouse.
#include <QGroupBox>

class MarkerHost;
class Marker;
class QCheckBox;
class QFormLayout;
class QPushButton;
class QRadioButton;

class MarkerControl : public QGroupBox {
    Q_OBJECT
public:
    explicit MarkerControl(MarkerHost& host, const QString& title = QStringLiteral("Markers"),
                           QWidget* parent = nullptr);

    // Inserts a marker's row directly after the existing marker rows (above the delta switch).
    void insertMarkerRow(Marker* marker);
    // Removes the row of the last marker (the marker itself stays with its owner).
    void removeLastMarkerRow();
    int markerRowCount() const { return markerRows_; }

    // Runs the search of the marker that follows the mouse (F3); nothing while "Locked".
    void searchActiveMarker();

    void toggle_delta(bool state);
    void toggle_frame();

    QFormLayout* layout = nullptr;
    QCheckBox* check_delta = nullptr;
    QPushButton* showMarkerButton = nullptr;
    QRadioButton* lockedButton = nullptr;

private:
    void updateShowButtonText();

    MarkerHost& host_;
    int markerRows_ = 0;
};
