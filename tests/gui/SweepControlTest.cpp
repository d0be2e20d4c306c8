// The sweep control panel's field couplings, the sweep settings window and the band editor.
#include "MainWindowFixture.hpp"
#include "MarkerFixtures.hpp"
#include "core/Errors.hpp"
#include "core/Formatting.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Inputs.hpp"
#include "gui/Windows/Bands.hpp"
#include "gui/Windows/SweepSettings.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>

namespace {

QString shortText(int64_t f) {
    return QString::fromStdString(format_frequency_short(static_cast<double>(f)));
}

// The range in force in the session, which can differ from the fields while one of them cannot be
// read.
std::pair<int64_t, int64_t> sweepRange(Tovalis& w) {
    return {w.session().sweepSettings().start, w.session().sweepSettings().end};
}

class SweepControlTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        w = makeWindow();
        // These raw pointers lead into the window held by w, so they must not be used once w is
        // reset. A failed ASSERT in SetUp keeps the test body from running with a null
        // settingsWindow.
        control = w->sweep_control;
        settingsWindow = qobject_cast<SweepSettingsWindow*>(w->window("sweep_settings"));
        ASSERT_NE(settingsWindow, nullptr);
    }

    std::unique_ptr<Tovalis> w;
    SweepControl* control = nullptr;
    SweepSettingsWindow* settingsWindow = nullptr;
};

} // namespace

TEST_F(SweepControlTest, StartStopAndCenterSpanFollowEachOther) {
    control->set_start(1'000'000);
    control->set_end(3'000'000);
    EXPECT_EQ(control->get_center(), 2'000'000);
    EXPECT_EQ(control->get_span(), 2'000'000);
    EXPECT_EQ(sweepRange(*w), std::make_pair(int64_t{1'000'000}, int64_t{3'000'000}));

    // The center of 2 MHz is kept and half the span goes to each side: 2 MHz minus and plus 0.5
    // MHz.
    control->set_span(1'000'000);
    EXPECT_EQ(control->get_start(), 1'500'000);
    EXPECT_EQ(control->get_end(), 2'500'000);
    EXPECT_EQ(sweepRange(*w), std::make_pair(int64_t{1'500'000}, int64_t{2'500'000}));

    // A typed edit couples like the setters.
    control->input_end->clear();
    // Key clicks raise textEdited, which setText does not. With start still at 1.5 MHz, the span
    // is 4.5 - 1.5 = 3 MHz and the center (1.5 + 4.5) / 2 = 3 MHz.
    QTest::keyClicks(control->input_end, "4.5M");
    EXPECT_EQ(control->get_span(), 3'000'000);
    EXPECT_EQ(control->get_center(), 3'000'000);
}

TEST_F(SweepControlTest, CenterRoundsHalvesToEven) {
    // Stop at least 1 Hz per step above start: a range that can be swept.
    control->set_start(1);
    control->set_end(1000); // 500.5 -> 500
    EXPECT_EQ(control->get_center(), 500);
    // Both cases are needed: rounding halves up would pass here but give 501 above, and rounding
    // them down would pass above but give 501 here.
    control->set_end(1002); // 501.5 -> 502
    EXPECT_EQ(control->get_center(), 502);
}

TEST_F(SweepControlTest, NegativeResultsChangeNothing) {
    control->set_start(1'000'000);
    control->set_end(3'000'000);
    control->set_center(1'000'000); // span 2 MHz: start 0, stop 2 MHz
    EXPECT_EQ(control->get_start(), 0);
    EXPECT_EQ(control->get_end(), 2'000'000);
    control->set_span(3'000'000); // would start at -0.5 MHz
    EXPECT_EQ(control->get_start(), 0);
    EXPECT_EQ(control->get_end(), 2'000'000);
    // The span field keeps what was entered although start and stop did not follow it, so after a
    // refused value the fields need not agree.
    EXPECT_EQ(control->get_span(), 3'000'000);

    // Start above stop: no center and span that would contradict the range typed.
    control->set_start(3'000'000);
    EXPECT_TRUE(control->input_span->text().isEmpty());
    EXPECT_TRUE(control->input_center->text().isEmpty());
}

TEST_F(SweepControlTest, StepFollowsSpanSegmentsAndPoints) {
    control->set_start(1'000'000);
    control->set_end(11'000'000);
    // There are segments * points - 1 steps: 1 * 101 - 1 = 100 here, and 2 * 101 - 1 = 201 with
    // two segments below.
    EXPECT_EQ(control->label_step->text(), shortText(10'000'000 / 100) + "/step");
    control->set_end(21'000'000); // the new span counts, not the one before the edit
    EXPECT_EQ(control->label_step->text(), shortText(20'000'000 / 100) + "/step");
    control->set_end(11'000'000);
    control->set_segments(2);
    EXPECT_EQ(control->label_step->text(), shortText(10'000'000 / 201) + "/step");
    EXPECT_EQ(w->session().sweepSettings().segments, 2);
    EXPECT_EQ(w->session().sweepSettings().points, 101);
}

