// Frequency chart behaviour (through the return-loss chart, the simplest concrete one): menu,
// dialogs, wheel and box zoom, panning, marker moves by pointer and keys, copies, notes, bands.
#include "ChartFixtures.hpp"
#include "MarkerFixtures.hpp"
#include "core/Formatting.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/VSWR.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Delivers the event synchronously, so its effect can be checked on the next line. For a move,
// button is NoButton and the held button goes into buttons, as Qt does for real moves; the drag
// tests depend on that.
void sendMouse(QWidget& w, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(pos), w.mapToGlobal(QPointF(pos)), button, buttons, mods);
    QApplication::sendEvent(&w, &e);
}

// A delta of 120 is one wheel notch, positive for zooming in. The result tells whether the chart
// took the event: a chart that ignores it leaves it to its parent.
bool sendWheel(QWidget& w, QPoint pos, int delta, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWheelEvent e(QPointF(pos), w.mapToGlobal(QPointF(pos)), QPoint(), QPoint(0, delta), Qt::NoButton, mods,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&w, &e);
    return e.isAccepted();
}

// The chart is declared after host because it keeps a pointer to host.markers: members are
// destroyed in reverse order, so the chart goes first. dir comes before host because host's
// settings file lies in it.
class FrequencyChartTest : public ::testing::Test {
protected:
    // The painting at the end is part of the setup: the chart takes its frequency and value range
    // from a paint, and mouse and wheel handling work from that range.
    void SetUp() override {
        // 1 MHz .. 101 MHz in 1 MHz steps, -1 .. -26 dB.
        host.s11 = makeData(101, 1'000'000, 1'000'000, [](size_t i) { return fromDb(-1.0 - i / 4.0); });
        for (int i = 0; i < 2; ++i) {
            auto* m = new Marker({}, &host.settings);
            host.addMarker(m);
            // Radio buttons exclude each other only under a common parent. Sharing radios makes
            // checking the first marker's button below leave it as the one active marker.
            m->isMouseControlledRadioButton->setParent(&radios);
        }
        host.markers[0]->isMouseControlledRadioButton->setChecked(true);
        chart.setMarkers(&host.markers);
        chart.resize(300, 300); // plot 250 x 250 from (30, 30)
        chart.setData(host.s11);
        chart.ensureMenu();
        paint();
    }
    // grab() renders the widget at once without a visible window. Call it after a change of limits
    // and before the next pointer or wheel event, so that the event is worked out on the new
    // scale.
    void paint() { (void)chart.grab(); }

    QTemporaryDir dir;
    TestHost host{dir.filePath("Tovalis.ini")};
    QWidget radios;
    LogMagChart chart{"S11 Return Loss"};
};

