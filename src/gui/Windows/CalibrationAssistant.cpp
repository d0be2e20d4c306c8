// The calibration assistant: sweeps short, open and load (and isolation and through for two
// ports) in turn, asking the user to connect each standard, then applies the result.
#include "core/Acquisition.hpp"
#include "core/Calibration.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Tovalis.hpp"
#include "gui/Windows/CalibrationSettings.hpp"

#include <QPushButton>

namespace {

auto logger() {
    return Logging::get("Windows.CalibrationSettings");
}

QString paragraphs(const QStringList& parts) {
    return parts.join(QStringLiteral("\n\n"));
}

const char* const READY = "Press Ok when you are ready to continue.";

} // namespace

// Shows the introduction and returns at once; everything else runs from its answer. The device,
// the sweep mode and the sweep size are checked in that order, and only then is the working
// calibration made and the short asked for. From there each captured standard leads on through
// automaticCalibrationStep.
void CalibrationWindow::automaticCalibration() {
    // Stays disabled until the assistant ends or is called off, because a second one would share
    // assistant_, nextStep and the awaited run.
    btn_automatic->setDisabled(true);
    QMessageBox* intro = ask(
        QMessageBox::Information, QStringLiteral("Calibration assistant"),
        QStringLiteral(
            "This calibration assistant will help you create a calibration in the Tovalis application.  It "
            "will "
            "sweep the standards for you, and guide you through the process.<br><br>Before starting, ensure "
            "you "
            "have Open, Short and Load standards available, and the cables you wish to have calibrated with "
            "the "
            "device connected.<br><br>If you want a 2-port calibration, also have a \"through\" connector to "
            "hand.<br><br><b>The best results are achieved by having the NanoVNA calibrated on-device for "
            "the "
            "full span of interest and saved to save slot 0 before starting.</b><br><br>Once you are ready "
            "to "
            "proceed, press Ok"),
        QMessageBox::Ok | QMessageBox::Cancel, [this](QMessageBox::StandardButton answer) {
            // Until the sweep is confirmed nothing has been set up, so these exits only have to
            // enable the button again and do not need stopAssistant.
            if (answer != QMessageBox::Ok) {
                btn_automatic->setDisabled(false);
                return;
            }
            logger()->info("Starting automatic calibration assistant.");
            if (!app_.session().device()->connected()) {
                inform(
                    QStringLiteral("NanoVNA not connected"),
                    QStringLiteral("Please ensure the NanoVNA is connected before attempting calibration."),
                    nullptr, QMessageBox::Ok);
                btn_automatic->setDisabled(false);
                return;
            }
            // A standard is captured when its run ends, so the assistant depends on runs that
            // finish by themselves.
            if (app_.session().sweepSettings().properties->mode() == SweepMode::CONTINOUS) {
                inform(QStringLiteral("Continuous sweep enabled"),
                       QStringLiteral("Please disable continuous sweeping before attempting calibration."),
                       nullptr, QMessageBox::Ok);
                btn_automatic->setDisabled(false);
                return;
            }
            // A large sweep is confirmed once, before the first standard, never mid-way.
            app_.confirmSweep([this](bool confirmed) {
                if (!confirmed) {
                    btn_automatic->setDisabled(false);
                    return;
                }
                // The standards go into a calibration of their own: the active one stays in
                // effect until this one is applied.
                assistant_ = std::make_shared<Calibration>();
                // Shown as the source in the window once the calibration has been applied.
                assistant_->source = "Calibration assistant";
                // From here the labels show the assistant's own progress; stopAssistant puts back
                // those of the active calibration.
                for (const auto& [name, label] : cal_label) {
                    label->setText(QStringLiteral("Uncalibrated"));
                }
                // Zero means that the short is the standard being swept; its capture leads into
                // case 0, which asks for the open.
                nextStep = 0;
                // Kept in a member so that stopAssistant can cut it. A connection left over from
                // an earlier round would deliver each outcome twice.
                endConnection_ = connect(&app_.session().acquisition(), &Acquisition::ended, this,
                                         &CalibrationWindow::onAssistantRunEnded);
                askToSweep(QStringLiteral("Calibrate short"),
                           {QStringLiteral("Please connect the \"short\" standard to port 0 of the NanoVNA."),
                            READY},
                           QStringLiteral("short"));
            });
        });
    intro->setTextFormat(Qt::RichText);
}

