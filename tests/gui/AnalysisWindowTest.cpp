// The analysis window on a real main window: its forms, manual and automatic runs, marker
// moves and the sweep range of the magnetic-loop analysis, both only when the user asks. Forms are rendered
// to TOVALIS_RENDER_DIR when it is set, for a look by eye.
#include "gui/Windows/AnalysisWindow.hpp"

#include "MainWindowFixture.hpp"
#include "core/Analysis/VswrAnalysis.hpp"
#include "core/Formatting.hpp"
#include "gui/Analysis/FilterAnalyses.hpp"
#include "gui/Analysis/PeakSearch.hpp"
#include "gui/Analysis/VSWR.hpp"
#include "gui/Marker/Widget.hpp"
#include "sim/DutModel.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Integer hertz, so grid frequencies such as 1 * MHZ + 500 * KHZ * i stay exact and can be
// compared with EXPECT_EQ instead of a tolerance.
constexpr int64_t KHZ = 1000;
constexpr int64_t MHZ = 1000000;

// Does nothing when the variable is unset or empty. The result of save() is not checked, so a
// directory that can't be written to leaves the tests passing without pictures.
void keep(QWidget& widget, const QString& name) {
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    if (!dir.isEmpty()) {
        widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

// Fixture that builds a fresh main window per test and reaches the analysis window through it.
// Tests push synthetic sweeps in with feed(), pick a form with select(), run it, then read labels,
// rows and markers directly from the widgets. No instrument takes part: showData() is the entry
// point for the data.
class AnalysisWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        w = makeWindow();
        aw = qobject_cast<AnalysisWindow*>(w->window("analysis"));
        // The cast gives null if the window is absent or of another type. A fatal failure in SetUp
        // makes GoogleTest skip the test body, so the tests can use aw without checking it.
        ASSERT_NE(aw, nullptr);
    }

    // A sweep of the device handed to the main window as a finished data update.
    void feed(const DutModel& dut, int64_t start, int64_t step, int points) {
        // Both lists get the same frequencies at the same indices, so a marker's location is valid
        // in either. The last point lies at start + step * (points - 1): 400 points from 1 MHz in
        // 500 kHz steps end at 200.5 MHz.
        auto s11 = std::make_shared<Datapoints>();
        auto s21 = std::make_shared<Datapoints>();
        for (int i = 0; i < points; ++i) {
            const int64_t f = start + step * i;
            const Complex a = dut.s11(f);
            const Complex b = dut.s21(f);
            s11->push_back({f, a.real(), a.imag()});
            s21->push_back({f, b.real(), b.imag()});
        }
        w->showData(s11, s21, "test");
    }
    // Hands over empty lists rather than null pointers, which stands for an update that carries no
    // points.
    void feedNothing() {
        w->showData(std::make_shared<const Datapoints>(), std::make_shared<const Datapoints>(), "none");
    }

    // Goes through the combo box, as a user's choice does, so the form is swapped by the window's
    // own handling. A fatal assertion here leaves just this helper; the calling test carries on
    // with the earlier form.
    void select(const QString& text) {
        const int index = aw->analysis_list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        aw->analysis_list->setCurrentIndex(index);
    }
    // Looks the analysis up by its list text without selecting it. An unknown text or a T that
    // doesn't match ends as a null pointer, because findText() gives -1, the item data is then
    // empty and the cast fails.
    template <typename T> T* analysis(const QString& text) {
        return qobject_cast<T*>(
            aw->analysis_list->itemData(aw->analysis_list->findText(text)).value<Analysis*>());
    }
    static QString fieldText(FilterAnalysis* a, FilterField f) { return a->field(f)->text(); }
    // The texts of the rows a VSWR analysis added under its results heading.
    static std::string resultRows(VSWRAnalysis* a) { return resultRowList(a).join('|').toStdString(); }
    // Reads the form from the row below the results heading to the end. Label and field texts are
    // joined with a space, so a label "Minimum" with the field "14.2000MHz (1.24)" becomes one
    // string, and a separator line becomes "----". Rows without either give an empty string, so
    // the list size still equals the row count.
    static QStringList resultRowList(VSWRAnalysis* a) {
        QStringList rows;
        int heading = -1;
        QFormLayout::ItemRole role{};
        a->layout->getWidgetPosition(a->results_label, &heading, &role);
        for (int row = heading + 1; row < a->layout->rowCount(); ++row) {
            QString text;
            QLayoutItem* seen = nullptr;
            for (auto r : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole}) {
                QLayoutItem* item = a->layout->itemAt(row, r);
                // QFormLayout returns a spanning item for the field role as well as for the
                // spanning role. Without this check its text would appear twice in the row. Empty
                // cells are skipped here too, as seen starts as null.
                if (item == seen) {
                    continue;
                }
                seen = item;
                auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
                if (label) {
                    text += (text.isEmpty() ? "" : " ") + label->text();
                } else if (item && qobject_cast<QHLine*>(item->widget())) {
                    text += "----";
                }
            }
            rows << text;
        }
        return rows;
    }
    // Returns null unless the layout holds exactly one item, so comparing the result with a form
    // also proves that the previous form was taken out.
    QWidget* shownForm() const {
        return aw->analysis_layout->count() == 1 ? aw->analysis_layout->itemAt(0)->widget() : nullptr;
    }

    std::unique_ptr<Tovalis> w;
    // Borrowed from w, which has to outlive each use of it.
    AnalysisWindow* aw = nullptr;
};

