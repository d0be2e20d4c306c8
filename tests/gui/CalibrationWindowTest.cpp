// The calibration window: layout, manual capture, apply and its refusals and failures, reset,
// offset delay, calibration files and saved standard sets.
#include "../core/CapturedLog.hpp"
#include "CalibrationFixture.hpp"
#include "gui/Charts/Chart.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QGroupBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>

namespace {

// Drives the calibration window through its own buttons and fields and checks the labels, message
// boxes, session data and settings that follow. A test first gets standards into the session's
// calibration, either by clicking the capture buttons after showData or directly with
// insertStandards, which leaves the window's labels alone. Applying then goes through the button
// or calculate(), and a reset puts a new calibration object in the session, so the object has to
// be fetched again afterwards. File dialogs are replaced by functions that return a chosen path,
// while message and input boxes are real and are waited for. The helper flat supplies constant
// readings spaced 1 MHz apart, so index 2 of a default one is 3 MHz.
DataSnapshot flat(size_t n, double re, double im = 0.0, int64_t first = 1'000'000) {
    Datapoints d;
    for (size_t i = 0; i < n; ++i) {
        d.push_back({first + static_cast<int64_t>(1'000'000 * i), re, im});
    }
    return std::make_shared<const Datapoints>(std::move(d));
}

// A file that cannot be opened reads as an empty string, so a check on its content fails in the
// caller instead of here.
QString readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Returns void because the ASSERT macros need it; a failure ends this helper but not the test that
// called it.
void writeFile(const QString& path, const QByteArray& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// The enum value is used directly as the index, so the order of StandardParam and that of
// standard_fields have to agree.
QLineEdit* field(CalibrationWindow& cw, StandardParam p) {
    return cw.standard_fields[static_cast<size_t>(p)];
}

// Searches again on each round of the event loop for up to 5 seconds and gives null if no dialog
// shows up. Hidden dialogs are passed over, since one that was answered earlier may still be a
// child of the window.
QInputDialog* waitInput(QWidget& owner) {
    QInputDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (QInputDialog* d : owner.findChildren<QInputDialog*>()) {
                if (d->isVisible()) {
                    found = d;
                }
            }
            return found != nullptr;
        },
        5000);
    return found;
}

// Item texts in display order, so a comparison covers the position of "New" as well as the names.
QStringList entries(const QComboBox& box) {
    QStringList out;
    for (int i = 0; i < box.count(); ++i) {
        out << box.itemText(i);
    }
    return out;
}

} // namespace

// Pins the state of a window nobody has touched yet: texts, ranges, default field values and which
// groups can be edited. Later tests rely on several of these, such as 50 for OpenC0.
TEST_F(CalibrationTest, LayoutAndTheMainWindowsButton) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    EXPECT_EQ(cw->windowTitle(), "Calibration");
    EXPECT_GE(cw->minimumWidth(), 450);
    EXPECT_EQ(cw->calibration_status_label->text(), "Device calibration");
    EXPECT_EQ(cw->calibration_source_label->text(), "NanoVNA");
    QStringList buttons;
    // standardNames() sets the order in which the captions are collected, so the comparison after
    // the loop checks that order along with the texts.
    for (const QString& name : CalibrationWindow::standardNames()) {
        buttons << cw->cal_button[name]->text();
        EXPECT_EQ(cw->cal_label[name]->text(), "Uncalibrated");
    }
    EXPECT_EQ(buttons, (QStringList{"Short", "Open", "Load", "Through", "Isolation"}));
    EXPECT_EQ(cw->input_offset_delay->suffix(), " ps");
    // The limits are in the unit of the suffix: 10,000,000 ps is 10 microseconds either way.
    EXPECT_EQ(cw->input_offset_delay->minimum(), -10000000);
    EXPECT_EQ(cw->input_offset_delay->maximum(), 10000000);
    EXPECT_EQ(cw->input_offset_delay->decimals(), 2);
    EXPECT_EQ(field(*cw, StandardParam::OpenC0)->text(), "50");
    EXPECT_EQ(field(*cw, StandardParam::LoadR)->text(), "50");
    EXPECT_EQ(field(*cw, StandardParam::ShortL3)->text(), "0");
    EXPECT_EQ(entries(*cw->cal_standard_save_selector), QStringList{"New"});

    // The described standards are editable only without "Use ideal values".
    const QList<QGroupBox*> groups{cw->short_box, cw->open_box, cw->load_box, cw->through_box,
                                   cw->cal_standard_save_box};
    for (QGroupBox* g : groups) {
        EXPECT_FALSE(g->isEnabled()) << g->title().toStdString();
    }
    cw->use_ideal_values->setChecked(false);
    for (QGroupBox* g : groups) {
        EXPECT_TRUE(g->isEnabled()) << g->title().toStdString();
    }

    QPushButton* open = nullptr;
    // The button is looked up by its caption, so a change of that text makes the lookup come back
    // null and the test stop at the assertion below.
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == "Calibration ...") {
            open = b;
        }
    }
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isEnabled());
    open->click();
    EXPECT_TRUE(cw->isVisible());
    // The key goes straight to the calibration window, so the check does not depend on which
    // window has the focus.
    QTest::keyClick(cw, Qt::Key_Escape);
    EXPECT_FALSE(cw->isVisible());

    // Runs only when the environment variable names an output file; the window is shown again
    // because Escape has just hidden it.
    if (const QByteArray out = qgetenv("TOVALIS_RENDER_CALIBRATION_LAYOUT_PNG"); !out.isEmpty()) {
        cw->show();
        QTest::qWait(200);
        EXPECT_TRUE(cw->grab().save(QString::fromLocal8Bit(out)));
    }
}

