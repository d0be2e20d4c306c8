/*
 * Moves bytes between a non-blocking terminal descriptor and the callers, with deadlines on the
 * monotonic clock. Reads draw on buffer_: fill appends what the port delivers, take hands out
 * bytes from bufferPos_ on, and what one call leaves over serves the next. Writes go straight to
 * the descriptor. A device that has gone surfaces as PortLost through vanished, a timed-out read
 * as a short result, a timed-out write as IoError. Of this state only fd_ is atomic, so the buffer
 * relies on callers running one exchange at a time.
 */
#include "Serial.hpp"

#include "PortAccess.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

// termios takes speed constants, not numbers, and the two fastest are not defined on every
// platform; a rate without a constant throws.
speed_t speed_for(int baud) {
    switch (baud) {
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
#ifdef B460800
    case 460800:
        return B460800;
#endif
#ifdef B921600
    case 921600:
        return B921600;
#endif
    default:
        throw IoError("unsupported baud rate " + std::to_string(baud));
    }
}

// Waits until fd is readable (or hung up) or the time passes; true when an event came.
bool wait_readable(int fd, double seconds, short& revents) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        // A negative time-out would make poll wait without end, so a deadline already passed
        // becomes a wait of zero.
        const double clamped = std::max(0.0, seconds);
#ifdef __linux__
        // ppoll keeps fractions of a millisecond: 0.0005 s stays about 500000 ns, where poll would
        // need it rounded up to 1 ms.
        timespec ts{static_cast<time_t>(clamped), static_cast<long>(std::fmod(clamped, 1.0) * 1e9)};
        const int r = ::ppoll(&p, 1, &ts, nullptr);
#else
        const int r = ::poll(&p, 1, static_cast<int>(std::ceil(clamped * 1000.0)));
#endif
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r < 0) {
            throw IoError(std::string("poll failed: ") + std::strerror(errno));
        }
        revents = p.revents;
        return r > 0;
    }
}

} // namespace

double monotonic_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void sleep_seconds(double seconds) {
    if (seconds > 0) {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
}

SerialPort::~SerialPort() {
    close();
}

void SerialPort::open() {
    if (isOpen()) {
        throw IoError("Port is already open.");
    }
    if (portName_.empty()) {
        throw IoError("Port must be configured before it can be used.");
    }
    // O_NOCTTY keeps the port from becoming the controlling terminal, O_CLOEXEC keeps it out of
    // programs started later, and O_NONBLOCK spares the open a wait for carrier and gives fill()
    // and write() the EAGAIN they build their deadlines on.
    const int fd = ::open(portName_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the message may change errno.
        const int err = errno;
        std::string text = "could not open port " + portName_ + ": " + std::strerror(err);
        if (err == EACCES || err == EPERM) {
            text += "\n" + denied_access_advice(portName_);
        }
        throw IoError(text);
    }
    // setRawMode works on fd_, so it is set first; a failure there closes the port again and
    // leaves isOpen() false.
    fd_ = fd;
    buffer_.clear();
    bufferPos_ = 0;
    try {
        setRawMode();
    } catch (...) {
        close();
        throw;
    }
}

void SerialPort::close() {
    // The exchange hands the descriptor to one caller only, so a second close, such as the
    // destructor's after an explicit one, finds -1 and cannot close a number the system has since
    // given to another file.
    const int fd = fd_.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
    buffer_.clear();
    bufferPos_ = 0;
}

void SerialPort::setRawMode() {
    const int fd = fd_.load();
    if (fd < 0) {
        throw IoError("Attempting to use a port that is not open");
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
        throw IoError("could not configure port " + portName_ + ": " + std::strerror(errno));
    }
    ::cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB | CRTSCTS);
    // With software flow control on, the bytes 0x11 and 0x13 in binary data would be taken as
    // start and stop signals.
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // VMIN 1 with O_NONBLOCK: an empty port answers EAGAIN and a read of 0 means hang-up,
    // so a vanished device cannot be mistaken for a quiet one.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // An unsupported rate throws here, before tcsetattr has changed the port's settings.
    const speed_t speed = speed_for(baudRate_);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
        throw IoError("could not configure port " + portName_ + ": " + std::strerror(errno));
    }
}

