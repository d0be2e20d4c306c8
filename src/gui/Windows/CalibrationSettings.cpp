// The calibration window: its layout, manual capture, apply, reset, offset delay and files.
// The assistant and the saved standard sets have files of their own.
#include "gui/Windows/CalibrationSettings.hpp"

#include "core/Calibration.hpp"
#include "core/Corrections.hpp"
#include "core/Errors.hpp"
#include "core/InstrumentSession.hpp"
#include "core/LastCalibration.hpp"
#include "core/Logging.hpp"
#include "gui/AskFile.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Demo.hpp"
#include "gui/Tovalis.hpp"
#include "gui/Windows/ReversedMeasurement.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

auto logger() {
    return Logging::get("Windows.CalibrationSettings");
}

const char* const CAL_FILTER = "Calibration Files (*.cal);;All files (*.*)";
// Shared by calculate and loadCalibration, the two places that check for a running sweep before
// applying.
const char* const REFUSED_DURING_SWEEP =
    "Unable to apply calibration while a sweep is running. Please stop the sweep and try again.";

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

QString capitalised(const QString& name) {
    return name.left(1).toUpper() + name.mid(1);
}

// Takes the points by value and moves them into shared, read-only data; a caller that moves its
// own vector in avoids a copy.
DataSnapshot snapshot(Datapoints points) {
    return std::make_shared<const Datapoints>(std::move(points));
}

} // namespace

// These names are more than captions: they are the keys of cal_button and cal_label and the names
// under which Calibration stores the data. Their order is the order of the rows in the window. The
// array is built on the first call and lives until the program ends, so the reference may be kept.
const std::array<QString, 5>& CalibrationWindow::standardNames() {
    static const std::array<QString, 5> names{"short", "open", "load", "through", "isolation"};
    return names;
}

// Joins a prefix and a count, so "Set" and 101 give "Set (101 points)".
QString CalibrationWindow::countLabel(const QString& prefix, size_t count) {
    return prefix + " (" + QString::number(count) + " points)";
}

CalibrationWindow::CalibrationWindow(Tovalis& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app_(app) {
    setWindowTitle(QStringLiteral("Calibration"));
    setWindowIcon(app_.icon);
    setMinimumWidth(450);
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);

    auto* columns = new QHBoxLayout(this);
    // Both columns have to exist before the calls below, which fill or switch the widgets created
    // in them.
    columns->addWidget(buildLeftColumn(), 1);
    columns->addWidget(buildStandardsColumn(), 1);

    listCalibrationStandards();
    // The checkbox was ticked before its signal was connected, so the groups are brought into line
    // by hand here.
    idealCheckboxChanged();
    // A calibration may already be in force when the window is created; its labels and notes are
    // taken over now.
    showRestored();

    reversed_window = new ReversedMeasurementWindow(app_, this);
    reversed_window->attachOpener(btn_reversed);

    // Only a demo instrument needs to be told which standard to present. With a real device the
    // pointer is null and the signal has no listener from here.
    if (DemoInstrument* demo = app_.demoInstrument()) {
        connect(this, &CalibrationWindow::standardRequested, this,
                [demo](const QString& name) { demo->connectStandard(name.toStdString()); });
    }
}