// A long source path must take its extra height from somewhere other than the buttons' position,
// or they would move under the pointer when a file is loaded.
TEST_F(CalibrationTest, ApplyAndResetStayPutWhenTheSourceWraps) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    cw->show();
    QApplication::processEvents();
    // Positions are mapped to the window itself, so a shift of any layout or group between the
    // button and the window would show up too.
    const QPoint apply = cw->btn_apply->mapTo(cw, QPoint(0, 0));
    const QPoint reset = cw->btn_reset->mapTo(cw, QPoint(0, 0));
    const int sourceHeight = cw->calibration_source_label->height();
    cw->calibration_source_label->setText(
        "/home/someone/measurements/antennas/2026/the-long-wire-at-the-club-station/calibration.cal");
    // Layout changes are carried out by posted events; without this the geometry read below would
    // still be the old one.
    QApplication::processEvents();
    // Guards the premise: if the text stayed on one line, the position checks below would pass
    // without testing anything.
    ASSERT_GT(cw->calibration_source_label->height(), sourceHeight) << "the text did not wrap";
    EXPECT_EQ(cw->btn_apply->mapTo(cw, QPoint(0, 0)), apply);
    EXPECT_EQ(cw->btn_reset->mapTo(cw, QPoint(0, 0)), reset);
    // Unmoved is not enough, as a button could still be cut off; the whole rectangle of the
    // lower-level check has to lie within the window.
    EXPECT_TRUE(cw->rect().contains(QRect(cw->btn_reset->mapTo(cw, QPoint(0, 0)), cw->btn_reset->size())));
}

// Walks one window through the three stages of a manual capture: question declined, question
// confirmed with no data, and capture without a question. The stages depend on each other through
// the ExpertCalibrationUser setting.
TEST_F(CalibrationTest, ManualButtonsWarnOnceThenStoreTheCurrentSweep) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    const QSettings stored(settingsPath(), QSettings::IniFormat);

    // Declined: nothing stored, and the question comes again.
    cw->cal_button["short"]->click();
    QMessageBox* sure = waitBox(*cw, "Are you sure?");
    ASSERT_NE(sure, nullptr);
    // With Cancel as the default button, pressing Enter by reflex does not confirm the warning.
    EXPECT_EQ(sure->defaultButton(), sure->button(QMessageBox::Cancel));
    EXPECT_TRUE(sure->text().endsWith("\n\nIf you are certain you know what you are doing, click Yes."));
    press(sure, QMessageBox::Cancel);
    EXPECT_EQ(cw->cal_label["short"]->text(), "Uncalibrated");
    EXPECT_FALSE(w->settings->value("ExpertCalibrationUser", false).toBool());

    // Confirmed without a sweep on screen: nothing to store, said so.
    cw->cal_button["short"]->click();
    press(waitBox(*cw, "Are you sure?"), QMessageBox::Yes);
    // The answer is remembered as soon as Yes is clicked, even though this capture then finds no
    // data to store.
    EXPECT_TRUE(w->settings->value("ExpertCalibrationUser").toBool());
    QMessageBox* none = waitBox(*cw, "No data");
    ASSERT_NE(none, nullptr);
    press(none, QMessageBox::Ok);
    EXPECT_EQ(cw->cal_label["short"]->text(), "Uncalibrated");
    EXPECT_EQ(w->session().calibration()->size(), 0u);

    // From now on no question: reflection standards take S11, transmission ones S21.
    const DataSnapshot s11 = flat(11, 0.5, 0.1);
    // S11 and S21 get different values so that a standard stored from the wrong trace would be
    // noticed below.
    const DataSnapshot s21 = flat(11, 0.25, -0.2);
    w->showData(s11, s21, "bench");
    for (const QString& name : CalibrationWindow::standardNames()) {
        cw->cal_button[name]->click();
        EXPECT_EQ(openBoxes(*cw), 0) << name.toStdString();
        EXPECT_EQ(cw->cal_label[name]->text(), "Set (11 points)");
    }
    // The sweep starts at 1 MHz in steps of 1 MHz, so the entry for 3 MHz must hold the points at
    // index 2: 0.5 and 0.1 for a reflection standard, 0.25 and -0.2 for a transmission one.
    const CalData* entry = w->session().calibration()->dataset().find(3'000'000);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*(*entry)[CalStandard::Open], (*s11)[2]);
    EXPECT_EQ(*(*entry)[CalStandard::Through], (*s21)[2]);
    EXPECT_EQ(*(*entry)[CalStandard::Isolation], (*s21)[2]);
    // Complete means that the standards are there at the same frequencies, not that their values
    // make sense: short, open and load are all equal here. Capturing does not calculate either;
    // that takes an apply.
    EXPECT_TRUE(w->session().calibration()->isValid2Port());
    EXPECT_FALSE(w->session().calibration()->isCalculated());
}

