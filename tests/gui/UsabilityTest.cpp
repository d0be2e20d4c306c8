// What a new user meets first: fields checked as typed, refused and questioned sweeps, the
// delta marker's readout, markers that keep their frequency, titles, the band editor and the
// dark look.
#include "ChartFixtures.hpp"
#include "MainWindowFixture.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Controls/MarkerControl.hpp"
#include "gui/Inputs.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Theme.hpp"
#include "gui/WindowRegistry.hpp"
#include "gui/Windows/Bands.hpp"
#include "gui/Windows/DisplaySettings.hpp"
#include "gui/Windows/MarkerSettings.hpp"
#include "gui/Windows/SweepSettings.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// n points from `first` in 1 MHz steps.
DataSnapshot ramp(int64_t first, size_t n) {
    Datapoints d;
    for (size_t i = 0; i < n; ++i) {
        // The real part cycles through 0, 0.1 up to 0.6 and starts over at every seventh point, so
        // it stays small however many points are asked for. The cast keeps the frequency sum in
        // signed 64-bit arithmetic.
        d.push_back({first + static_cast<int64_t>(i) * 1'000'000, 0.1 * static_cast<double>(i % 7), 0.05});
    }
    return std::make_shared<const Datapoints>(std::move(d));
}

// Sets only the instrument kind and the device under test; the other options keep the defaults of
// SimOptions.
SimOptions simOf(SimKind kind, DutModel dut) {
    SimOptions o;
    o.kind = kind;
    o.dut = dut;
    return o;
}

// Goes through key events because QLineEdit emits textEdited for those and not for setText(). The
// field's checks therefore run on each partial text as well: "500k" passes through "5", "50" and
// "500".
void type(QLineEdit* field, const char* text) {
    field->clear();
    QTest::keyClicks(field, text);
}

// Text arriving whole, as a paste does.
void paste(QLineEdit* field, const char* text) {
    // setText() alone emits only textChanged, so textEdited is emitted by hand, once, with the
    // text the field really holds. No partial text is seen on the way, unlike in type().
    field->setText(QString::fromUtf8(text));
    emit field->textEdited(field->text());
}

class UsabilityTest : public MainWindowTest {};

TEST_F(UsabilityTest, FieldsAreMarkedAsTheyAreTyped) {
    auto w = makeWindow();
    SweepControl* c = w->sweep_control;
    // A fresh window has empty fields; they are not marked before anything was typed.
    for (QLineEdit* f : {static_cast<QLineEdit*>(c->input_start), static_cast<QLineEdit*>(c->input_end)}) {
        EXPECT_TRUE(Theme::fieldProblem(f).isEmpty());
    }
    // The range set here is what the typed entries are judged against: "500k" as stop is refused
    // below because it lies under this 1 MHz start.
    c->set_start(1'000'000);
    c->set_end(30'000'000);
    struct Case {
        QLineEdit* field;
        const char* text;
        const char* problemWords; // empty: no problem
    };
    // The rows run in order and build on each other. Every field gets its bad entries first and a
    // good one last, which tests both setting and clearing the mark. They end at 1 MHz, 30 MHz and
    // 2 segments, and the 2 segments are still needed for the step count further down.
    const Case cases[] = {
        {c->input_start, "hello", "not a frequency"},        {c->input_start, "1M", ""},
        {c->input_end, "500k", "outside the allowed range"}, {c->input_end, "30M", ""},
        {c->input_segments, "0", "from 1 to 100000"},        {c->input_segments, "-5", "from 1 to 100000"},
        {c->input_segments, "abc", "whole number"},          {c->input_segments, "2", ""},
    };
    for (const Case& k : cases) {
        type(k.field, k.text);
        const QString problem = Theme::fieldProblem(k.field);
        if (k.problemWords[0] == '\0') {
            EXPECT_TRUE(problem.isEmpty()) << k.text << ": " << problem.toStdString();
            EXPECT_TRUE(k.field->toolTip().isEmpty()) << k.text;
            // Compared with the application's palette for this widget, so a leftover of the red
            // tint from the row before would fail.
            EXPECT_EQ(k.field->palette().color(QPalette::Base),
                      QApplication::palette(k.field).color(QPalette::Base));
        } else {
            EXPECT_TRUE(problem.contains(k.problemWords)) << k.text << ": " << problem.toStdString();
            EXPECT_EQ(k.field->toolTip(), problem);
            const QColor tint = k.field->palette().color(QPalette::Base);
            // Only the hue is tested: red must exceed green by more than 30. The exact shade can
            // change without touching this test.
            EXPECT_GT(tint.red(), tint.green() + 30) << k.text << " not tinted red";
        }
    }
    // Centre and span follow only readable values.
    c->set_start(2'000'000);
    c->set_end(4'000'000);
    type(c->input_start, "hello");
    // 2 to 4 MHz has its centre at 3 MHz and a span of 2 MHz. Both must survive the unreadable
    // start, which gives nothing to compute new values from.
    EXPECT_EQ(c->get_center(), 3'000'000);
    EXPECT_EQ(c->get_span(), 2'000'000);
    // Stop below start marks Stop; centre and span of that range would contradict it.
    paste(c->input_start, "5M");
    // 2 segments of 101 points need 201 steps of at least 1 Hz above the start.
    EXPECT_TRUE(Theme::fieldProblem(c->input_end).contains("from 5.000201MHz"))
        << Theme::fieldProblem(c->input_end).toStdString();
    EXPECT_TRUE(c->input_span->text().isEmpty());
    EXPECT_TRUE(c->input_center->text().isEmpty());
}