TEST_F(SweepControlTest, UnreadableInputs) {
    const auto before = sweepRange(*w);
    // An unreadable count reads as 1, yet it still keeps the valid range of 1 to 2 MHz set next
    // from reaching the session.
    control->input_segments->setText("abc");
    EXPECT_EQ(control->get_segments(), 1);
    control->set_start(1'000'000);
    control->set_end(2'000'000);
    control->input_start->clear();
    QTest::keyClicks(control->input_start, "xyz");
    EXPECT_EQ(control->get_start(), -1);
    EXPECT_EQ(control->get_span(), 1'000'000); // the coupling stopped
    // Fields that do not read are never put in force: the session keeps the settings it had,
    // and the Sweep button names the unreadable field.
    EXPECT_EQ(sweepRange(*w), before);
}

TEST_F(SweepControlTest, ToggleSettingsCoversOnlyTheFields) {
    control->toggle_settings(true);
    for (QLineEdit* f :
         {static_cast<QLineEdit*>(control->input_start), static_cast<QLineEdit*>(control->input_end),
          static_cast<QLineEdit*>(control->input_center), static_cast<QLineEdit*>(control->input_span),
          control->input_segments}) {
        EXPECT_FALSE(f->isEnabled());
    }
    EXPECT_TRUE(control->btn_settings->isEnabled());
    control->toggle_settings(false);
    EXPECT_TRUE(control->input_span->isEnabled());
}

TEST_F(SweepControlTest, StoredSegmentsShowUntilConnected) {
    // The value has to be in the file before a window reads it, so the window from SetUp goes
    // first. control and settingsWindow are dangling from here on, hence the access through w.
    w.reset();
    {
        // The block ends before the new window is made because the QSettings destructor writes
        // pending changes to the file.
        QSettings s(settingsPath(), QSettings::IniFormat);
        s.setValue("Segments", 5);
    }
    w = makeWindow();
    EXPECT_EQ(w->sweep_control->get_segments(), 5);
}

TEST_F(SweepControlTest, AveragingRules) {
    struct Case {
        const char* count;
        const char* discard;
        Averages expected;
    };
    // A pair that cannot be used is replaced as a whole by 3 and 0: discarding 5 of 5 would leave
    // nothing, and with x as count the discard of 1 goes too.
    for (const Case& c : {Case{"5", "5", {3, 0}}, Case{"25", "6", {25, 6}}, Case{"0", "0", {3, 0}},
                          Case{"4", "-1", {3, 0}}, Case{"x", "1", {3, 0}}, Case{"9", "4", {9, 4}}}) {
        settingsWindow->averages->setText(c.count);
        settingsWindow->truncates->setText(c.discard);
        // setText raises no editingFinished, so the check is called directly. It must also write
        // the values in force back to the fields.
        settingsWindow->update_averaging(settingsWindow->averages, settingsWindow->truncates);
        EXPECT_EQ(w->session().sweepSettings().properties->averages(), c.expected)
            << c.count << "/" << c.discard;
        EXPECT_EQ(settingsWindow->averages->text(), QString::number(c.expected.count));
        EXPECT_EQ(settingsWindow->truncates->text(), QString::number(c.expected.discard));
    }
}

TEST_F(SweepControlTest, AttenuatorRules) {
    EXPECT_EQ(settingsWindow->s21_attenuator->text(), "0.0");
    // Typed text, text shown afterwards, attenuation in force. An accepted number is shown with a
    // decimal, while a refused one becomes a plain 0; inf is refused just as abc is.
    const std::tuple<const char*, const char*, double> cases[] = {
        {"10", "10.0", 10.0}, {"-3", "0", 0.0}, {"2.5", "2.5", 2.5}, {"abc", "0", 0.0}, {"inf", "0", 0.0}};
    for (const auto& [typed, shown, db] : cases) {
        settingsWindow->s21_attenuator->setText(typed);
        settingsWindow->update_attenuator(settingsWindow->s21_attenuator);
        EXPECT_EQ(settingsWindow->s21_attenuator->text(), shown) << typed;
        EXPECT_EQ(w->session().attenuation(), db) << typed;
    }
}