TEST(FrequencyChartMenu, LayoutAndDefaultTexts) {
    FrequencyChart chart;
    EXPECT_EQ(chart.menu, nullptr); // made when first opened
    chart.ensureMenu();
    QStringList top;
    for (QAction* a : chart.menu->actions()) {
        top << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(top, (QStringList{"Reset", "Frequency axis", "Data axis", "Memory", "-", "Save image",
                                "Popout chart"}));
    QStringList freq;
    for (QAction* a : chart.frequencyAxisMenu->actions()) {
        freq << (a->isSeparator() ? QStringLiteral("-") : a->text());
    }
    EXPECT_EQ(freq, (QStringList{"Automatic", "Fixed span", "-", "Start (1000k)", "Stop (100.0M)", "-",
                                 "Linear", "Logarithmic"}));
    // These are the limits of the plain chart; LogMagChart brings its own, -80 and 10.
    EXPECT_EQ(chart.actionMinimum->text(), "Minimum (-1)");
    EXPECT_EQ(chart.actionMaximum->text(), "Maximum (1)");
    EXPECT_TRUE(chart.actionFrequencyAutomatic->isChecked());
    EXPECT_TRUE(chart.actionLinear->isChecked());
    EXPECT_EQ(chart.focusPolicy(), Qt::ClickFocus);
}

// The menu is made at the first right click and shows what was set before it existed.
TEST(FrequencyChartMenu, FirstOpenShowsTheStateSetBefore) {
    VSWRChart chart;
    chart.resize(300, 300);
    chart.setLogarithmicX(true);
    chart.setLogarithmicY(true);
    chart.setFixedValues(true);
    EXPECT_EQ(chart.menu, nullptr);
    bool shown = false;
    // The open menu runs its own event loop inside sendEvent() below, so the check has to be
    // queued beforehand. It fires within that loop, and closing the menu there lets sendEvent()
    // return.
    QTimer::singleShot(0, [&] {
        shown = chart.menu != nullptr && QApplication::activePopupWidget() == chart.menu;
        if (chart.menu != nullptr) {
            chart.menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), chart.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&chart, &event);
    EXPECT_TRUE(shown);
    ASSERT_NE(chart.menu, nullptr);
    EXPECT_TRUE(chart.actionLogarithmic->isChecked());
    EXPECT_FALSE(chart.actionLinear->isChecked());
    EXPECT_TRUE(chart.actionLogarithmicY->isChecked());
    EXPECT_TRUE(chart.actionValueFixed->isChecked());
    // Built once; later changes show at once.
    QMenu* const menu = chart.menu;
    chart.ensureMenu();
    EXPECT_EQ(chart.menu, menu);
    chart.setLogarithmicY(false);
    EXPECT_TRUE(chart.actionLinearY->isChecked());
}

TEST_F(FrequencyChartTest, DialogAnswersAndRefusedModes) {
    EXPECT_FALSE(chart.applyMinimumFrequency("no frequency"));
    EXPECT_FALSE(chart.applyMinimumFrequency("0"));
    ASSERT_TRUE(chart.applyMinimumFrequency("1M"));
    ASSERT_TRUE(chart.applyMaximumFrequency("5M"));
    chart.setFixedSpan(true);
    // With the span fixed, a start of 10 MHz above the stop of 5 MHz is refused and the old start
    // stays.
    EXPECT_FALSE(chart.applyMinimumFrequency("10M")); // would cross the fixed stop
    EXPECT_EQ(chart.minFrequency, 1'000'000);
    chart.setFixedSpan(false);
    EXPECT_TRUE(chart.applyMinimumFrequency("10M")); // stored while the span is automatic
    chart.actionFrequencyFixed->trigger();           // crossed: refused
    EXPECT_FALSE(chart.fixedSpan);
    // Triggering has already checked the fixed item, so the refusal must also move the check mark
    // back to the automatic one.
    EXPECT_TRUE(chart.actionFrequencyAutomatic->isChecked());

    EXPECT_TRUE(chart.applyMaximumValue(-2.5));
    // The item texts carry the limits, so they are refreshed before they are compared.
    chart.refreshMenu();
    EXPECT_EQ(chart.actionMaximum->text(), "Maximum (-2.5)");
    EXPECT_EQ(chart.actionMinimum->text(), "Minimum (-80)");
    chart.setFixedValues(true);
    // The maximum is -2.5 by now, so 0 would turn the fixed range upside down.
    EXPECT_FALSE(chart.applyMinimumValue(0)); // above the maximum
    EXPECT_TRUE(chart.applyMinimumValue(-25));
    chart.refreshMenu();
    // An entered whole number reads -25.0, while the untouched default above reads -80.
    EXPECT_EQ(chart.actionMinimum->text(), "Minimum (-25.0)");
}

TEST_F(FrequencyChartTest, StartDialogThroughTheMenu) {
    chart.setFixedSpan(true);
    // The dialog blocks inside trigger(), so its answer is queued first. A failed ASSERT_NE leaves
    // only this lambda, not the test.
    QTimer::singleShot(0, [] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Start frequency");
        EXPECT_EQ(dialog->labelText(), "Set start frequency");
        // The dialog offers the present limit in plain hertz, but takes an answer with a suffix
        // such as 2.5M.
        EXPECT_EQ(dialog->textValue(), "1000000");
        dialog->setTextValue("2.5M");
        dialog->accept();
    });
    chart.actionStart->trigger();
    EXPECT_EQ(chart.minFrequency, 2'500'000);
}

TEST_F(FrequencyChartTest, WheelZoomKeepsThePointAndRestores) {
    EXPECT_EQ(chart.fstart, 1'000'000);
    EXPECT_EQ(chart.fstop, 101'000'000);
    // x 30 is the left edge of the plot, so the point kept in place is the start, and only the
    // stop moves: 1 MHz + 0.9 * 100 MHz = 91 MHz.
    ASSERT_TRUE(sendWheel(chart, QPoint(30, 155), 120));
    EXPECT_TRUE(chart.fixedSpan);
    EXPECT_EQ(chart.minFrequency, 1'000'000);
    EXPECT_EQ(chart.maxFrequency, 91'000'000); // nine tenths of the span
    EXPECT_TRUE(chart.fixedValues);
    paint();
    ASSERT_TRUE(sendWheel(chart, QPoint(30, 155), -120));
    EXPECT_EQ(chart.minFrequency, 1'000'000);
    // One pixel of the zoomed span is 90 MHz / 250 = 0.36 MHz, which the tolerance of 0.4 MHz just
    // covers.
    EXPECT_NEAR(static_cast<double>(chart.maxFrequency), 101e6, 0.4e6); // within one pixel
}

TEST_F(FrequencyChartTest, WheelModifiersChooseTheAxis) {
    const double maxBefore = chart.maxValue;
    const double minBefore = chart.minValue;
    // Shift zooms the values alone. The frequency axis still becomes fixed, but at the range it
    // already showed.
    ASSERT_TRUE(sendWheel(chart, QPoint(100, 100), 120, Qt::ShiftModifier));
    EXPECT_TRUE(chart.fixedSpan); // fixed at the current range
    EXPECT_EQ(chart.minFrequency, 1'000'000);
    EXPECT_EQ(chart.maxFrequency, 101'000'000);
    EXPECT_TRUE(chart.fixedValues);
    EXPECT_LT(chart.maxDisplayValue - chart.minDisplayValue, maxBefore - minBefore);

    // The first wheel step left both axes fixed; going back to automatic and painting restores the
    // starting ranges for the second half.
    chart.resetDisplayLimits();
    paint();
    // Control is the mirror case: the frequency span shrinks, and the values are fixed exactly
    // where they were.
    ASSERT_TRUE(sendWheel(chart, QPoint(100, 100), 120, Qt::ControlModifier));
    EXPECT_EQ(chart.minDisplayValue, minBefore);
    EXPECT_EQ(chart.maxDisplayValue, maxBefore);
    EXPECT_TRUE(chart.fixedValues);
    EXPECT_LT(chart.maxFrequency - chart.minFrequency, 100'000'000);

    LogMagChart empty;
    empty.resize(300, 300);
    // Without data there is no range to zoom, so the event is not accepted and the span stays
    // automatic.
    EXPECT_FALSE(sendWheel(empty, QPoint(100, 100), 120));
    EXPECT_FALSE(empty.fixedSpan);
}

TEST_F(FrequencyChartTest, BoxZoomWithControl) {
    QTest::mousePress(&chart, Qt::LeftButton, Qt::ControlModifier, QPoint(80, 80));
    // The box exists from this move until the release, which applies it as the new limits.
    sendMouse(chart, QEvent::MouseMove, QPoint(155, 180), Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    EXPECT_TRUE(chart.draggedBox());
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::ControlModifier, QPoint(155, 180));
    EXPECT_TRUE(chart.fixedSpan);
    EXPECT_EQ(chart.minFrequency, 21'000'000); // x 80: 50 px of 250 from 1 MHz over 100 MHz
    // x 155 is 125 px of 250, half of the 100 MHz span: 1 + 50 = 51 MHz.
    EXPECT_EQ(chart.maxFrequency, 51'000'000);
    EXPECT_TRUE(chart.fixedValues);
    // 0 .. -30 dB over 250 px: y 80 is -6 dB, y 180 is -18 dB.
    EXPECT_DOUBLE_EQ(chart.maxDisplayValue, -6);
    EXPECT_DOUBLE_EQ(chart.minDisplayValue, -18);
    EXPECT_FALSE(chart.draggedBox());
}

TEST_F(FrequencyChartTest, MiddleButtonPansBothAxes) {
    QTest::mousePress(&chart, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
    // 25 px of 250 are 10 MHz. Dragging right shows lower frequencies, so the stop goes from 101
    // to 91 MHz and the start would go to -9 MHz.
    sendMouse(chart, QEvent::MouseMove, QPoint(125, 100), Qt::NoButton, Qt::MiddleButton);
    EXPECT_TRUE(chart.fixedSpan);
    EXPECT_EQ(chart.minFrequency, 1); // 25 px left of the start: limited to 1 Hz
    EXPECT_EQ(chart.maxFrequency, 91'000'000);
    // The limited start has narrowed the span to about 91 MHz. This paint puts the next move on
    // that scale.
    paint();
    sendMouse(chart, QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::MiddleButton);
    // 25 px are now 9.1 MHz instead of 10, so dragging back to the press point does not restore
    // the first range: 1 Hz + 9.1 MHz and 91 + 9.1 MHz.
    EXPECT_EQ(chart.minFrequency, 9'100'001); // forward by 25 px of the new scale
    EXPECT_EQ(chart.maxFrequency, 100'100'000);
    QTest::mouseRelease(&chart, Qt::MiddleButton, Qt::NoModifier, QPoint(100, 100));
}

TEST_F(FrequencyChartTest, ClickAndKeysMoveTheActiveMarker) {
    Marker* m = host.markers[0];
    // x 155 is the middle of the plot, 51 MHz, and with 1 MHz steps from 1 MHz that is data point
    // 50.
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(155, 200));
    EXPECT_EQ(m->location, 50);
    EXPECT_EQ(parse_frequency(m->frequencyInput->text()), 51'000'000);
    // A pointer left of the plot gives the start.
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(2, 200));
    EXPECT_EQ(m->location, 0);

    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(155, 200));
    // Right and Up step one data point forward, Left and Down one back, so the four keys end at 50
    // again.
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_EQ(m->location, 51);
    QTest::keyClick(&chart, Qt::Key_Up);
    EXPECT_EQ(m->location, 52);
    QTest::keyClick(&chart, Qt::Key_Left);
    QTest::keyClick(&chart, Qt::Key_Down);
    EXPECT_EQ(m->location, 50);
    QTest::keyClick(&chart, Qt::Key_Right, Qt::ShiftModifier); // modifiers: not a marker step
    EXPECT_EQ(m->location, 50);

    // A chart that never drew data has no range: clicks move nothing.
    LogMagChart fresh;
    // The fresh chart shares the markers, so an unwanted move would show in m.
    fresh.setMarkers(&host.markers);
    fresh.resize(300, 300);
    QTest::mouseClick(&fresh, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(m->location, 50);
}

