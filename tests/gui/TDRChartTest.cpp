// The TDR chart fed by a real main window's TDR window: drawing, menu texts and dialogs, box
// and wheel zoom, panning, the mouse marker, copies and its place in the chart grid.
#include "ChartFixtures.hpp"
#include "MainWindowFixture.hpp"
#include "core/TDR.hpp"
#include "gui/Charts/ChartScale.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Windows/DisplaySettings.hpp"
#include "gui/Windows/TDR.hpp"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QWheelEvent>
#include <numbers>

namespace {

// Number of samples in the computed TDR result, and so the length of distance_axis(). The tests
// use sample numbers below it as positions of a reflection.
constexpr size_t N = TDR::N;
constexpr int LEFT = TDRChart::leftMargin;
constexpr int TOP = TDRChart::topMargin;

// Makes a reflection whose phase turns back by bins/N of a full turn from one point to the next,
// so the impulse response peaks at sample number bins. With bins = N/4, for example, each point
// lags the one before by a quarter turn. A negative value turns the other way and wraps, so -50
// peaks at N - 50. The constant 0.05 does not depend on frequency and therefore adds only to the
// start of the response.
DataSnapshot delayed(size_t count, double bins) {
    return makeData(count, 50'000, 8'999'500, [bins](size_t n) {
        return 0.9 * std::polar(1.0, -2.0 * std::numbers::pi * static_cast<double>(n) * bins / N) +
               std::complex<double>(0.05, 0.0);
    });
}

// For a press, button is the one that changed and buttons already includes it. For a release,
// buttons no longer includes it. For a move, button is NoButton and buttons holds what is still
// down. The callers must keep to this, as Qt does for real input.
void send(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
          Qt::KeyboardModifiers modifiers) {
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, modifiers);
    // sendEvent delivers at once and does not take ownership, so the event can live on the stack
    // and the chart has already reacted when send returns.
    QApplication::sendEvent(widget, &event);
}

// Passes delta as the vertical angle and leaves the pixel delta empty, like an ordinary mouse
// wheel. Qt counts in eighths of a degree, so 120 is one usual notch of 15 degrees; positive turns
// away from the user, and the tests expect that to zoom in.
void wheel(QWidget* widget, QPoint pos, int delta, Qt::KeyboardModifiers modifiers) {
    QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// Saves a picture for a person to look at when TOVALIS_RENDER_DIR names a directory. With the
// variable unset or empty nothing is written, and no test result depends on the picture.
void keep(QWidget& widget, const char* name) {
    const QByteArray dir = qgetenv("TOVALIS_RENDER_DIR");
    if (!dir.isEmpty()) {
        widget.grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }
}

// Gives each test a main window of its own and the chart in it at a fixed size, because the pixel
// positions in the tests are worked out for a plot of 470 by 300. A failed ASSERT in SetUp keeps
// the test body from running, so the bodies use tdr and chart without checking them.
class TDRChartTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        w = makeWindow();
        tdr = qobject_cast<TDRWindow*>(w->window("tdr"));
        ASSERT_NE(tdr, nullptr);
        chart = w->tdr_mainwindow_chart;
        ASSERT_NE(chart, nullptr);
        chart->resize(520, 345); // a plot of 470 by 300 pixels
        chart->show();
    }
    // Hands over the reflection data with an empty second data set through the main window's
    // showData, so the result reaches the chart by way of the TDR window and not by a direct call.
    void feed(const DataSnapshot& s11) { w->showData(s11, std::make_shared<const Datapoints>()); }
    // Length covered by one sample. The axis entries count the way there and back, so the tests
    // halve them wherever they compare with a length on the chart.
    double bin() const { return tdr->distance_axis()[1] / 2; }
    // Refreshes the menu first so that the texts show the limits as they are now. The order start,
    // stop, maximum, minimum is the one the expected lists use.
    QStringList menuTexts() const {
        chart->refreshMenu();
        return {chart->actionStart->text(), chart->actionStop->text(), chart->actionMaximum->text(),
                chart->actionMinimum->text()};
    }

    // Holds the window for the length of the test; tdr and chart below are plain pointers obtained
    // from it and must not be used once it is reset.
    std::unique_ptr<Tovalis> w;
    TDRWindow* tdr = nullptr;
    TDRChart* chart = nullptr;
};

} // namespace