bool SerialPort::hungUp() const {
    const int fd = fd_.load();
    if (fd < 0) {
        return true;
    }
    // With no events asked for, poll still reports hang-up, error and an invalid descriptor; the
    // time-out of 0 makes it return at once.
    pollfd p{fd, 0, 0};
    if (::poll(&p, 1, 0) < 0) {
        return false;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void SerialPort::vanished(const char* what, int err) {
    std::string text = "device reports readiness to read but returned no data "
                       "(device disconnected or multiple access on port?)";
    if (err != 0) {
        text = std::string(what) + " failed: " + std::strerror(err) + " (device disconnected?)";
    }
    throw PortLost(text);
}

bool SerialPort::fill(double deadline) {
    const int fd = fd_.load();
    if (fd < 0) {
        throw IoError("Attempting to use a port that is not open");
    }
    bool hungUp = false;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got > 0) {
            // Resetting here moves bufferPos_, so a caller must not keep absolute positions across
            // fill().
            if (bufferPos_ > 0 && bufferPos_ == buffer_.size()) {
                buffer_.clear();
                bufferPos_ = 0;
            }
            buffer_.append(chunk, static_cast<size_t>(got));
            return true;
        }
        if (got == 0) {
            vanished("read", 0);
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            vanished("read", errno);
        }
        // A hang-up is reported only after one more read found nothing, so bytes still queued are
        // delivered before the loss.
        if (hungUp) {
            vanished("read", EIO);
        }
        // The read above comes first, so even a deadline already passed collects the bytes that
        // are waiting.
        const double left = deadline - monotonic_seconds();
        if (left <= 0) {
            return false;
        }
        short revents = 0;
        if (!wait_readable(fd, left, revents)) {
            return false;
        }
        hungUp = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
}

std::string SerialPort::take(size_t n) {
    n = std::min(n, buffer_.size() - bufferPos_);
    std::string out = buffer_.substr(bufferPos_, n);
    bufferPos_ += n;
    if (bufferPos_ == buffer_.size()) {
        buffer_.clear();
        bufferPos_ = 0;
    } else if (bufferPos_ > 65536) {
        // A device that never pauses must not make the handed-out prefix pile up.
        buffer_.erase(0, bufferPos_);
        bufferPos_ = 0;
    }
    return out;
}

std::string SerialPort::read(size_t n) {
    const double deadline = monotonic_seconds() + timeout_;
    // The deadline holds even for a device that never pauses: fill() only waits for it when
    // the port is quiet.
    while (buffer_.size() - bufferPos_ < n && fill(deadline) && monotonic_seconds() < deadline) {
    }
    return take(n);
}

std::string SerialPort::readAvailable(size_t n, double deadline) {
    // Buffered bytes are handed out without touching the port, even when they are fewer than n.
    if (buffer_.size() == bufferPos_) {
        fill(deadline);
    }
    return take(n);
}

std::string SerialPort::readLine() {
    return readLine(monotonic_seconds() + timeout_);
}

std::string SerialPort::readLine(double deadline, std::string_view unterminated) {
    size_t scanned = bufferPos_;
    for (;;) {
        const size_t lf = buffer_.find('\n', scanned);
        // The line feed counts towards MAX_LINE, so at most 16383 bytes may precede it. A longer
        // line falls through to the throw below.
        if (lf != std::string::npos && lf - bufferPos_ < MAX_LINE) {
            return take(lf + 1 - bufferPos_);
        }
        const size_t pending = buffer_.size() - bufferPos_;
        // Matched only at the start of the pending bytes and only while they hold no line feed, so
        // a complete line goes out first. What follows the prompt is returned along with it.
        if (lf == std::string::npos && !unterminated.empty() && pending >= unterminated.size() &&
            std::string_view(buffer_).substr(bufferPos_, unterminated.size()) == unterminated) {
            return take(pending);
        }
        if (pending >= MAX_LINE) {
            buffer_.clear();
            bufferPos_ = 0;
            throw IoError("The device on " + portName_ + " sent " + std::to_string(pending) +
                          " bytes without a line end (another kind of device, or a firmware fault?)");
        }
        scanned = buffer_.size();
        const size_t offset = scanned - bufferPos_;
        if (!fill(deadline) || monotonic_seconds() >= deadline) {
            // What arrived before the deadline: up to a line end that came with the last bytes.
            const size_t end = buffer_.find('\n', bufferPos_ + offset);
            return take(end == std::string::npos ? buffer_.size() - bufferPos_ : end + 1 - bufferPos_);
        }
        scanned = bufferPos_ + offset; // fill may have compacted the buffer
    }
}

void SerialPort::write(std::string_view data) {
    const int fd = fd_.load();
    if (fd < 0) {
        throw IoError("Attempting to use a port that is not open");
    }
    // A port nobody reads from must not block us forever.
    const double deadline = monotonic_seconds() + 1.0 + static_cast<double>(data.size()) * 10.0 / baudRate_;
    // The allowance is one second plus ten bits per byte on the wire: 1152 bytes at 115200 baud
    // get 1.1 s. A partial write shortens data, and the loop sends the rest under the same
    // deadline.
    while (!data.empty()) {
        const ssize_t sent = ::write(fd, data.data(), data.size());
        if (sent > 0) {
            data.remove_prefix(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            vanished("write", errno);
        }
        const double left = deadline - monotonic_seconds();
        if (left <= 0) {
            throw IoError("Write timeout");
        }
        pollfd p{fd, POLLOUT, 0};
        // A time-out or a failed poll goes round the loop, where the deadline check ends it.
        // Rounding up keeps the last fraction of a millisecond from becoming a busy loop.
        const int r = ::poll(&p, 1, static_cast<int>(std::ceil(left * 1000.0)));
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            vanished("write", EIO);
        }
    }
}

void SerialPort::resetInputBuffer() {
    buffer_.clear();
    bufferPos_ = 0;
    const int fd = fd_.load();
    if (fd < 0) {
        throw IoError("Attempting to use a port that is not open");
    }
    ::tcflush(fd, TCIFLUSH);
}

void SerialPort::resetOutputBuffer() {
    const int fd = fd_.load();
    if (fd < 0) {
        throw IoError("Attempting to use a port that is not open");
    }
    ::tcflush(fd, TCOFLUSH);
}

Interface::Interface(std::string type, std::string comment)
    : type_(std::move(type))
    , comment_(std::move(comment)) {
    assert(type_ == "serial" || type_ == "usb" || type_ == "bt" || type_ == "network");
}

void Interface::setPort(std::string name) {
    // open() uses the name stored here, while port() and toString() show port_. Calling
    // setPortName alone would let the two differ.
    setPortName(name);
    port_ = std::move(name);
}

std::string Interface::toString() const {
    return port_.value_or("None") + " (" + comment_ + ")";
}

void drain_serial(SerialPort& port) {
    // Only what has arrived, and what follows within a USB frame or two: a wait for a quiet
    // port would cost every exchange its length.
    constexpr double STRAGGLER_SECONDS = 0.002;
    for (int i = 0; i < 512; ++i) {
        // 512 rounds of 128 bytes make the 64 KiB limit. A round that stays silent for 2 ms ends
        // the drain; a device that never pauses ends in the warning, with input still pending.
        if (port.readAvailable(128, monotonic_seconds() + STRAGGLER_SECONDS).empty()) {
            return;
        }
    }
    Logging::get("Hardware.Serial")->warn("unable to drain all data");
}
