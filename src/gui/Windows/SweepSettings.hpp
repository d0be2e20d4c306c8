#pragma once
// "Sweep settings": the sweep's name, mode, averaging, logarithmic spacing, the S21
// attenuator, and a band picker that fills the sweep range from the band plan.
#include "core/Settings/Sweep.hpp"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class Tovalis;

class SweepSettingsWindow : public QWidget {
    Q_OBJECT
public:
    explicit SweepSettingsWindow(Tovalis& app, QWidget* parent = nullptr);

    void update_band(bool apply = false);
    void update_attenuator(QLineEdit* field);
    void update_averaging(QLineEdit* count_field, QLineEdit* discard_field);
    // The fields follow the session's settings, whoever changed them (a script, say).
    void showSweep();
    void update_logarithmic(bool flag);
    void update_mode(SweepMode mode);
    void update_padding(int percent);
    void update_title(const QString& text);
    // What the connected instrument can sweep.
    void update_limits();

    int padding = 0;

    QLineEdit* sweep_name = nullptr;
    QRadioButton* rbtn_single = nullptr;
    QRadioButton* rbtn_continous = nullptr;
    QRadioButton* rbtn_averaged = nullptr;
    QCheckBox* cb_logarithmic = nullptr;
    QLineEdit* averages = nullptr;
    QLineEdit* truncates = nullptr;
    QLineEdit* s21_attenuator = nullptr;
    QComboBox* band_list = nullptr;
    QRadioButton* pad_none = nullptr;
    QRadioButton* pad_10 = nullptr;
    QRadioButton* pad_25 = nullptr;
    QRadioButton* pad_100 = nullptr;
    QLabel* band_label = nullptr;
    QLabel* device_limits_label = nullptr;
    QPushButton* btn_manage_bands = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* settingsBox();
    QWidget* bandBox();

    Tovalis& app_;
};
