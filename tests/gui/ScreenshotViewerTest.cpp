// The screenshot viewer: scaling with the aspect kept and nearest pixels, the size actions,
// and saving what is shown (or keeping the old file when saving fails).
#include "core/Logging.hpp"
#include "gui/Windows/Screenshot.hpp"

#include <QAction>
#include <QFile>
#include <QImageReader>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

namespace {

// Every pixel distinct in its neighbourhood, so a wrong scale or offset shows.
QImage pattern(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red steps by 7 per column and green by 13 per row, and blue alternates like a
            // chessboard, so a shift by one pixel in x or y changes two channels. Pixel (1, 0) is
            // (7, 0, 255).
            image.setPixel(x, y, qRgb((x * 7) & 0xFF, (y * 13) & 0xFF, ((x + y) & 1) ? 255 : 0));
        }
    }
    return image;
}

// A box that was closed can still be a child of the window, so only a visible one counts. Null
// means that no message is on screen.
QMessageBox* visibleBox(QWidget& parent) {
    for (QMessageBox* box : parent.findChildren<QMessageBox*>()) {
        if (box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

class ScreenshotViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands in for the file dialog. answer is read at the time of the call, so a test sets it
        // just before saving, and an empty answer acts as a cancelled dialog.
        viewer.askFileName = [this](QWidget*) {
            ++asked;
            return answer;
        };
    }
    void keep(const char* name) {
        // Pictures for looking at are written only when the environment names a folder; the wait
        // lets pending paint events run before the grab.
        if (const QByteArray out = qgetenv("TOVALIS_RENDER_DIR"); !out.isEmpty()) {
            QTest::qWait(50);
            viewer.grab().save(QString::fromLocal8Bit(out) + "/" + name + ".png");
        }
    }

    QTemporaryDir dir;
    ScreenshotWindow viewer;
    QString answer;
    int asked = 0;
};

TEST_F(ScreenshotViewerTest, FirstImageSizesTheWindowAndNamesTheSizes) {
    EXPECT_EQ(viewer.windowTitle(), "Screenshot");
    EXPECT_EQ(viewer.sizeActions[0]->text(), "Original size");
    viewer.show();
    viewer.setScreenshot(pattern(320, 240));
    EXPECT_EQ(viewer.size(), QSize(320, 240));
    const QStringList expected = {"Original size (320x240)", "2x size (640x480)", "3x size (960x720)",
                                  "4x size (1280x960)", "5x size (1600x1200)"};
    ASSERT_EQ(viewer.sizeActions.size(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(viewer.sizeActions[i]->text(), expected[i]);
    }
    EXPECT_EQ(viewer.actions().last()->text(), "Save image");
    EXPECT_EQ(viewer.contextMenuPolicy(), Qt::ActionsContextMenu);

    // A later image keeps the window's size.
    viewer.resize(500, 500);
    viewer.setScreenshot(pattern(480, 320));
    EXPECT_EQ(viewer.size(), QSize(500, 500));
    // The width is the limit here: 320 * 500 / 480 is 333.3, cut to 333.
    EXPECT_EQ(viewer.shownImage().size(), QSize(500, 333));
    EXPECT_EQ(viewer.sizeActions[1]->text(), "2x size (960x640)");
}

TEST_F(ScreenshotViewerTest, ScalesWithTheAspectKeptAndNearestPixels) {
    struct Case {
        QSize window;
        QSize shown;
    };
    const QImage image = pattern(320, 240);
    viewer.show();
    viewer.setScreenshot(image);
    // Height limits the first case and width the second, the third shrinks to half, and the last
    // gives 240 * 321 / 320 = 240.75, which must become 240: the result is cut, not rounded.
    for (const Case& c : {Case{{960, 480}, {640, 480}}, Case{{640, 960}, {640, 480}},
                          Case{{160, 120}, {160, 120}}, Case{{321, 1000}, {321, 240}}}) {
        viewer.resize(c.window);
        ASSERT_EQ(viewer.shownImage().size(), c.shown) << c.window.width() << "x" << c.window.height();
        EXPECT_EQ(viewer.pixmap().size(), c.shown);
    }
    viewer.resize(960, 480);
    const QImage shown = viewer.shownImage().convertToFormat(QImage::Format_ARGB32);
    // Twice the size: every pixel doubled, no blending.
    for (int y = 0; y < 480; y += 37) {
        // Both steps are odd, so the samples hit the first and the second pixel of a doubled pair.
        // For example (29, 37) must equal source pixel (14, 18).
        for (int x = 0; x < 640; x += 29) {
            ASSERT_EQ(shown.pixel(x, y), image.pixel(x / 2, y / 2)) << x << "," << y;
        }
    }
    keep("viewer-960x480");

    // The factors count from 1 and the actions from 0. The window is 960x480 at the start, so the
    // first action has to shrink it.
    for (int factor = 1; factor <= 5; ++factor) {
        viewer.sizeActions[factor - 1]->trigger();
        EXPECT_EQ(viewer.size(), QSize(320 * factor, 240 * factor)) << factor;
        EXPECT_EQ(viewer.shownImage().size(), QSize(320 * factor, 240 * factor)) << factor;
    }
}

TEST_F(ScreenshotViewerTest, SaveWritesTheImageAsShown) {
    const QImage image = pattern(320, 240);
    viewer.show();
    viewer.setScreenshot(image);
    // The window is wider than the image's shape, so the saved size tells three candidates apart:
    // 320x240 as loaded, 640x480 as shown and 960x480 as the window.
    viewer.resize(960, 480);
    answer = dir.filePath("screen.png");
    viewer.saveAction->trigger();
    EXPECT_EQ(asked, 1);
    QImageReader reader(answer);
    EXPECT_EQ(reader.format(), "png");
    const QImage saved = reader.read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(saved.size(), QSize(640, 480));
    // QImage equality also compares the format, so both sides are converted to the same one first.
    EXPECT_EQ(saved, viewer.shownImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(saved.pixel(639, 479), image.pixel(319, 239));

    // Another suffix, another format.
    answer = dir.filePath("screen.bmp");
    viewer.saveScreenshot();
    EXPECT_EQ(QImageReader(answer).format(), "bmp");
    EXPECT_EQ(visibleBox(viewer), nullptr);
}

TEST_F(ScreenshotViewerTest, CancelledOrFailedSaveKeepsWhatWasThere) {
    viewer.show();
    viewer.setScreenshot(pattern(320, 240));
    answer = dir.filePath("keep.png");
    viewer.saveScreenshot();
    QFile file(answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    answer.clear(); // cancelled
    viewer.saveScreenshot();
    EXPECT_EQ(visibleBox(viewer), nullptr);

    struct Case {
        QString name;
        const char* reason;
    };
    for (const Case& c : {Case{dir.filePath("screen.s1p"), "no image format is known"},
                          Case{dir.filePath("no/such/folder/screen.png"), "cannot write"}}) {
        answer = c.name;
        viewer.saveScreenshot();
        QMessageBox* box = visibleBox(viewer);
        ASSERT_NE(box, nullptr) << c.name.toStdString();
        EXPECT_EQ(box->windowTitle(), "Unable to save image");
        EXPECT_TRUE(box->text().contains(c.reason)) << box->text().toStdString();
        // Closed so that the next round finds its own box and not this one.
        box->close();
        EXPECT_FALSE(QFile::exists(c.name));
    }
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

TEST_F(ScreenshotViewerTest, EmptyImagesShowNothingAndSaveNothing) {
    std::ostringstream logged;
    // The sink keeps a reference to logged, so it has to be removed before the stream goes out of
    // scope.
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    Logging::addSink(sink);
    answer = dir.filePath("never.png");
    viewer.saveScreenshot();
    // With no image set, saving stops before it asks for a name and leaves a log line instead.
    EXPECT_EQ(asked, 0);
    EXPECT_NE(logged.str().find("The user got shown an empty screenshot window?"), std::string::npos);
    Logging::removeSink(sink);

    const QSize before = viewer.size();
    // A null image has size 0x0. It clears the pixmap and renames the actions but must not resize
    // the window, and neither may a scale of 3 afterwards.
    viewer.setScreenshot(QImage());
    EXPECT_EQ(viewer.size(), before);
    EXPECT_TRUE(viewer.pixmap().isNull());
    EXPECT_EQ(viewer.sizeActions[0]->text(), "Original size (0x0)");
    EXPECT_EQ(viewer.sizeActions[4]->text(), "5x size (0x0)");
    viewer.setScale(3);
    EXPECT_EQ(viewer.size(), before);
    viewer.show();
    viewer.saveScreenshot();
    EXPECT_FALSE(QFile::exists(answer));
    QMessageBox* box = visibleBox(viewer);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().contains("there is no image to save"));
}

TEST_F(ScreenshotViewerTest, EscapeHides) {
    viewer.show();
    QTest::keyClick(&viewer, Qt::Key_Escape);
    EXPECT_FALSE(viewer.isVisible());
}

} // namespace
