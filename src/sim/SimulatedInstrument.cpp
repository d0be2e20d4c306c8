/*
 * Plays an instrument on a pseudo-terminal, so that a client can open it by path like a serial
 * port. One thread polls the master side, records what arrives and feeds it to the protocol engine
 * chosen by the kind, which answers through the SimChannel calls of Impl. Other threads set flags
 * and write to a wake pipe, which interrupts a waiting send or sleep, or they read state under a
 * mutex. The static helpers supply names, defaults, number formats and sweep frequencies.
 */
#include "sim/SimulatedInstrument.hpp"

#include "core/Errors.hpp"
#include "core/NumberText.hpp"
#include "sim/SimProtocol.hpp"
#include "sim/TextShellSim.hpp"
#include "sim/V2Sim.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// A demo runs for hours: keep only the recent traffic.
constexpr size_t MAX_LINES = 100000;
constexpr size_t MAX_BYTES = 4 << 20;

// Without raw mode the terminal layer would echo input, translate line ends and act on control
// characters, which ruins binary traffic. If the settings cannot be read, the descriptor stays as
// it is.
void setRaw(int fd) {
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        cfsetispeed(&tio, B115200);
        cfsetospeed(&tio, B115200);
        tcsetattr(fd, TCSANOW, &tio);
    }
}

} // namespace

