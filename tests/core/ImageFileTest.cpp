// Image files: format from the suffix, whole files or none, and a previous file kept on failure.
#include "core/ImageFile.hpp"

#include "core/Errors.hpp"

#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The colour depends on x and y in different ways, so swapped axes or shifted rows show up in a
// comparison. qRgb sets full opacity, so a format that drops alpha still gives the same pixels.
QImage testImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image.setPixel(x, y, qRgb(x * 255 / w, y * 255 / h, (x ^ y) & 0xFF));
        }
    }
    return image;
}

// An empty format means the suffix is refused. In "dir.x/a" the dot belongs to the folder, so the
// name counts as having no suffix and falls back to png.
TEST(ImageFile, FormatFollowsTheSuffix) {
    struct Case {
        const char* name;
        QByteArray format;
    };
    for (const Case& c : {Case{"a.png", "png"}, Case{"a.PNG", "png"}, Case{"dir.x/a", "png"},
                          Case{"a.bmp", "bmp"}, Case{"a.s1p", ""}, Case{"a.txt", ""}}) {
        EXPECT_EQ(image_format_for(c.name), c.format) << c.name;
    }
}

TEST(ImageFile, WritesWhatReadsBackPixelForPixel) {
    QTemporaryDir dir;
    const QImage image = testImage(32, 24);
    for (const char* name : {"shot.png", "shot.bmp", "shot"}) {
        const QString path = dir.filePath(name);
        save_image(image, path);
        QImageReader reader(path);
        const QImage back = reader.read();
        ASSERT_FALSE(back.isNull()) << name << ": " << reader.errorString().toStdString();
        // The reader may pick another pixel format than the one saved, so both sides are brought
        // to the same one first.
        EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32), image) << name;
    }
    QImageReader png(dir.filePath("shot"));
    EXPECT_EQ(png.format(), "png");
}

TEST(ImageFile, FailuresKeepThePreviousFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.png");
    save_image(testImage(8, 8), path);
    QFile before(path);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    // The bytes are taken before the failing saves, so the last check can show that none of them
    // touched the file.
    const QByteArray old = before.readAll();
    before.close();

    EXPECT_THROW(save_image(QImage(), path), ValueError);
    EXPECT_THROW(save_image(testImage(8, 8), dir.filePath("keep.s1p")), ValueError);
    EXPECT_FALSE(QFile::exists(dir.filePath("keep.s1p")));
    EXPECT_THROW(save_image(testImage(8, 8), dir.filePath("missing/folder/x.png")), IoError);

    QFile after(path);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), old);
}

} // namespace