TEST_F(UsabilityTest, SweepWithoutAnInstrumentSaysSo) {
    auto w = makeWindow();
    // click() runs directly connected slots before it returns, so the box can be looked up at
    // once. A box that blocked in exec() would hold the test here.
    w->sweep_control->btn_start->click();
    QMessageBox* box = findBox(*w, "Not connected");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("No instrument is connected")) << box->text().toStdString();
    // A refused start must leave the control ready for the next try, with no acquisition running
    // behind the message.
    EXPECT_TRUE(w->sweep_control->btn_start->isEnabled());
    EXPECT_FALSE(w->session().acquisition().isRunning());
}

TEST_F(UsabilityTest, BadRangeIsRefusedWithTheFieldAndItsRange) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    // Kept to show after the refusal that the data on screen still has as many points as before.
    const size_t before = w->data11()->size();

    type(w->sweep_control->input_segments, "0");
    w->sweep_control->btn_start->click();
    QMessageBox* box = findBox(*w, "Sweep not started");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("Segments")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("from 1 to 100000")) << box->text().toStdString();
    // The message has to use the window's own terms, so wording that belongs to the program, such
    // as a class name with its bracket, must not reach the user.
    EXPECT_FALSE(box->text().contains("Sweep(")) << box->text().toStdString();
    EXPECT_FALSE(box->text().contains("Illegal")) << box->text().toStdString();
    // Closed before the next attempt, because the second box has the same title and findBox()
    // could otherwise return this one. The count of visible boxes at the end also has to be zero.
    box->close();
    EXPECT_TRUE(w->sweep_control->btn_start->isEnabled());
    EXPECT_EQ(w->data11()->size(), before);

    // The segments are made valid before the start is spoilt, so the second refusal can only be
    // about the start.
    type(w->sweep_control->input_segments, "1");
    type(w->sweep_control->input_start, "hello");
    w->sweep_control->btn_start->click();
    box = findBox(*w, "Sweep not started");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("Start: \"hello\" is not a frequency")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("from 1Hz to 100GHz")) << box->text().toStdString();
    box->close();

    // Fixed, it sweeps.
    w->sweep_control->set_start(27'500'000);
    w->sweep_control->btn_start->click();
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(visibleBoxes(*w), 0);
    // The first point sits at the corrected start, which shows that the data comes from the new
    // sweep and not from the one before the refusals.
    EXPECT_EQ(w->data11()->front().freq, 27'500'000);
}

