#pragma once
// Lines of a text held in memory or read from a file piece by piece, split at LF, CR LF and
// CR like TextLines::LineReader. A file is never held whole: a buffer of a few megabytes
// moves through it, so reading a large file costs neither its size in memory nor a copy.
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <string_view>

class QIODevice;

class LineSource {
public:
    explicit LineSource(std::string_view text);
    // Reads the open device as lines are asked for. Throws IoError when it cannot be read or
    // gives more than maxBytes.
    LineSource(QIODevice& device, qint64 maxBytes);
    ~LineSource();
    LineSource(const LineSource&) = delete;
    LineSource& operator=(const LineSource&) = delete;

    // The next line without its line break; valid until the next call. A final line break
    // does not start another line.
    bool next(std::string_view& line);
    // 1-based number of the line next() gave last; 0 before the first.
    size_t number() const { return number_; }
    // Lines after the last one given, estimated from the lengths of those in the buffer and
    // the bytes left (exact for text in memory; a pipe's unread rest is not counted): for
    // sizing lists once.
    size_t linesLeftEstimate() const;
    // Bytes after the last line given: exact for text in memory and files, the buffered part
    // only for a pipe.
    size_t bytesLeftEstimate() const;
    // Whole lines after the last one given, up to `most` bytes of them (a file's buffer grows
    // to that), without moving on; valid until the next call. False at the end, and when not
    // even one line fits.
    bool wholeLines(size_t most, std::string_view& block);
    // Moves on past a block from wholeLines: its first `bytes`, holding `lines` lines.
    void skipLines(size_t bytes, size_t lines);

private:
    bool refill();

    QIODevice* device_ = nullptr;
    qint64 maxBytes_ = 0;
    qint64 sizeHint_ = 0;  // the device's size when it has one
    qint64 bytesRead_ = 0; // from the device so far
    std::unique_ptr<char[]> buffer_;
    size_t capacity_ = 0;
    const char* pos_ = nullptr;
    const char* end_ = nullptr;
    const char* lf_ = nullptr; // next LF at or after pos_ in the buffer, or end_ when none
    bool atEnd_ = false;       // nothing more to read beyond end_
    size_t number_ = 0;
};