// Applying is blocked during a sweep, and the block must cost the user nothing: the same standards
// apply once the sweep has stopped.
TEST_F(CalibrationTest, ApplyIsRefusedWhileASweepRuns) {
    SimulatedInstrument sim(boxedSim(knownBox()));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    // The set is complete and valid, so the running sweep is the only reason left for a refusal.
    insertStandards(*w->session().calibration(), knownBox(), frequenciesOf(*w->data11()));
    const QString before = cw->calibration_status_label->text();

    // A single sweep might finish before the click. The mode lives in properties shared between
    // windows, and the fixture's TearDown sets it back to single.
    w->session().setSweepMode(SweepMode::CONTINOUS);
    w->sweep_start();
    ASSERT_TRUE(w->sweep_control->btn_stop->isEnabled());
    cw->btn_apply->click();
    QMessageBox* box = waitBox(*cw, "Error");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(),
              "Unable to apply calibration while a sweep is running. Please stop the sweep and try again.");
    EXPECT_FALSE(w->session().calibration()->isCalculated());
    EXPECT_EQ(cw->calibration_status_label->text(), before);
    press(box, QMessageBox::Ok);

    // The stop is followed by a wait because the sweep has to have ended, not just been asked to,
    // before applying can succeed.
    w->sweep_stop();
    ASSERT_TRUE(waitForIdle(*w));
    cw->btn_apply->click();
    EXPECT_TRUE(w->session().calibration()->isCalculated());
    EXPECT_EQ(cw->calibration_status_label->text(), "Application calibration (101 points)");
}

// Each way for the calculation to fail must reach the user in the words of the model and leave the
// calibration not calculated.
TEST_F(CalibrationTest, ApplyFailuresShowTheModelsMessage) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    const ErrorBox box = knownBox();
    struct Case {
        const char* name;
        std::function<void(Calibration&)> fill;
        const char* message;
    };
    // Each case gets past the check that stops the one before. The first lacks open and load; the
    // second has all three, but short and open are both -0.9 at 1 MHz, the frequency named in the
    // message; the third has three distinct standards at a single frequency.
    const std::vector<Case> cases = {
        {"short only", [](Calibration& c) { c.insert("short", *flat(5, -0.9)); },
         "All of short, open and load calibration stepsmust be completed for calibration to be applied."},
        {"open equal to short",
         [](Calibration& c) {
             c.insert("short", *flat(5, -0.9));
             c.insert("open", *flat(5, -0.9));
             c.insert("load", *flat(5, 0.05));
         },
         "Two of short, open and load returned the same values at frequency 1000000Hz."},
        {"one frequency", [&box](Calibration& c) { insertStandards(c, box, {7'000'000}); },
         "At least two calibration frequencies are needed."},
    };
    for (const Case& c : cases) {
        // Clears what the previous case inserted. Without it the points at 1 to 5 MHz of the
        // second case would remain beside the single 7 MHz point of the third, and a different
        // message could result.
        cw->reset();
        c.fill(*w->session().calibration());
        cw->btn_apply->click();
        QMessageBox* shown = waitBox(*cw, "Error applying calibration");
        ASSERT_NE(shown, nullptr) << c.name;
        EXPECT_EQ(shown->text().toStdString(), c.message) << c.name;
        EXPECT_EQ(cw->calibration_status_label->text(), "Applying calibration failed.") << c.name;
        EXPECT_FALSE(w->session().calibration()->isCalculated()) << c.name;
        press(shown, QMessageBox::Ok);
    }
}

