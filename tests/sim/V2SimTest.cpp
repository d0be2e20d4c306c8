/*
 * Runs a simulated V2 instrument behind a pseudo-terminal and checks its binary protocol byte for
 * byte, both in normal use and with faults switched on. Tests build SimOptions, start a
 * SimulatedInstrument from them and open a PtyClient on its port path, so the simulator has to
 * exist first. Commands are built as raw strings by small helpers, and replies are decoded again
 * by offset. FIFO tests that depend on the sweep write it first, then clear the FIFO, then ask for
 * records. Since replies come back in command order, an indicate sent last marks where the earlier
 * output ends.
 */
#include "PtyClient.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <vector>

namespace {

// Bytes in one FIFO record. The tests decode little-endian 32-bit values at offsets 0 to 20 and a
// 16-bit point index at 24; they leave the bytes from 26 on unchecked.
constexpr size_t RECORD = 32;

SimOptions v2(DutModel dut = DutModel::lowpass(150e6), std::string firmware = {}) {
    SimOptions o;
    o.kind = SimKind::V2;
    o.dut = dut;
    o.firmware = std::move(firmware);
    return o;
}

// Takes ints so that values such as 0xF3 need no cast at the call, and appends one by one so that
// zero bytes stay in the string instead of ending it.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// Low byte first: le(1024, 2) gives 00 04. Bytes of the value above the width are dropped without
// notice.
std::string le(uint64_t value, size_t width) {
    std::string out;
    for (size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// Only builds the 28 bytes of four register writes; the caller still has to send them. The opcode
// sets the operand width: 0x23 carries eight bytes, 0x21 carries two.
std::string writeSweep(uint64_t start, uint64_t step, uint16_t points) {
    return bytes({0x23, 0x00}) + le(start, 8) + bytes({0x23, 0x10}) + le(step, 8) + bytes({0x21, 0x20}) +
           le(points, 2) + bytes({0x21, 0x22}) + le(1, 2);
}

// Each char goes through uint8_t first, or a byte of 0x80 and above would sign-extend over the
// higher bits. The sum is unsigned, so the shift by 24 is well defined. Nothing checks the length
// here, which is why callers assert the reply size before decoding.
int32_t i32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])) << (8 * i);
    }
    return static_cast<int32_t>(v);
}

int index16(const std::string& s, size_t at) {
    return static_cast<uint8_t>(s[at]) | (static_cast<uint8_t>(s[at + 1]) << 8);
}

// A missing answer becomes -1, which no byte value can equal, so a silent device fails the
// comparison in the caller.
int readRegister(PtyClient& port, int addr) {
    port.write(bytes({0x10, addr}));
    const std::string r = port.readExactly(1);
    return r.size() == 1 ? static_cast<uint8_t>(r[0]) : -1;
}

// The count travels as one byte, so 255 is the most a single call can ask for. A short reply is
// returned as it is, for the caller to check.
std::string readFifo(PtyClient& port, int count) {
    port.write(bytes({0x18, 0x30, count}));
    return port.readExactly(static_cast<size_t>(count) * RECORD);
}

// Writes an indicate and reads `before` bytes and its answer: the device answers in order, so
// what it had to send before is all there, and anything more shows as a wrong last byte.
std::string throughIndicate(PtyClient& port, size_t before) {
    port.write(bytes({0x0D}));
    return port.readExactly(before + 1);
}

} // namespace

TEST(V2Sim, IndicateAnswersTwoAndNopsAndUnknownOpcodesAreSilent) {
    SimulatedInstrument sim(v2());
    PtyClient port(sim.portPath());
    port.write(std::string(8, '\0'));
    EXPECT_EQ(throughIndicate(port, 0), "2");
    // Both indicates must be answered, which shows that the unknown opcode 0x77 swallows no byte
    // after it as an operand.
    port.write(bytes({0x77, 0x0D, 0x0D}));
    EXPECT_EQ(port.readExactly(2), "22");
    EXPECT_EQ(port.readQuiet(30), "");
}

TEST(V2Sim, IdentificationRegisters) {
    struct Case {
        std::string firmware;
        bool dfu;
        int major;
        int minor;
    };
    // The minor number follows the last part of the firmware string, so 1.0.1 gives 1. With dfu
    // set the major reads 0xFF, while the minor still comes from the string.
    const Case cases[] = {{"", false, 1, 3}, {"1.0.1", false, 1, 1}, {"1.0.3", true, 0xFF, 3}};
    for (const Case& c : cases) {
        SimOptions o = v2(DutModel::open(), c.firmware);
        o.dfu = c.dfu;
        SimulatedInstrument sim(o);
        PtyClient port(sim.portPath());
        EXPECT_EQ(readRegister(port, 0xF0), 2);
        EXPECT_EQ(readRegister(port, 0xF1), 1);
        EXPECT_EQ(readRegister(port, 0xF3), c.major);
        EXPECT_EQ(readRegister(port, 0xF4), c.minor);
        // The version query as the host sends it: two reads in one write.
        port.write(bytes({0x10, 0xF3, 0x10, 0xF4}));
        EXPECT_EQ(port.readExactly(2), bytes({c.major, c.minor}));
    }
}

