#pragma once
// "Calibration": captures standards (by hand from the last sweep, or swept in turn by the
// calibration assistant), applies and resets the program's own calibration, saves and loads
// calibration files, describes non-ideal standards (with named sets kept in the settings),
// keeps the notes of a calibration and the offset delay the sweep task applies.
//
// Every question is a non-blocking message box owned by this window: the event loop (and the
// sweep) runs on while it is open, and its answer continues the action.
#include "core/CalibrationStandards.hpp"
#include "core/SweepPass.hpp"

#include <QMessageBox>
#include <QWidget>
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>

class Calibration;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class ReversedMeasurementWindow;
class Tovalis;

namespace CalibrationSettingsKeys {
inline constexpr const char* EXPERT = "ExpertCalibrationUser";
inline constexpr const char* FILE = "CalibrationFile";
inline constexpr const char* STANDARDS = "CalibrationStandards";
inline constexpr const char* NAME = "Name";
} // namespace CalibrationSettingsKeys

class CalibrationWindow : public QWidget {
    Q_OBJECT
public:
    explicit CalibrationWindow(Tovalis& app, QWidget* parent = nullptr);

    // The standards' names in the order of the buttons.
    static const std::array<QString, 5>& standardNames();
    // "Set (101 points)": a prefix and a number of points.
    static QString countLabel(const QString& prefix, size_t count);

    // A standard's button: the current sweep as that standard, after the expert warning.
    void manual_save(const QString& name);
    // Stores the sweep on screen, without the calibration, as the named standard of the active
    // calibration. Refused, with a message, for an incomplete sweep.
    void cal_save(const QString& name);
    // Spin box value in ps.
    void setOffsetDelay(double ps);
    // "Apply": computes the active calibration from its standards and shows the data with it.
    bool calculate();
    void reset();
    void loadCalibration();
    void saveCalibration();

    void listCalibrationStandards();
    void saveCalibrationStandard();
    void loadCalibrationStandard();
    void deleteCalibrationStandard();
    void idealCheckboxChanged();

    void automaticCalibration();
    void automaticCalibrationStep();

    // The standard fields' texts, in StandardParam order.
    StandardTexts standardTexts() const;

    // The assistant's state: -1 idle, else the step to take when its sweep has completed.
    int nextStep = -1;

    QLabel* calibration_status_label = nullptr;
    QLabel* calibration_source_label = nullptr;
    // The setting that brings the last applied calibration back at start.
    QCheckBox* restore_at_start = nullptr;
    std::map<QString, QLabel*> cal_label;
    std::map<QString, QPushButton*> cal_button;
    QDoubleSpinBox* input_offset_delay = nullptr;
    QPushButton* btn_automatic = nullptr;
    // Opens reversed_window; disabled, saying why, unless the calibration can correct by reversal.
    QPushButton* btn_reversed = nullptr;
    ReversedMeasurementWindow* reversed_window = nullptr;
    QPushButton* btn_apply = nullptr;
    QPushButton* btn_reset = nullptr;
    QPlainTextEdit* notes_textedit = nullptr;
    QPushButton* btn_save_file = nullptr;
    QPushButton* btn_load_file = nullptr;

    QCheckBox* use_ideal_values = nullptr;
    std::array<QLineEdit*, STANDARD_PARAM_COUNT> standard_fields{};
    QGroupBox* short_box = nullptr;
    QGroupBox* open_box = nullptr;
    QGroupBox* load_box = nullptr;
    QGroupBox* through_box = nullptr;
    QGroupBox* cal_standard_save_box = nullptr;
    QComboBox* cal_standard_save_selector = nullptr;
    QPushButton* btn_load_standard = nullptr;
    QPushButton* btn_save_standard = nullptr;
    QPushButton* btn_delete_standard = nullptr;

signals:
    // The assistant wants this standard connected before its next sweep ("short", "open",
    // "load", "isolation", "through"); an empty name when it ends and the device under test
    // may return. The demo instrument follows it.
    void standardRequested(const QString& name);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildLeftColumn();
    QWidget* buildStandardsColumn();
    QGroupBox* standardGroup(const QString& title, CalStandard standard);

    // A non-blocking box owned by this window; then(button) runs when it is answered.
    QMessageBox* ask(QMessageBox::Icon icon, const QString& title, const QString& text,
                     QMessageBox::StandardButtons buttons,
                     std::function<void(QMessageBox::StandardButton)> then,
                     QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    void warn(const QString& title, const QString& text);
    void inform(const QString& title, const QString& text,
                std::function<void(QMessageBox::StandardButton)> then,
                QMessageBox::StandardButtons buttons = QMessageBox::Ok | QMessageBox::Cancel);

    bool sweepRunning() const;
    // Sets the standards from the fields, computes cal and, when it is not yet the active
    // calibration, makes it so. Errors are shown; the active calibration then stays.
    // source: where the calibration in force now comes from (the window, a file).
    bool applyTo(const std::shared_ptr<Calibration>& cal, const QString& source);
    void setStandards(Calibration& cal) const;
    // Corrects the sweep task's raw data anew and shows it, when there is any; logs the
    // given lines first.
    void showRecorrected(std::initializer_list<const char*> logLines);
    void setStatusLabels(const Calibration& cal, bool applied);
    // The labels and notes of a calibration restored at start.
    void showRestored();
    // Writes the settings file; says so, with `what` was lost, when it cannot be written.
    bool syncStandardSets(const QString& what);

    // Assistant helpers.
    void startAssistantSweep(const QString& standard);
    void stopAssistant();
    void askToSweep(const QString& title, const QStringList& paragraphs, const QString& standard);
    void onAssistantRunEnded(const SweepOutcome& outcome);
    void applyAssistant();
    // The pass as the standard of that name: its raw points with the offset delay (and the
    // S21 attenuator), never the calibration in use.
    void captureStandard(Calibration& cal, const QString& name, const SweepPass& pass);
    // The standard labels as the active calibration's data set stands.
    void showStandardsOf(const Calibration& cal);

    Tovalis& app_;
    // The assistant's calibration, applied only when the user says so; its run and standard.
    std::shared_ptr<Calibration> assistant_;
    uint64_t assistantRun_ = 0;
    QString assistantStandard_;
    QMetaObject::Connection endConnection_;
};