// The fallback is decided per standard: a bad open or load field makes that standard ideal, while
// short and through keep the values typed in.
TEST_F(CalibrationTest, UnreadableStandardFieldsFallBackToIdealOneByOne) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    insertStandards(*w->session().calibration(), knownBox(), {1'000'000, 2'000'000, 3'000'000});
    cw->use_ideal_values->setChecked(false);
    // Four kinds of input: 12 is taken times 1e-12, an empty field counts as 0 and keeps the short
    // usable, 0 for OpenC0 and a word for LoadR each make their standard ideal. The through delay
    // of 25 becomes 25e-12.
    field(*cw, StandardParam::ShortL0)->setText("12");
    field(*cw, StandardParam::ShortL1)->setText("");
    field(*cw, StandardParam::OpenC0)->setText("0");
    field(*cw, StandardParam::LoadR)->setText("fifty");
    field(*cw, StandardParam::ThroughDelay)->setText("25");
    // Has to exist before calculate() runs, since that is when the warnings are logged.
    CapturedLog log;
    ASSERT_TRUE(cw->calculate());
    const std::shared_ptr<Calibration> cal = w->session().calibration();
    EXPECT_FALSE(cal->useIdealShort);
    EXPECT_DOUBLE_EQ(cal->shortL0, 12e-12);
    EXPECT_EQ(cal->shortL1, 0.0);
    EXPECT_TRUE(cal->useIdealOpen);
    EXPECT_TRUE(cal->useIdealLoad);
    EXPECT_FALSE(cal->useIdealThrough);
    EXPECT_DOUBLE_EQ(cal->throughLength, 25e-12);
    EXPECT_EQ(
        log.count(spdlog::level::warn, "Invalid data for \"open\" calibration standard. Using ideal values."),
        1u);
    EXPECT_EQ(
        log.count(spdlog::level::warn, "Invalid data for \"load\" calibration standard. Using ideal values."),
        1u);
    EXPECT_EQ(log.countPrefix(spdlog::level::warn, "Invalid data for \"short\""), 0u);
    // The source says "Custom" because ideal values are unticked, even though two of the standards
    // ended up ideal.
    EXPECT_EQ(cw->calibration_source_label->text(), "Manual (Standards: Custom)");
    EXPECT_EQ(openBoxes(*cw), 0); // not reported to the user
}

// Applying and resetting recompute the sweep already on screen, with no new sweep. The raw
// readings kept by the acquisition make that possible in both directions.
TEST_F(CalibrationTest, ApplyAndResetChangeTheDataOnScreenAtOnce) {
    const ErrorBox box = knownBox();
    // A series circuit has a reflection that changes with frequency, so points corrected with the
    // terms of another frequency would not match.
    const DutModel dut = DutModel::seriesRlc(35, 0.5e-6, 220e-12);
    SimulatedInstrument sim(boxedSim(box, dut));
    auto w = makeWindow();
    connectAndSweep(*w, sim);
    CalibrationWindow* cw = calWindow(*w);
    // Copied before applying, so the comparison after the reset is against the readings as they
    // were at this moment.
    const Datapoints raw11 = *w->session().acquisition().lastComplete()->raw11;
    const QString source = w->sweepSource();
    insertStandards(*w->session().calibration(), box, frequenciesOf(raw11), true);

    cw->btn_apply->click();
    expectNear(
        *w->data11(), [&](int64_t f) { return dut.s11(f); }, 2e-8);
    // Equality of shared pointers: the chart has to hold the very snapshot the main window holds,
    // not merely equal values.
    EXPECT_EQ(w->charts.get("s11", "smith")->dataSnapshot(), w->data11()); // the charts have it
    EXPECT_EQ(w->sweepSource(), source);
    EXPECT_EQ(*w->session().acquisition().lastComplete()->data11, *w->data11());

    // Holding the old object keeps its address in use, so the comparison after the reset really
    // tells a new calibration from the old one.
    const std::shared_ptr<Calibration> applied = w->session().calibration();
    cw->notes_textedit->setPlainText("kept until reset");
    cw->btn_reset->click();
    EXPECT_NE(w->session().calibration(), applied);
    EXPECT_FALSE(w->session().calibration()->isCalculated());
    // Exact equality, not a tolerance: after a reset the screen shows the raw readings themselves,
    // with nothing computed back from corrected ones.
    EXPECT_EQ(*w->data11(), raw11);
    EXPECT_EQ(*w->data21(), *w->session().acquisition().lastComplete()->raw21);
    EXPECT_EQ(w->charts.get("s11", "smith")->dataSnapshot(), w->data11());
    EXPECT_EQ(w->sweepSource(), source);
    EXPECT_EQ(cw->calibration_status_label->text(), "Device calibration");
    EXPECT_EQ(cw->calibration_source_label->text(), "Device");
    EXPECT_TRUE(cw->notes_textedit->toPlainText().isEmpty());
    for (const QString& name : CalibrationWindow::standardNames()) {
        EXPECT_EQ(cw->cal_label[name]->text(), "Uncalibrated");
    }
}