// Builds the column without a parent; adding it to the window's layout in the constructor hands
// over ownership. Apply and Reset are created along with the calibrate box but placed in a row of
// their own at the end.
QWidget* CalibrationWindow::buildLeftColumn() {
    auto* column = new QWidget();
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);

    auto* active_box = new QGroupBox(QStringLiteral("Active calibration"));
    auto* active_layout = new QFormLayout(active_box);
    calibration_status_label = new QLabel(QStringLiteral("Device calibration"));
    calibration_source_label = new QLabel(QStringLiteral("NanoVNA"));
    // Long texts ("Application calibration (10001 points)", a file name) wrap rather than
    // squeeze the row labels.
    calibration_status_label->setWordWrap(true);
    calibration_source_label->setWordWrap(true);
    active_layout->addRow(QStringLiteral("Calibration:"), calibration_status_label);
    active_layout->addRow(QStringLiteral("Source:"), calibration_source_label);
    restore_at_start = new QCheckBox(QStringLiteral("Restore at start"));
    restore_at_start->setToolTip(
        QStringLiteral("Apply the last applied calibration again when the program starts"));
    restore_at_start->setChecked(app_.settings->value(LastCalibration::RESTORE_KEY, true).toBool());
    // Connected after the stored state has been shown, so opening the window does not write the
    // default into the settings.
    connect(restore_at_start, &QCheckBox::toggled, this,
            [this](bool on) { app_.settings->setValue(LastCalibration::RESTORE_KEY, on); });
    active_layout->addRow(restore_at_start);
    layout->addWidget(active_box);

    auto* calibrate_box = new QGroupBox(QStringLiteral("Calibrate"));
    auto* calibrate_layout = new QFormLayout(calibrate_box);
    for (const QString& name : standardNames()) {
        auto* button = new QPushButton(capitalised(name));
        auto* label = new QLabel(QStringLiteral("Uncalibrated"));
        // The name is copied into the handler, because the loop variable is gone by the time of a
        // click.
        connect(button, &QPushButton::clicked, this, [this, name] { manual_save(name); });
        cal_button[name] = button;
        cal_label[name] = label;
        calibrate_layout->addRow(button, label);
    }
    calibrate_layout->addRow(new QLabel());

    input_offset_delay = new QDoubleSpinBox();
    input_offset_delay->setSuffix(QStringLiteral(" ps"));
    input_offset_delay->setDecimals(2);
    // In picoseconds, so the limits are 10 microseconds either way.
    input_offset_delay->setRange(-10000000, 10000000);
    input_offset_delay->setValue(0);
    input_offset_delay->setAlignment(Qt::AlignRight);
    // Connected last, so that setting the range and the starting value cannot set off a new
    // correction of the sweep data.
    connect(input_offset_delay, &QDoubleSpinBox::valueChanged, this, &CalibrationWindow::setOffsetDelay);
    calibrate_layout->addRow(QStringLiteral("Offset delay"), input_offset_delay);

    btn_automatic = new QPushButton(QStringLiteral("Calibration assistant"));
    connect(btn_automatic, &QPushButton::clicked, this, &CalibrationWindow::automaticCalibration);
    calibrate_layout->addRow(btn_automatic);
    btn_reversed = new QPushButton(QStringLiteral("Measure reversed ..."));
    calibrate_layout->addRow(btn_reversed);

    btn_apply = new QPushButton(QStringLiteral("Apply"));
    btn_reset = new QPushButton(QStringLiteral("Reset"));
    connect(btn_apply, &QPushButton::clicked, this, &CalibrationWindow::calculate);
    connect(btn_reset, &QPushButton::clicked, this, &CalibrationWindow::reset);
    layout->addWidget(calibrate_box);

    auto* notes_box = new QGroupBox(QStringLiteral("Notes"));
    auto* notes_layout = new QVBoxLayout(notes_box);
    notes_textedit = new QPlainTextEdit();
    notes_layout->addWidget(notes_textedit);
    layout->addWidget(notes_box, 1);

    auto* files_box = new QGroupBox(QStringLiteral("Files"));
    auto* files_layout = new QHBoxLayout(files_box);
    btn_save_file = new QPushButton(QStringLiteral("Save calibration"));
    btn_load_file = new QPushButton(QStringLiteral("Load calibration"));
    connect(btn_save_file, &QPushButton::clicked, this, &CalibrationWindow::saveCalibration);
    connect(btn_load_file, &QPushButton::clicked, this, &CalibrationWindow::loadCalibration);
    files_layout->addWidget(btn_save_file);
    files_layout->addWidget(btn_load_file);
    layout->addWidget(files_box);
    // The window's own row at the bottom: the notes above take up what wrapped labels add or
    // give back, so the buttons stay where the hand expects them.
    auto* apply_row = new QHBoxLayout();
    apply_row->addWidget(btn_apply);
    apply_row->addWidget(btn_reset);
    layout->addLayout(apply_row);
    return column;
}

