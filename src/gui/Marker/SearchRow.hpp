#pragma once
// The search controls in a numbered marker's box: mode, readout, target, band, bandwidth,
// "Search" and "Track", and the line that shows what the last search found.
#include "gui/Marker/Search.hpp"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSettings;

class MarkerSearchRow : public QWidget {
    Q_OBJECT
public:
    // Reads the marker's stored search and stores every change at once.
    MarkerSearchRow(QSettings& settings, int marker, QWidget* parent = nullptr);

    const MarkerSearchSettings& searchSettings() const { return settings_; }
    // Whether the marker is searched again after every completed sweep.
    bool tracking() const { return settings_.track && settings_.mode.has_value(); }
    // The band field holds something that is no band; searching then stops with a message.
    bool bandInvalid() const { return bandInvalid_; }

    void showOutcome(const MarkerSearchOutcome& outcome);
    void clearOutcome();
    QString outcomeText() const;

    QComboBox* modeBox = nullptr;
    QComboBox* readoutBox = nullptr;
    QLineEdit* targetInput = nullptr;
    QLineEdit* bandInput = nullptr;
    QCheckBox* bandwidthCheck = nullptr;
    QDoubleSpinBox* dropInput = nullptr;
    QPushButton* searchButton = nullptr;
    QCheckBox* trackCheck = nullptr;
    QLabel* outcomeLabel = nullptr;

signals:
    void searchRequested();

private:
    void readFields();
    void showFields();
    // Enables the fields that mean something for the mode and readout chosen.
    void showApplicable();

    QSettings& store_;
    int marker_;
    MarkerSearchSettings settings_;
    bool bandInvalid_ = false;
};
