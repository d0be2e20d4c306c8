/*
 * Drives a chart widget with simulated mouse events, menu actions and dialogs, then reads back
 * marker places, zoom rectangles, image files and log text. The fixture links one host's sweep
 * data and three markers to the chart, and the mouse tests follow a press from the chosen marker
 * or box through to its release. Data and markers must be set before the markers take their
 * default places, since those are indexes into the sweep. Copies are checked for sharing the data
 * lists and the SWR values with their source, while title and popout state stay behind.
 */
#include "MarkerFixtures.hpp"
#include "core/Logging.hpp"
#include "core/Settings/Bands.hpp"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

namespace {

TEST(ShortenFrequency, Table) {
    // The unit is chosen before rounding: 4,999,999 is still below the 5 MHz limit, so it reads
    // "5000k" and not "5.0M". Plain hertz end just below 50 kHz.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0"},
        {1000, "1000"},
        {49'999, "49999"},
        {50'000, "50k"},
        {2'500'500, "2500k"}, // 2500.5 rounds half to even
        {2'501'500, "2502k"},
        {4'999'999, "5000k"},
        {5'000'000, "5.0M"},
        {7'070'000, "7.07M"},
        {14'200'000, "14.2M"},
        {49'999'999, "50.0M"},
        {50'000'000, "50.0M"},
        {433'920'000, "433.9M"},
        {1'500'000'000, "1500.0M"},
    };
    for (const auto& [f, text] : cases) {
        EXPECT_EQ(Chart::shortenFrequency(f).toStdString(), text) << f;
    }
}

// Markers on a chart with data from 1 to 2 MHz in 10 kHz steps, handled like the main window.
class ChartTest : public ::testing::Test {
protected:
    void SetUp() override {
        Datapoints points;
        for (int i = 0; i <= 100; ++i) {
            // Index i lies at 1 MHz + i * 10 kHz, so the tests can turn a location into a
            // frequency: 50 is 1.5 MHz. There are 101 points, which makes 100 the last valid
            // index.
            points.push_back({1'000'000 + i * 10'000, 0.5 + 0.3 * std::sin(i / 10.0), 0.0});
        }
        host.s11 = std::make_shared<const Datapoints>(std::move(points));
        for (int i = 0; i < 3; ++i) {
            auto* m = new Marker({}, &host.settings);
            host.addMarker(m);
            // Qt makes radio buttons exclude each other only among children of the same parent.
            // Without this, checking one marker would leave another checked and the active marker
            // would be unclear.
            m->isMouseControlledRadioButton->setParent(&radios); // one exclusive set, as in the panel
        }
        host.markers[0]->isMouseControlledRadioButton->setChecked(true);
        chart.setData(host.s11);
        chart.setMarkers(&host.markers);
        // This must come after the data is set, because the default places are spread over its
        // points.
        for (Marker* m : host.markers) {
            m->updateLabels(*host.s11, *host.s21); // default places 0, 50, 100
        }
    }

    // Goes through the chart's own mapping, so simulated clicks follow any change in the drawing
    // geometry. The cast cuts off fractions, which leaves the result up to a pixel away from the
    // exact place.
    QPoint pointOf(int location) const {
        const auto [x, y] = chart.getPosition((*host.s11)[static_cast<size_t>(location)]);
        return {static_cast<int>(x), static_cast<int>(y)};
    }

    // Members are built in this order and destroyed in reverse. The folder must exist before the
    // host asks it for a path, and the chart, which points at the host's marker list, goes first.
    QTemporaryDir dir;
    TestHost host{dir.filePath("Tovalis.ini")};
    QWidget radios;
    TestChart chart{"S11 Test"};
};

TEST_F(ChartTest, ActiveAndNearestMarker) {
    EXPECT_EQ(chart.getActiveMarker(), host.markers[0]);
    host.markers[2]->isMouseControlledRadioButton->setChecked(true);
    EXPECT_EQ(chart.getActiveMarker(), host.markers[2]);

    // The pointer need not hit the point exactly; three pixels beside it still finds the marker.
    EXPECT_EQ(chart.getNearestMarker(pointOf(50).x() + 3, pointOf(50).y()), host.markers[1]);
    EXPECT_EQ(chart.getNearestMarker(0, 0), host.markers[0]);
    // An unplaced marker and one beyond the 101 points must both be skipped, not used as an index.
    // Only marker 1 is left, so it wins although the pointer is at point 100.
    host.markers[0]->location = -1;
    host.markers[2]->location = 500; // stale index from a longer sweep
    EXPECT_EQ(chart.getNearestMarker(pointOf(100).x(), pointOf(100).y()), host.markers[1]);
    // Markers 1 and 2 now share a point and so have equal distances.
    host.markers[2]->location = 50;
    EXPECT_EQ(chart.getNearestMarker(pointOf(50).x(), pointOf(50).y()), host.markers[1])
        << "earlier wins a tie";

    // A missing list gives no marker at all, even though the markers still hold locations.
    chart.setData(nullptr);
    EXPECT_EQ(chart.getNearestMarker(pointOf(50).x(), pointOf(50).y()), nullptr);
}

TEST_F(ChartTest, PlainClickMovesTheActiveMarker) {
    QTest::mouseClick(&chart, Qt::LeftButton, Qt::NoModifier, QPoint(25, 100));
    EXPECT_EQ(host.markers[0]->freq, TestChart::frequencyAt(25));
    // Index 5 is the point at 1.05 MHz. The marker takes the frequency under the pointer and its
    // location in the sweep together.
    EXPECT_EQ(host.markers[0]->location, 5);
    EXPECT_EQ(host.markers[1]->location, 50);
}

TEST_F(ChartTest, RightButtonNeverMovesAMarker) {
    QTest::mousePress(&chart, Qt::RightButton, Qt::NoModifier, QPoint(70, 100));
    QTest::mouseRelease(&chart, Qt::RightButton, Qt::NoModifier, QPoint(70, 100));
    EXPECT_EQ(host.markers[0]->location, 0);
    // The counter shows that the press never reached the move handling, which the unchanged
    // location alone would not prove.
    EXPECT_EQ(chart.moves, 0);
}

TEST_F(ChartTest, ShiftDragMovesTheNearestMarkerUntilRelease) {
    // Four pixels off the point, so the press has to search for the nearest marker.
    const QPoint grab = pointOf(50) + QPoint(0, 4);
    QTest::mousePress(&chart, Qt::LeftButton, Qt::ShiftModifier, grab);
    EXPECT_EQ(chart.draggedMarker(), host.markers[1]);
    // During the drag the grabbed marker stands in for the one chosen by radio button, so later
    // moves go to it.
    EXPECT_EQ(chart.getActiveMarker(), host.markers[1]);
    EXPECT_EQ(host.markers[1]->location, 50) << "press at the marker keeps it on its point";

    // Built by hand because QTest::mouseMove takes neither buttons nor modifiers. A move has no
    // causing button, hence NoButton, while the held left button goes in the state field.
    QMouseEvent move(QEvent::MouseMove, QPointF(pointOf(80)), chart.mapToGlobal(QPointF(pointOf(80))),
                     Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
    QApplication::sendEvent(&chart, &move);
    EXPECT_EQ(host.markers[1]->location, 80);
    EXPECT_EQ(host.markers[0]->location, 0) << "the radio-selected marker stays";

    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::ShiftModifier, pointOf(80));
    EXPECT_EQ(chart.draggedMarker(), nullptr);
    // Release ends the override, and the radio button choice counts again without having been
    // changed.
    EXPECT_EQ(chart.getActiveMarker(), host.markers[0]);
}

TEST_F(ChartTest, ShiftPressWithoutDataIsAPlainClick) {
    // An empty list, not a null pointer: there is no point to measure from, so no marker can be
    // grabbed and the press falls through to the plain click.
    chart.setData(std::make_shared<const Datapoints>());
    QTest::mousePress(&chart, Qt::LeftButton, Qt::ShiftModifier, QPoint(70, 100));
    EXPECT_EQ(chart.draggedMarker(), nullptr);
    EXPECT_EQ(chart.moves, 1) << "handled as a move";
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::ShiftModifier, QPoint(70, 100));
}

TEST_F(ChartTest, ControlDragZoomsToTheRectangle) {
    QTest::mousePress(&chart, Qt::LeftButton, Qt::ControlModifier, QPoint(30, 40));
    EXPECT_TRUE(chart.draggedBox());
    // With Control held the press only starts a box and must not move the active marker as well.
    EXPECT_EQ(chart.moves, 0);
    QTest::mouseRelease(&chart, Qt::LeftButton, Qt::ControlModifier, QPoint(120, 90));
    EXPECT_FALSE(chart.draggedBox());
    ASSERT_EQ(chart.zooms.size(), 1U);
    // The corners arrive as x1, y1, x2, y2, from press to release, and the zoom is asked for once,
    // on release.
    EXPECT_EQ(chart.zooms[0], (std::array<int, 4>{30, 40, 120, 90}));
    EXPECT_EQ(host.markers[0]->location, 0);
}

TEST_F(ChartTest, MiddlePressMovesNoMarker) {
    QTest::mousePress(&chart, Qt::MiddleButton, Qt::NoModifier, QPoint(70, 100));
    EXPECT_EQ(chart.moves, 0);
    EXPECT_EQ(host.markers[0]->location, 0);
    QTest::mouseRelease(&chart, Qt::MiddleButton, Qt::NoModifier, QPoint(70, 100));
}

// Pixels of a marker glyph drawn at (50, 50) with half-size 3.
QImage glyph(Chart& chart) {
    QImage image(100, 100, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    chart.drawMarker(50, 50, painter, QColor(255, 0, 0), 2);
    return image;
}

TEST_F(ChartTest, MarkerGlyphGeometry) {
    const QRgb red = qRgb(255, 0, 0);
    QImage centred = glyph(chart);
    // Centred on the point, the triangle covers rows 50 - 3 to 50 + 3. The pixels just outside, 46
    // and 54, must stay clear.
    EXPECT_EQ(centred.pixel(50, 53), red) << "tip below the point";
    EXPECT_EQ(centred.pixel(47, 47), red) << "top edge above it";
    EXPECT_NE(centred.pixel(50, 54), red);
    EXPECT_NE(centred.pixel(50, 46), red);
    EXPECT_NE(centred.pixel(50, 49), red) << "outline only";

    chart.setMarkerAtTip(true);
    QImage tip = glyph(chart);
    // Tip mode lifts the whole triangle by its half-size, so it covers rows 44 to 50.
    EXPECT_EQ(tip.pixel(50, 50), red) << "tip on the point";
    EXPECT_NE(tip.pixel(50, 51), red);
    EXPECT_EQ(tip.pixel(50, 44), red) << "top 6 pixels above";
    EXPECT_NE(tip.pixel(50, 43), red);

    chart.setFilledMarkers(true);
    // Tip mode is still on, so row 46 lies between the top edge and the tip and is red only when
    // filled.
    EXPECT_EQ(glyph(chart).pixel(50, 46), red) << "filled inside";

    // Searches rows 0 to 39, clear of the triangle's top at 44. The colour limits are loose
    // because smoothed text blends red with the white background.
    auto redAbove = [&](const QImage& image) {
        for (int y = 0; y < 40; ++y) {
            for (int x = 40; x < 60; ++x) {
                if (qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) < 120) {
                    return true;
                }
            }
        }
        return false;
    };
    // Checked with numbers off first, so that red found afterwards can only come from the number.
    EXPECT_FALSE(redAbove(glyph(chart)));
    chart.setDrawMarkerNumbers(true);
    EXPECT_TRUE(redAbove(glyph(chart))) << "the number is written above the triangle";
}

TEST_F(ChartTest, SavesImagesByTheirSuffix) {
    chart.resize(320, 210);
    // A name without a suffix gets ".png" added, and the image takes the widget's size.
    ASSERT_TRUE(chart.saveImage(dir.filePath("plain")));
    QImageReader png(dir.filePath("plain.png"));
    EXPECT_EQ(png.format(), "png");
    EXPECT_EQ(png.size(), QSize(320, 210));

    ASSERT_TRUE(chart.saveImage(dir.filePath("photo.jpg")));
    EXPECT_EQ(QImageReader(dir.filePath("photo.jpg")).format(), "jpeg");
}

TEST_F(ChartTest, SaveImageActionAsksForTheFile) {
    // The dialog blocks inside trigger(), so its answer has to be queued beforehand. The zero
    // timer fires in the dialog's own event loop, when it is the active modal widget. The name is
    // captured by value because the lambda runs after this call has returned.
    auto answerDialog = [](const QString& fileName) {
        QTimer::singleShot(0, [fileName] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->windowTitle(), "Save image");
            if (fileName.isEmpty()) {
                dialog->reject();
            } else {
                dialog->selectFile(fileName);
                // QFileDialog::accept is protected, so it is called by name through the
                // meta-object system.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
    };
    answerDialog({});
    chart.saveImageAction()->trigger();
    EXPECT_TRUE(QDir(dir.path()).entryList({"*.png"}).isEmpty()) << "cancel writes nothing";

    answerDialog(dir.filePath("from_menu"));
    chart.saveImageAction()->trigger();
    EXPECT_EQ(QImageReader(dir.filePath("from_menu.png")).format(), "png");
}

TEST_F(ChartTest, FailedSaveIsReported) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    Logging::addSink(sink);
    QString boxText;
    // saveImage waits for its message box, so the closing step is queued first. If no box appears,
    // the text stays empty and the check below fails.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxText = box->text();
            box->close();
        }
    });
    // The parent folders do not exist, so the write itself must fail.
    const QString target = dir.filePath("missing/folder/chart.png");
    EXPECT_FALSE(chart.saveImage(target));
    // The sink writes into the local stream by reference and must be detached before that stream
    // goes out of scope.
    Logging::removeSink(sink);
    EXPECT_TRUE(boxText.contains(target)) << boxText.toStdString();
    EXPECT_NE(out.str().find("ERROR"), std::string::npos) << out.str();
    EXPECT_FALSE(QFile::exists(target));

    QString error;
    // This call hands its error back through the pointer, and no timer is waiting here to close a
    // box. The message must name the suffix that has no image format.
    EXPECT_FALSE(chart.writeImage(dir.filePath("chart.xyz"), &error));
    EXPECT_TRUE(error.contains("xyz"));
}

TEST_F(ChartTest, SwrValuesAreSharedWithCopies) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    Logging::addSink(sink);
    chart.addSWRMarker(1.5);
    chart.addSWRMarker(2.0);
    chart.addSWRMarker(3.0);
    // The copy is a raw pointer without a parent, so the test has to own it.
    std::unique_ptr<Chart> copy(chart.copy());
    EXPECT_EQ(copy->swrMarkers(), (std::set<double>{1.5, 2.0, 3.0}));
    // One value is removed on each side, and both must end with only 3.0. Separate sets would
    // leave two values in each.
    chart.removeSWRMarker(2.0);
    copy->removeSWRMarker(1.5);
    EXPECT_EQ(copy->swrMarkers(), std::set<double>{3.0});
    EXPECT_EQ(chart.swrMarkers(), std::set<double>{3.0});
    EXPECT_EQ(out.str().find("KeyError"), std::string::npos);
    // Removing an absent value must not throw; it leaves a debug line naming the chart. The check
    // above shows that the earlier removals logged nothing.
    chart.removeSWRMarker(7.0);
    Logging::removeSink(sink);
    EXPECT_NE(out.str().find("DEBUG - KeyError from S11 Test"), std::string::npos) << out.str();
}