TEST_F(UsabilityTest, UnusuallyLargeSweepIsQuestionedFirst) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::load(75)));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    w->sweep_control->set_start(1'000'000);
    w->sweep_control->set_end(2'000'000'000);
    // 99999 is still inside the allowed 1 to 100000, so the entry is questioned and not refused.
    // At 101 points a segment it makes 99,999 x 101 = 10,099,899 points, the number expected in
    // the text.
    type(w->sweep_control->input_segments, "99999");

    w->sweep_control->btn_start->click();
    // Beyond the -H's 1.5 GHz and its largest sweep as well: one question says all of it.
    QMessageBox* box = findBox(*w, "Beyond the instrument");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("99,999 segments, 10,099,899 points")) << box->text().toStdString();
    EXPECT_TRUE(box->text().contains("range of 10 kHz\u20131.5 GHz")) << box->text().toStdString();
    EXPECT_EQ(box->text().count("Start it anyway?"), 1);
    box->button(QMessageBox::Cancel)->click();
    // Lets queued work run first; a sweep started in spite of Cancel would then show up in the
    // next check.
    QApplication::processEvents();
    EXPECT_FALSE(w->session().acquisition().isRunning());
    EXPECT_TRUE(w->sweep_control->btn_start->isEnabled());

    // A sweep of ordinary size starts at once.
    w->sweep_control->set_end(30'000'000);
    // With the stop back below 1.5 GHz and 2 x 101 = 202 points, neither reason for a question is
    // left.
    type(w->sweep_control->input_segments, "2");
    w->sweep_control->btn_start->click();
    EXPECT_EQ(findBox(*w, "Large sweep"), nullptr);
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(w->data11()->size(), 202u);
}

// The delta readout: filled when enabled with two placed markers, and after every sweep.
TEST_F(UsabilityTest, DeltaReadoutFollowsEnablingAndEverySweep) {
    // The impedance of a series RLC changes with frequency, so two markers at different points
    // have a difference to show.
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H, DutModel::seriesRlc(30, 1e-6, 100e-12)));
    auto w = makeWindow();
    offerPort(*w, sim);
    w->connect_device();
    ASSERT_TRUE(waitForIdle(*w));
    DeltaMarker* delta = w->delta_marker;
    EXPECT_TRUE(delta->labelText("actualfreq").isEmpty());
    // The hidden box has no readouts yet; a choice of fields made meanwhile is what it shows.
    EXPECT_TRUE(delta->label.empty());
    delta->setFieldSelection({"actualfreq", "impedance"});
    EXPECT_TRUE(delta->label.empty());

    // Works out the expected text from the current sweep, not from the delta marker: second marker
    // minus first, so the sign counts. The snapshot is fetched anew at each call because a sweep
    // replaces it. Both locations must be valid indices, since a negative one would turn into a
    // huge one in the cast.
    const auto expectDifference = [&](const char* when) {
        const DataSnapshot s11 = w->data11();
        const int64_t fa = (*s11)[static_cast<size_t>(w->markers[0]->location)].freq;
        const int64_t fb = (*s11)[static_cast<size_t>(w->markers[1]->location)].freq;
        EXPECT_EQ(delta->labelText("actualfreq"), q(format_frequency_space(static_cast<double>(fb - fa))))
            << when;
        EXPECT_FALSE(delta->labelText("impedance").isEmpty()) << when;
    };

    w->marker_control->check_delta->setChecked(true);
    expectDifference("on enabling");
    // One row for each of the two fields selected while the box was still hidden.
    EXPECT_EQ(delta->leftRowCount(), 2);
    ASSERT_EQ(delta->label.count("actualfreq"), 1u);
    EXPECT_EQ(delta->label.at("actualfreq")->text(), delta->labelText("actualfreq"));

    // Another range: the markers keep their indices, the difference changes with the step.
    w->sweep_control->set_start(27'000'000);
    w->sweep_control->set_end(28'000'000);
    // Read after the new range is set but before it is swept, so the change checked below must
    // come from the sweep itself. Over 1 MHz in 101 points the step is 10 kHz, so markers ten
    // points apart would then read 100 kHz.
    const QString before = delta->labelText("actualfreq");
    w->sweep_control->btn_start->click();
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_NE(delta->labelText("actualfreq"), before);
    expectDifference("after a sweep");

    // Moving a marker updates it too.
    w->markers[1]->setFrequency(QString("27.5M"));
    expectDifference("after moving a marker");
}