// Builds the fields of one standard and stores each in standard_fields at the position of its
// parameter. standardTexts later reads every position without a check, so each parameter in
// standardParams must belong to one of the four standards for which a group is built.
QGroupBox* CalibrationWindow::standardGroup(const QString& title, CalStandard standard) {
    auto* box = new QGroupBox(title);
    auto* form = new QFormLayout(box);
    for (const StandardParamSpec& spec : standardParams()) {
        if (spec.standard != standard) {
            continue;
        }
        auto* field = new QLineEdit(QString::fromUtf8(spec.defaultText));
        standard_fields[static_cast<size_t>(spec.param)] = field;
        form->addRow(QString::fromUtf8(spec.label), field);
    }
    return box;
}

QWidget* CalibrationWindow::buildStandardsColumn() {
    auto* box = new QGroupBox(QStringLiteral("Calibration standards"));
    auto* form = new QFormLayout(box);

    use_ideal_values = new QCheckBox(QStringLiteral("Use ideal values"));
    use_ideal_values->setChecked(true);
    // The signal's argument is dropped, since idealCheckboxChanged reads the state from the
    // checkbox itself and can therefore also be called directly.
    connect(use_ideal_values, &QCheckBox::toggled, this, [this] { idealCheckboxChanged(); });
    form->addRow(use_ideal_values);

    short_box = standardGroup(QStringLiteral("Short"), CalStandard::Short);
    open_box = standardGroup(QStringLiteral("Open"), CalStandard::Open);
    load_box = standardGroup(QStringLiteral("Load"), CalStandard::Load);
    through_box = standardGroup(QStringLiteral("Through"), CalStandard::Through);
    for (QGroupBox* group : {short_box, open_box, load_box, through_box}) {
        form->addRow(group);
    }

    cal_standard_save_box = new QGroupBox(QStringLiteral("Saved settings"));
    auto* saved_layout = new QVBoxLayout(cal_standard_save_box);
    cal_standard_save_selector = new QComboBox();
    saved_layout->addWidget(cal_standard_save_selector);
    auto* saved_buttons = new QHBoxLayout();
    btn_load_standard = new QPushButton(QStringLiteral("Load"));
    btn_save_standard = new QPushButton(QStringLiteral("Save"));
    btn_delete_standard = new QPushButton(QStringLiteral("Delete"));
    connect(btn_load_standard, &QPushButton::clicked, this, &CalibrationWindow::loadCalibrationStandard);
    connect(btn_save_standard, &QPushButton::clicked, this, &CalibrationWindow::saveCalibrationStandard);
    connect(btn_delete_standard, &QPushButton::clicked, this, &CalibrationWindow::deleteCalibrationStandard);
    saved_buttons->addWidget(btn_load_standard);
    saved_buttons->addWidget(btn_save_standard);
    saved_buttons->addWidget(btn_delete_standard);
    saved_layout->addLayout(saved_buttons);
    form->addRow(cal_standard_save_box);
    return box;
}

// Disabling a group disables the fields inside it but keeps their texts, so unticking the box
// brings the earlier description back into use.
void CalibrationWindow::idealCheckboxChanged() {
    const bool described = !use_ideal_values->isChecked();
    for (QGroupBox* group : {short_box, open_box, load_box, through_box, cal_standard_save_box}) {
        group->setEnabled(described);
    }
}

// Position i holds the text of the parameter with value i, the same numbering standardGroup used.
// The texts are handed over as typed; describeStandard is the one to refuse them.
StandardTexts CalibrationWindow::standardTexts() const {
    StandardTexts texts;
    for (size_t i = 0; i < STANDARD_PARAM_COUNT; ++i) {
        texts[i] = standard_fields[i]->text().toStdString();
    }
    return texts;
}