TEST_F(AnalysisWindowTest, OpensOnTheLowPassFormWithNothingRun) {
    EXPECT_EQ(aw->windowTitle(), "Sweep analysis");
    QStringList items;
    for (int i = 0; i < aw->analysis_list->count(); ++i) {
        items << aw->analysis_list->itemText(i);
    }
    EXPECT_EQ(items, (QStringList{"Low-pass filter", "Band-pass filter", "High-pass filter",
                                  "Band-stop filter", "Peak search", "VSWR analysis", "MagLoop analysis"}));
    auto* lowPass = qobject_cast<LowPassAnalysis*>(aw->analysis);
    ASSERT_NE(lowPass, nullptr);
    EXPECT_EQ(shownForm(), lowPass->widget());
    for (QLabel* label : lowPass->widget()->findChildren<QLabel*>()) {
        // Result labels are told apart by the ending of their object name; headings and notes
        // carry text from the start and must not be counted.
        if (label->objectName().endsWith("_label")) {
            EXPECT_TRUE(label->text().isEmpty()) << label->objectName().toStdString();
        }
    }
    bool note = false;
    for (QLabel* label : lowPass->widget()->findChildren<QLabel*>()) {
        note = note || label->text() == "Please place Marker 1 in the filter passband.";
    }
    EXPECT_TRUE(note);
    EXPECT_EQ(aw->analysis_layout->contentsMargins(), QMargins(0, 0, 0, 0));

    // The main window's button shows it; Escape hides it.
    QPushButton* button = nullptr;
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
        if (b->text() == "Analysis ...") {
            button = b;
        }
    }
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    button->click();
    EXPECT_TRUE(aw->isVisible());
    QTest::keyClick(aw, Qt::Key_Escape);
    EXPECT_FALSE(aw->isVisible());
}

TEST_F(AnalysisWindowTest, LowPassMovesTheFirstTwoMarkersOnlyWhenAsked) {
    feed(DutModel::lowpass(30e6), 1 * MHZ, 500 * KHZ, 400);
    ASSERT_EQ(w->markers.front()->location, 0); // default place: the first point, in the passband
    Marker* first = w->markers[0];
    Marker* second = w->markers[1];
    const int64_t secondBefore = second->freq;
    auto* a = qobject_cast<FilterAnalysis*>(aw->analysis);
    EXPECT_FALSE(a->checkbox_move_markers->isChecked());
    // With the box unticked the run still fills the results; just the marker moves are held back.
    aw->btn_run_analysis->click();
    EXPECT_EQ(a->result_label->text(), "Analysis complete (400 points)");
    EXPECT_FALSE(fieldText(a, FilterField::Cutoff).isEmpty());
    EXPECT_EQ(second->freq, secondBefore) << "the user's marker stays";

    a->checkbox_move_markers->setChecked(true);
    aw->btn_run_analysis->click();
    EXPECT_EQ(first->freq, 1 * MHZ);
    EXPECT_EQ(first->location, 0);
    // The cut-off: the first point past -3 dB, within a step above the exact 29.98 MHz.
    const double exact = 30e6 * std::pow(std::pow(10.0, 0.3) - 1.0, 1.0 / 6.0);
    // The model's power falls as 1 / (1 + (f / 30 MHz)^6), which gives the exact -3 dB point
    // above. The grid has points at 29.5 and 30.0 MHz around it, so the marker is expected at 30.0
    // MHz, index 58.
    EXPECT_GE(static_cast<double>(second->freq), exact);
    EXPECT_LT(static_cast<double>(second->freq), exact + 500 * KHZ);
    // A marker holds its place as an index, a frequency and an input text. All three must agree
    // after the move, or the marker would show one point and read another.
    EXPECT_EQ((*w->data11())[static_cast<size_t>(second->location)].freq, second->freq);
    EXPECT_EQ(second->frequencyInput->text(),
              QString::fromStdString(format_frequency_inputs(static_cast<double>(second->freq))));
    EXPECT_TRUE(fieldText(a, FilterField::Cutoff)
                    .startsWith(QString::fromStdString(format_frequency(static_cast<double>(second->freq)))));

    // A first marker without a point (its search failed) is asked to be placed; nothing else
    // is filled and the second marker stays where it was.
    const int64_t before = second->freq;
    // Set directly on the marker, whose frequency is left alone, so the run has to go by the
    // location to notice that there is no point.
    first->location = -1;
    aw->runAnalysis();
    EXPECT_EQ(a->result_label->text(), "Please place Marker 1 in the passband.");
    EXPECT_TRUE(fieldText(a, FilterField::Cutoff).isEmpty());
    EXPECT_EQ(second->freq, before);
}