TEST_F(UsabilityTest, WindowTitleHasNoEmptyBrackets) {
    auto w = makeWindow();
    // The version is written out in this test, so raising it in the application means changing
    // each of these titles too.
    EXPECT_EQ(w->windowTitle(), "Tovalis 0.3.7");
    // A reference may come without S21, here a null pointer. The 11 in the title is the number of
    // S11 points.
    w->setReference(ramp(1'000'000, 11), nullptr, "a.s1p");
    EXPECT_EQ(w->windowTitle(), "Tovalis 0.3.7 (Reference: a.s1p @ 11 points)");
    w->resetReference();
    EXPECT_EQ(w->windowTitle(), "Tovalis 0.3.7");
}

// The sweep name never runs into a chart's own heading, however long it is.
TEST_F(UsabilityTest, SweepNameKeepsClearOfTheChartHeading) {
    auto w = makeWindow();
    const QString name = "My 10m dipole on the roof, after rain";
    for (const char* key : {"log_mag", "smith", "vswr"}) {
        // A chart of its own, so no layout changes the size under test.
        std::unique_ptr<Chart> chart(w->charts.get("s11", key)->copy());
        chart->setSweepTitle(name);
        for (const int width : {300, 420, 900}) {
            chart->resize(width, 300);
            // A minimum size could stop the resize; the check makes sure that the results below
            // belong to the width they are reported for.
            ASSERT_EQ(chart->width(), width);
            // The two pointers below point into this recording's list of texts, so it has to
            // outlive them.
            const auto device = recordPaint(*chart);
            const RecordingEngine::Text* heading = nullptr;
            const RecordingEngine::Text* title = nullptr;
            for (const auto& t : device->engine.texts) {
                if (t.text.startsWith(chart->name())) {
                    heading = &t;
                }
                // Matched by its beginning only, because a name that does not fit is drawn with
                // its end cut off.
                if (t.text.startsWith("My 10m")) {
                    title = &t;
                }
            }
            ASSERT_NE(heading, nullptr) << key;
            ASSERT_NE(title, nullptr) << key << " at " << width;
            // Measured as the chart measures: with its font on itself.
            const QFontMetricsF metrics(chart->font(), chart.get());
            EXPECT_GE(title->pos.x(), heading->pos.x() + metrics.horizontalAdvance(heading->text))
                << key << " at " << width;
            EXPECT_LE(title->pos.x() + metrics.horizontalAdvance(title->text), width)
                << key << " at " << width << ": " << title->text.toStdString();
            // Repeats the chart's own sum, and must change along with it. If the heading ends at x
            // = 100 in a chart 420 wide, 420 - 4 - 100 - 10 leaves 306: a name up to that width is
            // drawn whole, a wider one ends in an ellipsis.
            const double room =
                width - 4 - (heading->pos.x() + metrics.horizontalAdvance(heading->text)) - 10;
            if (metrics.horizontalAdvance(name) <= room) {
                EXPECT_EQ(title->text, name) << key << " at " << width;
            } else {
                EXPECT_TRUE(title->text.endsWith(QStringLiteral("\u2026"))) << title->text.toStdString();
            }
        }
    }
}

TEST_F(UsabilityTest, SweepSettingsSpeakToTheUser) {
    auto w = makeWindow();
    auto* settingsWindow = qobject_cast<SweepSettingsWindow*>(w->window("sweep_settings"));
    ASSERT_NE(settingsWindow, nullptr);
    // The text on the button is spelled correctly although the member's name is not; the two must
    // not be aligned by search and replace.
    EXPECT_EQ(settingsWindow->rbtn_continous->text(), "Continuous sweep");
    for (QLabel* label : settingsWindow->findChildren<QLabel*>()) {
        // The double space in the list catches sentences joined badly from several pieces.
        for (const char* wrong : {"Continous", "Some times", "SweepControl", "  ", "logarithmical"}) {
            EXPECT_FALSE(label->text().contains(wrong)) << label->text().toStdString();
        }
    }
    // The mode keeps its stored name.
    settingsWindow->rbtn_continous->click();
    EXPECT_EQ(toString(w->session().sweepSettings().properties->mode()), "SweepMode.CONTINOUS");
}