// The offset delay belongs to the acquisition and not to the calibration, which is why a reset
// leaves it in force.
TEST_F(CalibrationTest, OffsetDelayTurnsTheDataOnScreenAndOutlivesAReset) {
    SimulatedInstrument sim(boxedSim(ErrorBox(), DutModel::open()));
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    cw->input_offset_delay->setValue(50); // before any sweep: nothing to show
    EXPECT_TRUE(w->data11()->empty());
    cw->input_offset_delay->setValue(0);
    connectAndSweep(*w, sim);
    const Datapoints raw11 = *w->session().acquisition().lastComplete()->raw11;
    const Datapoints raw21 = *w->session().acquisition().lastComplete()->raw21;

    // The field is in picoseconds and the acquisition in seconds, so 125.5 becomes 125.5e-12.
    cw->input_offset_delay->setValue(125.5);
    EXPECT_DOUBLE_EQ(w->session().acquisition().offsetDelay(), 125.5e-12);
    ASSERT_EQ(w->data11()->size(), raw11.size());
    for (size_t i = 0; i < raw11.size(); ++i) {
        // S11 is corrected with the extra argument set to true and S21 without it, so the two
        // traces turn differently for one delay. Both start from the raw points, as no calibration
        // is applied.
        ASSERT_EQ((*w->data11())[i], correct_delay(raw11[i], 125.5e-12, true));
        ASSERT_EQ((*w->data21())[i], correct_delay(raw21[i], 125.5e-12));
    }
    cw->reset();
    EXPECT_EQ(cw->input_offset_delay->value(), 125.5);
    EXPECT_DOUBLE_EQ(w->session().acquisition().offsetDelay(), 125.5e-12);
    // Computed from the raw point again, which shows that the reset neither dropped the delay nor
    // applied it a second time.
    EXPECT_EQ((*w->data11())[7], correct_delay(raw11[7], 125.5e-12, true));
}

// Saves a two-port and a one-port calibration, then loads them one after the other into the same
// window and compares labels, notes, settings and a corrected point with what was saved.
TEST_F(CalibrationTest, CalibrationFilesRoundTripWithNotesAndLabels) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    const ErrorBox box = knownBox();
    // Both dialog functions capture this by reference, so assigning it chooses the next path; an
    // empty string stands for a cancelled dialog.
    QString answer;
    int saveDialogs = 0;
    w->fileDialogs.save = [&](QWidget*, const QString& filter, const QString& suffix) {
        ++saveDialogs;
        EXPECT_EQ(filter, "Calibration Files (*.cal);;All files (*.*)");
        EXPECT_EQ(suffix, "cal");
        return answer;
    };
    w->fileDialogs.open = [&](QWidget*, const QString& filter) {
        EXPECT_EQ(filter, "Calibration Files (*.cal);;All files (*.*)");
        return answer;
    };

    // Nothing applied yet: nothing to save.
    cw->btn_save_file->click();
    QMessageBox* unapplied = waitBox(*cw, "Error");
    ASSERT_NE(unapplied, nullptr);
    EXPECT_EQ(unapplied->text(), "Cannot save an unapplied calibration state.");
    press(unapplied, QMessageBox::Ok);
    // The refusal comes before the dialog, so the user is not asked for a name that cannot be
    // used.
    EXPECT_EQ(saveDialogs, 0);

    // A two-port calibration of 7 frequencies and a one-port one of 5.
    insertStandards(*w->session().calibration(), box,
                    {1'000'000, 2'000'000, 3'000'000, 4'000'000, 5'000'000, 6'000'000, 7'000'000}, true);
    ASSERT_TRUE(cw->calculate());
    const QString twoPort = dir.filePath("two.cal");
    answer = twoPort;
    cw->btn_save_file->click();
    EXPECT_EQ(w->settings->value("CalibrationFile").toString(), twoPort);
    cw->reset();
    insertStandards(*w->session().calibration(), box,
                    {1'000'000, 3'000'000, 5'000'000, 7'000'000, 9'000'000});
    ASSERT_TRUE(cw->calculate());
    cw->notes_textedit->setPlainText("Kit 85033\nport 0 cable");
    const QString onePort = dir.filePath("one.cal");
    answer = onePort;
    cw->btn_save_file->click();
    // Each line of the notes is written with its own "! " in front, so a note of several lines can
    // be told from the data rows.
    EXPECT_TRUE(readAll(onePort).contains("! Kit 85033\n! port 0 cable\n"));
    // 4 MHz is not among the five one-port frequencies; it falls between 3 and 5 MHz, so the
    // comparison at the end covers interpolation as well as the stored points.
    const Datapoint probe{4'000'000, 0.3, -0.2};
    const Datapoint corrected = w->session().calibration()->correct11(probe);

    // Cancelled dialogs change nothing.
    answer.clear();
    cw->btn_save_file->click();
    cw->btn_load_file->click();
    EXPECT_EQ(w->settings->value("CalibrationFile").toString(), onePort);
    EXPECT_EQ(openBoxes(*cw), 0);

    // Makes sure the labels checked next come from the file and not from the calibration still in
    // memory.
    cw->reset();
    answer = twoPort;
    cw->btn_load_file->click();
    for (const QString& name : CalibrationWindow::standardNames()) {
        EXPECT_EQ(cw->cal_label[name]->text(), "Loaded (7 points)") << name.toStdString();
    }
    EXPECT_TRUE(w->session().calibration()->isValid2Port());
    // Loaded on top of the two-port file without a reset, to see what a one-port file replaces and
    // what it leaves.
    answer = onePort;
    cw->btn_load_file->click();
    EXPECT_EQ(cw->cal_label["short"]->text(), "Loaded (5 points)");
    EXPECT_EQ(cw->cal_label["load"]->text(), "Loaded (5 points)");
    EXPECT_EQ(cw->cal_label["through"]->text(), "Loaded (7 points)"); // untouched by a one-port file
    EXPECT_EQ(cw->cal_label["isolation"]->text(), "Loaded (7 points)");
    EXPECT_EQ(cw->calibration_status_label->text(), "Application calibration (5 points)");
    EXPECT_EQ(cw->calibration_source_label->text(), "one.cal");
    EXPECT_EQ(cw->notes_textedit->toPlainText(), "Kit 85033\nport 0 cable");
    EXPECT_EQ(w->settings->value("CalibrationFile").toString(), onePort);
    EXPECT_TRUE(w->session().calibration()->isCalculated());
    // The through and isolation labels still show 7 points, but those were at 1 to 7 MHz while the
    // new reflection standards reach 9 MHz, so the set no longer counts as two-port.
    EXPECT_FALSE(w->session().calibration()->isValid2Port());
    EXPECT_EQ(w->session().calibration()->correct11(probe), corrected);
}

