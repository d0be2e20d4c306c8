/*
 * Cuts text into lines through a window from pos_ to end_ that slides over the unread bytes. For
 * text in memory the window is the caller's text itself and atEnd_ holds from the start; for a
 * device it lies in buffer_, and refill() moves the unread tail to the front and reads more behind
 * it. next() and wholeLines() both may refill, which moves the bytes under any view given earlier.
 * A caller of wholeLines() passes the block's size and line count to skipLines() before asking for
 * more.
 */
#include "LineSource.hpp"

#include "Errors.hpp"

#include <QIODevice>
#include <algorithm>
#include <cstring>

namespace {

// First capacity of a device's buffer, 1,048,576 bytes; refill() doubles it when one line fills
// it.
constexpr size_t PIECE = size_t(1) << 20;

const char* find(const char* from, const char* to, char c) {
    return static_cast<const char*>(std::memchr(from, c, static_cast<size_t>(to - from)));
}

} // namespace

LineSource::LineSource(std::string_view text)
    : pos_(text.data())
    , end_(text.data() + text.size())
    , atEnd_(true) {}

// The window starts empty, so the first request reads. buffer_ must stay declared before pos_ and
// end_, which are initialised from it.
LineSource::LineSource(QIODevice& device, qint64 maxBytes)
    : device_(&device)
    , maxBytes_(maxBytes)
    , buffer_(new char[PIECE])
    , capacity_(PIECE)
    , pos_(buffer_.get())
    , end_(buffer_.get()) {
    // A sequential device has no size to ask for: sizeHint_ stays 0 and only refill() enforces
    // maxBytes, as the bytes arrive.
    if (!device.isSequential()) {
        sizeHint_ = device.size();
        if (sizeHint_ > maxBytes) {
            throw IoError("File too large");
        }
    }
}

LineSource::~LineSource() = default;

size_t LineSource::linesLeftEstimate() const {
    const auto buffered = static_cast<size_t>(end_ - pos_);
    // LF, CR LF and CR-only files alike: the more frequent of the two breaks counts.
    const auto breaks =
        static_cast<size_t>(std::max(std::count(pos_, end_, '\n'), std::count(pos_, end_, '\r'))) + 1;
    // Clamped at 0 because a pipe's hint of 0 falls below bytesRead_.
    const qint64 unread = device_ == nullptr ? 0 : std::max(sizeHint_ - bytesRead_, qint64(0));
    if (unread == 0) {
        return breaks;
    }
    // With 1000 bytes buffered and 49 breaks, a line takes 20 bytes; 10,000 unread bytes then add
    // 525 lines to the 50. The floor of 1.0 keeps an empty buffer from dividing by zero.
    const double perLine = static_cast<double>(buffered) / static_cast<double>(breaks);
    return breaks + static_cast<size_t>(static_cast<double>(unread) / std::max(perLine, 1.0) * 1.05);
}

size_t LineSource::bytesLeftEstimate() const {
    const qint64 unread = device_ == nullptr ? 0 : std::max(sizeHint_ - bytesRead_, qint64(0));
    return static_cast<size_t>(end_ - pos_) + static_cast<size_t>(unread);
}

bool LineSource::wholeLines(size_t most, std::string_view& block) {
    if (device_ != nullptr && capacity_ < most) {
        std::unique_ptr<char[]> larger(new char[most]);
        const auto kept = static_cast<size_t>(end_ - pos_);
        std::memcpy(larger.get(), pos_, kept);
        buffer_ = std::move(larger);
        capacity_ = most;
        pos_ = buffer_.get();
        end_ = pos_ + kept;
        // The remembered LF pointed into the buffer just released.
        lf_ = nullptr;
    }
    // With room left in the buffer, refill() only tops it up and does not double it.
    if (!atEnd_ && static_cast<size_t>(end_ - pos_) < capacity_) {
        refill();
    }
    const char* const limit = pos_ + std::min(most, static_cast<size_t>(end_ - pos_));
    // All that is left fits, so a last line without a break belongs to the block too.
    if (atEnd_ && limit == end_) {
        block = std::string_view(pos_, static_cast<size_t>(end_ - pos_));
        return !block.empty();
    }
    // Up to the last line break whose line is known to end there: a CR must not be the first
    // half of CR LF.
    for (const char* p = limit - 1; p >= pos_; --p) {
        if (*p == '\n' || (*p == '\r' && p + 1 < end_ && p[1] != '\n')) {
            block = std::string_view(pos_, static_cast<size_t>(p + 1 - pos_));
            return true;
        }
    }
    return false;
}

void LineSource::skipLines(size_t bytes, size_t lines) {
    pos_ += bytes;
    number_ += lines;
}

bool LineSource::refill() {
    if (atEnd_) {
        return false;
    }
    const auto kept = static_cast<size_t>(end_ - pos_);
    // Growing here also leaves room for the read below: a request for 0 bytes would look like the
    // end of the file.
    if (kept == capacity_) {
        // One line fills the buffer: it grows, up to the file's own limit.
        std::unique_ptr<char[]> larger(new char[2 * capacity_]);
        std::memcpy(larger.get(), pos_, kept);
        buffer_ = std::move(larger);
        capacity_ *= 2;
    } else if (kept > 0) {
        std::memmove(buffer_.get(), pos_, kept);
    }
    char* const start = buffer_.get();
    pos_ = start;
    end_ = start + kept;
    lf_ = nullptr;
    const qint64 n = device_->read(start + kept, static_cast<qint64>(capacity_ - kept));
    if (n < 0) {
        throw IoError(device_->errorString().toStdString());
    }
    // True with bytes kept sends next() round again to give the last, unterminated line.
    if (n == 0) {
        atEnd_ = true;
        return kept > 0;
    }
    bytesRead_ += n;
    if (bytesRead_ > maxBytes_) {
        throw IoError("File too large");
    }
    end_ += n;
    return true;
}

bool LineSource::next(std::string_view& line) {
    for (;;) {
        if (pos_ < end_) {
            // The next LF is remembered, so a file of CR-only line ends is not rescanned per line.
            if (lf_ == nullptr || lf_ < pos_) {
                const char* lf = find(pos_, end_, '\n');
                lf_ = lf ? lf : end_;
            }
            const char* const cr = find(pos_, lf_, '\r');
            // A line ends at its CR once the byte after it is known (it may be the LF of CR LF).
            const char* const stop = cr ? cr : lf_;
            // An LF ends its line at once. With "ab" and a CR at the buffer's end, the loop
            // refills first, so that a following LF is skipped with it and gives no empty line.
            if (stop < end_ && (stop + 1 < end_ || atEnd_ || *stop == '\n')) {
                line = std::string_view(pos_, static_cast<size_t>(stop - pos_));
                pos_ = stop + 1;
                if (*stop == '\r' && pos_ < end_ && *pos_ == '\n') {
                    ++pos_;
                }
                ++number_;
                return true;
            }
            if (atEnd_) {
                line = std::string_view(pos_, static_cast<size_t>(end_ - pos_));
                pos_ = end_;
                ++number_;
                return true;
            }
        }
        if (!refill()) {
            return false;
        }
    }
}