// Called after a standard has been captured. On entry nextStep tells which one: 0 short, 1 open, 2
// load, 3 isolation, 4 through. Cases 0 to 3 set the next number before asking, so that the
// following capture lands in the following case.
void CalibrationWindow::automaticCalibrationStep() {
    switch (nextStep) {
    case 0:
        nextStep = 1;
        askToSweep(QStringLiteral("Calibrate open"),
                   {QStringLiteral("Please connect the \"open\" standard to port 0 of the NanoVNA."),
                    QStringLiteral(
                        "Either use a supplied open, or leave the end of the cable unconnected if desired."),
                    READY},
                   QStringLiteral("open"));
        return;
    case 1:
        nextStep = 2;
        askToSweep(QStringLiteral("Calibrate load"),
                   {QStringLiteral("Please connect the \"load\" standard to port 0 of the NanoVNA."), READY},
                   QStringLiteral("load"));
        return;
    case 2:
        // Only the answer Yes makes use of this number; Apply and Cancel both end in
        // stopAssistant, which sets it to -1.
        nextStep = 3;
        ask(QMessageBox::Information, QStringLiteral("1-port calibration complete"),
            paragraphs(
                {QStringLiteral("The required steps for a 1-port calibration are now complete."),
                 QStringLiteral("If you wish to continue and perform a 2-port calibration, press \"Yes\".  "
                                "To apply the 1-port calibration and stop, press \"Apply\"")}),
            QMessageBox::Yes | QMessageBox::Apply | QMessageBox::Cancel,
            [this](QMessageBox::StandardButton answer) {
                if (answer == QMessageBox::Apply) {
                    applyAssistant();
                } else if (answer == QMessageBox::Yes) {
                    // The isolation sweep comes back through case 3, which then asks for the
                    // through.
                    askToSweep(
                        QStringLiteral("Calibrate isolation"),
                        {QStringLiteral("Please connect the \"load\" standard to port 1 of the NanoVNA."),
                         QStringLiteral("If available, also connect a load standard to port 0."), READY},
                        QStringLiteral("isolation"));
                } else {
                    stopAssistant();
                }
            });
        return;
    case 3:
        nextStep = 4;
        askToSweep(QStringLiteral("Calibrate through"),
                   {QStringLiteral(
                        "Please connect the \"through\" standard between port 0 and port 1 of the NanoVNA."),
                    READY},
                   QStringLiteral("through"));
        return;
    case 4:
        // The number stays at 4 here, as no further sweep follows and either answer ends the
        // assistant.
        ask(QMessageBox::Information, QStringLiteral("Calibrate complete"),
            QStringLiteral(
                "The calibration process is now complete.  Press \"Apply\" to apply the calibration "
                "parameters."),
            QMessageBox::Apply | QMessageBox::Cancel, [this](QMessageBox::StandardButton answer) {
                if (answer == QMessageBox::Apply) {
                    applyAssistant();
                } else {
                    stopAssistant();
                }
            });
        return;
    // Reached with -1, the value stopAssistant leaves behind, or with any other number that has no
    // step.
    default:
        stopAssistant();
        return;
    }
}

// Shows the instructions and sweeps on Ok; any other answer ends the assistant. The name is
// captured by value because the answer arrives after this function has returned.
void CalibrationWindow::askToSweep(const QString& title, const QStringList& parts, const QString& standard) {
    inform(title, paragraphs(parts), [this, standard](QMessageBox::StandardButton answer) {
        if (answer == QMessageBox::Ok) {
            startAssistantSweep(standard);
        } else {
            stopAssistant();
        }
    });
}