void CalibrationWindow::keyPressEvent(QKeyEvent* event) {
    // Escape hides the window, so labels, notes and typed standards are still there when it is
    // shown again.
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Message boxes ----

QMessageBox* CalibrationWindow::ask(QMessageBox::Icon icon, const QString& title, const QString& message,
                                    QMessageBox::StandardButtons buttons,
                                    std::function<void(QMessageBox::StandardButton)> then,
                                    QMessageBox::StandardButton defaultButton) {
    // The box is shown and returned without waiting, so code after a call to ask runs before the
    // user has answered. Anything that depends on the answer belongs in the callback. The box
    // deletes itself on closing, so the returned pointer must not be used after that.
    auto* box = new QMessageBox(icon, title, message, buttons, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (defaultButton != QMessageBox::NoButton) {
        box->setDefaultButton(defaultButton);
    }
    // Modal for the whole program, as a blocking box would be, so that no sweep is started
    // elsewhere while the assistant waits for its answer; but the event loop runs on.
    box->setWindowModality(Qt::ApplicationModal);
    // The window is the context, so the callback is not run once the window has been destroyed.
    // The number sent with the signal is ignored in favour of the button itself.
    connect(box, &QMessageBox::finished, this, [box, then = std::move(then)](int) {
        // The callback may be empty, as it is for plain warnings.
        if (then) {
            then(box->standardButton(box->clickedButton()));
        }
    });
    box->show();
    return box;
}

void CalibrationWindow::warn(const QString& title, const QString& message) {
    // Does not wait for Ok either; callers return right after it while the message is still on
    // screen.
    ask(QMessageBox::Warning, title, message, QMessageBox::Ok, nullptr);
}

void CalibrationWindow::inform(const QString& title, const QString& message,
                               std::function<void(QMessageBox::StandardButton)> then,
                               QMessageBox::StandardButtons buttons) {
    ask(QMessageBox::Information, title, message, buttons, std::move(then));
}

// ---- Capture, offset delay, apply, reset ----

bool CalibrationWindow::sweepRunning() const {
    return app_.session().acquisition().isRunning();
}

// Asks for confirmation until the user has once answered Yes. That answer is kept in the settings,
// so later clicks, also after a restart, go straight to cal_save.
void CalibrationWindow::manual_save(const QString& name) {
    if (app_.settings->value(CalibrationSettingsKeys::EXPERT, false).toBool()) {
        cal_save(name);
        return;
    }
    ask(
        QMessageBox::Question, QStringLiteral("Are you sure?"),
        QStringLiteral(
            "Use of the manual calibration buttons is non-intuitive, and primarily suited for users "
            "with very specialized needs. The buttons do not sweep for you, nor do they interact "
            "with the NanoVNA calibration.\n\n"
            "If you are trying to do a calibration of the NanoVNA, do so on the device itself "
            "instead. If you are trying to do a calibration with Tovalis, use the Calibration "
            "Assistant if possible.\n\n"
            "If you are certain you know what you are doing, click Yes."),
        QMessageBox::Yes | QMessageBox::Cancel,
        [this, name](QMessageBox::StandardButton answer) {
            if (answer == QMessageBox::Yes) {
                // Remembered before the capture, so the question does not return even if cal_save
                // finds nothing to store.
                app_.settings->setValue(CalibrationSettingsKeys::EXPERT, true);
                cal_save(name);
            }
        },
        QMessageBox::Cancel);
}

// Stores the sweep on screen as a standard of the session's calibration without sweeping. Empty
// and incomplete data are refused first. A measured pass then goes through captureStandard, while
// data without a pass is inserted as it is shown.
void CalibrationWindow::cal_save(const QString& name) {
    // Through and isolation are judged by their S21 data, the three reflection standards by S11.
    const bool transmission = name == "through" || name == "isolation";
    const auto [s11, s21] = app_.currentData();
    const Datapoints& shown = transmission ? *s21 : *s11;
    if (shown.empty()) {
        // Capturing nothing would leave the label claiming a standard that is not there.
        logger()->warn("No sweep data to store as the {} standard", name.toStdString());
        warn(QStringLiteral("No data"),
             QStringLiteral("There is no %1 data to store as the \"%2\" standard.\n\n"
                            "Sweep with the standard connected first.")
                 .arg(transmission ? "S21" : "S11", name));
        return;
    }
    // A stopped sweep has points, so the check for empty data does not catch it.
    if (app_.shownIncomplete()) {
        logger()->warn("Incomplete sweep not stored as the {} standard", name.toStdString());
        warn(QStringLiteral("Incomplete sweep"),
             QStringLiteral("The sweep on screen was stopped before it covered the whole range, so it cannot "
                            "stand for the \"%1\" standard.\n\nSweep again with the standard connected.")
                 .arg(name));
        return;
    }
    // The raw data of the pass is taken, not the trace on screen: that one may already be
    // corrected, and a standard made from it would measure only what the active calibration left
    // over.
    if (const PassSnapshot& pass = app_.shownPass()) {
        captureStandard(*app_.session().calibration(), name, *pass);
        return;
    }
    // A loaded file has no raw data apart from what it holds.
    app_.session().calibration()->insert(name.toStdString(), shown);
    cal_label[name]->setText(countLabel(QStringLiteral("Set"), shown.size()));
    app_.session().calibrationEdited();
}

// Turns one pass into a standard of the given calibration, which is the session's for a manual
// capture and the assistant's own during the assistant. The offset delay is applied to both
// traces, S21 also gets the attenuation, and the label shows the number of points stored.
void CalibrationWindow::captureStandard(Calibration& cal, const QString& name, const SweepPass& pass) {
    // Copied because the offset delay is applied in place and the pass must keep its raw values. A
    // trace that is not there becomes an empty one.
    Datapoints s11 = pass.raw11 ? *pass.raw11 : Datapoints{};
    Datapoints s21 = pass.raw21 ? *pass.raw21 : Datapoints{};
    applyOffsetDelay(app_.session().acquisition().offsetDelay(), s11, s21);
    if (name == "through") {
        // Its reflection from the same sweep measures the load match of port 1.
        const DataSnapshot s21data = app_.withAttenuation(snapshot(std::move(s21)));
        // The label is changed only after the insertion, so a refused through leaves the previous
        // text standing.
        try {
            cal.insertThrough(s11, *s21data);
        } catch (const ValueError& e) {
            warn(QStringLiteral("Through not stored"), QString::fromStdString(e.what()));
            return;
        }
        cal_label[name]->setText(countLabel(QStringLiteral("Set"), s21data->size()));
        return;
    }
    // The through has returned above, so isolation is the only S21 standard left here.
    const bool transmission = name == "isolation";
    const DataSnapshot data =
        transmission ? app_.withAttenuation(snapshot(std::move(s21))) : snapshot(std::move(s11));
    cal.insert(name.toStdString(), *data);
    cal_label[name]->setText(countLabel(QStringLiteral("Set"), data->size()));
    // New standards may leave the applied calibration incomplete.
    app_.session().calibrationEdited();
}

// Rewrites all the labels from what the calibration holds: 101 points read "Set (101 points)" and
// none read "Uncalibrated". The assistant uses it both to return to the active calibration and to
// show the one just applied.
void CalibrationWindow::showStandardsOf(const Calibration& cal) {
    for (const auto& [name, label] : cal_label) {
        const size_t n = cal.data_size(name.toStdString());
        label->setText(n > 0 ? countLabel(QStringLiteral("Set"), n) : QStringLiteral("Uncalibrated"));
    }
}

void CalibrationWindow::showRestored() {
    const std::shared_ptr<Calibration> cal = app_.session().calibration();
    // Standards alone are not enough: until the correction has been calculated, the window keeps
    // the device calibration texts it was built with.
    if (!cal->isCalculated()) {
        return;
    }
    calibration_status_label->setText(countLabel(QStringLiteral("Application calibration"), cal->size()));
    calibration_source_label->setText(text(cal->source));
    showStandardsOf(*cal);
    for (const std::string& note : cal->notes) {
        notes_textedit->appendPlainText(text(note));
    }
}

// Runs on each change of the field. The new value applies to the sweeps already held as well as to
// standards captured from now on; standards stored earlier keep the delay they were captured with.
void CalibrationWindow::setOffsetDelay(double ps) {
    logger()->debug("New offset delay value: {:f} ps", ps);
    // The field is in picoseconds and the acquisition takes seconds: 250 ps becomes 2.5e-10 s.
    app_.session().acquisition().setOffsetDelay(ps / 1e12);
    showRecorrected({"Applying new offset to existing sweep data.", "Saving and displaying corrected data."});
}

void CalibrationWindow::showRecorrected(std::initializer_list<const char*> logLines) {
    for (const char* line : logLines) {
        logger()->debug(line);
    }
    // The owner corrects its passes anew; the main window shows the one it had on screen.
    app_.session().acquisition().recorrect();
}

// Gives the calibration its model of each standard, either ideal or from the typed texts. It has
// to run before calc_corrections, which computes with these models.
void CalibrationWindow::setStandards(Calibration& cal) const {
    if (use_ideal_values->isChecked()) {
        for (CalStandard s : MODELLED_STANDARDS) {
            useIdealStandard(cal, s);
        }
        return;
    }
    const StandardTexts texts = standardTexts();
    for (CalStandard s : MODELLED_STANDARDS) {
        // Each standard is tried on its own: an unreadable text for the open makes only the open
        // ideal, while short, load and through keep their descriptions. The fallback is logged and
        // does not stop the calculation.
        try {
            describeStandard(cal, s, texts);
        } catch (const std::exception& e) {
            useIdealStandard(cal, s);
            const std::string_view name = Calibration::CAL_NAMES[static_cast<size_t>(s)];
            logger()->debug("{}", e.what());
            logger()->warn("Invalid data for \"{}\" calibration standard. Using ideal values.", name);
        }
    }
}

// Shows the outcome of applying a calibration. The note about custom standards is added only on
// success and when the typed values were chosen over the ideal ones.
void CalibrationWindow::setStatusLabels(const Calibration& cal, bool applied) {
    calibration_status_label->setText(applied
                                          ? countLabel(QStringLiteral("Application calibration"), cal.size())
                                          : QStringLiteral("Applying calibration failed."));
    QString source = text(cal.source);
    if (applied && !use_ideal_values->isChecked()) {
        source += QStringLiteral(" (Standards: Custom)");
    }
    calibration_source_label->setText(source);
}

// Computes the session's own calibration, the one cal_save fills. The terms change in place, in an
// object that is already in use, so this is refused while a sweep runs.
bool CalibrationWindow::calculate() {
    if (sweepRunning()) {
        warn(QStringLiteral("Error"), QString::fromUtf8(REFUSED_DURING_SWEEP));
        return false;
    }
    return applyTo(app_.session().calibration(), QStringLiteral("calibration window"));
}

// Common end of the Apply button, the assistant and a loaded file. It sets the standards,
// calculates, and only then makes the calibration the session's. A calibration that is not yet
// active can therefore fail without touching the one in use. Returns true only when the new one is
// in force.
bool CalibrationWindow::applyTo(const std::shared_ptr<Calibration>& cal, const QString& source) {
    const std::shared_ptr<Calibration> active = app_.session().calibration();
    const bool isActive = cal == active;
    // Read before the calculation, because for the active calibration a failure changes this very
    // state.
    const bool wasCalculated = active->isCalculated();
    setStandards(*cal);
    logger()->debug("Attempting calibration calculation.");
    try {
        cal->calc_corrections();
    } catch (const std::exception& e) {
        logger()->error("Calibration failed: {}", e.what());
        warn(QStringLiteral("Error applying calibration"), QString::fromStdString(e.what()));
        // When a separate calibration fails, the active one is still in effect and the status
        // labels go on describing it.
        if (isActive) {
            // The failed calculation took the old terms out of effect: show what the next
            // sweep will show.
            setStatusLabels(*cal, false);
            if (wasCalculated) {
                logger()->debug("Saving and displaying raw data.");
            }
            app_.session().calibrationEdited();
        }
        return false;
    }
    setStatusLabels(*cal, true);
    logger()->debug("Applying calibration to existing sweep data.");
    // In force (again, when it was already): corrected passes and kept for the next start.
    app_.session().setCalibration(cal, {source, use_ideal_values->isChecked()
                                                    ? std::nullopt
                                                    : std::optional<StandardTexts>(standardTexts())});
    return true;
}

// Drops the calibration in the session first, then clears the labels and notes, and finally has
// the existing passes corrected again so that the screen matches. The offset delay and the typed
// standards are not touched.
void CalibrationWindow::reset() {
    app_.session().resetCalibration();
    for (const auto& [name, label] : cal_label) {
        label->setText(QStringLiteral("Uncalibrated"));
    }
    calibration_status_label->setText(QStringLiteral("Device calibration"));
    calibration_source_label->setText(QStringLiteral("Device"));
    notes_textedit->clear();
    showRecorrected({"Saving and displaying raw data."});
}

// ---- Files ----

void CalibrationWindow::loadCalibration() {
    const QString filename = askOpenFile(app_, QString::fromUtf8(CAL_FILTER));
    // An empty name means that the dialog was cancelled, which is no error.
    if (filename.isEmpty()) {
        return;
    }
    // Read into a calibration of its own: whatever the file holds, the active calibration
    // stays in effect until the new one has been computed.
    std::shared_ptr<Calibration> loaded;
    try {
        // Opening either yields a calibration or throws. A file that cannot be read and one
        // without a complete calibration get different messages, and both return before the window
        // or the session has changed.
        loaded = InstrumentSession::openCalibrationFile(filename);
    } catch (const IoError& e) {
        logger()->error("Unable to load calibration {}: {}", filename.toStdString(), e.what());
        warn(QStringLiteral("Calibration not loaded"),
             "Unable to read " + filename + ":\n\n" + e.what() + "\n\nThe active calibration is unchanged.");
        return;
    } catch (const std::exception& e) {
        logger()->warn("No complete calibration in {}", filename.toStdString());
        warn(QStringLiteral("Calibration not loaded"),
             QString::fromStdString(e.what()) + ".\n\nThe active calibration is unchanged.");
        return;
    }
    // Checked directly before applying and not on entry, because a sweep may have started or ended
    // while the file dialog was open.
    if (sweepRunning()) {
        warn(QStringLiteral("Error"), QString::fromUtf8(REFUSED_DURING_SWEEP));
        return;
    }
    // On failure applyTo has already shown the reason; the labels, the notes and the remembered
    // file name stay as they were.
    if (!applyTo(loaded, filename)) {
        return;
    }
    for (const char* name : {"short", "open", "load"}) {
        cal_label[name]->setText(countLabel(QStringLiteral("Loaded"), loaded->data_size(name)));
    }
    if (loaded->isValid2Port()) {
        for (const char* name : {"through", "isolation"}) {
            cal_label[name]->setText(countLabel(QStringLiteral("Loaded"), loaded->data_size(name)));
        }
    }
    // The notes of the file replace those in the window. Appending alone would mix them with the
    // notes of the previous calibration.
    notes_textedit->clear();
    for (const std::string& note : loaded->notes) {
        notes_textedit->appendPlainText(text(note));
    }
    // Stored last, so that only a file whose calibration was really applied is remembered.
    app_.settings->setValue(CalibrationSettingsKeys::FILE, filename);
}

// Saves the session's calibration with the notes from the window. Both refusals come before the
// file dialog, so the user is not asked for a name in vain.
void CalibrationWindow::saveCalibration() {
    const std::shared_ptr<Calibration> cal = app_.session().calibration();
    // Captured standards do not count yet; they have to be applied before there is anything to
    // save.
    if (!cal->isCalculated()) {
        logger()->error("Attempted to save an uncalculated calibration.");
        warn(QStringLiteral("Error"), QStringLiteral("Cannot save an unapplied calibration state."));
        return;
    }
    if (!cal->isValid1Port()) {
        // Standards captured after the calculation cover other frequencies.
        logger()->warn("Calibration save refused: Not a valid 1-Port calibration");
        warn(QStringLiteral("Calibration not saved"),
             QStringLiteral("The calibration can no longer be saved: standards captured after it was applied "
                            "cover other frequencies than the rest, so not every frequency has short, open "
                            "and load values.\n\nCapture the missing standards and apply again, or reset."));
        return;
    }
    const QString filename = askSaveFile(app_, QString::fromUtf8(CAL_FILTER), QStringLiteral("cal"));
    if (filename.isEmpty()) {
        logger()->debug("No file name selected.");
        return;
    }
    // Rebuilt from the text field on each save, otherwise a second save would hold every note
    // twice.
    cal->notes.clear();
    const QString notes = notes_textedit->toPlainText();
    // Splitting an empty text would give one empty note, so it is skipped. Blank lines inside a
    // text are kept: "a", a blank line and "b" become three notes.
    if (!notes.isEmpty()) {
        for (const QString& line : notes.split('\n')) {
            cal->notes.push_back(line.toStdString());
        }
    }
    // On failure the remembered file name stays the old one, although the notes have already been
    // copied into the calibration.
    try {
        cal->save(filename);
    } catch (const std::exception& e) {
        logger()->error("Calibration save failed!");
        Logging::logException(*logger(), e, e.what());
        warn(QStringLiteral("Error"), "Calibration save failed.\n\n" + QString::fromStdString(e.what()));
        return;
    }
    app_.settings->setValue(CalibrationSettingsKeys::FILE, filename);
}