TEST_F(UsabilityTest, BandEditorReadsFrequenciesAndRefusesStartAboveEnd) {
    auto w = makeWindow();
    BandsWindow* editor = w->bandsEditor();
    const int row160 = 2; // 160 m: 1.8 to 2.0 MHz
    // The row number depends on the default band list. A change there stops the test here, before
    // it edits the wrong band.
    ASSERT_EQ(w->bands->bands()[row160].name, "160 m");
    struct Case {
        int column;
        const char* text;
        bool stored;
        int64_t start;
        int64_t end;
    };
    // Column 1 is the start, column 2 the end, and a bare number is read as hertz. Each row works
    // on what the rows before it left: the first two narrow the band to 1.85 to 1.9 MHz, which is
    // why 1.95M as start and 1.8M as end are refused, and the last one widens it to 2 MHz.
    // Reordering them changes the expected values.
    const Case cases[] = {
        {2, "1.9M", true, 1'800'000, 1'900'000},   {1, "1850k", true, 1'850'000, 1'900'000},
        {1, "1.95M", false, 1'850'000, 1'900'000}, // above the end
        {2, "1.8M", false, 1'850'000, 1'900'000},  // below the start
        {2, "abc", false, 1'850'000, 1'900'000},   {2, "2000000", true, 1'850'000, 2'000'000},
    };
    for (const Case& k : cases) {
        // The check comes before the change, since the outcome depends on the band as it stands.
        // Both calls must agree on whether the entry is acceptable.
        EXPECT_EQ(editor->frequencyProblem(row160, k.column, k.text).isEmpty(), k.stored) << k.text;
        EXPECT_EQ(editor->setFrequency(row160, k.column, k.text), k.stored) << k.text;
        EXPECT_EQ(w->bands->bands()[row160].start, k.start) << k.text;
        EXPECT_EQ(w->bands->bands()[row160].end, k.end) << k.text;
        QMessageBox* refusal = nullptr;
        for (QMessageBox* box : editor->findChildren<QMessageBox*>()) {
            // Boxes closed in earlier rows can still be children of the editor, so only a visible
            // one counts as this row's refusal.
            if (box->isVisible() && box->windowTitle() == "Band not changed") {
                refusal = box;
            }
        }
        EXPECT_EQ(refusal != nullptr, !k.stored) << k.text;
        if (refusal != nullptr) {
            refusal->close();
            QApplication::processEvents();
        }
    }
    // A new row's end counts as not entered yet, so its start can be typed first.
    w->bands->addRow();
    const int last = w->bands->rowCount() - 1;
    EXPECT_TRUE(editor->setFrequency(last, 1, "3.5M"));
    // The start is now 3.5 MHz, so from here on the end is checked against it: 3.4M is refused and
    // 3.8M accepted.
    EXPECT_FALSE(editor->frequencyProblem(last, 2, "3.4M").isEmpty());
    EXPECT_TRUE(editor->setFrequency(last, 2, "3.8M"));

    // Typing in the table's own editor marks a wrong entry at once.
    editor->show();
    editor->bands_table->edit(w->bands->index(row160, 1));
    QApplication::processEvents();
    // The line edit exists only while a cell is being edited, so it is looked up after edit() has
    // opened it.
    auto* field = editor->bands_table->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The rows above left this band ending at 2 MHz, so 5M is too high as a start and 1.81M is
    // fine. The mark must appear while typing, before the entry is committed.
    type(field, "5M");
    EXPECT_TRUE(Theme::fieldProblem(field).contains("above the band's end"))
        << Theme::fieldProblem(field).toStdString();
    type(field, "1.81M");
    EXPECT_TRUE(Theme::fieldProblem(field).isEmpty());
}