TEST_F(AnalysisWindowTest, SwitchingFormsKeepsEachOnesResults) {
    feed(DutModel::bandpass(10e6, 1e6), 5 * MHZ, 10 * KHZ, 1001);
    // The sweep covers 5 to 15 MHz, so the default place at the first point lies far outside the
    // passband. The marker has to be moved to 10 MHz before the analysis can start from it.
    w->markers[0]->setFrequency(QString("10M"));
    select("Band-pass filter");
    auto* bandPass = analysis<BandPassAnalysis>("Band-pass filter");
    ASSERT_EQ(aw->analysis, bandPass);
    bandPass->checkbox_move_markers->setChecked(true);
    EXPECT_TRUE(fieldText(bandPass, FilterField::CenterFrequency).isEmpty()); // selecting does not run
    aw->runAnalysis();
    const QString centre = fieldText(bandPass, FilterField::CenterFrequency);
    // The field's text is parsed back to a number, and one grid step of 10 kHz is allowed either
    // way.
    EXPECT_NEAR(static_cast<double>(parse_frequency(centre)), 10e6, 10 * KHZ) << centre.toStdString();
    // Second and third marker on the cut-offs, the first on the centre.
    EXPECT_LT(w->markers[1]->freq, 10 * MHZ);
    EXPECT_GT(w->markers[2]->freq, 10 * MHZ);
    EXPECT_NEAR(static_cast<double>(w->markers[0]->freq), 10e6, 10 * KHZ);

    select("Peak search");
    EXPECT_EQ(shownForm(), analysis<SimplePeakSearchAnalysis>("Peak search")->widget());
    // The window isn't shown in this test, so isVisible() would be false for any form.
    // isVisibleTo() asks whether the form would show if the window did.
    EXPECT_FALSE(bandPass->widget()->isVisibleTo(aw));
    select("Band-pass filter");
    EXPECT_EQ(shownForm(), bandPass->widget());
    EXPECT_EQ(fieldText(bandPass, FilterField::CenterFrequency), centre);
}

TEST_F(AnalysisWindowTest, AutomaticRunFollowsDataUpdatesThroughOneConnection) {
    // Counts the first marker's moves, which stand in for the number of runs: a run with the move
    // box ticked is expected to emit the signal once.
    QSignalSpy moves(w->markers[0], &Marker::updated);
    aw->checkbox_run_automatically->setChecked(true);
    EXPECT_FALSE(aw->analysis_list->isEnabled());
    aw->checkbox_run_automatically->setChecked(false);
    EXPECT_TRUE(aw->analysis_list->isEnabled());
    aw->checkbox_run_automatically->setChecked(true);
    // Calls the handler directly, since the check box emits nothing when its state stays the same.
    // A second connection made here would show below as two moves for one update.
    aw->toggleAutomaticRun(Qt::Checked); // ticked again without a change of state
    EXPECT_TRUE(aw->runsAutomatically());
    qobject_cast<FilterAnalysis*>(aw->analysis)->checkbox_move_markers->setChecked(true);

    // Each update runs the low-pass once, which moves the first marker once; hidden or not.
    aw->hide();
    feed(DutModel::lowpass(30e6), 1 * MHZ, 500 * KHZ, 400);
    EXPECT_EQ(moves.count(), 1);
    auto* a = qobject_cast<FilterAnalysis*>(aw->analysis);
    EXPECT_EQ(a->result_label->text(), "Analysis complete (400 points)");
    // Each feed has a different number of points, 400, 401 and 402, so the result text tells which
    // update the last run used.
    feed(DutModel::lowpass(30e6), 1 * MHZ, 500 * KHZ, 401);
    EXPECT_EQ(moves.count(), 2);
    EXPECT_EQ(a->result_label->text(), "Analysis complete (401 points)");

    aw->checkbox_run_automatically->setChecked(false);
    EXPECT_FALSE(aw->runsAutomatically());
    feed(DutModel::lowpass(30e6), 1 * MHZ, 500 * KHZ, 402);
    EXPECT_EQ(moves.count(), 2);
    EXPECT_EQ(a->result_label->text(), "Analysis complete (401 points)");
    // The button works in either state.
    aw->btn_run_analysis->click();
    EXPECT_EQ(a->result_label->text(), "Analysis complete (402 points)");
}