TEST_F(SweepControlTest, BandPaddingAndApply) {
    struct Case {
        int row;
        int padding;
        int64_t start;
        int64_t stop;
    };
    // 160 m with 25 %, 2200 m with 100 %, 20 m unpadded.
    for (const Case& c : {Case{2, 25, 1'750'000, 2'050'000}, Case{0, 100, 133'600, 139'900},
                          Case{7, 0, 14'000'000, 14'350'000}}) {
        // The padding is a percentage of the band's width, added on each side. The 160 m band
        // spans 1.8 to 2.0 MHz, so 25 % is 50 kHz and gives 1.75 to 2.05 MHz.
        settingsWindow->band_list->setCurrentIndex(c.row);
        settingsWindow->update_padding(c.padding);
        EXPECT_EQ(settingsWindow->band_label->text(),
                  "Sweep span: " + shortText(c.start) + " to " + shortText(c.stop));
        settingsWindow->update_band(true);
        EXPECT_EQ(control->get_start(), c.start);
        EXPECT_EQ(control->get_end(), c.stop);
        EXPECT_EQ(control->get_span(), c.stop - c.start);
        EXPECT_EQ(sweepRange(*w), std::make_pair(c.start, c.stop));
    }

    // Padding never starts below 1 Hz.
    BandsModel& bands = *w->bands;
    bands.addRow();
    const int row = bands.rowCount() - 1;
    // Columns 1 and 2 hold start and stop. The band is 990 Hz wide, so full padding gives 10 - 990
    // = -980, raised to 1, and 1000 + 990 = 1990.
    ASSERT_TRUE(bands.setData(bands.index(row, 1), 10));
    ASSERT_TRUE(bands.setData(bands.index(row, 2), 1000));
    settingsWindow->band_list->setCurrentIndex(row);
    settingsWindow->update_padding(100);
    EXPECT_EQ(settingsWindow->band_label->text(), "Sweep span: " + shortText(1) + " to " + shortText(1990));

    // The padding radio buttons drive the same path.
    settingsWindow->band_list->setCurrentIndex(2);
    settingsWindow->pad_10->click();
    EXPECT_EQ(settingsWindow->padding, 10);
    EXPECT_EQ(settingsWindow->band_label->text(),
              "Sweep span: " + shortText(1'780'000) + " to " + shortText(2'020'000));
}

TEST_F(SweepControlTest, EmptyBandPlanLeavesLabelAndSweepAlone) {
    settingsWindow->band_list->setCurrentIndex(2);
    const QString label = settingsWindow->band_label->text();
    // With no rows left there is no band to take a range from, so even an update that applies must
    // leave label and fields as they are.
    w->bands->removeRows(0, w->bands->rowCount());
    control->set_start(5'000'000);
    control->set_end(6'000'000);
    settingsWindow->update_band(true);
    EXPECT_EQ(settingsWindow->band_label->text(), label);
    EXPECT_EQ(control->get_start(), 5'000'000);
}

TEST_F(SweepControlTest, NameModeAndSpacingReachTheSweep) {
    auto* chart = new TestChart("S11 Test");
    w->subscribing_charts.append(chart);
    settingsWindow->sweep_name->setText("Antenna");
    // Emitted by hand, since setText does not raise it; the name then has to reach the session and
    // the chart in subscribing_charts.
    emit settingsWindow->sweep_name->editingFinished();
    EXPECT_EQ(w->session().sweepSettings().properties->name(), "Antenna");
    EXPECT_EQ(chart->sweepTitle(), "Antenna");

    settingsWindow->rbtn_averaged->click();
    EXPECT_EQ(w->session().sweepSettings().properties->mode(), SweepMode::AVERAGE);
    settingsWindow->rbtn_continous->click();
    EXPECT_EQ(w->session().sweepSettings().properties->mode(), SweepMode::CONTINOUS);
    settingsWindow->cb_logarithmic->setChecked(true);
    EXPECT_TRUE(w->session().sweepSettings().properties->logarithmic());
}

TEST_F(SweepControlTest, BandEditorDeletesSelectedRowsOnce) {
    BandsWindow* editor = w->bandsEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->windowTitle(), "Manage bands");
    settingsWindow->btn_manage_bands->click();
    EXPECT_TRUE(editor->isVisible());
    BandsModel& bands = *w->bands;
    const std::vector<Band> before = bands.bands();
    QItemSelectionModel* selection = editor->bands_table->selectionModel();
    // Two cells of row 2 and one of row 5.
    selection->select(bands.index(2, 0), QItemSelectionModel::Select);
    selection->select(bands.index(2, 2), QItemSelectionModel::Select);
    selection->select(bands.index(5, 1), QItemSelectionModel::Select);
    // Row 2 is selected through two cells and must still be deleted once; a second removal would
    // take the row that moved up into its place.
    editor->btn_delete_row->click();
    std::vector<Band> expected = before;
    expected.erase(expected.begin() + 5);
    expected.erase(expected.begin() + 2);
    EXPECT_EQ(bands.bands(), expected);
    // Written at once.
    EXPECT_EQ(BandsModel(dir.filePath("Bands.ini")).bands(), expected);
}

TEST_F(SweepControlTest, BandResetAsksFirst) {
    BandsWindow* editor = w->bandsEditor();
    BandsModel& bands = *w->bands;
    bands.removeRows(0, 3);
    const size_t reduced = bands.bands().size();

    editor->btn_reset_bands->click();
    // The click returns while the question is still open, so the box can be found and answered
    // from here.
    QMessageBox* box = editor->confirmBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->windowTitle(), "Confirm reset");
    EXPECT_EQ(box->text(), "Are you sure you want to reset the bands to default?");
    box->button(QMessageBox::Cancel)->click();
    EXPECT_EQ(bands.bands().size(), reduced);

    editor->btn_reset_bands->click();
    ASSERT_NE(editor->confirmBox(), nullptr);
    editor->confirmBox()->button(QMessageBox::Yes)->click();
    EXPECT_EQ(bands.bands(), BandsModel::default_bands());
    // Read back from the file through a new model, which shows that the reset was stored and not
    // only applied in memory.
    EXPECT_EQ(BandsModel(dir.filePath("Bands.ini")).bands(), BandsModel::default_bands());
}