TEST(V2Sim, RegisterWritesReadBackLittleEndianAndPointsAreClamped) {
    SimulatedInstrument sim(v2());
    PtyClient port(sim.portPath());
    // The start needs five bytes, so the four-byte read below must return only its low part,
    // 0x3456789A. The 2000 points exceed the limit and must come back as 1024.
    port.write(writeSweep(0x123456789AULL, 250000, 2000));
    port.write(bytes({0x12, 0x00}));
    EXPECT_EQ(port.readExactly(4), le(0x3456789AULL, 4));
    port.write(bytes({0x11, 0x20}));
    EXPECT_EQ(port.readExactly(2), le(1024, 2));
    // The replies read above prove that the sweep writes have been handled; without them these
    // direct getters would race the simulator.
    EXPECT_EQ(sim.sweepStart(), 0x123456789ALL);
    EXPECT_EQ(sim.sweepStep(), 250000);
    EXPECT_EQ(sim.sweepPoints(), 1024);
    // Identification registers are read-only.
    port.write(bytes({0x20, 0xF3, 0x07}));
    EXPECT_EQ(readRegister(port, 0xF3), 1);
}

TEST(V2Sim, FifoRecordsCarryTheModelAtTheirIndex) {
    const DutModel dut = DutModel::lowpass(150e6);
    SimulatedInstrument sim(v2(dut));
    PtyClient port(sim.portPath());
    const int points = 101;
    port.write(writeSweep(100000000, 1000000, points));
    port.write(bytes({0x20, 0x30, 0x00})); // clear
    const std::string data = readFifo(port, points);
    ASSERT_EQ(data.size(), points * RECORD);
    std::set<int> seen;
    int previous = -1;
    for (int r = 0; r < points; ++r) {
        const size_t at = r * RECORD;
        const int index = index16(data, at + 24);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, points);
        // The index of the first record is left open; only the steps after it are fixed. With 101
        // consecutive records over 101 points, each index then turns up exactly once.
        if (previous >= 0) {
            EXPECT_EQ(index, (previous + 1) % points); // consecutive, wrapping
        }
        previous = index;
        seen.insert(index);
        const int64_t hz = 100000000 + 1000000LL * index;
        // The forward wave is the full-scale reference, 1 << 30 with no imaginary part. Reflection
        // follows at 8 and 12, transmission at 16 and 20, both scaled from the model at this
        // index's frequency: index 50 is 150 MHz.
        EXPECT_EQ(i32(data, at + 0), 1 << 30);
        EXPECT_EQ(i32(data, at + 4), 0);
        EXPECT_EQ(i32(data, at + 8), SimulatedInstrument::v2Scaled(dut.s11(hz).real()));
        EXPECT_EQ(i32(data, at + 12), SimulatedInstrument::v2Scaled(dut.s11(hz).imag()));
        EXPECT_EQ(i32(data, at + 16), SimulatedInstrument::v2Scaled(dut.s21(hz).real()));
        EXPECT_EQ(i32(data, at + 20), SimulatedInstrument::v2Scaled(dut.s21(hz).imag()));
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(points));
    EXPECT_EQ(throughIndicate(port, 0), "2"); // no record more than asked for
}

TEST(V2Sim, LongReadWrapsIntoTheNextPass) {
    SimulatedInstrument sim(v2());
    PtyClient port(sim.portPath());
    port.write(writeSweep(50000000, 100000, 11));
    port.write(bytes({0x20, 0x30, 0x00}));
    const std::string data = readFifo(port, 255);
    ASSERT_EQ(data.size(), 255 * RECORD);
    int wraps = 0;
    for (int r = 1; r < 255; ++r) {
        const int index = index16(data, r * RECORD + 24);
        wraps += index == 0;
        EXPECT_EQ(index, (index16(data, (r - 1) * RECORD + 24) + 1) % 11) << r;
    }
    // The loop looks at 254 consecutive records. As 23 * 11 = 253, index 0 occurs at least 23
    // times wherever the pass began, so 22 leaves one to spare.
    EXPECT_GE(wraps, 22);
}

TEST(V2Sim, ReadBlocksUntilTheDeviceHasMeasuredEnough) {
    SimOptions o = v2();
    o.v2PointsPerSecond = 500; // 200 records after a clear take 0.4 s
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    port.write(writeSweep(50000000, 100000, 101));
    // The clock starts before the clear is sent, so the measured time can't come out shorter than
    // the device's own wait.
    const auto t0 = std::chrono::steady_clock::now();
    port.write(bytes({0x20, 0x30, 0x00}) + bytes({0x18, 0x30, 200}));
    EXPECT_EQ(port.readExactly(200 * RECORD).size(), 200 * RECORD);
    // A slow machine only makes it later; a read that did not wait comes sooner.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(350));
}

