// Cost of serving the simulated instruments: the engines alone, and whole round trips over the pty.
#include "sim/SimulatedInstrument.hpp"
#include "sim/TextShellSim.hpp"
#include "sim/V2Sim.hpp"

#include <benchmark/benchmark.h>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Times the simulated instruments in two ways: a TextShellSim fed directly through a channel that
// merely counts bytes, and whole simulators reached through a pty opened like a serial port. A
// round trip writes one command and then reads until the reply counts as finished, by its prompt
// for the text shell and by its length for the V2. Each reply has to be drained before the next
// command goes out, or its remaining bytes would be taken for the start of the following reply.
class NullChannel : public SimChannel {
public:
    bool send(std::string_view bytes) override {
        sent += bytes.size();
        return true;
    }
    // Returns at once, so a wait requested by the engine adds nothing to the measured time.
    bool sleepUntil(std::chrono::steady_clock::time_point) override { return true; }
    SimFaults faults() const override { return {}; }
    void vanishNow() override {}
    bool gone() const override { return false; }
    void recordLine(std::string) override {}
    size_t sent = 0;
};

// Raw mode turns off echo, line buffering and the translation of CR and newline, which would
// otherwise alter commands and binary replies. O_NOCTTY keeps the pty from becoming the
// controlling terminal.
int openRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios tio{};
    tcgetattr(fd, &tio);
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd, bytes.data(), bytes.size());
        // write may accept only part of the data, so the rest is offered again on the next turn.
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (errno != EINTR) {
            return;
        }
    }
}

// Reads until the reply ends with suffix or holds size bytes.
void readReply(int fd, std::string& buf, std::string_view suffix, size_t size) {
    buf.clear();
    char chunk[8192];
    while (true) {
        // A size above zero decides alone and suffix is ignored, since binary data might happen to
        // end like a prompt.
        if (size > 0 ? buf.size() >= size
                     : (buf.size() >= suffix.size() &&
                        buf.compare(buf.size() - suffix.size(), suffix.size(), suffix) == 0)) {
            return;
        }
        pollfd p{fd, POLLIN, 0};
        // Two seconds of silence end the wait, and buf keeps whatever has arrived so far.
        if (poll(&p, 1, 2000) <= 0) {
            return;
        }
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) {
            return;
        }
        buf.append(chunk, static_cast<size_t>(n));
    }
}

} // namespace

static void BM_TextShellServeScan101(benchmark::State& state) {
    SimOptions o;
    o.kind = SimKind::NanoVNA_H;
    o.dut = DutModel::bandpass(14.2e6, 1e6);
    o.maxPoints = 101;
    TextShellSim shell(o);
    NullChannel channel;
    const std::string line = "scan 1000000 30000000 101 0b110\r";
    for (auto _ : state) {
        shell.feed(reinterpret_cast<const uint8_t*>(line.data()), line.size(), channel);
    }
    benchmark::DoNotOptimize(channel.sent);
}
BENCHMARK(BM_TextShellServeScan101);

static void BM_TextShellScan101RoundTrip(benchmark::State& state) {
    SimOptions o;
    o.kind = SimKind::NanoVNA_H;
    o.dut = DutModel::antenna();
    SimulatedInstrument sim(o);
    const int fd = openRaw(sim.portPath());
    std::string buf;
    for (auto _ : state) {
        writeAll(fd, "scan 1000000 30000000 101 0b110\r");
        readReply(fd, buf, "ch> ", 0);
    }
    close(fd);
}
BENCHMARK(BM_TextShellScan101RoundTrip)->UseRealTime();

static void BM_V2Fifo101RoundTrip(benchmark::State& state) {
    SimOptions o;
    o.kind = SimKind::V2;
    o.dut = DutModel::antenna();
    o.v2PointsPerSecond = 1e9; // measure the serving, not the simulated measuring speed
    SimulatedInstrument sim(o);
    const int fd = openRaw(sim.portPath());
    std::string buf;
    const std::string read101("\x18\x30\x65", 3);
    for (auto _ : state) {
        writeAll(fd, read101);
        // 101 records of 32 bytes make 3232 bytes; the last byte of the request, 0x65, is the same
        // 101, so the two must change together.
        readReply(fd, buf, {}, 101 * 32);
    }
    close(fd);
}
BENCHMARK(BM_V2Fifo101RoundTrip)->UseRealTime();
