/*
 * Combines a forward and a reversed sweep of a two-port into four corrected S-parameters and saves
 * them. keepForward() stores the last completed pass together with the correction conditions of
 * that moment; measureReversed() starts a run and remembers its number in run_; onRunEnded() picks
 * up that run's pass, checks the conditions again and computes result_, which save() writes. While
 * run_ is non-zero the buttons are disabled. State changes end in refresh(), which derives button
 * states, labels and the instruction text from the calibration, run_, the sweeps held and result_.
 */
#include "gui/Windows/ReversedMeasurement.hpp"

#include "core/Acquisition.hpp"
#include "core/Calibration.hpp"
#include "core/CalibrationCoverage.hpp"
#include "core/Corrections.hpp"
#include "core/Formatting.hpp"
#include "core/Logging.hpp"
#include "core/Touchstone.hpp"
#include "gui/AskFile.hpp"
#include "gui/Tovalis.hpp"

#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

auto logger() {
    return Logging::get("Windows.ReversedMeasurement");
}

const char* const S2P_FILTER = "Touchstone 2-Port Files (*.s2p)";
// Belongs in messages on paths that leave sweeps_ as it was, or that have restored it; paths that
// call clear() say that the sweeps were dropped.
const char* const HELD_UNCHANGED = "The sweeps held are unchanged.";

// The instrument's ports are port 0 (reflection) and port 1 (transmission), as the calibration
// assistant and the attenuator field name them; the device's are its port 1 and port 2. Every
// text says whose port it means.
const char* const REFLECTION_PORT = "the instrument's port 0";
const char* const TRANSMISSION_PORT = "the instrument's port 1";

} // namespace

