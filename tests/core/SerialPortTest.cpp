// SerialPort and drain_serial on a real pseudo-terminal; the test plays the device on the
// master side.
#include "core/Errors.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/Serial.hpp"
#include "core/Logging.hpp"

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A time-out that a read returning on time never comes near, so that "well before the
// time-out" holds on a loaded machine too; a read that waits it out still fails the test.
constexpr double LONG_TIMEOUT = 30.0;
constexpr double WELL_BEFORE = 10.0;

class SerialPty : public ::testing::Test {
protected:
    void SetUp() override {
        int slave = -1;
        char name[256];
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        port.setPortName(name);
        port.open();
        port.setTimeout(0.05);
    }
    void TearDown() override {
        port.close();
        if (master >= 0) {
            ::close(master);
        }
    }
    void device(std::string_view bytes) {
        ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    // What the host wrote, once `count` bytes have come (or 30 s passed).
    std::string fromHost(size_t count) {
        std::string out;
        char buf[256];
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (out.size() < count && Clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const ssize_t n = ::read(master, buf, std::min(sizeof buf, count - out.size()));
            if (n <= 0) {
                break;
            }
            out.append(buf, static_cast<size_t>(n));
        }
        return out;
    }

    int master = -1;
    SerialPort port;
};

TEST_F(SerialPty, ReadReturnsAsSoonAsCountArrivesElseAtTimeout) {
    device("abcdef");
    port.setTimeout(LONG_TIMEOUT);
    auto t0 = Clock::now();
    EXPECT_EQ(port.read(4), "abcd");
    EXPECT_LT(since(t0), WELL_BEFORE);
    port.setTimeout(0.05);
    t0 = Clock::now();
    EXPECT_EQ(port.read(10), "ef");
    EXPECT_GE(since(t0), 0.045);
    EXPECT_LT(since(t0), 2.0);
}

TEST_F(SerialPty, BinaryBytesPassUntranslated) {
    const std::string bytes("\x00\x0d\x0a\x11\x13\x03\x7f\xff", 8);
    device(bytes);
    EXPECT_EQ(port.read(8), bytes);
    port.write(bytes);
    EXPECT_EQ(fromHost(bytes.size()), bytes);
}

TEST_F(SerialPty, ReadLineStopsAtLineFeedOrTimeout) {
    device("first\r\nsecond\r\nch> ");
    port.setTimeout(LONG_TIMEOUT);
    auto t0 = Clock::now();
    EXPECT_EQ(port.readLine(), "first\r\n");
    EXPECT_EQ(port.readLine(), "second\r\n");
    EXPECT_LT(since(t0), WELL_BEFORE);
    port.setTimeout(0.05);
    t0 = Clock::now();
    EXPECT_EQ(port.readLine(), "ch> ");
    EXPECT_GE(since(t0), 0.045);
}

TEST_F(SerialPty, ReadLineReturnsWhenLateLineEndArrives) {
    std::thread late([this] {
        device("par");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        device("tial\n");
    });
    port.setTimeout(LONG_TIMEOUT);
    const auto t0 = Clock::now();
    EXPECT_EQ(port.readLine(), "partial\n");
    EXPECT_LT(since(t0), WELL_BEFORE);
    late.join();
}

TEST_F(SerialPty, ResetInputDiscardsPendingBytes) {
    device("stale line\nmore");
    EXPECT_EQ(port.readLine(), "stale line\n"); // leaves "more" buffered inside the port
    port.resetInputBuffer();
    EXPECT_EQ(port.read(10), "");
}

TEST_F(SerialPty, VanishedPortRaisesInsteadOfSpinning) {
    device("tail");
    ::close(master);
    master = -1;
    port.setTimeout(LONG_TIMEOUT);
    const auto t0 = Clock::now();
    // Bytes already delivered may still be handed out; after them the port must fail.
    EXPECT_THROW(
        {
            for (int i = 0; i < 3; ++i) {
                port.read(100);
            }
        },
        IoError);
    EXPECT_THROW(port.readLine(), IoError);
    EXPECT_THROW(port.write("x"), IoError);
    EXPECT_LT(since(t0), WELL_BEFORE);
}

TEST_F(SerialPty, ClosedPortRaises) {
    port.close();
    EXPECT_FALSE(port.isOpen());
    EXPECT_THROW(port.read(1), IoError);
    EXPECT_THROW(port.write("x"), IoError);
}

TEST_F(SerialPty, DrainEmptiesPendingInputWithoutWaitingForQuiet) {
    device(std::string(1000, 'x'));
    port.setTimeout(LONG_TIMEOUT);
    EXPECT_EQ(port.read(1), "x"); // the rest has arrived too, or arrives right after
    const auto t0 = Clock::now();
    drain_serial(port);
    // Milliseconds when all is well; far below the port's time-out on a loaded machine too.
    EXPECT_LT(since(t0), 0.5);
    EXPECT_DOUBLE_EQ(port.timeout(), LONG_TIMEOUT);
    port.setTimeout(0.01);
    EXPECT_EQ(port.read(1), "");
}

TEST_F(SerialPty, ReadLineWithDeadlineEndsAtThePromptAtOnce) {
    device("data\r\n0.1 0.2\r\nch> ");
    const double deadline = monotonic_seconds() + LONG_TIMEOUT;
    const auto t0 = Clock::now();
    EXPECT_EQ(port.readLine(deadline, "ch> "), "data\r\n");
    EXPECT_EQ(port.readLine(deadline, "ch> "), "0.1 0.2\r\n");
    EXPECT_EQ(port.readLine(deadline, "ch> "), "ch> ");
    EXPECT_LT(since(t0), WELL_BEFORE);
    // Without a line end and not the prompt: what came when the deadline passes.
    device("ch");
    EXPECT_EQ(port.readLine(monotonic_seconds() + 0.05, "ch> "), "ch");
}

TEST_F(SerialPty, ReadAvailableTakesWhatArrivedAndWaitsOnlyForTheFirstByte) {
    std::thread late([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        device("abc");
    });
    const auto t0 = Clock::now();
    EXPECT_EQ(port.readAvailable(100, monotonic_seconds() + LONG_TIMEOUT), "abc");
    EXPECT_LT(since(t0), WELL_BEFORE);
    late.join();
    EXPECT_EQ(port.readAvailable(100, monotonic_seconds() + 0.02), "");
    device("defgh");
    std::string got;
    while (got.size() < 5) {
        got += port.readAvailable(2, monotonic_seconds() + 1.0);
    }
    EXPECT_EQ(got, "defgh");
}

// A device that keeps sending `chunk` (pausing `pause` between writes) until destroyed.
class Sender {
public:
    Sender(int master, std::string chunk, std::chrono::microseconds pause)
        : thread_([this, master, chunk = std::move(chunk), pause] {
            ::fcntl(master, F_SETFL, O_NONBLOCK);
            while (!stop_) {
                const ssize_t n = ::write(master, chunk.data(), chunk.size());
                if (n > 0) {
                    sent_ += static_cast<size_t>(n);
                }
                std::this_thread::sleep_for(n > 0 ? pause : std::chrono::microseconds(200));
            }
        }) {}
    ~Sender() { stop(); }
    // Stops sending; returns the bytes sent in all.
    size_t stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        return sent_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<size_t> sent_{0};
    std::thread thread_;
};

TEST_F(SerialPty, DrainGivesUpOnEndlessSenderWithWarning) {
    // The drain ends at 2 ms of quiet, and a sender thread descheduled that long on a loaded
    // machine is a quiet port: an attempt may end early, but every one is bounded, and one of
    // a few meets a sender that never pauses.
    const std::string warning = "Tovalis.Hardware.Serial - WARNING - unable to drain all data";
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    Logging::addSink(sink);
    // What the drain took is what was sent less what the port still holds once the flood ends.
    const auto leftOver = [this] {
        size_t n = 0;
        for (std::string got; !(got = port.read(4096)).empty();) {
            n += got.size();
        }
        return n;
    };
    size_t drained = 0;
    for (int attempt = 0; attempt < 10 && logged.str().find(warning) == std::string::npos; ++attempt) {
        Sender flood(master, std::string(4096, 'z'), std::chrono::microseconds(0));
        const auto t0 = Clock::now();
        drain_serial(port);
        EXPECT_LT(since(t0), 10.0);
        const size_t sent = flood.stop();
        drained = sent - leftOver();
    }
    Logging::removeSink(sink);
    EXPECT_NE(logged.str().find(warning), std::string::npos) << logged.str();
    // It gave up at its bound of 512 reads of at most 128 bytes. A read may come short when the
    // sender is held up, so the bytes taken lie between the two.
    EXPECT_GE(drained, 512u);
    EXPECT_LE(drained, 512u * 128u);
}

TEST_F(SerialPty, ReadLineRefusesAStreamWithoutLineEnds) {
    Sender flood(master, std::string(4096, 'z'), std::chrono::microseconds(0));
    port.setTimeout(30.0); // the length bound ends it, not the time-out
    const auto t0 = Clock::now();
    try {
        port.readLine();
        FAIL() << "a line without end was accepted";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("bytes without a line end"), std::string::npos) << e.what();
    }
    EXPECT_LT(since(t0), 10.0);
}

