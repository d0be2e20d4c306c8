#include "FileText.hpp"

#include "Errors.hpp"

#include <QFile>

#ifdef __linux__
#include <fcntl.h>
#endif

namespace FileText {

std::string readAll(const QString& path, qint64 maxBytes) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError(file.errorString().toStdString());
    }
    std::string data;
    if (!file.isSequential()) {
        const qint64 size = file.size();
        if (size > maxBytes) {
            throw IoError("File too large");
        }
        data.resize(static_cast<size_t>(size));
        qint64 got = 0;
        while (got < size) {
            const qint64 n = file.read(data.data() + got, size - got);
            if (n < 0) {
                throw IoError(file.errorString().toStdString());
            }
            if (n == 0) {
                break; // the file shrank while being read
            }
            got += n;
        }
        data.resize(static_cast<size_t>(got));
        return data;
    }
    // A pipe or device: read in chunks up to the limit.
    constexpr qint64 chunk = 1 << 20;
    for (;;) {
        const size_t old = data.size();
        data.resize(old + chunk);
        const qint64 n = file.read(data.data() + old, chunk);
        if (n < 0) {
            throw IoError(file.errorString().toStdString());
        }
        data.resize(old + static_cast<size_t>(n));
        if (n == 0) {
            break;
        }
        if (static_cast<qint64>(data.size()) > maxBytes) {
            throw IoError("File too large");
        }
    }
    return data;
}

void writeAll(const QString& path, std::string_view text) {
    SafeWriter writer(path);
    writer.write(text);
    writer.commit();
}

SafeWriter::SafeWriter(const QString& path)
    : file_(path) {
    // Unbuffered: the pieces go straight to the file, not through a copy in a buffer.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered)) {
        throw IoError(file_.errorString().toStdString());
    }
}

void SafeWriter::write(std::string_view text) {
    const char* p = text.data();
    auto left = static_cast<qint64>(text.size());
    while (left > 0) {
        const qint64 n = file_.write(p, left);
        if (n <= 0) {
            file_.cancelWriting();
            throw IoError(file_.errorString().toStdString());
        }
        p += n;
        left -= n;
        written_ += n;
    }
    startWriteback();
}

// commit() waits until the file is on the disk; handing the disk what is written so far,
// while the rest is still being made, leaves that wait with little to do.
void SafeWriter::startWriteback() {
#ifdef __linux__
    constexpr qint64 STEP = qint64(8) << 20;
    if (written_ - flushedUpTo_ < STEP) {
        return;
    }
    const int fd = file_.handle();
    if (fd >= 0) {
        // Only a hint: a refusal changes nothing, commit() still syncs the whole file.
        ::sync_file_range(fd, flushedUpTo_, written_ - flushedUpTo_, SYNC_FILE_RANGE_WRITE);
    }
    flushedUpTo_ = written_;
#endif
}

void SafeWriter::commit() {
    if (!file_.commit()) {
        throw IoError(file_.errorString().toStdString());
    }
}

} // namespace FileText