ReversedMeasurementWindow::ReversedMeasurementWindow(Tovalis& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app_(app) {
    setWindowTitle(QStringLiteral("Measure reversed"));
    setWindowIcon(app_.icon);
    setMinimumWidth(600);

    auto* layout = new QVBoxLayout(this);
    instructions = new QLabel();
    instructions->setWordWrap(true);
    layout->addWidget(instructions);

    auto* held_box = new QGroupBox(QStringLiteral("Sweeps held"));
    auto* held_layout = new QFormLayout(held_box);
    forward_label = new QLabel();
    reversed_label = new QLabel();
    held_layout->addRow(QStringLiteral("Forward:"), forward_label);
    held_layout->addRow(QStringLiteral("Reversed:"), reversed_label);
    layout->addWidget(held_box);

    btn_forward = new QPushButton(QStringLiteral("Keep forward sweep"));
    btn_reversed = new QPushButton(QStringLiteral("Measure reversed"));
    btn_save = new QPushButton(QStringLiteral("Save as .s2p"));
    btn_clear = new QPushButton(QStringLiteral("Start over"));
    btn_forward->setToolTip(QStringLiteral("The last completed sweep, with the device's port 1 on %1")
                                .arg(QLatin1String(REFLECTION_PORT)));
    btn_save->setToolTip(QStringLiteral("All four S-parameters, fully corrected, as a Touchstone file"));
    connect(btn_forward, &QPushButton::clicked, this, &ReversedMeasurementWindow::keepForward);
    connect(btn_reversed, &QPushButton::clicked, this, &ReversedMeasurementWindow::measureReversed);
    connect(btn_save, &QPushButton::clicked, this, &ReversedMeasurementWindow::save);
    connect(btn_clear, &QPushButton::clicked, this, &ReversedMeasurementWindow::clear);
    auto* buttons = new QHBoxLayout();
    for (QPushButton* button : {btn_forward, btn_reversed, btn_save, btn_clear}) {
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    layout->addStretch(1);

    Acquisition& acquisition = app_.session().acquisition();
    // The acquisition reports the end of other runs here too; onRunEnded() picks out its own by
    // number.
    connect(&acquisition, &Acquisition::ended, this, &ReversedMeasurementWindow::onRunEnded);
    // Applying, loading or resetting a calibration corrects the passes anew.
    connect(&acquisition, &Acquisition::recorrected, this, &ReversedMeasurementWindow::refresh);
    // Has to come after the widgets are built, because refresh() writes to the labels and buttons
    // without null checks.
    refresh();
}

// A null calibration and one without an applied state give the same answer. An empty string means
// reversal is possible, and callers test for exactly that, so each refusal here needs a non-empty
// text.
QString ReversedMeasurementWindow::unavailableReason(const Calibration* calibration) {
    const std::shared_ptr<const CalibrationState> state = calibration ? calibration->state() : nullptr;
    if (!state) {
        return QStringLiteral(
            "Apply a 2-port calibration first: measuring reversed corrects both sweeps with "
            "it.");
    }
    if (!state->hasLoadMatch()) {
        return QStringLiteral(
            "The calibration in use cannot correct by reversal: it needs isolation and a through whose S11 "
            "and S21 were read in one sweep (as tovalis-cli calibrate --two-port or --through with a .s2p "
            "file makes it).");
    }
    return {};
}

// The raw pointer is kept and used by each later refresh(), so the button must live as long as
// this window does.
void ReversedMeasurementWindow::attachOpener(QPushButton* opener) {
    opener_ = opener;
    connect(opener_, &QPushButton::clicked, this, [this] {
        // show() alone does nothing for a window that is already open behind another, hence the
        // raise and the activation.
        show();
        raise();
        activateWindow();
    });
    refresh();
}

// The state is compared by pointer, so a newly built state counts as a change even if its numbers
// are equal. Holding the shared pointer in conditions_ keeps the old state alive, so a new one
// cannot turn up at the same address and pass for it. Both numbers are compared exactly, without a
// tolerance.
ReversedMeasurementWindow::Conditions ReversedMeasurementWindow::conditionsNow() const {
    const std::shared_ptr<Calibration> cal = app_.session().calibration();
    return {cal ? cal->state() : nullptr, app_.session().acquisition().offsetDelay(),
            app_.session().attenuation()};
}

// Works on copies, as the pass is a shared snapshot whose raw data must stay raw. The delay comes
// from conditions_ but the attenuation from the app's present setting, so conditions_ must equal
// conditionsNow() when this is called: keepForward() assigns it just before, onRunEnded() compares
// it just before. A missing trace becomes an empty one.
std::pair<Datapoints, Datapoints> ReversedMeasurementWindow::prepared(const SweepPass& pass) const {
    Datapoints s11 = pass.raw11 ? *pass.raw11 : Datapoints{};
    Datapoints s21 = pass.raw21 ? *pass.raw21 : Datapoints{};
    applyOffsetDelay(conditions_.offsetDelay, s11, s21);
    // s21 is moved from here, so the delay has to be applied to it beforehand.
    const DataSnapshot attenuated = app_.withAttenuation(std::make_shared<const Datapoints>(std::move(s21)));
    return {std::move(s11), *attenuated};
}

// Needs a pass with a non-empty raw11, since it reads the first and last point; both callers have
// refused other passes by then.
QString ReversedMeasurementWindow::describe(const SweepPass& pass) {
    const Datapoints& points = *pass.raw11;
    // To the sweep's own step: a stop of 29 MHz reached as 28.9999 MHz reads 29 MHz.
    const double resolution = sweepResolution(points);
    return QStringLiteral("%1 points, %2 to %3, swept %4")
        .arg(points.size())
        .arg(frequencyText(points.front().freq, resolution), frequencyText(points.back().freq, resolution),
             pass.finished.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

// Repeats the checks behind the button's enabled state, because the method is public and can be
// called without the button. A sweep that is accepted replaces the forward one and discards what
// was derived from the old pair.
void ReversedMeasurementWindow::keepForward() {
    const QString reason = unavailableReason(app_.session().calibration().get());
    if (!reason.isEmpty()) {
        refuse(QStringLiteral("Cannot measure reversed"), reason);
        return;
    }
    const PassSnapshot pass = app_.session().acquisition().lastComplete();
    if (!pass || !pass->raw11 || pass->raw11->empty()) {
        refuse(QStringLiteral("No forward sweep"),
               QStringLiteral("There is no completed sweep to keep.\n\nConnect the device's port 1 to %1 and "
                              "the device's port 2 to %2, sweep it, then keep the sweep.")
                   .arg(QLatin1String(REFLECTION_PORT), QLatin1String(TRANSMISSION_PORT)));
        return;
    }
    // prepared() reads the offset delay from conditions_, so this assignment must precede it.
    conditions_ = conditionsNow();
    auto [s11, s21] = prepared(*pass);
    try {
        sweeps_.setForward(std::move(s11), std::move(s21));
    } catch (const std::exception& e) {
        refuse(QStringLiteral("No forward sweep"), QString::fromUtf8(e.what()));
        return;
    }
    // The earlier result and reversed text belong to the previous forward sweep. They go after
    // setForward() has accepted the new data, so a rejected sweep leaves them shown.
    result_.reset();
    forwardText_ = describe(*pass);
    reversedText_.clear();
    logger()->info("Forward sweep kept: run {}, {} points", pass->run, pass->raw11->size());
    refresh();
}

// Returns before anything is swept: the message box starts the run when it is answered, and
// onRunEnded() takes the data. With both sweeps already held it may be used again, which replaces
// the reversed one.
void ReversedMeasurementWindow::measureReversed() {
    const QString reason = unavailableReason(app_.session().calibration().get());
    if (!reason.isEmpty()) {
        refuse(QStringLiteral("Cannot measure reversed"), reason);
        return;
    }
    if (sweeps_.holds() == ReversalSweeps::Holds::Nothing) {
        refuse(QStringLiteral("No forward sweep"),
               QStringLiteral("Keep the forward sweep first, then turn the device around."));
        return;
    }
    // Checked before the user turns the device around, since a sweep under other conditions would
    // be thrown away in onRunEnded() anyway. Going from 0 to 10 dB of attenuation after keeping
    // the forward sweep, for instance, ends here.
    if (conditionsNow() != conditions_) {
        clear();
        refuse(QStringLiteral("Calibration changed"),
               QStringLiteral(
                   "The calibration, the offset delay or the S21 attenuation changed after the forward "
                   "sweep was kept, so the two cannot be combined. The forward sweep was dropped.\n\n"
                   "Sweep the device forward again and keep it."));
        return;
    }
    if (app_.session().acquisition().isRunning()) {
        refuse(QStringLiteral("Sweep running"),
               QStringLiteral("A sweep is running. Stop it, then measure the reversed sweep."));
        return;
    }
    // The reversed pass is picked up when its run ends, so a mode that keeps on sweeping is turned
    // away before the start.
    if (app_.session().sweepSettings().properties->mode() == SweepMode::CONTINOUS) {
        refuse(QStringLiteral("Continuous sweep enabled"),
               QStringLiteral("Continuous sweeping is on. Choose \"Single sweep\" under Windows > Sweep "
                              "settings, then measure the reversed sweep."));
        return;
    }
    auto* box =
        new QMessageBox(QMessageBox::Information, QStringLiteral("Turn the device around"),
                        QStringLiteral("Turn the device around: connect the device's port 2 to %1 and the "
                                       "device's port 1 to %2.\n\nPress Ok to sweep it.")
                            .arg(QLatin1String(REFLECTION_PORT), QLatin1String(TRANSMISSION_PORT)),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    // The box is shown without blocking, so the rest of the work hangs on its finished signal.
    // Cancel, or closing the box with Escape, leaves everything as it was.
    connect(box, &QMessageBox::finished, this, [this, box](int) {
        if (box->standardButton(box->clickedButton()) != QMessageBox::Ok) {
            return;
        }
        // 0 means that no run was started, and in run_ it also means idle. A failed start
        // therefore needs no clean-up, and the refresh() below enables the buttons again.
        run_ = app_.startSweepRun();
        if (run_ == 0) {
            refuse(QStringLiteral("Error"),
                   QStringLiteral(
                       "Could not start the reversed sweep. Please ensure the instrument is connected and "
                       "no other sweep is running, and try again."));
        }
        refresh();
    });
    box->show();
}

// Handles the end of the run started by measureReversed(). Each refusal here leaves either the
// sweeps held before or none at all, so a forward sweep is not left beside a reversed one that
// failed to combine with it.
void ReversedMeasurementWindow::onRunEnded(const SweepOutcome& outcome) {
    // With run_ at 7, the end of run 6 is ignored; with run_ at 0, the end of any run is.
    if (run_ == 0 || outcome.run != run_) {
        return;
    }
    // Reset and refreshed ahead of the checks, so that each early return below leaves the window
    // idle with usable buttons.
    run_ = 0;
    refresh();
    if (outcome.kind != SweepOutcome::Kind::Completed) {
        const QString how = outcome.kind == SweepOutcome::Kind::Stopped ? QStringLiteral("was stopped")
                                                                        : QStringLiteral("failed");
        logger()->warn("Reversed sweep not used: {}", outcome.summary().toStdString());
        refuse(QStringLiteral("Reversed sweep not used"),
               QStringLiteral("The reversed sweep %1 (%2), so nothing was combined. %3")
                   .arg(how, outcome.summary(), QString::fromUtf8(HELD_UNCHANGED)));
        return;
    }
    const PassSnapshot pass = app_.session().acquisition().lastComplete();
    // The number is compared because the last complete pass may still be an older one. If run 8
    // ended without delivering a pass, run 7 could be found here, possibly the forward sweep
    // itself, and would be combined as the reversed one.
    if (!pass || pass->run != outcome.run || !pass->raw11 || pass->raw11->empty()) {
        refuse(QStringLiteral("Reversed sweep not used"),
               QStringLiteral("The reversed sweep delivered no data. ") + HELD_UNCHANGED);
        return;
    }
    // Conditions can change while the sweep runs, after the check in measureReversed(). The
    // forward data already has the old delay and attenuation worked into it, so it cannot be
    // adapted and both sweeps are dropped.
    if (conditionsNow() != conditions_) {
        clear();
        refuse(QStringLiteral("Calibration changed"),
               QStringLiteral(
                   "The calibration, the offset delay or the S21 attenuation changed between the forward "
                   "and the reversed sweep, so the two cannot be combined. Both were dropped.\n\n"
                   "Measure the device forward and reversed again."));
        return;
    }
    auto [s11, s21] = prepared(*pass);
    // setReversed() may succeed and correct() still throw. The copy then takes sweeps_ back to its
    // earlier content, and result_, assigned only when correct() returns, still matches it.
    const ReversalSweeps before = sweeps_;
    try {
        sweeps_.setReversed(std::move(s11), std::move(s21));
        // Uses the state kept with the forward sweep; the comparison above has shown it to be the
        // one in use.
        result_ = sweeps_.correct(*conditions_.state);
    } catch (const std::exception& e) {
        sweeps_ = before;
        logger()->warn("Reversed sweep not used: {}", e.what());
        refuse(QStringLiteral("Reversed sweep not used"),
               QString::fromUtf8(e.what()) + QStringLiteral("\n\n") + HELD_UNCHANGED);
        return;
    }
    reversedText_ = describe(*pass);
    logger()->info("Reversed sweep taken: run {}, {} points", pass->run, pass->raw11->size());
    refresh();
}

void ReversedMeasurementWindow::save() {
    if (!result_) {
        refuse(QStringLiteral("Nothing to save"),
               QStringLiteral("Measure the device forward and reversed first."));
        return;
    }
    const QString filename = askSaveFile(app_, QString::fromUtf8(S2P_FILTER), QStringLiteral("s2p"));
    if (filename.isEmpty()) {
        return;
    }
    // The name can carry another ending despite the filter. "amp.S2P" passes, as case is ignored,
    // while "amp.s1p" and a bare "amp" are refused before a file is written.
    if (QFileInfo(filename).suffix().compare(QStringLiteral("s2p"), Qt::CaseInsensitive) != 0) {
        refuse(
            QStringLiteral("Not saved"),
            QStringLiteral("All four S-parameters are saved as a Touchstone .s2p file; choose a name ending "
                           "in .s2p."));
        return;
    }
    // Covers filling the object as well as writing it, so a failure in either is logged and shown
    // with the file name.
    try {
        Touchstone ts(filename);
        ts.setS11data(result_->s11);
        ts.setS21data(result_->s21);
        ts.setS12data(result_->s12);
        ts.setS22data(result_->s22);
        ts.save(4);
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Error saving " + filename.toStdString() + ": " + e.what());
        refuse(QStringLiteral("Error"), "Error saving " + filename + ":\n\n" + QString::fromUtf8(e.what()));
        return;
    }
    logger()->info("All four S-parameters saved to {}", filename.toStdString());
}

// conditions_ may keep its old value: with nothing held, measureReversed() returns before
// comparing it, and the next keepForward() overwrites it.
void ReversedMeasurementWindow::clear() {
    sweeps_.clear();
    result_.reset();
    forwardText_.clear();
    reversedText_.clear();
    refresh();
}

// Does not block: the box is shown, deletes itself when closed, and control returns at once.
// Callers must therefore return on their own and have their state in order without waiting for the
// user.
void ReversedMeasurementWindow::refuse(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->show();
}

// Derives everything from current state and changes none of it, so it can be called at any point
// and repeatedly. Code that changes run_, sweeps_, result_ or the texts has to call it afterwards,
// or the window shows the old step.
void ReversedMeasurementWindow::refresh() {
    const QString reason = unavailableReason(app_.session().calibration().get());
    const bool possible = reason.isEmpty();
    const bool idle = run_ == 0;
    const ReversalSweeps::Holds holds = sweeps_.holds();
    if (opener_) {
        opener_->setEnabled(possible);
        opener_->setToolTip(possible
                                ? QStringLiteral("All four S-parameters from two sweeps: the device forward, "
                                                 "then turned around")
                                : reason);
    }
    btn_forward->setEnabled(possible && idle);
    btn_reversed->setEnabled(possible && idle && holds != ReversalSweeps::Holds::Nothing);
    btn_reversed->setToolTip(
        possible ? QStringLiteral("Sweeps the device turned around: the device's port 2 on the "
                                  "instrument's port 0")
                 : reason);
    // Does not ask whether reversal is still possible: result_ is already corrected, so it can be
    // saved after the calibration has been reset. Starting over is likewise independent of the
    // calibration.
    btn_save->setEnabled(idle && result_.has_value());
    btn_clear->setEnabled(idle && holds != ReversalSweeps::Holds::Nothing);

    forward_label->setText(forwardText_.isEmpty() ? QStringLiteral("none") : forwardText_);
    // A running sweep takes precedence over the text of an earlier reversed sweep, which reappears
    // if the new one is not used.
    reversed_label->setText(!idle                     ? QStringLiteral("sweeping ...")
                            : reversedText_.isEmpty() ? QStringLiteral("none")
                                                      : reversedText_);
    // The calibration's reason comes first, even with sweeps held, because neither of the first
    // two steps can be carried out until it is settled.
    if (!possible) {
        instructions->setText(reason);
    } else if (holds == ReversalSweeps::Holds::Nothing) {
        instructions->setText(
            QStringLiteral("1. Connect the device's port 1 to %1 and the device's port 2 to %2, "
                           "sweep it, then press \"Keep forward sweep\".")
                .arg(QLatin1String(REFLECTION_PORT), QLatin1String(TRANSMISSION_PORT)));
    } else if (holds == ReversalSweeps::Holds::Forward) {
        instructions->setText(
            QStringLiteral("2. Turn the device around: the device's port 2 to %1, its port 1 to %2. "
                           "Then press \"Measure reversed\".")
                .arg(QLatin1String(REFLECTION_PORT), QLatin1String(TRANSMISSION_PORT)));
    } else {
        instructions->setText(
            QStringLiteral("3. Both sweeps are held: save all four S-parameters, corrected, "
                           "as a .s2p file."));
    }
}

// Brings the window up to date with whatever changed while it was hidden, before it is seen.
void ReversedMeasurementWindow::showEvent(QShowEvent* event) {
    refresh();
    QWidget::showEvent(event);
}

// Hiding keeps the sweeps, and a run in progress still reaches onRunEnded().
void ReversedMeasurementWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