TEST_F(FrequencyChartTest, CopyKeepsAxisStates) {
    chart.applyMinimumFrequency("2M");
    chart.setFixedSpan(true);
    chart.setLogarithmicX(true);
    chart.setDrawLines(true);
    // copy() hands over ownership. The copy has no menu yet, so the check marks tested below come
    // from its copied state when ensureMenu() builds one.
    std::unique_ptr<Chart> copy(chart.copy());
    auto* c = dynamic_cast<LogMagChart*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name(), "S11 Return Loss");
    EXPECT_TRUE(c->fixedSpan);
    c->ensureMenu();
    EXPECT_TRUE(c->actionFrequencyFixed->isChecked());
    EXPECT_FALSE(c->actionFrequencyAutomatic->isChecked());
    EXPECT_TRUE(c->actionLogarithmic->isChecked());
    EXPECT_EQ(c->minFrequency, 2'000'000);
    EXPECT_TRUE(c->drawLines());
    EXPECT_EQ(c->dataSnapshot(), chart.dataSnapshot()); // shared, not copied

    // Reset returns the axes to automatic and linear, but keeps the start entered as 2M for the
    // next time the span is fixed.
    chart.resetDisplayLimits();
    EXPECT_FALSE(chart.fixedSpan);
    EXPECT_FALSE(chart.logarithmicX);
    EXPECT_TRUE(chart.actionLinear->isChecked());
    EXPECT_EQ(chart.minFrequency, 2'000'000); // stored limits stay
}