TEST_F(UsabilityTest, DarkModeDarkensTheWindowAndKeepsDefaultsReadable) {
    auto w = makeWindow();
    auto* setup = qobject_cast<DisplaySettingsWindow*>(w->window("setup"));
    ASSERT_NE(setup, nullptr);
    Chart* rl = w->charts.get("s11", "log_mag");
    // The light colours are read before the switch, as the dark ones are judged relative to them.
    const QColor lightReference = rl->referenceColor();
    const QColor lightBands = w->bands->color();
    const QColor lightMarker3 = w->markers[2]->color();
    EXPECT_EQ(lightMarker3, QColor(0, 0, 255));

    setup->darkModeOption->setChecked(true);
    EXPECT_TRUE(Theme::isDark());
    EXPECT_LT(w->palette().color(QPalette::Window).lightness(), 80);
    EXPECT_GT(w->palette().color(QPalette::WindowText).lightness(), 180);
    // The field is checked apart from the window because an input can carry a palette of its own,
    // as the tint for wrong entries does.
    EXPECT_LT(w->sweep_control->input_start->palette().color(QPalette::Base).lightness(), 80);
    EXPECT_EQ(rl->backgroundColor(), QColor(Qt::black));
    // On black the defaults would hardly show; they are drawn lighter, stored as they were.
    const auto onBlack = [](const QColor& c) { return c.alphaF() * c.lightnessF(); };
    // Over black, a translucent colour shows roughly as alpha times lightness. The stored
    // reference colour (0, 0, 255, 48) gives 48/255 x 0.5, about 0.09, so the drawn one has to
    // exceed about 0.28.
    EXPECT_GT(onBlack(rl->referenceColor()), 3 * onBlack(lightReference));
    EXPECT_GT(onBlack(w->bands->color()), 1.5 * onBlack(lightBands));
    EXPECT_GT(w->markers[2]->color().lightness(), lightMarker3.lightness());
    // color() is what gets drawn and follows the theme; chosenColor() stays what was chosen.
    // Saving the drawn one would make the lighter shade permanent.
    EXPECT_EQ(w->markers[2]->chosenColor(), QColor(0, 0, 255));
    // Reads the settings file through a second object. QSettings objects on the same file in one
    // process share their values, so no sync is needed first.
    QSettings stored(settingsPath(), QSettings::IniFormat);
    EXPECT_EQ(stored.value("ReferenceColor").value<QColor>(), QColor(0, 0, 255, 48));
    EXPECT_TRUE(stored.value("DarkMode").toBool());
    // A colour the user chose is drawn as chosen.
    setup->setReferenceColor(QColor(10, 200, 10, 200));
    EXPECT_EQ(rl->referenceColor(), QColor(10, 200, 10, 200));

    // Theme::isDark() takes no window: the look is shared by the whole process. Switching back
    // tests the return and also leaves the light look for the tests that follow.
    setup->darkModeOption->setChecked(false);
    EXPECT_FALSE(Theme::isDark());
    EXPECT_GT(w->palette().color(QPalette::Window).lightness(), 150);
    EXPECT_EQ(w->markers[2]->color(), QColor(0, 0, 255));
}

TEST(WindowRegistry, BuildsARegisteredWindowOnFirstUseOnly) {
    // Declared first and so destroyed last. As the parent it deletes both widgets, the one built
    // on demand and the one made at once.
    QWidget owner;
    WindowRegistry windows;
    int built = 0;
    // The factory is only stored here; the counter it holds by reference shows when it runs and
    // how often.
    windows.add("about", [&] {
        ++built;
        return new QWidget(&owner);
    });
    auto* eager = new QWidget(&owner);
    // A window that already exists is assigned under its key and needs no factory.
    windows["file"] = eager;
    EXPECT_TRUE(windows.contains("about"));
    EXPECT_FALSE(windows.isBuilt("about"));
    EXPECT_EQ(built, 0);
    QWidget* about = windows.get("about");
    ASSERT_NE(about, nullptr);
    // Both ways of access must return the widget already built; a second run of the factory would
    // raise the counter to 2.
    EXPECT_EQ(windows["about"], about);
    EXPECT_EQ(windows.get("about"), about);
    EXPECT_EQ(built, 1);
    EXPECT_EQ(windows.get("file"), eager);
    // An unknown key gives null and, as the next line checks, leaves no entry behind, unlike
    // operator[] of a std::map.
    EXPECT_EQ(windows.get("tdr"), nullptr);
    EXPECT_FALSE(windows.contains("tdr"));
}

TEST_F(UsabilityTest, ToolWindowsAreBuiltWhenFirstShown) {
    auto w = makeWindow();
    for (const char* key : {"file", "sweep_settings"}) {
        EXPECT_TRUE(w->windows.contains(key)) << key;
        EXPECT_FALSE(w->windows.isBuilt(key)) << key;
    }
    w->sweep_control->btn_settings->click();
    // Asked before the window is fetched by its key, since fetching could itself build it and hide
    // that the click did not.
    EXPECT_TRUE(w->windows.isBuilt("sweep_settings"));
    EXPECT_TRUE(w->window("sweep_settings")->isVisible());
}

} // namespace