TEST_F(AnalysisWindowTest, PeakSearchMovesTheFirstMarkerOnlyWhenAsked) {
    select("Peak search");
    auto* peak = analysis<SimplePeakSearchAnalysis>("Peak search");
    EXPECT_TRUE(peak->rbtn_data_s21_gain->isChecked());
    EXPECT_TRUE(peak->rbtn_peak_positive->isChecked());
    // The grid runs from 12 to 17 MHz in 5 kHz steps and 14.2 MHz falls exactly on index 440, so
    // the expected frequency text needs no tolerance.
    feed(DutModel::antenna(14.2e6), 12 * MHZ, 5 * KHZ, 1001);
    peak->rbtn_data_vswr->setChecked(true);
    peak->rbtn_peak_negative->setChecked(true);
    const int64_t before = w->markers[0]->freq;
    aw->runAnalysis();
    EXPECT_EQ(peak->peak_frequency->text(), "14.2000MHz");
    EXPECT_EQ(peak->peak_value->text(), "1.24");
    EXPECT_EQ(w->markers[0]->freq, before);

    peak->checkbox_move_marker->setChecked(true);
    // Another quantity and direction, so the peak is not assumed to be at 14.2 MHz; the shown
    // frequency is checked against the marker instead.
    peak->rbtn_data_resistance->setChecked(true);
    peak->rbtn_peak_positive->setChecked(true);
    aw->runAnalysis();
    EXPECT_TRUE(peak->peak_value->text().endsWith(" \u2126"));
    const int64_t moved = w->markers[0]->freq;
    EXPECT_EQ(peak->peak_frequency->text(),
              QString::fromStdString(format_frequency(static_cast<double>(moved))));
    EXPECT_EQ((*w->data11())[static_cast<size_t>(w->markers[0]->location)].freq, moved);

    // No data: the last results stay.
    feedNothing();
    aw->runAnalysis();
    EXPECT_EQ(peak->peak_frequency->text(),
              QString::fromStdString(format_frequency(static_cast<double>(moved))));
}

TEST_F(AnalysisWindowTest, VswrRowsAreReplacedAndMagLoopNarrowsTheSweepWhenAsked) {
    select("VSWR analysis");
    auto* vswr = analysis<VSWRAnalysis>("VSWR analysis");
    EXPECT_DOUBLE_EQ(vswr->input_vswr_limit->value(), 1.5);
    // Run before any data is fed: the form must report that nothing was found as a single row.
    aw->runAnalysis();
    EXPECT_EQ(resultRows(vswr), "No areas found with VSWR below 1.5.");

    feed(DutModel::antenna(14.2e6), 12 * MHZ, 5 * KHZ, 1001);
    aw->runAnalysis();
    // The second run must replace the first one's rows. If they were appended, the count below
    // would exceed four.
    aw->runAnalysis();
    const QStringList rows = resultRowList(vswr);
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith("Start "));
    EXPECT_EQ(rows[1], "Minimum 14.2000MHz (1.24)");
    ASSERT_EQ(vswr->minimums.size(), 1u);

    select("MagLoop analysis");
    auto* loop = analysis<MagLoopAnalysis>("MagLoop analysis");
    EXPECT_DOUBLE_EQ(loop->input_vswr_limit->value(), 2.56);
    const int64_t start = w->sweep_control->get_start();
    const int64_t stop = w->sweep_control->get_end();
    EXPECT_FALSE(loop->checkbox_set_sweep->isChecked());
    aw->runAnalysis();
    // The expected report comes from the core analysis on the same points with its default
    // arguments, so the test checks how the form presents and applies the result, not the
    // calculation itself.
    const MagLoopReport expected = analyse_magloop(*w->data11());
    ASSERT_TRUE(expected.sweepRange.has_value());
    const QString range = QString::fromStdString(
        format_frequency_sweep(static_cast<double>(expected.sweepRange->first)) + " \u2013 " +
        format_frequency_sweep(static_cast<double>(expected.sweepRange->second)));
    // Suggested only: the user's sweep stays.
    EXPECT_EQ(w->sweep_control->get_start(), start);
    EXPECT_EQ(w->sweep_control->get_end(), stop);
    const QStringList loopRows = resultRowList(loop);
    ASSERT_GE(loopRows.size(), 2);
    EXPECT_EQ(loopRows[loopRows.size() - 2], "Q " + QString::number(*expected.q));
    EXPECT_EQ(loopRows.last(), "Suggested sweep " + range);

    // Ticked, it sets the range and says so.
    loop->checkbox_set_sweep->setChecked(true);
    aw->runAnalysis();
    // Compared in whole hertz with the report, not with the formatted text, which may be rounded.
    EXPECT_EQ(w->sweep_control->get_start(), expected.sweepRange->first);
    EXPECT_EQ(w->sweep_control->get_end(), expected.sweepRange->second);
    EXPECT_EQ(resultRowList(loop).last(), "Sweep set to " + range);
}

