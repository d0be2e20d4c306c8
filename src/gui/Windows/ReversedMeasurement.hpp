#pragma once
// "Measure reversed": all four S-parameters of a two-port from two sweeps with the calibration
// in use. The last completed pass is kept as the forward sweep; the user turns the device
// around (its port 2 on port 0) and this window sweeps it again. Both passes, raw, are combined
// by the calibration's full correction and saved as a .s2p file.
//
// Nothing of two calibrations, two ranges or an unfinished run is combined: the reversed pass
// must come from a run this window started that completed, on the forward pass's frequencies,
// with the calibration, offset delay and S21 attenuation the forward pass was kept with.
#include "core/CalibrationState.hpp"
#include "core/ReversalSweeps.hpp"
#include "core/SweepPass.hpp"

#include <QMessageBox>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class Calibration;
class QLabel;
class QPushButton;
class Tovalis;

class ReversedMeasurementWindow : public QWidget {
    Q_OBJECT
public:
    explicit ReversedMeasurementWindow(Tovalis& app, QWidget* parent = nullptr);

    // Why this calibration cannot correct by reversal, as a tooltip says it; empty when it can.
    static QString unavailableReason(const Calibration* calibration);

    // The button that opens this window: enabled, with its tooltip, as the calibration in use
    // allows, and kept so as calibrations are applied or reset.
    void attachOpener(QPushButton* opener);

    // The last completed pass as the forward sweep; refused with a message when there is none
    // or the calibration cannot correct by reversal.
    void keepForward();
    // Asks the user to turn the device around, then sweeps it.
    void measureReversed();
    // All four corrected S-parameters into a .s2p file the user names.
    void save();
    void clear();

    const ReversalSweeps& sweeps() const { return sweeps_; }
    // The corrected parameters once both sweeps are held.
    const std::optional<FourParameters>& result() const { return result_; }

    QLabel* instructions = nullptr;
    QLabel* forward_label = nullptr;
    QLabel* reversed_label = nullptr;
    QPushButton* btn_forward = nullptr;
    QPushButton* btn_reversed = nullptr;
    QPushButton* btn_save = nullptr;
    QPushButton* btn_clear = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The corrections the raw passes are combined under; a pass kept under other ones is not
    // combined with it.
    struct Conditions {
        std::shared_ptr<const CalibrationState> state;
        double offsetDelay = 0.0;
        double attenuation = 0.0;
        bool operator==(const Conditions&) const = default;
    };
    Conditions conditionsNow() const;
    // Raw S11 and S21 of a pass with the offset delay and S21 attenuation, as the calibration's
    // standards were captured.
    std::pair<Datapoints, Datapoints> prepared(const SweepPass& pass) const;
    void onRunEnded(const SweepOutcome& outcome);
    void refuse(const QString& title, const QString& text);
    void refresh();
    static QString describe(const SweepPass& pass);

    Tovalis& app_;
    QPushButton* opener_ = nullptr;
    ReversalSweeps sweeps_;
    std::optional<FourParameters> result_;
    Conditions conditions_;
    QString forwardText_, reversedText_;
    uint64_t run_ = 0;
};