TEST_F(FrequencyChartTest, MenuItemsSwitchModesAndPopOut) {
    chart.actionValueFixed->trigger();
    EXPECT_TRUE(chart.fixedValues); // -80 .. 10 by default
    chart.actionValueAutomatic->trigger();
    EXPECT_FALSE(chart.fixedValues);
    chart.actionLogarithmic->trigger();
    EXPECT_TRUE(chart.logarithmicX);
    Chart* requested = nullptr;
    QObject::connect(&chart, &Chart::popoutRequested, [&](Chart* c) { requested = c; });
    // The last item is "Popout chart". The signal carries the chart itself, so the receiver knows
    // which one was asked for.
    chart.menu->actions().last()->trigger();
    EXPECT_EQ(requested, &chart);
}

TEST_F(FrequencyChartTest, NoteWhenDataOutsideTheSpan) {
    EXPECT_EQ(findText(recordPaint(chart)->engine, "Data outside frequency span"), nullptr);
    // Both limits are entered while the span is automatic, because a fixed span would refuse a
    // start above its stop. The data ends at 101 MHz, well below 200 MHz.
    chart.applyMinimumFrequency("200M");
    chart.applyMaximumFrequency("300M");
    chart.setFixedSpan(true);
    // The device is held in a variable because note points into its engine's recorded texts.
    const auto device = recordPaint(chart);
    const auto* note = findText(device->engine, "Data outside frequency span");
    ASSERT_NE(note, nullptr);
    // The plot centre is (155, 155); the text starts 70 px left of it and 20 px above, at (85,
    // 135).
    EXPECT_EQ(note->pos, QPointF(30 + 125 - 70, 30 + 125 - 20));
}

