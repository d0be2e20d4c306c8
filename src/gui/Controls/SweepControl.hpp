#pragma once
// The "Sweep control" panel: the range as start/stop and as center/span (each pair follows
// the other), the segment count, the step display, the progress bar, Sweep and Stop. Every
// change that reads is put in force in the instrument session; a change the session makes
// (a script, connecting) shows in the fields.
#include "core/Settings/SweepInput.hpp"

#include <QGroupBox>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace SweepControlKeys {
// The range of the last sweep started, in Hz: the fields show it at the next start.
inline constexpr char START[] = "SweepStart";
inline constexpr char STOP[] = "SweepStop";
} // namespace SweepControlKeys

class FrequencyInputWidget;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class Tovalis;

class SweepControl : public QGroupBox {
    Q_OBJECT
public:
    explicit SweepControl(Tovalis& app, QWidget* parent = nullptr);

    // Hz from the field; −1 when the text is not a frequency.
    int64_t get_start() const;
    int64_t get_end() const;
    int64_t get_center() const;
    int64_t get_span() const;
    // The segment field; 1 when it is not an integer.
    int get_segments() const;

    // Fill a field as a user edit would, so the dependent fields follow.
    void set_start(int64_t start);
    void set_end(int64_t end);
    void set_center(int64_t center);
    void set_span(int64_t span);
    void set_segments(int count);

    // Disables (true) or enables the four frequency fields and the segment field.
    void toggle_settings(bool disabled);

    void update_center_span();
    void update_start_end();
    void update_step_size();
    // Puts the fields in force in the session when they read.
    void update_sweep();
    // The fields follow the session's settings.
    void showSweep();
    // The connected instrument's range and largest sweep, as the frequency fields' tooltips.
    void show_limits();

    // What is wrong with the fields as typed; empty when a sweep may start.
    std::vector<SweepInput::Problem> inputProblems() const;
    QLineEdit* field(SweepInput::Field which) const;
    // Marks every field with its problem (colour and tooltip) and clears the others.
    void validateInputs();

    FrequencyInputWidget* input_start = nullptr;
    FrequencyInputWidget* input_end = nullptr;
    FrequencyInputWidget* input_center = nullptr;
    FrequencyInputWidget* input_span = nullptr;
    QLineEdit* input_segments = nullptr;
    QLabel* label_step = nullptr;
    QPushButton* btn_settings = nullptr;
    QProgressBar* progress_bar = nullptr;
    // How the last run ended when it did not complete; hidden otherwise.
    QLabel* status_label = nullptr;
    QPushButton* btn_start = nullptr;
    QPushButton* btn_stop = nullptr;

protected:
    void changeEvent(QEvent* event) override;

private:
    // None of these fields has a problem.
    bool usable(std::initializer_list<SweepInput::Field> fields) const;
    static void setFrequencyField(FrequencyInputWidget* field, int64_t frequency);

    Tovalis& app_;
    bool revalidating_ = false;
    bool showingSession_ = false;
};
