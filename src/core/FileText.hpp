#pragma once
// Whole-file text I/O for the program's data files. Writes go through QSaveFile, so a failed
// write leaves the previous file as it was.
#include <QSaveFile>
#include <QString>
#include <string>
#include <string_view>

namespace FileText {

// The file's bytes in one piece. Throws IoError when it cannot be opened or read, or when
// it is larger than maxBytes (devices and pipes that never end included).
std::string readAll(const QString& path, qint64 maxBytes = qint64(1) << 31);

// Replaces the file with text, written in text mode (the system's line ending for "\n").
// Throws IoError when it cannot be written; the old file then stays intact.
void writeAll(const QString& path, std::string_view text);

// The same for text written in pieces: the file is replaced by commit(); until then, and when
// this is destroyed without it, the old file stays as it was. Throws IoError.
class SafeWriter {
public:
    explicit SafeWriter(const QString& path);
    void write(std::string_view text);
    void commit();

private:
    void startWriteback();

    QSaveFile file_;
    qint64 written_ = 0;
    qint64 flushedUpTo_ = 0;
};

} // namespace FileText