// Loading must be all or nothing. Whether the file cannot be read, makes no sense or fails only
// when applied, the calibration in use and the display around it stay as they were.
TEST_F(CalibrationTest, DamagedCalibrationFileLeavesTheActiveCalibration) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    const ErrorBox box = knownBox();
    insertStandards(*w->session().calibration(), box, {1'000'000, 2'000'000, 3'000'000});
    ASSERT_TRUE(cw->calculate());
    cw->notes_textedit->setPlainText("active");
    // A path no dialog returns, so any overwriting of the setting by a failed load would be seen.
    w->settings->setValue("CalibrationFile", "/previous.cal");
    const std::shared_ptr<Calibration> active = w->session().calibration();
    // The pointer alone would not reveal a change made inside the same object, so the content is
    // kept for comparison too.
    const auto state = active->state();
    const QString status = cw->calibration_status_label->text();
    const QString header =
        "# Calibration data for Tovalis\n"
        "# Hz ShortR ShortI OpenR OpenI LoadR LoadI ThroughR ThroughI IsolationR IsolationI\n";

    struct Case {
        const char* name;
        QByteArray content; // empty: no file at all
        const char* title;
        const char* text;
    };
    // The titles split the cases by stage: files that yield no calibration are "not loaded",
    // whereas the two that are read but cannot be calculated report an error in applying. In "open
    // equals short" just the 1 MHz row has equal values (-1), which is enough to fail. The binary
    // content is given with a length because a zero byte would otherwise end the string.
    const std::vector<Case> cases = {
        {"missing", {}, "Calibration not loaded", "Unable to read"},
        {"no header", "1000000 -1 0 1 0 0 0\n2000000 -1 0 1 0 0 0\n", "Calibration not loaded",
         "holds no complete calibration"},
        {"binary", QByteArray("\x00\xff\x13garbage\x00\n", 13), "Calibration not loaded",
         "holds no complete calibration"},
        {"one frequency", (header + "1000000 -1 0 1 0 0 0\n").toUtf8(), "Error applying calibration",
         "At least two calibration frequencies are needed."},
        {"open equals short", (header + "1000000 -1 0 -1 0 0 0\n2000000 -1 0 1 0 0 0\n").toUtf8(),
         "Error applying calibration",
         "Two of short, open and load returned the same values at frequency 1000000Hz."},
        {"folder", {}, "Calibration not loaded", "Unable to read"},
    };
    for (const Case& c : cases) {
        QString path = dir.filePath(QString("damaged-%1.cal").arg(c.name));
        // Two cases have no content: "missing" keeps a path where nothing was written, and
        // "folder" gets the directory itself as its path.
        if (!c.content.isEmpty()) {
            writeFile(path, c.content);
        } else if (std::string(c.name) == "folder") {
            path = dir.path();
        }
        w->fileDialogs.open = [path](QWidget*, const QString&) { return path; };
        cw->btn_load_file->click();
        QMessageBox* shown = waitBox(*cw, c.title);
        ASSERT_NE(shown, nullptr) << c.name;
        EXPECT_TRUE(shown->text().contains(c.text)) << c.name << ": " << shown->text().toStdString();
        press(shown, QMessageBox::Ok);
        EXPECT_EQ(w->session().calibration(), active) << c.name;
        EXPECT_EQ(active->state(), state) << c.name;
        EXPECT_TRUE(active->isValid1Port()) << c.name;
        EXPECT_EQ(cw->calibration_status_label->text(), status) << c.name;
        // The standards went into the model directly, so this label was "Uncalibrated" from the
        // start; a load that went halfway would have turned it into "Loaded".
        EXPECT_EQ(cw->cal_label["short"]->text(), "Uncalibrated") << c.name;
        EXPECT_EQ(cw->notes_textedit->toPlainText(), "active") << c.name;
        EXPECT_EQ(w->settings->value("CalibrationFile").toString(), "/previous.cal") << c.name;
    }
}

