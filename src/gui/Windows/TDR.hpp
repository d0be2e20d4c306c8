#pragma once
// The "TDR" window: the cable type or a typed velocity factor, the estimated cable length,
// and the TDR chart. It recomputes at every data update of the main window, shown or not,
// and keeps the results of the last computation that succeeded for the TDR charts.
#include "core/TDR.hpp"

#include <QWidget>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class Tovalis;

class TDRWindow : public QWidget {
    Q_OBJECT
public:
    // The cable types (TDR::cableTypes) are followed by "Custom", whose item data is CUSTOM;
    // a separator stands after the types with these numbers.
    static constexpr int SEPARATOR_AFTER[] = {6, 27};
    static constexpr double CUSTOM = -1;

    explicit TDRWindow(Tovalis& app, QWidget* parent = nullptr);

    // Recomputes from the main window's current S11 list, updates both length texts and
    // emits updated; stops early (keeping the previous results) as the cases require.
    void updateTDR();

    const TDR::Result& result() const { return result_; }
    bool hasResult() const { return !result_.td.empty(); }
    const std::vector<double>& td() const { return result_.td; }
    const std::vector<double>& step_response() const { return result_.step_response; }
    const std::vector<double>& step_response_Z() const { return result_.step_response_Z; }
    const std::vector<double>& distance_axis() const { return result_.distance_axis; }

    QComboBox* tdr_velocity_dropdown = nullptr;
    QLineEdit* tdr_velocity_input = nullptr;
    QLabel* tdr_result_label = nullptr;
    // Shown while most of the sweep lies beyond the calibrated range.
    QLabel* tdr_coverage_label = nullptr;

signals:
    void updated();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void markVelocity(bool usable);
    void showCoverage(const Datapoints& s11);

    Tovalis& app_;
    TDR::Transform transform_;
    TDR::Result result_;
};