void CalibrationWindow::startAssistantSweep(const QString& standard) {
    // Sent before the sweep starts: a demo instrument listens to this signal and has to have the
    // standard connected when it is measured.
    emit standardRequested(standard);
    assistantStandard_ = standard;
    // The number identifies the run in onAssistantRunEnded. Zero means that none was started,
    // which is why zero also serves as the mark for not waiting.
    assistantRun_ = app_.startSweepRun();
    if (assistantRun_ == 0) {
        // Without a run no outcome would ever come: say so instead of waiting for it.
        logger()->error("The calibration assistant could not start a sweep");
        stopAssistant();
        warn(QStringLiteral("Error"),
             QStringLiteral("The calibration assistant could not start a sweep. Please ensure the NanoVNA is "
                            "connected, no other sweep is running, and try again."));
    }
}

// Hears the end of every run while the assistant is active and must pick out its own: waiting for
// run 7, it ignores the end of run 6. A completed run is captured and leads to the next step; any
// other outcome ends the assistant.
void CalibrationWindow::onAssistantRunEnded(const SweepOutcome& outcome) {
    if (assistantRun_ == 0 || outcome.run != assistantRun_) {
        return;
    }
    // Cleared before anything else, so that one outcome is handled only once and the next sweep
    // can set its own number.
    assistantRun_ = 0;
    const QString standard = assistantStandard_;
    if (outcome.kind != SweepOutcome::Kind::Completed) {
        // Only a pass that completed with the standard connected may stand for it.
        logger()->warn("Calibration assistant stopped: the sweep of the {} standard did not complete",
                       standard.toStdString());
        stopAssistant();
        const QString how = outcome.kind == SweepOutcome::Kind::Stopped ? QStringLiteral("was stopped")
                                                                        : QStringLiteral("failed");
        warn(QStringLiteral("Calibration assistant stopped"),
             QStringLiteral("The sweep of the \"%1\" standard %2 (%3), so nothing was stored for it and the "
                            "calibration assistant has ended.\n\nThe calibration in use is unchanged.")
                 .arg(standard, how, outcome.summary()));
        return;
    }
    const PassSnapshot pass = app_.session().acquisition().lastComplete();
    // The last complete pass may belong to an earlier run, so its number is compared as well. S11
    // data is required for every standard, including isolation and through.
    if (!pass || pass->run != outcome.run || !pass->raw11 || pass->raw11->empty()) {
        logger()->error("Calibration assistant: no complete pass of run {}", outcome.run);
        stopAssistant();
        warn(QStringLiteral("Calibration assistant stopped"),
             QStringLiteral("The sweep of the \"%1\" standard delivered no data; nothing was stored for it.")
                 .arg(standard));
        return;
    }
    // Goes into the assistant's calibration, not the session's. The step comes afterwards because
    // it may offer to apply what has been collected.
    captureStandard(*assistant_, standard, *pass);
    automaticCalibrationStep();
}

void CalibrationWindow::applyAssistant() {
    // Holds a reference of its own, since stopAssistant lets go of assistant_ and the captured
    // standards would otherwise be lost before they are applied.
    const std::shared_ptr<Calibration> made = assistant_;
    stopAssistant();
    // On failure applyTo has already told the user, and the labels keep showing the active
    // calibration as stopAssistant left them.
    if (!made || !applyTo(made, QStringLiteral("calibration assistant"))) {
        return;
    }
    showStandardsOf(*made);
}

// Ends the assistant on every path, success included, and returns the window to its idle state.
// Clearing the run number and cutting the connection make a run that ends later go unnoticed.
// Captured standards are dropped unless applyAssistant still holds them.
void CalibrationWindow::stopAssistant() {
    btn_automatic->setDisabled(false);
    nextStep = -1;
    assistantRun_ = 0;
    assistant_.reset();
    disconnect(endConnection_);
    showStandardsOf(*app_.session().calibration());
    emit standardRequested(QString());
}