TEST_F(AnalysisWindowTest, RolloffOfTheBaseReadsTheCurrentS21) {
    // 10 dB apart at 10 and 20 MHz: 10 dB per octave, 33.219 per decade.
    auto s21 = std::make_shared<Datapoints>(
        Datapoints{{10 * MHZ, std::pow(10.0, -0.5), 0.0}, {20 * MHZ, 0.1, 0.0}, {20 * MHZ, 0.01, 0.0}});
    // S11 is a copy of the same points, so both lists have equal length and frequencies; the
    // roll-off is taken from S21.
    w->showData(std::make_shared<Datapoints>(*s21), s21, "two points");
    Analysis* a = aw->analysis;
    // The amplitudes 10^-0.5 and 0.1 are -10 and -20 dB. The frequency doubles, which is one
    // octave, so 10 dB per octave results; a decade is 1 / log10(2), about 3.32 octaves, hence
    // 33.219 dB.
    const auto [octave, decade] = a->calculateRolloff(0, 1);
    EXPECT_NEAR(octave, 10.0, 1e-9);
    EXPECT_NEAR(decade, 10.0 / std::log10(2.0), 1e-9);
    // The same index twice gives zeros, while two different points at one frequency give NaN
    // below; callers have to tell these cases apart.
    EXPECT_EQ(a->calculateRolloff(1, 1), std::make_pair(0.0, 0.0));
    // Two points at one frequency have no finite roll-off.
    EXPECT_TRUE(std::isnan(a->calculateRolloff(1, 2).first));
}

TEST_F(AnalysisWindowTest, EveryFormRendersInsideTheWindow) {
    feed(DutModel::bandpass(10e6, 1e6), 5 * MHZ, 10 * KHZ, 1001);
    w->markers[0]->setFrequency(QString("10M"));
    aw->show();
    QApplication::processEvents();
    keep(*aw, "analysis-open");
    // Must follow the order of the analysis list, as the loop uses one index for both. An entry
    // added to the list needs a name here, or the index runs past the array.
    const char* names[] = {"lowpass", "bandpass", "highpass", "bandstop", "peak", "vswr", "magloop"};
    for (int i = 0; i < aw->analysis_list->count(); ++i) {
        aw->analysis_list->setCurrentIndex(i);
        aw->runAnalysis();
        // Longer results widen the form; the window follows on its own.
        for (int k = 0; k < 5; ++k) {
            // Layout changes are delivered as posted events, and a resize can post further ones,
            // so several passes let the window settle before it is measured.
            QApplication::processEvents();
        }
        QWidget* form = shownForm();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isVisible()) << names[i];
        // The whole form fits: nothing is cut off at the window's edges.
        const QRect inWindow(form->mapTo(aw, QPoint(0, 0)), form->size());
        EXPECT_TRUE(aw->rect().contains(inWindow)) << names[i];
        // Lying inside the window is not enough: a form squeezed below its minimum size hint would
        // fit and still clip its contents.
        EXPECT_GE(form->width(), form->minimumSizeHint().width()) << names[i];
        EXPECT_GE(form->height(), form->minimumSizeHint().height()) << names[i];
        keep(*aw, QString("analysis-") + names[i]);
    }
}

} // namespace