// A calculated calibration can have its standards changed afterwards, so being calculated does not
// prove that a file with a complete set can be written. Saving has to check both.
TEST_F(CalibrationTest, SaveRefusedOnceLaterCapturesMadeTheSetIncomplete) {
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    // Set in advance so that the capture button stores at once instead of asking first.
    w->settings->setValue("ExpertCalibrationUser", true);
    insertStandards(*w->session().calibration(), knownBox(), {1'000'000, 2'000'000, 3'000'000});
    ASSERT_TRUE(cw->calculate());
    // A short captured at other frequencies: still calculated, no longer complete.
    w->showData(flat(4, -0.95, 0.0, 10'000'000), flat(4, 0.0));
    // The new short lies at 10 to 13 MHz while open and load are at 1 to 3 MHz, so no frequency
    // has all three any more.
    cw->cal_button["short"]->click();
    ASSERT_TRUE(w->session().calibration()->isCalculated());
    ASSERT_FALSE(w->session().calibration()->isValid1Port());
    int saveDialogs = 0;
    // A writable path, so the file would appear if the save went ahead.
    const QString path = dir.filePath("never.cal");
    w->fileDialogs.save = [&](QWidget*, const QString&, const QString&) {
        ++saveDialogs;
        return path;
    };
    cw->btn_save_file->click();
    QMessageBox* refused = waitBox(*cw, "Calibration not saved");
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(refused->text().contains("no longer be saved")) << refused->text().toStdString();
    press(refused, QMessageBox::Ok);
    EXPECT_EQ(saveDialogs, 0);
    EXPECT_FALSE(QFile::exists(path));

    // A place that cannot be written: reported, the setting keeps the last good file.
    cw->reset();
    insertStandards(*w->session().calibration(), knownBox(), {1'000'000, 2'000'000});
    ASSERT_TRUE(cw->calculate());
    w->fileDialogs.save = [&](QWidget*, const QString&, const QString&) {
        return dir.filePath("no/such/dir/x.cal");
    };
    cw->btn_save_file->click();
    QMessageBox* failed = waitBox(*cw, "Error");
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->text().startsWith("Calibration save failed.")) << failed->text().toStdString();
    // No save has succeeded in this test, so the key must not exist at all.
    EXPECT_FALSE(w->settings->contains("CalibrationFile"));
}