TEST_F(FrequencyChartTest, FrequencyLabelsAndBands) {
    const auto device = recordPaint(chart);
    EXPECT_NE(findText(device->engine, "1000k"), nullptr);
    // 51 MHz is the middle of 1 to 101 MHz, so its label belongs to x 155 and starts 20 px left of
    // it.
    const auto* mid = findText(device->engine, "51.0M");
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(mid->pos, QPointF(155 - 20, 295));
    EXPECT_NE(findText(device->engine, "101.0M"), nullptr);

    BandsModel bands(dir.filePath("Bands.ini"));
    // A known opaque colour lets single pixels be compared exactly.
    bands.setColor(QColor(0, 200, 0));
    chart.setBands(&bands);
    bands.setEnabled(true);
    // The pixels are read at y 40, about -1.2 dB. The trace is near -8 dB at x 99 and -10 dB at x
    // 120, so it does not cover them.
    const QImage image = chart.grab().toImage();
    // The default plan has 10 m (28.0 - 29.7 MHz): x 97.5 .. 101.75.
    EXPECT_EQ(image.pixelColor(99, 40), QColor(0, 200, 0));
    // x 120 is 90 px into the plot, 37 MHz, which lies outside the 10 m band.
    EXPECT_NE(image.pixelColor(120, 40), QColor(0, 200, 0));
}

} // namespace
