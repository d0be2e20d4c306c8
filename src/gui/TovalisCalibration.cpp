// The window's side of the calibration: its state in the status field, the title and the
// charts. The session owns the calibration in force and keeps it for the next start.
#include "core/Calibration.hpp"
#include "gui/Charts/CalibratedRange.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Tovalis.hpp"

#include <QLabel>

void Tovalis::updateCalibrationStatus() {
    const std::shared_ptr<Calibration> cal = session_->calibration();
    // A loaded file is shown as it was written: the calibration does not touch it.
    const bool fileShown = !shown_.pass && !shown_.data11->empty();
    CalibrationStatus status = calibrationStatus(*cal, fileShown ? Datapoints{} : *shown_.data11);
    if (fileShown && status.kind != CalibrationStatus::Kind::Off) {
        status.text += QStringLiteral("; not applied to the loaded file");
        status.titleText.clear();
    }
    const QString& problem = session_->calibrationProblem();
    if (!problem.isEmpty()) {
        status.text += "; " + problem;
    }
    calibrationStatus_ = status;
    if (calibration_status_label != nullptr) {
        calibration_status_label->setText(status.text);
        calibration_status_label->setToolTip(status.detail);
        QFont font = calibration_status_label->font();
        font.setBold(status.kind == CalibrationStatus::Kind::PartlyOutside ||
                     status.kind == CalibrationStatus::Kind::Invalid || !problem.isEmpty());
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