class SimulatedInstrument::Impl : public SimChannel {
public:
    // Reads the faults from the member options, which is declared before faults_ and so already
    // filled; opts has been moved from by then.
    explicit Impl(SimOptions opts)
        : options(std::move(opts))
        , faults_(options.faults) {
        if (options.firmware.empty()) {
            options.firmware = defaultFirmware(options.kind);
        }
        if (options.maxPoints <= 0) {
            options.maxPoints = defaultMaxPoints(options.kind);
        }
        // Must happen before the engine is built: a SimMeasurer that gets no fixture makes one of
        // its own, and setDut() would not reach it.
        if (!options.fixture) {
            options.fixture = std::make_shared<SimFixture>(options.dut, options.errorBox);
        }
        char name[PATH_MAX] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
            throw IoError(std::string("openpty failed: ") + std::strerror(errno));
        }
        path = name;
        setRaw(master_);
        setRaw(slave_);
        // With a non-blocking master a client that stops reading cannot trap send() in write(),
        // where it would miss a shutdown.
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        // A child process that inherited either end would keep the port alive after closePort().
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        if (pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
            // close() may change errno, so it is saved first. The destructor does not run when a
            // constructor throws, hence the closing by hand.
            const int err = errno;
            close(master_);
            close(slave_);
            throw IoError(std::string("pipe failed: ") + std::strerror(err));
        }
        if (options.kind == SimKind::V2) {
            protocol_ = std::make_unique<V2Sim>(options);
        } else {
            protocol_ = std::make_unique<TextShellSim>(options);
        }
        // Started last, because run() uses the engine, the pipe and the port at once.
        thread_ = std::thread([this] { run(); });
    }

    // The flag is set before the wake-up so that the woken thread sees it, and the descriptors are
    // closed only after the join, since the thread uses them until it ends.
    ~Impl() override {
        stopping_ = true;
        wake();
        if (thread_.joinable()) {
            thread_.join();
        }
        closePort();
        close(wake_[0]);
        close(wake_[1]);
    }

    void wake() {
        const char c = 1;
        // The result can be ignored: if the pipe is full, unread bytes in it will wake the thread
        // anyway.
        [[maybe_unused]] auto n = write(wake_[1], &c, 1);
    }

    // ---- SimChannel ----
    bool send(std::string_view bytes) override {
        while (!bytes.empty()) {
            if (stopping_ || gone()) {
                return false;
            }
            const ssize_t n = write(master_, bytes.data(), bytes.size());
            if (n > 0) {
                // write() may take only part of the data; the loop goes on with the rest.
                bytes.remove_prefix(static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                return false;
            }
            // The pty buffer is full: wait for room, but at most 100 ms before the flags are
            // checked again.
            pollfd fds[2] = {{master_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
            poll(fds, 2, 100);
            if (fds[1].revents & POLLIN) {
                // This may close the port; the check at the top of the loop then returns before
                // master_ is used again.
                handleWake();
            }
        }
        return !stopping_ && !gone();
    }

    bool sleepUntil(std::chrono::steady_clock::time_point until) override {
        while (!stopping_ && !gone()) {
            const auto left = until - std::chrono::steady_clock::now();
            if (left.count() <= 0) {
                return true;
            }
            // ppoll: measuring times per point are fractions of a millisecond in short models.
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            // Splits the rest into whole seconds and nanoseconds: 1.5 s becomes 1 and 500000000.
            // An early wake-up does no harm, as the loop works out the remaining time anew.
            const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
            // Only the wake pipe is watched; bytes from the client stay in the pty until run()
            // reads again.
            pollfd fd{wake_[0], POLLIN, 0};
            ppoll(&fd, 1, &ts, nullptr);
            if (fd.revents & POLLIN) {
                handleWake();
            }
        }
        return false;
    }

    SimFaults faults() const override {
        std::lock_guard lock(mutex_);
        return faults_;
    }

    void vanishNow() override {
        vanished_ = true; // first, so whoever sees the hang-up also sees the flag
        closePort();
        // Set last, because requestVanish() waits for this flag and its caller relies on the port
        // being closed.
        portClosed_ = true;
    }

    bool gone() const override { return vanished_; }

    void recordLine(std::string line) override {
        std::lock_guard lock(mutex_);
        if (lines_.size() >= MAX_LINES) {
            // Dropping the older half in one go keeps the costly move of the remaining lines rare.
            lines_.erase(lines_.begin(), lines_.begin() + MAX_LINES / 2);
        }
        lines_.push_back(std::move(line));
    }

    // ---- used by SimulatedInstrument ----
    void setFaults(const SimFaults& f) {
        std::lock_guard lock(mutex_);
        faults_ = f;
    }

    // Only asks for the closing and leaves it to the simulator's thread, which uses master_
    // without a lock. A repeated call finds portClosed_ set and returns at once.
    void requestVanish() {
        vanishRequested_ = true;
        wake();
        // Wait until the thread has closed the port, so the caller sees it gone; the bound is
        // generous because a loaded machine may not schedule the thread for a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!portClosed_ && thread_.joinable() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::vector<std::string> receivedLines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::vector<uint8_t> receivedBytes() const {
        std::lock_guard lock(mutex_);
        return bytes_;
    }

    void clearTraffic() {
        std::lock_guard lock(mutex_);
        lines_.clear();
        bytes_.clear();
    }

    SimStatus status() const { return protocol_->status(); }

    SimOptions options;
    std::string path;

private:
    void handleWake() {
        char buf[64];
        // Empties the pipe, so that several wake-ups count as one; a leftover byte would make the
        // next poll() return at once.
        while (read(wake_[0], buf, sizeof buf) > 0) {
        }
        if (vanishRequested_ && !vanished_) {
            vanishNow();
        }
    }

    // The -1 makes a second call harmless, as when the destructor follows a vanish. Closing the
    // old number again could hit a descriptor opened since.
    void closePort() {
        std::lock_guard lock(portMutex_);
        if (master_ >= 0) {
            close(master_);
            master_ = -1;
        }
        if (slave_ >= 0) {
            close(slave_);
            slave_ = -1;
        }
    }

    // A device of another kind, or a firmware in a loop: output that never ends a line.
    void streamWithoutLineEnds() {
        static const std::string chunk = [] {
            std::string text(4096, ' ');
            for (size_t i = 0; i < text.size(); ++i) {
                text[i] = static_cast<char>('A' + i % 26);
            }
            return text;
        }();
        // The result is not needed: run() checks the same flags before its next round.
        send(chunk);
    }

    void run() {
        protocol_->begin(*this);
        std::vector<uint8_t> buf(4096);
        while (!stopping_ && !vanished_) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            const bool streaming = faults().endlessOutput;
            // While streaming, poll() must not wait; the pace is then set by send(), which blocks
            // once the client stops reading.
            const int wait = streaming ? 0 : protocol_->wakeAfterMs();
            // A negative wait would be endless for poll(). One second instead lets the loop notice
            // changed faults, since setFaults() does not wake the thread.
            poll(fds, 2, wait < 0 ? 1000 : wait);
            if (fds[1].revents & POLLIN) {
                handleWake();
            }
            if (stopping_ || vanished_) {
                break;
            }
            if (fds[0].revents & POLLIN) {
                const ssize_t n = read(master_, buf.data(), buf.size());
                if (n > 0) {
                    {
                        // The lock ends with this block, before feed(): an engine that calls
                        // recordLine() or faults() takes the same non-recursive mutex and would
                        // deadlock.
                        std::lock_guard lock(mutex_);
                        if (bytes_.size() >= MAX_BYTES) {
                            bytes_.erase(bytes_.begin(), bytes_.begin() + MAX_BYTES / 2);
                        }
                        bytes_.insert(bytes_.end(), buf.begin(), buf.begin() + n);
                    }
                    // While streaming, input is still recorded but gets no answer.
                    if (!streaming) {
                        protocol_->feed(buf.data(), static_cast<size_t>(n), *this);
                    }
                }
            } else if (fds[0].revents & (POLLHUP | POLLERR)) {
                // Should not happen while our own slave descriptor is open; avoid spinning.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            if (streaming && !stopping_ && !vanished_) {
                streamWithoutLineEnds();
            } else if (!stopping_ && !vanished_) {
                protocol_->tick(*this);
            }
        }
    }

    int master_ = -1;
    int slave_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_{false};
    std::atomic<bool> vanished_{false};
    std::atomic<bool> vanishRequested_{false};
    std::atomic<bool> portClosed_{false};
    // Guards faults_, lines_ and bytes_, which the simulator's thread shares with callers.
    mutable std::mutex mutex_;
    std::mutex portMutex_;
    SimFaults faults_;
    std::vector<std::string> lines_;
    std::vector<uint8_t> bytes_;
    std::unique_ptr<SimProtocol> protocol_;
    std::thread thread_;
};

SimulatedInstrument::SimulatedInstrument(SimOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}

SimulatedInstrument::~SimulatedInstrument() = default;

// The path is set once during construction, so the reference stays valid and unchanged for the
// life of the instrument.
const std::string& SimulatedInstrument::portPath() const {
    return impl_->path;
}
const SimOptions& SimulatedInstrument::options() const {
    return impl_->options;
}
std::vector<std::string> SimulatedInstrument::receivedLines() const {
    return impl_->receivedLines();
}
std::vector<uint8_t> SimulatedInstrument::receivedBytes() const {
    return impl_->receivedBytes();
}
void SimulatedInstrument::clearTraffic() {
    impl_->clearTraffic();
}
void SimulatedInstrument::setFaults(const SimFaults& faults) {
    impl_->setFaults(faults);
}
// Goes straight to the fixture with its own lock, without waking the thread; points measured from
// then on see the new device. A fixture passed in through the options changes for its other
// holders too.
void SimulatedInstrument::setDut(const DutModel& dut) {
    impl_->options.fixture->setDut(dut);
}
DutModel SimulatedInstrument::dut() const {
    return impl_->options.fixture->dut();
}
void SimulatedInstrument::vanish() {
    impl_->requestVanish();
}
bool SimulatedInstrument::vanished() const {
    return impl_->gone();
}
// This and the accessors below each take a fresh snapshot, so values from two calls may belong to
// different moments.
int64_t SimulatedInstrument::sweepStart() const {
    return impl_->status().start;
}
int64_t SimulatedInstrument::sweepStop() const {
    return impl_->status().stop;
}
int SimulatedInstrument::sweepPoints() const {
    return impl_->status().points;
}
int64_t SimulatedInstrument::sweepStep() const {
    return impl_->status().step;
}
bool SimulatedInstrument::paused() const {
    return impl_->status().paused;
}
int SimulatedInstrument::bandwidthSetting() const {
    return impl_->status().bandwidth;
}
std::string SimulatedInstrument::calibrationText() const {
    return impl_->status().cal;
}

namespace {
// Used in both directions, so a name from kindName() is accepted by parseKind(). The names must be
// in lower case, as the input is lowered before comparing.
constexpr std::pair<SimKind, const char*> KIND_NAMES[] = {
    {SimKind::NanoVNA, "nanovna"},     {SimKind::NanoVNA_H, "nanovna-h"}, {SimKind::NanoVNA_H4, "nanovna-h4"},
    {SimKind::NanoVNA_F, "nanovna-f"}, {SimKind::AVNA, "avna"},           {SimKind::V2, "v2"},
};
} // namespace

std::string SimulatedInstrument::kindName(SimKind kind) {
    for (const auto& [k, name] : KIND_NAMES) {
        if (k == kind) {
            return name;
        }
    }
    return {};
}

// Folds ASCII letters only, independent of the locale, and compares the whole name: "NanoVNA-H4"
// matches, a mere prefix of a name does not.
std::optional<SimKind> SimulatedInstrument::parseKind(std::string_view name) {
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    for (const auto& [k, n] : KIND_NAMES) {
        if (lower == n) {
            return k;
        }
    }
    return std::nullopt;
}

std::string SimulatedInstrument::defaultFirmware(SimKind kind) {
    switch (kind) {
    case SimKind::NanoVNA:
        return "0.8.0-3-g1b9b5a1";
    case SimKind::NanoVNA_H:
    case SimKind::NanoVNA_H4:
        return "1.2.52";
    case SimKind::NanoVNA_F:
        return "0.0.6";
    case SimKind::AVNA:
        return "0.3.2";
    case SimKind::V2:
        return "1.0.3";
    }
    return {};
}

int SimulatedInstrument::defaultMaxPoints(SimKind kind) {
    switch (kind) {
    case SimKind::NanoVNA_H4:
        return 401;
    case SimKind::V2:
        return 1024;
    default:
        return 101;
    }
}

std::string SimulatedInstrument::formatNumber(SimKind kind, double value) {
    if (value == 0.0) {
        // Negative zero compares equal to zero, so this assignment drops its sign.
        value = 0.0; // the firmware never prints a minus for negative zero
    }
    return fixed_decimals(value, kind == SimKind::NanoVNA_F ? 6 : 9);
}

std::string SimulatedInstrument::formatPoint(SimKind kind, Complex value) {
    return formatNumber(kind, value.real()) + ' ' + formatNumber(kind, value.imag());
}

std::vector<int64_t> SimulatedInstrument::sweepFrequencies(int64_t start, int64_t stop, int points) {
    std::vector<int64_t> out;
    if (points <= 0) {
        return out;
    }
    out.reserve(static_cast<size_t>(points));
    const int64_t span = stop - start;
    for (int i = 0; i < points; ++i) {
        // Multiplying before dividing keeps rounding from adding up and makes the last point
        // exactly stop: 0 to 10 in 4 points gives 0, 3, 6, 10. A single point is start itself,
        // which also avoids a division by zero.
        out.push_back(points == 1 ? start : start + span * i / (points - 1));
    }
    return out;
}

namespace {

// volatile: GCC 12's vectoriser at -O2 drops a pair of double-to-float-to-double conversions,
// which would hand out the double unrounded.
double through_float(double value) {
    const volatile float narrowed = static_cast<float>(value);
    return narrowed;
}

} // namespace

// Returns doubles that hold just what a 32-bit float can keep, so they can be compared exactly
// with values sent in that format.
Complex SimulatedInstrument::binaryPoint(Complex value) {
    return {through_float(value.real()), through_float(value.imag())};
}

int32_t SimulatedInstrument::v2Scaled(double value) {
    const double scaled = std::nearbyint(value * 1073741824.0);
    // Written as a negation so that NaN, for which comparisons are false, enters this branch too
    // and becomes 0.
    if (!(scaled > static_cast<double>(INT32_MIN))) {
        return std::isnan(scaled) ? 0 : INT32_MIN;
    }
    if (scaled > static_cast<double>(INT32_MAX)) {
        return INT32_MAX;
    }
    return static_cast<int32_t>(scaled);
}