TEST_F(SerialPty, TrickleEndsEveryReadAtItsDeadline) {
    // One byte every 20 ms never completes a line nor the count asked for.
    Sender trickle(master, "t", std::chrono::milliseconds(20));
    port.setTimeout(0.2);
    auto t0 = Clock::now();
    const std::string line = port.readLine();
    EXPECT_LT(since(t0), 5.0);
    EXPECT_FALSE(line.empty());
    EXPECT_EQ(line.find('\n'), std::string::npos);
    t0 = Clock::now();
    const std::string bytes = port.read(100000);
    EXPECT_LT(since(t0), 5.0);
    EXPECT_LT(bytes.size(), 100000u);
}

} // namespace

namespace {

// A device that answers every carriage return with a fixed text.
class Responder {
public:
    Responder(int master, std::string answer)
        : thread_([this, master, answer = std::move(answer)] {
            char buf[64];
            while (!stop_) {
                const ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                for (ssize_t i = 0; i < n; ++i) {
                    if (buf[i] == '\r' && !answer.empty()) {
                        [[maybe_unused]] const ssize_t w = ::write(master, answer.data(), answer.size());
                    }
                }
            }
        }) {}
    ~Responder() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

struct DetectCase {
    const char* answer;
    const char* detected;
};

class DetectAnswers : public SerialPty, public ::testing::WithParamInterface<DetectCase> {};

TEST_P(DetectAnswers, ClassifiesTheAnswerToCarriageReturn) {
    ::fcntl(master, F_SETFL, O_NONBLOCK);
    Responder device(master, GetParam().answer);
    EXPECT_EQ(detect_version(port), GetParam().detected);
}

INSTANTIATE_TEST_SUITE_P(Answers, DetectAnswers,
                         ::testing::Values(DetectCase{"ch> ", "v1"}, DetectCase{"\r\nch> ", "vh"},
                                           DetectCase{"2", "v2"}, DetectCase{"2\x01garbage", "v2"},
                                           DetectCase{"\r\n\r\nch> ", ""}, DetectCase{"\xb2", ""},
                                           DetectCase{"", ""}));

TEST_F(SerialPty, UnansweredDetectionAndInfoGiveUpWithinTheirRetries) {
    std::ostringstream logged;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(logged);
    Logging::addSink(sink);
    auto t0 = Clock::now();
    EXPECT_EQ(detect_version(port), "");
    EXPECT_LT(since(t0), 3 * 0.15 + 1.5);
    EXPECT_EQ(fromHost(3), "\r\r\r"); // one carriage return per attempt
    t0 = Clock::now();
    EXPECT_EQ(get_info(port), "");
    EXPECT_LT(since(t0), 4 * 0.1 + 1.5);
    EXPECT_EQ(fromHost(5), "info\r");
    Logging::removeSink(sink);
    EXPECT_NE(logged.str().find("Retry detection: 3"), std::string::npos) << logged.str();
    EXPECT_NE(logged.str().find("No VNA detected. Hardware responded to CR with: "), std::string::npos);
}

} // namespace
