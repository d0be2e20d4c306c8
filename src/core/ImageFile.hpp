#pragma once
// Image files written whole or not at all.
#include <QImage>
#include <QString>

// Writes the image to a temporary file that replaces `path` only once complete, so a failed
// write leaves a previous file intact. The format follows the file name's suffix (PNG when
// there is none). Throws ValueError for an empty image or a suffix no image writer knows,
// IoError when the file cannot be written.
void save_image(const QImage& image, const QString& path);

// The writer format for a file name: its suffix in lower case, "png" without one; empty when
// no image writer knows the suffix.
QByteArray image_format_for(const QString& path);