TEST_F(ChartTest, CopyCarriesSettingsButNotTitleOrPopout) {
    // All colours and sizes here differ from one another, so a copy that mixes up two settings is
    // caught too.
    chart.setSweepColor(QColor(1, 2, 3));
    chart.setSecondarySweepColor(QColor(4, 5, 6));
    chart.setReferenceColor(QColor(7, 8, 9, 10));
    chart.setBackgroundColor(QColor(20, 20, 20));
    chart.setTextColor(QColor(250, 250, 250));
    chart.setForegroundColor(QColor(90, 90, 90));
    chart.setSWRColor(QColor(0, 200, 0));
    chart.setDrawLines(true);
    chart.setPointSize(5);
    chart.setLineThickness(3);
    chart.setMarkerSize(7);
    chart.setDrawMarkerNumbers(true);
    chart.setFilledMarkers(true);
    chart.setMarkerAtTip(true);
    BandsModel bands(dir.filePath("Bands.ini"));
    chart.setBands(&bands);
    chart.setSweepTitle("Antenna");
    chart.setPopout(true);
    chart.setReference(host.s11);
    chart.resize(333, 222);

    std::unique_ptr<Chart> copy(chart.copy());
    ASSERT_NE(dynamic_cast<TestChart*>(copy.get()), nullptr) << "same concrete class";
    EXPECT_EQ(copy->name(), "S11 Test");
    EXPECT_EQ(copy->parent(), nullptr);
    // Comparing the shared pointers tests identity: two lists with equal contents would fail.
    EXPECT_EQ(copy->dataSnapshot(), chart.dataSnapshot()) << "same list, not a copy";
    EXPECT_EQ(copy->referenceSnapshot(), chart.referenceSnapshot());
    EXPECT_EQ(&copy->markers(), &host.markers);
    EXPECT_EQ(copy->bands(), &bands);
    EXPECT_EQ(copy->sweepColor(), QColor(1, 2, 3));
    EXPECT_EQ(copy->secondarySweepColor(), QColor(4, 5, 6));
    EXPECT_EQ(copy->referenceColor(), QColor(7, 8, 9, 10));
    EXPECT_EQ(copy->backgroundColor(), QColor(20, 20, 20));
    // The background is also held in the widget's palette, so the copy must set it there as well
    // as in its own field.
    EXPECT_EQ(copy->palette().color(QPalette::Window), QColor(20, 20, 20));
    EXPECT_EQ(copy->textColor(), QColor(250, 250, 250));
    EXPECT_EQ(copy->foregroundColor(), QColor(90, 90, 90));
    EXPECT_EQ(copy->swrColor(), QColor(0, 200, 0));
    EXPECT_TRUE(copy->drawLines());
    EXPECT_EQ(copy->pointSize(), 5);
    EXPECT_EQ(copy->lineThickness(), 3);
    EXPECT_EQ(copy->markerSize(), 7);
    EXPECT_TRUE(copy->drawMarkerNumbers());
    EXPECT_TRUE(copy->filledMarkers());
    EXPECT_TRUE(copy->markerAtTip());
    EXPECT_EQ(copy->size(), QSize(333, 222));
    EXPECT_TRUE(copy->sweepTitle().isEmpty());
    EXPECT_FALSE(copy->isPopout());
}

TEST_F(ChartTest, ContextMenuOffersSaveAndPopout) {
    EXPECT_EQ(chart.contextMenuPolicy(), Qt::ActionsContextMenu);
    // Under this policy Qt builds the menu from the widget's action list, so the order here is the
    // order the user sees.
    const QList<QAction*> actions = chart.actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), "Save image");
    EXPECT_EQ(actions[1]->text(), "Popout chart");
    QSignalSpy spy(&chart, &Chart::popoutRequested);
    actions[1]->trigger();
    ASSERT_EQ(spy.count(), 1);
    // The signal carries the chart that asked, so one receiver can serve several charts.
    EXPECT_EQ(spy.at(0).at(0).value<Chart*>(), &chart);
}

TEST_F(ChartTest, ResetReferenceEmptiesIt) {
    chart.setReference(host.s11);
    EXPECT_EQ(chart.reference().size(), 101U);
    chart.resetReference();
    // After the reset the reference is an empty list that can still be read, so callers need no
    // null check.
    EXPECT_TRUE(chart.reference().empty());
}

} // namespace
