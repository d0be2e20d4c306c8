/*
 * Turns the current S11 sweep into an estimated cable length, shown here and in the main window.
 * updateTDR takes the velocity factor from the cable list or the typed text, runs the transform
 * into result_, refreshes the labels and emits updated at the end. Where no length can be computed
 * it returns early, without that signal. A new choice in the list calls updateTDR directly, while
 * a change of the factor's text goes through the main window's data update.
 */
#include "gui/Windows/TDR.hpp"

#include "core/Calibration.hpp"
#include "core/CalibrationCoverage.hpp"
#include "core/Formatting.hpp"
#include "core/Logging.hpp"
#include "core/NumberText.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Tovalis.hpp"

#include <QComboBox>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <optional>

namespace {

auto logger() {
    return Logging::get("Windows.TDR");
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

} // namespace

TDRWindow::TDRWindow(Tovalis& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app_(app) {
    setWindowTitle(QStringLiteral("TDR"));
    setWindowIcon(app.icon);

    tdr_velocity_dropdown = new QComboBox();
    int item = 0;
    // The variable item counts cable types, not rows of the list, because each separator takes up
    // a row too: type 6 is in row 6, the separator in row 7 and type 7 in row 8.
    for (const TDR::CableType& type : TDR::cableTypes()) {
        tdr_velocity_dropdown->addItem(QString::fromUtf8(type.name), type.factor);
        if (item == SEPARATOR_AFTER[0] || item == SEPARATOR_AFTER[1]) {
            tdr_velocity_dropdown->insertSeparator(tdr_velocity_dropdown->count());
        }
        ++item;
    }
    // The marker is negative and so cannot be mistaken for a usable factor, which lies above 0 and
    // at most at 1.
    tdr_velocity_dropdown->addItem(QStringLiteral("Custom"), CUSTOM);
    // Selected before the signals are connected, so building the window starts no computation. The
    // text field below has to begin with the factor of this entry.
    tdr_velocity_dropdown->setCurrentIndex(1); // Polyethylene (0.66)
    tdr_velocity_input = new QLineEdit(QStringLiteral("0.66"));
    tdr_velocity_input->setDisabled(true);
    tdr_result_label = new QLabel();
    tdr_result_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    tdr_result_label->setWordWrap(true); // a reason for no length runs to two lines
    tdr_coverage_label = new QLabel();
    tdr_coverage_label->setWordWrap(true);
    tdr_coverage_label->setStyleSheet(QStringLiteral("QLabel { color: #d32f2f; }"));
    tdr_coverage_label->hide();

    auto* layout = new QFormLayout(this);
    layout->addRow(tdr_velocity_dropdown);
    layout->addRow(QStringLiteral("Velocity factor"), tdr_velocity_input);
    layout->addRow(QStringLiteral("Estimated cable length:"), tdr_result_label);
    layout->addRow(tdr_coverage_label);
    // Adding the chart to the layout makes this window its parent. It must therefore exist before
    // the window is built to appear in it.
    if (app.tdr_chart != nullptr) {
        layout->addRow(app.tdr_chart);
    }

    connect(tdr_velocity_dropdown, &QComboBox::currentIndexChanged, this, [this] { updateTDR(); });
    // Every change of the text counts, the one updateTDR makes included: the whole data
    // update of the main window runs, and with it a nested updateTDR.
    connect(tdr_velocity_input, &QLineEdit::textChanged, &app, [&app] { app.dataUpdated(); });
}

void TDRWindow::updateTDR() {
    // The snapshot is held for the whole call, so the transform and the coverage check work on the
    // same points. With fewer than two there is no frequency step, and the previous length stays.
    const DataSnapshot s11 = app_.data11();
    if (!s11 || s11->size() < 2) {
        return;
    }
    const double factor = tdr_velocity_dropdown->currentData().toDouble();
    if (factor == CUSTOM) {
        tdr_velocity_input->setEnabled(true);
    } else {
        tdr_velocity_input->setEnabled(false);
        // If this changes the text, the nested update runs to its end first. There the same text
        // is set again, which emits nothing, so the nesting stops at one level and this call then
        // carries on.
        tdr_velocity_input->setText(text(shortest_double(factor)));
    }
    // The factor is read from the field in both cases, so listed and typed values pass the same
    // check.
    const std::optional<double> velocity = parse_double(tdr_velocity_input->text().trimmed().toStdString());
    if (!velocity) {
        markVelocity(false);
        return;
    }
    // Only Ok goes on to the labels. An invalid factor marks the field; a zero span or non-finite
    // data clears the length but leaves the field unmarked, as the factor is not the cause.
    switch (transform_.compute(*s11, *velocity, result_)) {
    case TDR::Status::Ok:
        break;
    case TDR::Status::TooFewPoints:
        return;
    case TDR::Status::InvalidVelocity:
        markVelocity(false);
        return;
    case TDR::Status::ZeroSpan:
        markVelocity(true);
        tdr_result_label->clear();
        logger()->info("Cannot compute cable length at 0 span");
        return;
    case TDR::Status::NotFinite:
        markVelocity(true);
        tdr_result_label->clear();
        logger()->warn("Cannot compute cable length: the sweep holds values that are not finite");
        return;
    }
    markVelocity(true);
    showCoverage(*s11);
    const TDR::LengthEstimate& estimate = result_.estimate;
    const QString full = text(TDR::estimateText(estimate));
    tdr_result_label->setText(full);
    if (app_.tdr_result_label != nullptr) {
        // The main window's narrow box shows the figure, or a dash with the reason on hover.
        const bool isLength = estimate.kind == TDR::LengthEstimate::Kind::Length;
        app_.tdr_result_label->setText(isLength ? text(TDR::shortLengthText(estimate.length))
                                                : text(std::string(UNDEFINED_TEXT)));
        app_.tdr_result_label->setToolTip(full);
    }
    // Emitted last, so that whoever reacts finds result_ and the labels already up to date.
    emit updated();
}

// Shows the warning only while more than half of the points lie outside the calibrated range, and
// hides and empties it otherwise.
void TDRWindow::showCoverage(const Datapoints& s11) {
    // Beyond its range a calibration only holds the error terms of its nearest end: a profile
    // made mostly of such points shows the fixture as much as the cable.
    const std::shared_ptr<Calibration> calibration = app_.session().calibration();
    const CalibrationStatus status = calibration ? calibrationStatus(*calibration, s11) : CalibrationStatus{};
    // Doubling the count avoids the rounding of a halved size: of 101 points, 51 outside give 102
    // and warn, 50 give 100 and do not. The range is tested here because the text below reads it.
    const bool mostlyOutside = status.kind == CalibrationStatus::Kind::PartlyOutside && status.range &&
                               2 * status.pointsOutside > s11.size();
    tdr_coverage_label->setVisible(mostlyOutside);
    tdr_coverage_label->setText(
        mostlyOutside
            ? QStringLiteral("Most of this sweep (%1 of %2 points) lies outside the calibrated %3, where "
                             "the calibration only holds the correction of its nearest end: the length "
                             "and the impedances may be off.")
                  .arg(status.pointsOutside)
                  .arg(s11.size())
                  .arg(frequencyRangeText(status.range->first, status.range->second,
                                          sweepResolution(calibration->state()->frequencies())))
            : QString());
}

void TDRWindow::markVelocity(bool usable) {
    // A factor that is no number, or not in (0, 1], computes nothing; say so at the field.
    tdr_velocity_input->setStyleSheet(usable ? QString() : QStringLiteral("color: red"));
    tdr_velocity_input->setToolTip(
        usable ? QString() : QStringLiteral("Velocity factor: a number above 0 and at most 1"));
}

void TDRWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // Hiding keeps the object and its result_, which the charts go on reading.
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
