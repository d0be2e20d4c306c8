// What the connected instrument can sweep, in the window: shown in the sweep settings and the
// fields' tooltips, asked about before a sweep beyond it; and sweep fields that are marked as
// wrong are never read as some other frequency.
#include "MainWindowFixture.hpp"
#include "gui/Inputs.hpp"
#include "gui/Theme.hpp"
#include "gui/Windows/SweepSettings.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>

namespace {

// Fixture for a main window joined to a simulated instrument. Tests build the options with simOf,
// adjust them where needed, construct the simulator from them and then call connect, which leaves
// one finished sweep behind.
class DeviceLimitsTest : public MainWindowTest {
protected:
    static SimOptions simOf(SimKind kind) {
        SimOptions o;
        o.kind = kind;
        o.dut = DutModel::load();
        return o;
    }
    // The port has to be offered before connect_device is called. A failed ASSERT here leaves only
    // this helper, so the calling test carries on after a timeout.
    void connect(Tovalis& w, const SimulatedInstrument& sim) {
        offerPort(w, sim);
        w.connect_device();
        ASSERT_TRUE(waitForIdle(w));
    }
    // As the user types: the text, then the edit signal the dependent fields follow.
    static void type(QLineEdit* field, const QString& text) {
        // QLineEdit::setText emits textChanged but not textEdited, so the signal a real keystroke
        // would cause is emitted by hand. Without it the dependent fields would not react.
        field->setText(text);
        emit field->textEdited(text);
    }
};

TEST_F(DeviceLimitsTest, EachFamilysRangeIsShownAndASweepBeyondItAsksFirst) {
    struct Case {
        const char* name;
        SimKind kind;
        // Separates the two V2 rows, which share a kind and a shown name: revision 2 tops out at 3
        // GHz, revision 4 at 4.4 GHz.
        int v2Revision;
        const char* shown;   // in the sweep settings, as `tovalis-cli info` states it
        const char* tooltip; // of the sweep fields
        // A stop in Hz above the top of that row's range, such as 4.5 GHz against 4.4 GHz.
        int64_t beyondStop;
    };
    const std::vector<Case> cases{
        {"H4", SimKind::NanoVNA_H4, 2, "NanoVNA-H4\nRange: 10 kHz - 1.5 GHz\nPoints per segment: 11 to 201\n",
         "10 kHz\u20131.5 GHz, at most 1,000 segments of ", 99'000'000'000},
        {"V2", SimKind::V2, 2, "NanoVNA-V2\nRange: 50 kHz - 3 GHz\nPoints per segment: 11 to 1023\n",
         "50 kHz\u20133 GHz, at most 1,000 segments of", 4'000'000'000},
        {"V2Plus4", SimKind::V2, 4, "NanoVNA-V2\nRange: 50 kHz - 4.4 GHz\nPoints per segment: 11 to 1023\n",
         "50 kHz\u20134.4 GHz, at most 1,000 segments of", 4'500'000'000},
        {"NanoVNA", SimKind::NanoVNA, 2, "NanoVNA\nRange: 50 kHz - 900 MHz\nPoints per segment: 11 to 101\n",
         "50 kHz\u2013900 MHz, at most 1,000 segments of 101 points", 1'000'000'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o = simOf(c.kind);
        o.v2Revision = c.v2Revision;
        SimulatedInstrument sim(o);
        auto w = makeWindow();
        connect(*w, sim);
        auto* settingsWindow = qobject_cast<SweepSettingsWindow*>(w->window("sweep_settings"));
        ASSERT_NE(settingsWindow, nullptr);
        settingsWindow->show();
        const QString shown = settingsWindow->device_limits_label->text();
        EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.shown))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("A sweep beyond that range or of more than 1,000 segments is asked about "
                                   "before it starts."))
            << shown.toStdString();
        EXPECT_TRUE(w->sweep_control->input_end->toolTip().contains(QString::fromUtf8(c.tooltip)))
            << w->sweep_control->input_end->toolTip().toStdString();

        ASSERT_TRUE(w->session().acquisition().lastComplete());
        // The number of the sweep made on connecting. It must be unchanged after Cancel, which
        // shows that no further sweep was completed in between.
        const uint64_t runs = w->session().acquisition().lastComplete()->run;
        w->sweep_control->set_end(c.beyondStop);
        w->sweep_control->btn_start->click();
        // The box is looked up as soon as click() returns, so the question must be open without
        // blocking the caller.
        QMessageBox* box = findBox(*w, "Beyond the instrument");
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->text().contains("reaches beyond the")) << box->text().toStdString();
        box->button(QMessageBox::Cancel)->click();
        // Lets whatever Cancel has queued run first, so that a sweep started late would still be
        // noticed below.
        QApplication::processEvents();
        EXPECT_FALSE(w->session().acquisition().isRunning());
        EXPECT_EQ(w->session().acquisition().lastComplete()->run, runs);
        settingsWindow->hide();
    }
}

// A V2 Plus4 sweeps up to 4.4 GHz without a question.
TEST_F(DeviceLimitsTest, PlusFourSweepsToItsTopWithoutAsking) {
    SimOptions o = simOf(SimKind::V2);
    o.v2Revision = 4;
    SimulatedInstrument sim(o);
    auto w = makeWindow();
    connect(*w, sim);
    w->sweep_control->set_start(3'500'000'000);
    w->sweep_control->set_end(4'400'000'000);
    w->sweep_control->btn_start->click();
    // The stop equals the top of the range exactly, so the limit counts as inside the range.
    EXPECT_EQ(findBox(*w, "Beyond the instrument"), nullptr);
    ASSERT_TRUE(waitForIdle(*w));
    EXPECT_EQ(w->data11()->front().freq, 3'500'000'000);
    EXPECT_EQ(w->data11()->back().freq, 4'400'000'000);
}

// Checks the two reasons for asking separately: first too many segments within the range, then a
// stop beyond the range with a single segment. The first is cancelled, the second accepted.
TEST_F(DeviceLimitsTest, ManySegmentsAskAndYesSweeps) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H));
    auto w = makeWindow();
    connect(*w, sim);
    w->sweep_control->set_start(1'000'000);
    w->sweep_control->set_end(30'000'000);
    type(w->sweep_control->input_segments, "100000");
    w->sweep_control->btn_start->click();
    QMessageBox* box = findBox(*w, "Beyond the instrument");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("It has 100,000 segments, more than the 1,000"))
        << box->text().toStdString();
    // 1 to 30 MHz lies within the range, so the text may name only the segment count as the
    // reason.
    EXPECT_FALSE(box->text().contains("reaches beyond"));
    box->button(QMessageBox::Cancel)->click();
    QApplication::processEvents();
    EXPECT_FALSE(w->session().acquisition().isRunning());

    // Within the range and the largest sweep: no question; beyond the range, Yes sweeps.
    type(w->sweep_control->input_segments, "1");
    w->sweep_control->set_end(1'600'000'000);
    w->sweep_control->btn_start->click();
    box = findBox(*w, "Beyond the instrument");
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
    ASSERT_TRUE(waitForIdle(*w));
    // Yes sweeps the range as entered: the last point is at the requested 1.6 GHz and is not cut
    // back to the instrument's top.
    EXPECT_EQ(w->data11()->back().freq, 1'600'000'000);
}

TEST_F(DeviceLimitsTest, MarkedFieldsAreNeverUsedAndCenterSpanFollowStartStop) {
    SimulatedInstrument sim(simOf(SimKind::NanoVNA_H));
    auto w = makeWindow();
    connect(*w, sim);
    SweepControl& sc = *w->sweep_control;
    sc.set_start(27'000'000);
    sc.set_end(30'000'000);
    // The middle of 27 and 30 MHz; the span is 3 MHz.
    ASSERT_EQ(sc.get_center(), 28'500'000);

    struct Case {
        const char* name;
        QLineEdit* field;
        const char* text;
    };
    // The third row is a readable number that does not fit: 100 MHz around the 28.5 MHz center
    // would start at 28.5 - 50 = -21.5 MHz.
    const std::vector<Case> cases{
        {"decimal comma in center", sc.input_center, "1,5MHz"},
        {"decimal comma in span", sc.input_span, "1,5MHz"},
        {"span below 0 Hz", sc.input_span, "100M"},
        {"letters", sc.input_center, "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the same range back for each case, so that nothing the previous case typed can
        // affect the next.
        sc.set_start(27'000'000);
        sc.set_end(30'000'000);
        type(c.field, QString::fromUtf8(c.text));
        EXPECT_FALSE(Theme::fieldProblem(c.field).isEmpty()) << "the field is marked";
        EXPECT_EQ(sc.get_start(), 27'000'000);
        EXPECT_EQ(sc.get_end(), 30'000'000);
        // The session's settings are checked as well as the fields, since a wrong value could
        // reach the sweep while start and stop still look right.
        EXPECT_EQ(w->session().sweepSettings().start, 27'000'000);
        EXPECT_EQ(w->session().sweepSettings().end, 30'000'000);
    }

    // Start typed above stop: center and span of that range would contradict the fields.
    sc.set_start(27'000'000);
    sc.set_end(30'000'000);
    type(sc.input_start, QStringLiteral("31M"));
    EXPECT_TRUE(sc.input_center->text().isEmpty());
    EXPECT_TRUE(sc.input_span->text().isEmpty());
    // With start below stop again the empty fields are refilled: 29 to 30 MHz gives a center of
    // 29.5 MHz and a span of 1 MHz.
    type(sc.input_start, QStringLiteral("29M"));
    EXPECT_EQ(sc.get_center(), 29'500'000);
    EXPECT_EQ(sc.get_span(), 1'000'000);
}

} // namespace