TEST(V2Sim, FirstPointOfOldFirmwareHasAWrongTransmission) {
    const DutModel dut = DutModel::through();
    for (const std::string& firmware : {std::string("1.0.1"), std::string("1.0.2")}) {
        SimulatedInstrument sim(v2(dut, firmware));
        PtyClient port(sim.portPath());
        port.write(writeSweep(99000000, 1000000, 102));
        port.write(bytes({0x20, 0x30, 0x00}));
        const std::string data = readFifo(port, 102);
        ASSERT_EQ(data.size(), 102 * RECORD);
        for (int r = 0; r < 102; ++r) {
            const size_t at = r * RECORD;
            const bool exact = i32(data, at + 16) == (1 << 30) && i32(data, at + 20) == 0;
            // Comparing in both directions matters: index 0 on 1.0.1 must be wrong, while its
            // other points and all of 1.0.2 must be exact.
            const bool odd = firmware == "1.0.1" && index16(data, at + 24) == 0;
            EXPECT_EQ(exact, !odd) << firmware << " index " << index16(data, at + 24);
        }
    }
}

TEST(V2Sim, ShortFifoReadsStillDeliverWholeRecords) {
    SimOptions o = v2(DutModel::shortCircuit());
    o.faults.shortFifoReads = true;
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    port.write(writeSweep(50000000, 100000, 21));
    // The first read sees only a piece. The pieces are milliseconds apart, and a reader held
    // up that long sees more: of a few reads, one is on time.
    bool piece = false;
    for (int attempt = 0; attempt < 5 && !piece; ++attempt) {
        port.write(bytes({0x20, 0x30, 0x00}));
        port.write(bytes({0x18, 0x30, 21}));
        pollfd p{port.fd(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, PTY_WAIT_MS), 1);
        char buf[4096];
        // A raw read, because readExactly would join the pieces and hide the split. The whole
        // reply is 21 * 32 = 672 bytes, so the 4096-byte buffer is never the reason for a short
        // result.
        const ssize_t n = read(port.fd(), buf, sizeof buf);
        ASSERT_GT(n, 0);
        piece = static_cast<size_t>(n) < 21 * RECORD;
        const std::string first(buf, static_cast<size_t>(n));
        const std::string data = first + port.readExactly(21 * RECORD - first.size());
        ASSERT_EQ(data.size(), 21 * RECORD);
        for (int r = 0; r < 21; ++r) {
            // A short circuit reflects with -1, hence negative full scale in each record,
            // including one split between two pieces.
            EXPECT_EQ(i32(data, r * RECORD + 8), -(1 << 30));
        }
    }
    EXPECT_TRUE(piece);
}

TEST(V2Sim, ValueFaultsCorruptTheForwardWaveOfTheMiddlePoint) {
    for (bool nonNumeric : {true, false}) {
        SimOptions o = v2(DutModel::open());
        o.faults.nonNumericValue = nonNumeric;
        o.faults.outOfRangeValue = !nonNumeric;
        SimulatedInstrument sim(o);
        PtyClient port(sim.portPath());
        port.write(writeSweep(50000000, 100000, 11));
        port.write(bytes({0x20, 0x30, 0x00}));
        const std::string data = readFifo(port, 11);
        ASSERT_EQ(data.size(), 11 * RECORD);
        for (int r = 0; r < 11; ++r) {
            const int index = index16(data, r * RECORD + 24);
            const int32_t forward = i32(data, r * RECORD);
            // The middle of 11 points is index 5. There the forward wave drops to 0 or to 1, so a
            // ratio taken against it is undefined or enormous; the other points keep full scale.
            EXPECT_EQ(forward, index == 5 ? (nonNumeric ? 0 : 1) : (1 << 30));
        }
    }
}

TEST(V2Sim, TruncatedFifoReadDeliversHalf) {
    SimOptions o = v2();
    o.faults.truncateReplies = true;
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    port.write(bytes({0x20, 0x30, 0x00}) + bytes({0x18, 0x30, 100}));
    // Half of 100 records is expected. If more came, the last byte read would belong to a record
    // instead of being the indicate's answer.
    const std::string data = throughIndicate(port, 50 * RECORD);
    EXPECT_EQ(data.size(), 50 * RECORD + 1);
    EXPECT_EQ(data.back(), '2');
}

