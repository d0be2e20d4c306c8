#pragma once
// The host side of a simulated instrument for its own tests: plain POSIX on the slave path.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <termios.h>
#include <thread>
#include <unistd.h>

// Ceiling of a wait for what must come: reached only when something is broken, so it can be
// generous for a loaded machine or a sanitizer build.
constexpr int PTY_WAIT_MS = 30000;

// Waits until done() holds, checking every few milliseconds; false when ms pass first.
inline bool eventually(const std::function<bool()>& done, int ms = PTY_WAIT_MS) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class PtyClient {
public:
    explicit PtyClient(const std::string& path) {
        fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (fd_ < 0) {
            throw std::runtime_error("cannot open " + path);
        }
        termios tio{};
        tcgetattr(fd_, &tio);
        cfmakeraw(&tio);
        tcsetattr(fd_, TCSANOW, &tio);
    }
    ~PtyClient() { close(); }
    PtyClient(const PtyClient&) = delete;
    PtyClient& operator=(const PtyClient&) = delete;

    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    void write(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::runtime_error("write failed");
            }
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }

    // Everything that arrives until nothing more comes for quietMs (or totalMs passes): for
    // draining, and for what must not come. A reply that must come is read with readExactly or
    // readUntil; a pause of the simulator's thread would end this one early.
    std::string readQuiet(int quietMs = 50, int totalMs = 3000) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        while (std::chrono::steady_clock::now() < end) {
            if (!readSome(out, quietMs)) {
                break;
            }
        }
        return out;
    }

    // Reads until the text ends with suffix, or totalMs passes.
    std::string readUntil(std::string_view suffix, int totalMs = PTY_WAIT_MS) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        while (std::chrono::steady_clock::now() < end) {
            if (out.size() >= suffix.size() &&
                std::string_view(out).substr(out.size() - suffix.size()) == suffix) {
                break;
            }
            readSome(out, 20);
            if (hungUp_) {
                break;
            }
        }
        return out;
    }

    // Reads exactly n bytes, or what arrived when totalMs passes.
    std::string readExactly(size_t n, int totalMs = PTY_WAIT_MS) {
        std::string out;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
        while (out.size() < n && std::chrono::steady_clock::now() < end && !hungUp_) {
            readSome(out, 20, n - out.size());
        }
        return out;
    }

    // Sends a command line and reads its whole reply up to and including the prompt.
    std::string command(std::string_view line, int totalMs = PTY_WAIT_MS) {
        write(std::string(line) + "\r");
        return readUntil("ch> ", totalMs);
    }

    bool hungUp() const { return hungUp_; }
    int fd() const { return fd_; }

private:
    bool readSome(std::string& out, int waitMs, size_t limit = 65536) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, waitMs) <= 0) {
            return false;
        }
        char buf[65536];
        const ssize_t n = ::read(fd_, buf, std::min(limit, sizeof buf));
        if (n <= 0) {
            hungUp_ = true;
            return false;
        }
        out.append(buf, static_cast<size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool hungUp_ = false;
};
