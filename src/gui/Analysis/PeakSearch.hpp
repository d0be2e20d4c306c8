/*
 * Declares the peak search form, whose control pointers are null until the constructor fills them;
 * runAnalysis() reads the settings and writes the two result labels.
 */
#pragma once
// "Peak search": the highest or lowest VSWR, resistance, reactance or S21 gain of the sweep.
#include "core/Analysis/PeakSearch.hpp"
#include "gui/Analysis/Analysis.hpp"

class QCheckBox;
class QLabel;
class QRadioButton;

class SimplePeakSearchAnalysis : public Analysis {
    Q_OBJECT
public:
    explicit SimplePeakSearchAnalysis(Tovalis& app, QObject* parent = nullptr);

    void runAnalysis() override;

    // Reads the radio buttons at the time of the call; no separate copy of the choice is kept.
    PeakSource source() const;

    QRadioButton* rbtn_data_vswr = nullptr;
    QRadioButton* rbtn_data_resistance = nullptr;
    QRadioButton* rbtn_data_reactance = nullptr;
    QRadioButton* rbtn_data_s21_gain = nullptr;
    QRadioButton* rbtn_peak_positive = nullptr;
    QRadioButton* rbtn_peak_negative = nullptr;
    QCheckBox* checkbox_move_marker = nullptr;
    QLabel* peak_frequency = nullptr;
    QLabel* peak_value = nullptr;
};
