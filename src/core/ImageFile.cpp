/*
 * Picks an image writer from the file name and writes the picture through a QSaveFile, turning
 * each failure into an exception.
 */
#include "ImageFile.hpp"

#include "core/Errors.hpp"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

QByteArray image_format_for(const QString& path) {
    const QByteArray suffix = QFileInfo(path).suffix().toLower().toLatin1();
    if (suffix.isEmpty()) {
        return "png";
    }
    // suffix() is what follows the last dot, so "sweep.1.PNG" gives "png"; an unsupported suffix
    // gives an empty array, which save_image() turns into a ValueError.
    return QImageWriter::supportedImageFormats().contains(suffix) ? suffix : QByteArray();
}

void save_image(const QImage& image, const QString& path) {
    if (image.isNull()) {
        throw ValueError("there is no image to save");
    }
    const QByteArray format = image_format_for(path);
    if (format.isEmpty()) {
        throw ValueError("no image format is known for the suffix of " + path.toStdString() +
                         " (use .png, for example)");
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw IoError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
    QImageWriter writer(&file, format);
    if (!writer.write(image)) {
        file.cancelWriting();
        throw IoError("cannot write " + path.toStdString() + ": " + writer.errorString().toStdString());
    }
    // Until this point the data sits in a temporary file; commit() moves it to the target name and
    // can itself fail.
    if (!file.commit()) {
        throw IoError("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    }
}