// Follows saved sets through three stages: one window writes them, the settings file is read and
// extended by hand, and a second window loads and deletes them.
TEST_F(CalibrationTest, SavedStandardSetsRoundTripThroughTheSettingsFile) {
    {
        auto w = makeWindow();
        CalibrationWindow* cw = calWindow(*w);
        // The group with the save controls is disabled while ideal values are ticked, and a click
        // on a disabled button does nothing.
        cw->use_ideal_values->setChecked(false);
        field(*cw, StandardParam::OpenC0)->setText("41.5");
        field(*cw, StandardParam::LoadR)->setText("49.9");

        // "Load" and "Delete" with "New" selected do nothing.
        cw->btn_load_standard->click();
        cw->btn_delete_standard->click();
        EXPECT_EQ(field(*cw, StandardParam::OpenC0)->text(), "41.5");

        // Cancelled or empty names save nothing.
        cw->btn_save_standard->click();
        QInputDialog* ask = waitInput(*cw);
        ASSERT_NE(ask, nullptr);
        EXPECT_EQ(ask->windowTitle(), "Calibration standard name");
        EXPECT_EQ(ask->labelText(), "Enter name to save as");
        ask->reject();
        cw->btn_save_standard->click();
        ask = waitInput(*cw);
        ask->setTextValue("");
        ask->accept();
        EXPECT_EQ(entries(*cw->cal_standard_save_selector), QStringList{"New"});

        // The same name twice makes two sets.
        for (int i = 0; i < 2; ++i) {
            // "New" is the last entry. Saving selects the set just made, so without this the
            // second round would overwrite the first set instead of adding another.
            cw->cal_standard_save_selector->setCurrentIndex(cw->cal_standard_save_selector->count() - 1);
            cw->btn_save_standard->click();
            ask = waitInput(*cw);
            ASSERT_NE(ask, nullptr);
            ask->setTextValue("Kit A");
            ask->accept();
            QTest::qWait(0);
        }
        EXPECT_EQ(entries(*cw->cal_standard_save_selector), (QStringList{"Kit A", "Kit A", "New"}));
        EXPECT_EQ(cw->cal_standard_save_selector->currentIndex(), 1);

        // A selected set is overwritten under its name, without a question.
        cw->cal_standard_save_selector->setCurrentIndex(0);
        // Only the first set gets this delay, which lets the two sets of the same name be told
        // apart in the file and after loading.
        field(*cw, StandardParam::ShortDelay)->setText("12.5");
        cw->btn_save_standard->click();
        EXPECT_EQ(entries(*cw->cal_standard_save_selector), (QStringList{"Kit A", "Kit A", "New"}));
        EXPECT_EQ(cw->cal_standard_save_selector->currentIndex(), 0);
    }
    {
        // The sets are stored as a numbered array that starts at 1, so index 0 in the selector is
        // group 1 in the file. The block's end destroys this object, which writes its changes out
        // before the second window reads them.
        QSettings stored(settingsPath(), QSettings::IniFormat);
        EXPECT_EQ(stored.value("CalibrationStandards/size").toInt(), 2);
        EXPECT_EQ(stored.value("CalibrationStandards/1/ShortDelay").toString(), "12.5");
        EXPECT_EQ(stored.value("CalibrationStandards/2/ShortDelay").toString(), "0");
        EXPECT_EQ(stored.value("CalibrationStandards/2/OpenC0").toString(), "41.5");
        // A third set written by hand with keys missing: loading uses the read defaults.
        stored.setValue("CalibrationStandards/size", 3);
        stored.setValue("CalibrationStandards/3/Name", "Sparse");
        stored.setValue("CalibrationStandards/3/LoadL", "3");
    }
    auto w = makeWindow();
    CalibrationWindow* cw = calWindow(*w);
    EXPECT_EQ(entries(*cw->cal_standard_save_selector), (QStringList{"Kit A", "Kit A", "Sparse", "New"}));
    EXPECT_FALSE(cw->btn_load_standard->isEnabled()); // while "Use ideal values" is ticked
    cw->use_ideal_values->setChecked(false);
    cw->cal_standard_save_selector->setCurrentIndex(0);
    cw->btn_load_standard->click();
    EXPECT_EQ(field(*cw, StandardParam::ShortDelay)->text(), "12.5");
    EXPECT_EQ(field(*cw, StandardParam::OpenC0)->text(), "41.5");
    EXPECT_EQ(field(*cw, StandardParam::LoadR)->text(), "49.9");
    // The fields still hold the first set, with 41.5 and 12.5. The keys missing from "Sparse" have
    // to bring back 50 and 0 rather than leave those values standing.
    cw->cal_standard_save_selector->setCurrentIndex(2);
    cw->btn_load_standard->click();
    EXPECT_EQ(field(*cw, StandardParam::LoadL)->text(), "3");
    EXPECT_EQ(field(*cw, StandardParam::OpenC0)->text(), "50");
    EXPECT_EQ(field(*cw, StandardParam::ShortDelay)->text(), "0");

    // Deleting closes the gap; deleting the last leaves just "New".
    cw->cal_standard_save_selector->setCurrentIndex(0);
    cw->btn_delete_standard->click();
    EXPECT_EQ(entries(*cw->cal_standard_save_selector), (QStringList{"Kit A", "Sparse", "New"}));
    cw->cal_standard_save_selector->setCurrentIndex(0);
    cw->btn_load_standard->click();
    EXPECT_EQ(field(*cw, StandardParam::ShortDelay)->text(), "0"); // the second "Kit A"
    // Indexes have moved up after the first deletion: "Sparse" is now 1 and the remaining "Kit A"
    // 0.
    cw->cal_standard_save_selector->setCurrentIndex(1);
    cw->btn_delete_standard->click();
    cw->cal_standard_save_selector->setCurrentIndex(0);
    cw->btn_delete_standard->click();
    EXPECT_EQ(entries(*cw->cal_standard_save_selector), QStringList{"New"});
    QSettings stored(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("CalibrationStandards/size").toInt(), 0);
    // Lowering the size is not enough; the keys of the deleted sets have to go as well, or old
    // values would stay in the file.
    EXPECT_FALSE(stored.contains("CalibrationStandards/1/Name"));
}
