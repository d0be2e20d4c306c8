// The main window's side of the calibration: its state in the status field, the title and the
// charts, and the last applied calibration kept for the next start.
#include "core/Calibration.hpp"
#include "core/LastCalibration.hpp"
#include "core/Logging.hpp"
#include "gui/Charts/CalibratedRange.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Tovalis.hpp"

#include <QLabel>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

} // namespace

void Tovalis::setCalibration(std::shared_ptr<Calibration> calibration) {
    calibration_.store(std::move(calibration));
    updateCalibrationStatus();
}

void Tovalis::restoreLastCalibration() {
    LastCalibration::Restored restored = LastCalibration::restore(*settings);
    if (restored.calibration) {
        calibration_.store(std::move(restored.calibration));
    }
    calibrationProblem_ = restored.problem;
}

void Tovalis::calibrationApplied(const std::optional<StandardTexts>& described) {
    calibrationProblem_.clear();
    const std::shared_ptr<Calibration> cal = calibration();
    try {
        LastCalibration::remember(*settings, *cal, described);
    } catch (const std::exception& e) {
        // The calibration works now; only the next start will not find it.
        logger()->warn("Unable to keep the calibration for the next start: {}", e.what());
        calibrationProblem_ = "it cannot be kept for the next start: " + QString::fromUtf8(e.what());
    }
    updateCalibrationStatus();
}

void Tovalis::calibrationReset() {
    calibrationProblem_.clear();
    LastCalibration::forget(*settings);
    updateCalibrationStatus();
}

void Tovalis::updateCalibrationStatus() {
    const std::shared_ptr<Calibration> cal = calibration();
    // A loaded file is shown as it was written: the calibration does not touch it.
    const bool fileShown = !shown_.pass && !shown_.data11->empty();
    CalibrationStatus status = calibrationStatus(*cal, fileShown ? Datapoints{} : *shown_.data11);
    if (fileShown && status.kind != CalibrationStatus::Kind::Off) {
        status.text += QStringLiteral("; not applied to the loaded file");
        status.titleText.clear();
    }
    if (!calibrationProblem_.isEmpty()) {
        status.text += "; " + calibrationProblem_;
    }
    calibrationStatus_ = status;
    if (calibration_status_label != nullptr) {
        calibration_status_label->setText(status.text);
        calibration_status_label->setToolTip(status.detail);
        QFont font = calibration_status_label->font();
        font.setBold(status.kind == CalibrationStatus::Kind::PartlyOutside ||
                     status.kind == CalibrationStatus::Kind::Invalid || !calibrationProblem_.isEmpty());
        calibration_status_label->setFont(font);
    }
    // Shade what lies beyond the calibrated range while the calibration corrects the sweep there.
    std::optional<FrequencyRange> shaded;
    if (!fileShown && status.pointsOutside > 0 && cal->isValid1Port()) {
        shaded = status.range;
    }
    for (Chart* chart : subscribing_charts) {
        setCalibratedRange(chart, shaded);
    }
    updateTitle();
}