TEST(V2Sim, HalvedFifoReadsThenWholeOnes) {
    SimOptions o = v2();
    o.faults.halfFifoReads = 2;
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    port.write(writeSweep(50000000, 100000, 101));
    port.write(bytes({0x20, 0x30, 0x00}));
    // Whole records in order of the sweep: each read's first index follows the last one's.
    const int asked[] = {40, 40, 40};
    // The fault count of 2 halves the first two reads only. Records held back are not lost: if the
    // first read covers indexes 0 to 19, the second begins at 20 and the third at 40.
    const size_t got[] = {20, 20, 40};
    int next = -1;
    for (size_t k = 0; k < 3; ++k) {
        port.write(bytes({0x18, 0x30, asked[k]}));
        std::string data = throughIndicate(port, got[k] * RECORD);
        ASSERT_EQ(data.back(), '2') << k;
        data.pop_back();
        ASSERT_EQ(data.size(), got[k] * RECORD) << k;
        const int first = index16(data, 24);
        if (next >= 0) {
            EXPECT_EQ(first, next) << k;
        }
        next = (index16(data, data.size() - RECORD + 24) + 1) % 101;
    }
}

TEST(V2Sim, IndexesOfOddPointsLieOutsideTheSweep) {
    SimOptions o = v2();
    o.faults.indexesOutsideSweep = true;
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    port.write(writeSweep(50000000, 100000, 21));
    port.write(bytes({0x20, 0x30, 0x00}));
    const std::string data = readFifo(port, 21);
    ASSERT_EQ(data.size(), 21 * RECORD);
    std::set<int> indexes;
    for (size_t r = 0; r < 21; ++r) {
        indexes.insert(index16(data, r * RECORD + 24));
    }
    // Each point of the pass once: the even ones at their index, the odd ones 21 above.
    std::set<int> expected;
    for (int i = 0; i < 21; ++i) {
        // With 21 points, index 1 appears as 22 and 19 as 40, while 0 to 20 in even steps stay.
        // Using a set makes the starting point of the pass irrelevant, and a duplicate would leave
        // an expected index missing.
        expected.insert(i % 2 == 0 ? i : i + 21);
    }
    EXPECT_EQ(indexes, expected);
}

TEST(V2Sim, VanishesAfterTheGivenNumberOfCommands) {
    SimOptions o = v2();
    o.faults.vanishAfterCommands = 2;
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    // Each register read counts as one command, so these two use up the allowance and the third
    // meets the hang-up.
    EXPECT_EQ(readRegister(port, 0xF0), 2);
    EXPECT_EQ(readRegister(port, 0xF2), 2);
    port.write(bytes({0x10, 0xF3}));
    EXPECT_EQ(port.readExactly(1), ""); // ends at the hang-up
    EXPECT_TRUE(port.hungUp());
    EXPECT_TRUE(sim.vanished());
}

TEST(V2Sim, FifoReadOfZeroMeansOneWholeSweepOnCurrentFirmware) {
    for (const std::string& firmware : {std::string("1.0.3"), std::string("1.0.1")}) {
        SimulatedInstrument sim(v2(DutModel::open(), firmware));
        PtyClient port(sim.portPath());
        port.write(writeSweep(50000000, 100000, 21));
        port.write(bytes({0x20, 0x30, 0x00, 0x18, 0x30, 0x00}));
        // A count of zero yields 21 records on 1.0.3 and none on 1.0.1, where the indicate's
        // answer must then be the first byte to arrive.
        const size_t expected = firmware == "1.0.3" ? 21 * RECORD : 0u;
        const std::string data = throughIndicate(port, expected);
        EXPECT_EQ(data.size(), expected + 1) << firmware;
        EXPECT_EQ(data.back(), '2') << firmware;
    }
}

TEST(V2Sim, ReplyFaults) {
    SimulatedInstrument sim(v2());
    PtyClient port(sim.portPath());
    SimFaults f;
    f.nonAscii = true;
    sim.setFaults(f);
    port.write(bytes({0x0D}));
    // The usual answer '2' is 0x32; with the top bit set it becomes 0xB2.
    EXPECT_EQ(port.readExactly(1), bytes({0xB2}));
    // Faults are reset before each new one is set, so that just one is active at a time. The
    // previous reply has already been read by then.
    f = {};
    f.garbageBeforeReply = true;
    sim.setFaults(f);
    port.write(bytes({0x10, 0xF0}));
    EXPECT_EQ(port.readExactly(2), bytes({0xEE, 0x02}));
    f = {};
    f.slowReplyMs = 300;
    sim.setFaults(f);
    const auto t0 = std::chrono::steady_clock::now();
    port.write(bytes({0x10, 0xF0}));
    // Nothing may show up early; the full 300 ms is then checked from a clock started before the
    // write.
    EXPECT_EQ(port.readQuiet(100, 150), "");
    EXPECT_EQ(port.readExactly(1), bytes({0x02}));
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
    EXPECT_EQ(port.readQuiet(30), "");
}