TEST_F(TDRChartTest, BeforeAnyComputationOnlyNameAxesAndTitle) {
    w->update_sweep_title();
    chart->setSweepTitle("Cable");
    const auto rec = recordPaint(*chart);
    QStringList texts;
    for (const auto& t : rec->engine.texts) {
        texts << t.text;
    }
    // The heading names both curves, each in its colour, and the numbered axis's unit (the ohm
    // sign may come from another font: an item of its own).
    EXPECT_EQ(texts.join(""), QString::fromUtf8("TDR: impedance (\u2126), impulse (relative)Cable"));
    // The two lines are the axes. Without a result there are no curve points and no marker
    // circles.
    EXPECT_EQ(rec->engine.lines.size(), 2u);
    EXPECT_TRUE(rec->engine.points.empty());
    EXPECT_TRUE(rec->engine.ellipses.empty());
}

TEST_F(TDRChartTest, DrawsCurvesPeakAndMouseMarker) {
    feed(delayed(101, 3000));
    // The positions worked out below all start from sample 3000, so the test stops here if the
    // peak lies elsewhere.
    ASSERT_EQ(tdr->result().peak, 3000u);
    const int W = chart->plotWidth();
    const int H = chart->plotHeight();
    ASSERT_EQ(W, 470);
    ASSERT_EQ(H, 300);
    // A click in the plot puts the mouse marker there: index round(a * 8192 / W).
    const int clickX = LEFT + 300;
    send(chart, QEvent::MouseButtonPress, {clickX, 100}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    send(chart, QEvent::MouseButtonRelease, {clickX, 100}, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // With the numbers put in, 300 * 8192 / 470 is 5228.9, so the marker lands on sample 5229. The
    // automatic view shows 8192 samples across the plot, which is why that number stands here and
    // not the pixel width alone.
    EXPECT_EQ(chart->markerLocation, ChartScale::roundEven(300.0 * 8192 / W));

    const auto rec = recordPaint(*chart);
    const auto label = [this](int i, int decimals) {
        return ChartScale::roundedText(tdr->distance_axis()[static_cast<size_t>(i)] / 2, decimals) + "m";
    };
    const auto* peak = findText(rec->engine, label(3000, 2));
    ASSERT_NE(peak, nullptr);
    const int px = LEFT + static_cast<int>(3000 / (8192.0 / W));
    const int py = TOP + H - static_cast<int>(H / 1.1); // the peak sits at 1/1.1 of the height
    EXPECT_EQ(peak->pos, QPointF(px - 10, py - 5));
    EXPECT_NE(findText(rec->engine, label(chart->markerLocation, 2)), nullptr);
    // One circle for the peak and one for the mouse marker set by the click.
    EXPECT_EQ(rec->engine.ellipses.size(), 2u);
    // Axis labels: the left edge and, with 490 / 100 = 4 columns, the last one at the right edge.
    EXPECT_NE(findText(rec->engine, "0.0m"), nullptr);
    EXPECT_NE(findText(rec->engine, label(8191, 1)), nullptr);
    EXPECT_GT(rec->engine.points.size(), 100u);

    // On screen: the peak's circle in the first marker's colour, the curves in the sweep colours.
    const QImage image = chart->grab().toImage();
    keep(*chart, "tdr_chart");
    EXPECT_EQ(image.pixelColor(px + 2, py), w->markers.front()->color());
    // The sweep colours are translucent: compare with them laid over the background.
    const auto onBackground = [&](const QColor& color) {
        // Using the format of the grabbed image gives the mixed colour the same rounding as on
        // screen, so the pixel counts below can compare for equality.
        QImage pixel(1, 1, image.format());
        pixel.fill(chart->backgroundColor());
        // The painter is a temporary that ends with this statement, so painting is finished before
        // the pixel is read.
        QPainter(&pixel).fillRect(0, 0, 1, 1, color);
        return pixel.pixelColor(0, 0);
    };
    const QColor impulseColor = onBackground(chart->sweepColor());
    const QColor profileColor = onBackground(chart->secondarySweepColor());
    int impulse = 0;
    int profile = 0;
    // Counts exact matches only. Pixels where a curve is mixed with something else drawn there
    // fall out, so the limits of 100 ask for a visible curve and not for its full length.
    for (int y = TOP; y <= TOP + H; ++y) {
        for (int x = LEFT; x <= LEFT + W; ++x) {
            impulse += image.pixelColor(x, y) == impulseColor ? 1 : 0;
            profile += image.pixelColor(x, y) == profileColor ? 1 : 0;
        }
    }
    EXPECT_GT(impulse, 100);
    EXPECT_GT(profile, 100);

    // The TDR window with its own chart, for a look.
    tdr->resize(560, 520);
    tdr->show();
    // Lets the window just shown handle its pending layout and paint events before its picture is
    // taken.
    QApplication::processEvents();
    keep(*tdr, "tdr_window");
}

TEST_F(TDRChartTest, PeakIsLabelledOnlyWhenItIsALengthAndThenKeptInView) {
    const auto label = [this](size_t i) {
        return ChartScale::roundedText(tdr->distance_axis()[i] / 2, 2) + "m";
    };
    // Closer to the port than the span resolves: the peak wraps to the end of the axis, and
    // neither a mark nor a distance is drawn for it.
    feed(delayed(101, -50));
    ASSERT_EQ(tdr->result().estimate.kind, TDR::LengthEstimate::Kind::SpanTooNarrow);
    auto rec = recordPaint(*chart);
    // No click has set a mouse marker in this test, so any circle found here could only belong to
    // the peak.
    EXPECT_TRUE(rec->engine.ellipses.empty());
    EXPECT_EQ(findText(rec->engine, label(tdr->result().peak)), nullptr);

    // A length in the second half of the axis: the automatic view reaches past it.
    feed(delayed(101, 12000));
    ASSERT_EQ(tdr->result().estimate.kind, TDR::LengthEstimate::Kind::Length);
    rec = recordPaint(*chart);
    const auto* peak = findText(rec->engine, label(12000));
    ASSERT_NE(peak, nullptr);
    EXPECT_GT(peak->pos.x(), LEFT);
    EXPECT_LT(peak->pos.x(), LEFT + chart->plotWidth());
    // The right edge lies N/16 samples beyond the peak at 12000, which leaves room for its mark
    // and label. One sample of tolerance covers rounding.
    EXPECT_NEAR(chart->lengthAtPosition(LEFT + chart->plotWidth()), tdr->distance_axis()[12000 + N / 16] / 2,
                bin());
    keep(*chart, "tdr_chart_second_half");
}

TEST_F(TDRChartTest, MenuTextsDialogRulesAndReset) {
    // These are the limits of an untouched chart. Whole defaults appear without decimals, while
    // values entered later appear with one, as in "60.0".
    EXPECT_EQ(menuTexts(), (QStringList{"Start (0)", "Stop (50)", "Maximum (1000)", "Minimum (0)"}));
    struct Step {
        const char* what;
        std::function<bool()> apply;
        bool accepted;
    };
    // The steps run in order and each builds on the limits left by those before. Start 60 is taken
    // although stop is 50, because the order is not checked in automatic mode. Once the span is
    // fixed, 70 and 25 are refused and leave 60 and 50 in place, then 80.5 is taken. Equal limits
    // are refused too, as 12.5 against 12.5 shows. The last step, -1, lies below the stop, so its
    // sign is what rules it out.
    const std::vector<Step> steps = {
        {"start beyond stop while automatic", [&] { return chart->applyMinimumLength(60); }, true},
        {"fixed span on",
         [&] {
             chart->setFixedSpan(true);
             return true;
         },
         true},
        {"start beyond stop while fixed", [&] { return chart->applyMinimumLength(70); }, false},
        {"stop below start while fixed", [&] { return chart->applyMaximumLength(25); }, false},
        {"stop above start", [&] { return chart->applyMaximumLength(80.5); }, true},
        {"maximum below minimum? no, above", [&] { return chart->applyMaximumImpedance(12.5); }, true},
        {"fixed values on",
         [&] {
             chart->setFixedValues(true);
             return true;
         },
         true},
        {"minimum at maximum", [&] { return chart->applyMinimumImpedance(12.5); }, false},
        {"minimum below maximum", [&] { return chart->applyMinimumImpedance(5); }, true},
        {"negative start", [&] { return chart->applyMinimumLength(-1); }, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(s.apply(), s.accepted) << s.what;
    }
    // Refused values must have left no trace: only the accepted 60, 80.5, 12.5 and 5 appear.
    EXPECT_EQ(menuTexts(), (QStringList{"Start (60.0)", "Stop (80.5)", "Maximum (12.5)", "Minimum (5.0)"}));
    EXPECT_TRUE(chart->actionLengthFixed->isChecked());
    EXPECT_TRUE(chart->actionImpedanceFixed->isChecked());

    chart->actionReset->trigger();
    EXPECT_FALSE(chart->fixedSpan);
    EXPECT_FALSE(chart->fixedValues);
    // The stored stop length becomes 100, not the initial 50.
    EXPECT_EQ(menuTexts(), (QStringList{"Start (0)", "Stop (100)", "Maximum (1000)", "Minimum (0)"}));
    EXPECT_TRUE(chart->actionLengthAutomatic->isChecked());
    EXPECT_TRUE(chart->actionImpedanceAutomatic->isChecked());

    // The menu items switch the modes.
    chart->actionLengthFixed->trigger();
    EXPECT_TRUE(chart->fixedSpan);
    chart->actionImpedanceFixed->trigger();
    EXPECT_TRUE(chart->fixedValues);
    chart->actionImpedanceAutomatic->trigger();
    EXPECT_FALSE(chart->fixedValues);
}

TEST_F(TDRChartTest, ControlDragSelectsTheNewRanges) {
    feed(delayed(101, 3000));
    const QPoint from(LEFT + 100, TOP + 50);
    const QPoint to(LEFT + 200, TOP + 150);
    // The expected limits are read before the drag, since releasing the button changes the scale
    // that turns pixels into lengths and impedances.
    const double l1 = chart->lengthAtPosition(from.x(), false);
    const double l2 = chart->lengthAtPosition(to.x(), false);
    const double z1 = chart->valueAtPosition(from.y());
    const double z2 = chart->valueAtPosition(to.y());
    send(chart, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
    send(chart, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::ControlModifier);
    // While the button is down the chart only holds the box; the release is what turns it into new
    // limits.
    EXPECT_TRUE(chart->draggedBox());
    send(chart, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
    EXPECT_TRUE(chart->fixedSpan);
    EXPECT_TRUE(chart->fixedValues);
    EXPECT_DOUBLE_EQ(chart->minDisplayLength, l1);
    EXPECT_DOUBLE_EQ(chart->maxDisplayLength, l2);
    // Pixel rows count downwards, so the lower corner gives the minimum and the upper one the
    // maximum. Impedance limits are rounded to three decimals, hence a tolerance of half a
    // thousandth; the lengths above are kept unrounded.
    EXPECT_NEAR(chart->minImpedance, z2, 0.0005);
    EXPECT_NEAR(chart->maxImpedance, z1, 0.0005);
    EXPECT_EQ(chart->minImpedance, std::round(chart->minImpedance * 1000) / 1000);

    // A box of zero height leaves the impedance axis, one of zero width the length axis.
    const double minZ = chart->minImpedance;
    const double minL = chart->minDisplayLength;
    chart->zoomTo(LEFT + 10, TOP + 80, LEFT + 60, TOP + 80);
    EXPECT_EQ(chart->minImpedance, minZ);
    EXPECT_NE(chart->minDisplayLength, minL);
    // Read again here because the first zoom has just changed the length axis.
    const double maxL = chart->maxDisplayLength;
    chart->zoomTo(LEFT + 30, TOP + 10, LEFT + 30, TOP + 200);
    EXPECT_EQ(chart->maxDisplayLength, maxL);
    EXPECT_NE(chart->minImpedance, minZ);
}

TEST_F(TDRChartTest, WheelZoomsOneAxisWithShiftOrControl) {
    feed(delayed(101, 3000));
    // Right end of the automatic length view for a peak in the first half of the axis.
    const double hi = tdr->distance_axis()[N / 2] / 2;
    const QPoint at(LEFT + 100, TOP + 100);
    // Shift: the length axis stays, though fixed at its present range; the impedance axis zooms.
    const double zBefore = chart->valueAtPosition(TOP) - chart->valueAtPosition(TOP + chart->plotHeight());
    wheel(chart, at, 120, Qt::ShiftModifier);
    EXPECT_TRUE(chart->fixedSpan);
    EXPECT_DOUBLE_EQ(chart->minDisplayLength, 0.0);
    EXPECT_DOUBLE_EQ(chart->maxDisplayLength, hi);
    ASSERT_TRUE(chart->fixedValues);
    // One notch in leaves nine tenths of the former range. The tolerance of one percent of that
    // range leaves room for whole pixels and rounding to three decimals.
    EXPECT_NEAR(chart->maxImpedance - chart->minImpedance, zBefore * 0.9, zBefore * 0.01);

    // Back to the automatic view, so that the second zoom also starts from the full range and not
    // from the one just zoomed.
    chart->resetDisplayLimits();
    // Control: the impedance axis stays at its range (3 decimals); the length span narrows by a tenth.
    const double zTop = chart->valueAtPosition(TOP);
    wheel(chart, at, 120, Qt::ControlModifier);
    EXPECT_TRUE(chart->fixedValues);
    EXPECT_NEAR(chart->maxImpedance, zTop, 0.0005);
    EXPECT_NEAR(chart->maxDisplayLength - chart->minDisplayLength, 0.9 * hi, hi / chart->plotWidth());
    // One notch out gives the span back.
    const double zoomedSpan = chart->maxDisplayLength - chart->minDisplayLength;
    // Zooming out divides by the same 0.9 that zooming in multiplies by, so 0.9 * hi becomes hi
    // again. Two zooms may each be off by about a pixel, so the tolerance is two pixels' worth of
    // length.
    wheel(chart, at, -120, Qt::ControlModifier);
    EXPECT_NEAR(chart->maxDisplayLength - chart->minDisplayLength, zoomedSpan / 0.9,
                2 * hi / chart->plotWidth());
    // Without results the wheel does nothing.
    auto fresh = makeWindow();
    TDRChart* empty = fresh->tdr_mainwindow_chart;
    empty->resize(520, 345);
    empty->show();
    // No modifier is held, so neither axis is singled out; both modes must still be automatic
    // afterwards.
    wheel(empty, at, 120, Qt::NoModifier);
    EXPECT_FALSE(empty->fixedSpan);
    EXPECT_FALSE(empty->fixedValues);
}

TEST_F(TDRChartTest, MiddleButtonPansBothAxes) {
    feed(delayed(101, 3000));
    // The pointer will move 40 pixels to the left and the picture goes with it, so the length now
    // 40 pixels beyond the right edge ends up at the edge. It has to be read before the pan
    // changes the scale.
    const double expectedMax = chart->lengthAtPosition(LEFT + chart->plotWidth() + 40, false);
    send(chart, QEvent::MouseButtonPress, {200, 150}, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    send(chart, QEvent::MouseMove, {160, 170}, Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    // A pan sets both axes to fixed with the first move, without waiting for the button to be
    // released; an automatic view would lose the shift.
    EXPECT_TRUE(chart->fixedSpan);
    EXPECT_TRUE(chart->fixedValues);
    EXPECT_DOUBLE_EQ(chart->maxDisplayLength, expectedMax);
    EXPECT_GT(chart->minDisplayLength, 0.0);
    // The mouse marker is not touched by panning or right presses.
    EXPECT_EQ(chart->markerLocation, -1);
    send(chart, QEvent::MouseButtonPress, {200, 150}, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    EXPECT_EQ(chart->markerLocation, -1);
}

TEST_F(TDRChartTest, MouseMarkerInAFixedSpanSitsUnderThePointer) {
    feed(delayed(101, 3000));
    // The limits are set before the span is fixed, so neither is checked against the other while
    // only one has been changed.
    chart->applyMinimumLength(2.0);
    chart->applyMaximumLength(4.0);
    chart->setFixedSpan(true);
    // Covers both edges, about a quarter and the middle of the plot. At 235 the pointer is halfway
    // between 2 and 4, so the marker belongs near 3.
    for (int a : {0, 117, 235, 470}) {
        send(chart, QEvent::MouseButtonPress, {LEFT + a, 100}, Qt::LeftButton, Qt::LeftButton,
             Qt::NoModifier);
        // Must stop the test on failure: -1 means no marker, and cast to size_t it would index far
        // outside the axis.
        ASSERT_GE(chart->markerLocation, 0);
        const double shown = tdr->distance_axis()[static_cast<size_t>(chart->markerLocation)] / 2;
        EXPECT_NEAR(shown, chart->lengthAtPosition(LEFT + a), 2 * bin()) << a;
    }
    // Outside the plot: ignored.
    const int before = chart->markerLocation;
    send(chart, QEvent::MouseButtonPress, {LEFT - 5, 100}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    EXPECT_EQ(chart->markerLocation, before);
    // A span reaching past the axis keeps the marker on the last sample.
    chart->applyMaximumLength(500);
    send(chart, QEvent::MouseButtonPress, {LEFT + 470, 100}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // The marker number is used as an index into the samples, so N - 1 is the highest value it may
    // take.
    EXPECT_EQ(chart->markerLocation, static_cast<int>(N) - 1);
    recordPaint(*chart); // draws within the samples
}

TEST_F(TDRChartTest, DegenerateScalesStillDraw) {
    struct Case {
        const char* name;
        std::function<void()> setup;
    };
    // The cases share one chart and run in order, so modes and limits set by one are still in
    // force in the next.
    const std::vector<Case> cases = {
        {"no reflection at all",
         [&] { feed(makeData(2, 1'000'000, 1'000'000, [](size_t) { return 0.5; })); }},
        {"impedance range of zero height",
         [&] {
             // Both limits are set while the values are still automatic, since in fixed mode a
             // maximum equal to the minimum would be refused.
             chart->applyMinimumImpedance(50);
             chart->applyMaximumImpedance(50);
             chart->setFixedValues(true);
         }},
        {"start beyond stop",
         [&] {
             // Again set before fixing the span: a start of 30 with a stop of 10 gets through only
             // in automatic mode.
             chart->applyMinimumLength(30);
             chart->applyMaximumLength(10);
             chart->setFixedSpan(true);
         }},
        {"one sample spans the plot",
         [&] {
             // The span is already fixed at 30 to 10 by the case before, so the order matters.
             // Start 1.0 is accepted because it is below 10, and then stop 1.0001 because it is
             // above 1.0. The other way round the stop would be refused for lying below 30.
             chart->applyMinimumLength(1.0);
             chart->applyMaximumLength(1.0001);
         }},
        {"an infinite impedance",
         [&] { feed(makeData(3, 1'000'000, 1'000'000, [](size_t n) { return n == 1 ? 1.0 : 0.0; })); }},
    };
    feed(delayed(101, 3000));
    for (const Case& c : cases) {
        c.setup();
        const auto rec = recordPaint(*chart);
        EXPECT_TRUE(textFrom(rec->engine, QPointF(3, 15)).startsWith(QString::fromUtf8("TDR: impedance")))
            << c.name;
        // Whatever happens to the curves, the two axes must still be drawn.
        EXPECT_GE(rec->engine.lines.size(), 2u) << c.name;
    }
}

TEST_F(TDRChartTest, CopyKeepsLimitsAndFollowsNewResults) {
    feed(delayed(101, 3000));
    chart->zoomTo(LEFT + 50, TOP + 20, LEFT + 300, TOP + 250);
    // Gives the original a marker, so that the -1 expected of the copy shows that the marker is
    // not carried over.
    send(chart, QEvent::MouseButtonPress, {LEFT + 100, 100}, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    ASSERT_NE(chart->markerLocation, -1);
    std::unique_ptr<TDRChart> copy(qobject_cast<TDRChart*>(w->copyChart(chart)));
    ASSERT_NE(copy, nullptr);
    // Being off this list does not cut the copy off from new data: it reads the results from the
    // TDR window it shares with the original, which the last part of this test relies on.
    w->subscribing_charts.removeAll(copy.get()); // deleted here, not by the window
    EXPECT_EQ(copy->name(), "TDR");
    EXPECT_EQ(copy->tdrWindow(), tdr);
    EXPECT_EQ(copy->minDisplayLength, chart->minDisplayLength);
    EXPECT_EQ(copy->maxDisplayLength, chart->maxDisplayLength);
    EXPECT_EQ(copy->minImpedance, chart->minImpedance);
    EXPECT_EQ(copy->maxImpedance, chart->maxImpedance);
    EXPECT_TRUE(copy->fixedSpan);
    EXPECT_TRUE(copy->fixedValues);
    EXPECT_EQ(copy->markerLocation, -1);
    EXPECT_TRUE(copy->actionLengthFixed->isChecked());

    // Returns to the automatic view, because the zoomed limits taken over from the original need
    // not include the new peak at sample 5000.
    copy->resetDisplayLimits();
    feed(delayed(101, 5000));
    const auto rec = recordPaint(*copy);
    EXPECT_NE(findText(rec->engine, ChartScale::roundedText(tdr->distance_axis()[5000] / 2, 2) + "m"),
              nullptr);
}

TEST_F(TDRChartTest, StoredGridPlaceSurvivesARestart) {
    QStringList names;
    for (Chart* c : w->selectable_charts) {
        names << c->name();
    }
    EXPECT_EQ(names.last(), "TDR");
    // The TDR window's own chart receives new data but is not offered for the grid; the one that
    // can be chosen is tdr_mainwindow_chart.
    EXPECT_FALSE(w->selectable_charts.contains(w->tdr_chart));
    EXPECT_TRUE(w->subscribing_charts.contains(w->tdr_chart));
    auto* setup = qobject_cast<DisplaySettingsWindow*>(w->window("setup"));
    ASSERT_NE(setup, nullptr);
    // The selector indices are row and column, the same pair as in the grid layout and in the
    // settings key "Chart02" read further down.
    setup->chartSelectors[0][2]->setCurrentText("TDR");
    setup->chartSelectors[1][2]->setCurrentText("TDR");
    // Gives null both for an empty place and for one holding another kind of chart.
    const auto at = [](Tovalis& win, int r, int c) {
        QLayoutItem* item = win.charts_layout->itemAtPosition(r, c);
        return item != nullptr ? qobject_cast<TDRChart*>(item->widget()) : nullptr;
    };
    EXPECT_EQ(at(*w, 0, 2), w->tdr_mainwindow_chart);
    // The second place holds a copy that draws the same window's results.
    ASSERT_NE(at(*w, 1, 2), nullptr);
    // A widget can sit in only one place of a layout, so choosing the same chart a second time
    // needs a second object.
    EXPECT_NE(at(*w, 1, 2), w->tdr_mainwindow_chart);
    EXPECT_EQ(at(*w, 1, 2)->tdrWindow(), tdr);
    w->close();
    // The first window is gone before the next is made, as in a real restart, so the choice can
    // come back only through the stored settings. From here on w is null and tdr and chart must
    // not be used.
    w.reset();

    auto again = makeWindow();
    EXPECT_EQ(QSettings(settingsPath(), QSettings::IniFormat).value("Chart02").toString(), "TDR");
    EXPECT_EQ(at(*again, 0, 2), again->tdr_mainwindow_chart);
    ASSERT_NE(at(*again, 1, 2), nullptr);
    // The restored copy must be tied to the new window's TDR results, not just be a chart of the
    // right type.
    EXPECT_EQ(at(*again, 1, 2)->tdrWindow(), qobject_cast<TDRWindow*>(again->window("tdr")));
}
