// The calibration assistant: sweeps short, open and load (and isolation and through for two
// ports) in turn, asking the user to connect each standard, then applies the result.
#include "core/Calibration.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "core/SweepWorker.hpp"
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

// A run that just sent "finished" may still be leaving its thread, and the main window
// ignores a start until it has.
constexpr int WAIT_FOR_POOL_MS = 5000;

} // namespace

void CalibrationWindow::automaticCalibration() {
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
            if (answer != QMessageBox::Ok) {
                btn_automatic->setDisabled(false);
                return;
            }
            logger()->info("Starting automatic calibration assistant.");
            if (!app_.vna()->connected()) {
                inform(
                    QStringLiteral("NanoVNA not connected"),
                    QStringLiteral("Please ensure the NanoVNA is connected before attempting calibration."),
                    nullptr, QMessageBox::Ok);
                btn_automatic->setDisabled(false);
                return;
            }
            if (app_.sweep().properties->mode() == SweepMode::CONTINOUS) {
                inform(QStringLiteral("Continuous sweep enabled"),
                       QStringLiteral("Please disable continuous sweeping before attempting calibration."),
                       nullptr, QMessageBox::Ok);
                btn_automatic->setDisabled(false);
                return;
            }
            inform(
                QStringLiteral("Calibrate short"),
                paragraphs({QStringLiteral("Please connect the \"short\" standard to port 0 of the NanoVNA."),
                            READY}),
                [this](QMessageBox::StandardButton ready) {
                    if (ready != QMessageBox::Ok) {
                        btn_automatic->setDisabled(false);
                        return;
                    }
                    reset();
                    app_.calibration()->source = "Calibration assistant";
                    nextStep = 0;
                    // After the main window's own handler, which marks the sweep as ended.
                    stepConnection_ = connect(&app_.worker().workerSignals, &WorkerSignals::finished, this,
                                              &CalibrationWindow::automaticCalibrationStep);
                    errorConnection_ = connect(&app_.worker().workerSignals, &WorkerSignals::sweepError, this,
                                               &CalibrationWindow::onSweepError);
                    startAssistantSweep(QStringLiteral("short"));
                });
        });
    intro->setTextFormat(Qt::RichText);
}

void CalibrationWindow::automaticCalibrationStep() {
    switch (nextStep) {
    case 0:
        cal_save(QStringLiteral("short"));
        nextStep = 1;
        askToSweep(QStringLiteral("Calibrate open"),
                   {QStringLiteral("Please connect the \"open\" standard to port 0 of the NanoVNA."),
                    QStringLiteral(
                        "Either use a supplied open, or leave the end of the cable unconnected if desired."),
                    READY},
                   QStringLiteral("open"));
        return;
    case 1:
        cal_save(QStringLiteral("open"));
        nextStep = 2;
        askToSweep(QStringLiteral("Calibrate load"),
                   {QStringLiteral("Please connect the \"load\" standard to port 0 of the NanoVNA."), READY},
                   QStringLiteral("load"));
        return;
    case 2:
        cal_save(QStringLiteral("load"));
        nextStep = 3;
        ask(QMessageBox::Information, QStringLiteral("1-port calibration complete"),
            paragraphs(
                {QStringLiteral("The required steps for a 1-port calibration are now complete."),
                 QStringLiteral("If you wish to continue and perform a 2-port calibration, press \"Yes\".  "
                                "To apply the 1-port calibration and stop, press \"Apply\"")}),
            QMessageBox::Yes | QMessageBox::Apply | QMessageBox::Cancel,
            [this](QMessageBox::StandardButton answer) {
                if (answer == QMessageBox::Apply) {
                    calculate();
                    stopAssistant();
                } else if (answer == QMessageBox::Yes) {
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
        cal_save(QStringLiteral("isolation"));
        nextStep = 4;
        askToSweep(QStringLiteral("Calibrate through"),
                   {QStringLiteral(
                        "Please connect the \"through\" standard between port 0 and port 1 of the NanoVNA."),
                    READY},
                   QStringLiteral("through"));
        return;
    case 4:
        cal_save(QStringLiteral("through"));
        ask(QMessageBox::Information, QStringLiteral("Calibrate complete"),
            QStringLiteral(
                "The calibration process is now complete.  Press \"Apply\" to apply the calibration "
                "parameters."),
            QMessageBox::Apply | QMessageBox::Cancel, [this](QMessageBox::StandardButton answer) {
                if (answer == QMessageBox::Apply) {
                    calculate();
                }
                stopAssistant();
            });
        return;
    default:
        stopAssistant();
        return;
    }
}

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
    emit standardRequested(standard);
    app_.threadpool().waitForDone(WAIT_FOR_POOL_MS);
    app_.sweep_start();
    if (!sweepRunning()) {
        // Without a sweep no "finished" would ever come: say so instead of waiting for it.
        logger()->error("The calibration assistant could not start a sweep");
        stopAssistant();
        warn(QStringLiteral("Error"),
             QStringLiteral("The calibration assistant could not start a sweep. Please ensure the NanoVNA is "
                            "connected and try again."));
    }
}

void CalibrationWindow::onSweepError() {
    // The main window shows the sweep's error; a failed sweep sends no "finished", so the
    // assistant would otherwise wait for ever.
    logger()->warn("Calibration assistant stopped: the sweep of step {} failed", nextStep);
    stopAssistant();
}

void CalibrationWindow::stopAssistant() {
    btn_automatic->setDisabled(false);
    nextStep = -1;
    disconnect(stepConnection_);
    disconnect(errorConnection_);
    emit standardRequested(QString());
}
