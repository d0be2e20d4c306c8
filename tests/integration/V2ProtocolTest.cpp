// The V2 register protocol against the simulated V2: sweep writes, the first-point workaround
// of firmware 1.0.1, FIFO chunking, records out of order, short reads and faults.
#include "DeviceFixture.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"
#include "core/NumberText.hpp"
#include "core/SegmentReader.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <complex>
#include <thread>

using namespace devtest;
using Bytes = std::vector<uint8_t>;

namespace {

// Count of non-overlapping occurrences of a byte pattern.
size_t occurrences(const Bytes& hay, const Bytes& needle) {
    size_t n = 0;
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end();
         it += static_cast<long>(needle.size())) {
        ++n;
    }
    return n;
}

// The chunk sizes of the READFIFO commands in the traffic.
std::vector<int> fifoReads(const Bytes& bytes) {
    std::vector<int> counts;
    for (size_t i = 0; i + 2 < bytes.size(); ++i) {
        if (bytes[i] == 0x18 && bytes[i + 1] == 0x30) {
            counts.push_back(bytes[i + 2]);
            i += 2;
        }
    }
    return counts;
}

std::complex<double> point(const std::string& text) {
    const size_t blank = text.find(' ');
    EXPECT_NE(blank, std::string::npos) << text;
    return {parse_double(text.substr(0, blank)).value_or(NAN),
            parse_double(text.substr(blank + 1)).value_or(NAN)};
}

// What the device's 2^30 scaling leaves of an exact value.
std::complex<double> quantised(std::complex<double> v) {
    return {SimulatedInstrument::v2Scaled(v.real()) / 1073741824.0,
            SimulatedInstrument::v2Scaled(v.imag()) / 1073741824.0};
}

Bytes sweepWrite(uint64_t start, uint64_t step, uint16_t points) {
    const std::string cmd = v2_sweep_command(start, step, points);
    return Bytes(cmd.begin(), cmd.end());
}

class V2 : public ::testing::Test {
protected:
    void open(const char* firmware, SimFaults faults = {}, int revision = 2) {
        SimOptions o = options(SimKind::V2, firmware);
        o.dut = dut;
        o.faults = faults;
        o.v2Revision = revision;
        bench = std::make_unique<Bench>(o);
        vna = bench->connect();
        settled(); // the constructor's writes are in before a test clears the traffic
    }
    // The device runs what the host writes in order, and the host does not wait after a write:
    // once a register read is answered, everything written before it has been taken in.
    // Returns the bytes before that read.
    Bytes settled() {
        dynamic_cast<NanoVNA_V2&>(*vna).read_board_revision();
        Bytes bytes = bench->sim->receivedBytes();
        const Bytes probe{0x10, 0xF0, 0x10, 0xF2};
        EXPECT_TRUE(bytes.size() >= probe.size() && std::equal(probe.begin(), probe.end(), bytes.end() - 4));
        bytes.resize(bytes.size() - std::min(bytes.size(), probe.size()));
        return bytes;
    }
    DutModel dut = DutModel::lowpass(150e6);
    std::unique_ptr<Bench> bench;
    std::shared_ptr<VNA> vna;
};

TEST_F(V2, ConstructionReadsVersionAndWritesDefaultSweep) {
    open("1.0.2");
    const Bytes bytes = settled();
    EXPECT_EQ(occurrences(bytes, {0x10, 0xF3, 0x10, 0xF4}), 1u);
    EXPECT_EQ(occurrences(bytes, Bytes(8, 0)), 1u);
    EXPECT_EQ(occurrences(bytes, sweepWrite(200000000, 1000000, 101)), 1u);
    // The largest point count, read back from the clamping points register.
    EXPECT_EQ(occurrences(bytes, {0x21, 0x20, 0xFF, 0xFF, 0x11, 0x20}), 1u);
    EXPECT_EQ(vna->version, Version("1.0.2"));
    EXPECT_FALSE(vna->getFeatures().count("S21 hack"));
    EXPECT_TRUE(vna->getFeatures().count("Multi data points"));
    EXPECT_FALSE(vna->getFeatures().count("Bandwidth"));
    EXPECT_FALSE(vna->getFeatures().count("Screenshots"));
    EXPECT_EQ(vna->valid_datapoints.back(), 1023);
    EXPECT_EQ(vna->getCalibration(), "Unknown");
    EXPECT_EQ(vna->readFirmware(), "HW: 2.0.2\nFW: 1.0.2");
    EXPECT_TRUE(vna->readValues("data 1").empty()); // nothing measured yet
    EXPECT_TRUE(vna->getScreenshot().isNull());
}

// The hardware revision tells the board and its range; a board not known here keeps the
// family's range, with a warning.
TEST_F(V2, HardwareRevisionDecidesTheRange) {
    struct Case {
        int revision;
        int64_t maxHz;
        const char* logged;
    };
    const Case cases[] = {
        {4, 4400000000, "INFO - Board: V2 Plus4 (hardware revision 4), 50 kHz - 4.4 GHz"},
        {3, 3000000000,
         "INFO - Board: V2 Plus (hardware revision 3), taking the V2's documented range of 50 kHz - 3 GHz"},
        {2, 3000000000, "INFO - Board: V2_2 (hardware revision 2), 50 kHz - 3 GHz"},
        {0, 3000000000,
         "WARNING - Unknown hardware revision 0: taking the V2's documented range of 50 kHz - 3 GHz"},
        {5, 3000000000, "WARNING - Unknown hardware revision 5: taking the V2's documented range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.revision);
        LogCapture log;
        open("1.0.3", {}, c.revision);
        EXPECT_EQ(vna->limits().minHz, 50000);
        EXPECT_EQ(vna->limits().maxHz, c.maxHz);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
    }
}

// Up to the top of a V2 Plus4's range: every point at its own frequency, with its own values.
TEST_F(V2, Plus4SweepsItsTopExactly) {
    open("1.0.3", {}, 4);
    std::atomic<bool> stop{false};
    SegmentReader reader(*vna, stop);
    const SegmentReader::Segment s = reader.readWhole(3500000000, 4400000000);
    EXPECT_EQ(bench->sim->sweepStart(), 3500000000);
    EXPECT_EQ(bench->sim->sweepStop(), 4400000000);
    ASSERT_EQ(s.frequencies.size(), 101u);
    ASSERT_EQ(s.values11.size(), 101u);
    ASSERT_EQ(s.values21.size(), 101u);
    for (size_t i = 0; i < 101; ++i) {
        const int64_t f = 3500000000 + 9000000 * static_cast<int64_t>(i);
        ASSERT_EQ(s.frequencies[i], f) << i;
        EXPECT_EQ(s.values11[i], quantised(dut.s11(f))) << i;
        EXPECT_EQ(s.values21[i], quantised(dut.s21(f))) << i;
    }
}

TEST_F(V2, SweepIsWrittenOnlyWhenItChanges) {
    open("1.0.2");
    bench->sim->clearTraffic();
    vna->setSweep(100000000, 200000000);
    vna->setSweep(100000000, 200000000);
    const Bytes bytes = settled();
    EXPECT_EQ(bytes, sweepWrite(100000000, 1000000, 101));
    EXPECT_EQ(bench->sim->sweepStart(), 100000000);
    EXPECT_EQ(bench->sim->sweepStep(), 1000000);
    EXPECT_EQ(bench->sim->sweepPoints(), 101);
    const std::vector<int64_t> freqs = vna->readFrequencies();
    ASSERT_EQ(freqs.size(), 101u);
    EXPECT_EQ(freqs.front(), 100000000);
    EXPECT_EQ(freqs.back(), 200000000);
    EXPECT_EQ(bench->sim->receivedBytes().size(), bytes.size() + 4); // computed, nothing sent
}

TEST_F(V2, NewPointCountIsWrittenEvenWithSameStartAndStep) {
    open("1.0.2");
    vna->setSweep(100000000, 200000000);
    vna->datapoints = 201;
    settled();
    bench->sim->clearTraffic();
    vna->setSweep(100000000, 300000000); // step stays 1 MHz
    EXPECT_EQ(settled(), sweepWrite(100000000, 1000000, 201));
    EXPECT_EQ(bench->sim->sweepPoints(), 201);
}

// Every value must be the device under test at its own frequency, wherever in the sweep the
// device was when the FIFO was cleared (its records then arrive wrapped around).
TEST_F(V2, ValuesLandAtTheirFrequencyIndex) {
    open("1.0.2");
    LogCapture log;
    // A new range restarts the device's sweep at index 0; with the range kept, where the device
    // is when the FIFO is cleared depends on timing. Sweep until it was caught mid-sweep once
    // (a sweep read from index 0 logs "from: 0"), within a bound.
    const auto sweepsFromZero = [&log] {
        const std::string text = log.text();
        size_t count = 0;
        for (size_t at = 0; (at = text.find("Freq index from: 0\n", at)) != std::string::npos; ++at) {
            ++count;
        }
        return count;
    };
    size_t passes = 0;
    for (; passes < 3 || (passes < 12 && sweepsFromZero() == passes); ++passes) {
        vna->setSweep(50000000 + static_cast<int64_t>(passes / 2) * 1000000, 250000000);
        bench->sim->clearTraffic();
        const auto freqs = vna->readFrequencies();
        const auto s11 = vna->readValues("data 0");
        const auto s21 = vna->readValues("data 1");
        EXPECT_EQ(fifoReads(bench->sim->receivedBytes()), std::vector<int>{101});
        ASSERT_EQ(s11.size(), 101u);
        ASSERT_EQ(s21.size(), 101u);
        for (size_t i = 0; i < 101; ++i) {
            EXPECT_EQ(point(s11[i]), quantised(dut.s11(freqs[i]))) << "pass " << passes << " point " << i;
            EXPECT_EQ(point(s21[i]), quantised(dut.s21(freqs[i]))) << "pass " << passes << " point " << i;
        }
    }
    // The device was caught mid-sweep at least once, so records did arrive out of order.
    EXPECT_NE(log.text().find("Freq index from: "), std::string::npos);
    EXPECT_LT(sweepsFromZero(), passes) << log.text();
}

TEST_F(V2, Firmware101DropsTheOddFirstPoint) {
    open("1.0.1");
    EXPECT_TRUE(vna->getFeatures().count("S21 hack"));
    EXPECT_EQ(vna->valid_datapoints.back(), 1021);
    bench->sim->clearTraffic();
    vna->setSweep(100000000, 200000000);
    EXPECT_EQ(settled(), sweepWrite(99000000, 1000000, 102));
    EXPECT_EQ(bench->sim->sweepPoints(), 102);
    bench->sim->clearTraffic();
    const auto freqs = vna->readFrequencies();
    const auto s21 =
        vna->readValues("data 0").empty() ? std::vector<std::string>{} : vna->readValues("data 1");
    EXPECT_EQ(fifoReads(bench->sim->receivedBytes()), std::vector<int>{102});
    ASSERT_EQ(s21.size(), 101u);
    EXPECT_EQ(freqs.front(), 100000000);
    for (size_t i = 0; i < 101; ++i) {
        EXPECT_EQ(point(s21[i]), quantised(dut.s21(freqs[i]))) << "point " << i;
    }
}

TEST_F(V2, LongSweepIsReadInChunksOf255) {
    open("1.0.2");
    vna->datapoints = 1023;
    vna->setSweep(10000000, 1032000000);
    bench->sim->clearTraffic();
    const auto freqs = vna->readFrequencies();
    const auto s11 = vna->readValues("data 0");
    const std::vector<int> reads = fifoReads(bench->sim->receivedBytes());
    ASSERT_GE(reads.size(), 5u);
    EXPECT_EQ(std::vector<int>(reads.begin(), reads.begin() + 5), (std::vector<int>{255, 255, 255, 255, 3}));
    // Points the device dropped while its queue was full are read on for, never left empty.
    ASSERT_EQ(s11.size(), 1023u);
    for (size_t i = 0; i < s11.size(); ++i) {
        ASSERT_EQ(point(s11[i]), quantised(dut.s11(freqs[i]))) << "point " << i;
    }
}

TEST_F(V2, PiecemealFifoAnswerIsReassembled) {
    SimFaults f;
    f.shortFifoReads = true;
    open("1.0.2", f);
    vna->setSweep(100000000, 200000000);
    LogCapture log;
    const auto freqs = vna->readFrequencies();
    const auto s11 = vna->readValues("data 0");
    ASSERT_EQ(s11.size(), 101u);
    EXPECT_EQ(point(s11[7]), quantised(dut.s11(freqs[7])));
    EXPECT_FALSE(log.contains("expected")) << log.text();
}

TEST_F(V2, ShortFifoThatNeverFillsEndsInAnIncompleteReply) {
    open("1.0.2");
    vna->datapoints = 11;
    vna->setSweep(100000000, 110000000);
    SimFaults f;
    f.truncateReplies = true;
    bench->sim->setFaults(f);
    bench->sim->clearTraffic();
    LogCapture log;
    const auto t0 = Clock::now();
    try {
        vna->readValues("data 0");
        FAIL() << "an incomplete FIFO read was passed off as data";
    } catch (const IncompleteReply& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("sent no values for 1 of its 11 points (indexes "), std::string::npos) << what;
        EXPECT_NE(what.find("5 FIFO reads came short, the last expected 32 bytes, got 0"), std::string::npos)
            << what;
    }
    const double took = since(t0);
    // Every record that arrived is kept: each read asks only for what is still missing.
    EXPECT_EQ(fifoReads(bench->sim->receivedBytes()), (std::vector<int>{11, 6, 3, 2, 1}));
    EXPECT_TRUE(log.contains("ERROR - expected 352 bytes, got 160")) << log.text();
    // Five reads, each waiting out its time-out of 11 / 32 + 0.1 s; generous for a loaded machine.
    EXPECT_LT(took, 30.0);
    EXPECT_DOUBLE_EQ(bench->iface->timeout(), 0.05);
    // Nothing of the failed read is served as S21 either.
    EXPECT_TRUE(vna->readValues("data 1").empty());

    bench->sim->setFaults(SimFaults{});
    EXPECT_EQ(vna->readValues("data 0").size(), 11u);
}

TEST_F(V2, ShortReadThatDeliversEveryRecordInTheEndIsExact) {
    SimFaults f;
    f.halfFifoReads = 1;
    open("1.0.2", f);
    vna->setSweep(100000000, 200000000);
    bench->sim->clearTraffic();
    LogCapture log;
    const auto freqs = vna->readFrequencies();
    const auto s11 = vna->readValues("data 0");
    const auto s21 = vna->readValues("data 1");
    EXPECT_EQ(fifoReads(bench->sim->receivedBytes()), (std::vector<int>{101, 51}));
    EXPECT_TRUE(log.contains("expected 3232 bytes, got 1600")) << log.text();
    ASSERT_EQ(s11.size(), 101u);
    ASSERT_EQ(s21.size(), 101u);
    for (size_t i = 0; i < 101; ++i) {
        EXPECT_EQ(point(s11[i]), quantised(dut.s11(freqs[i]))) << "point " << i;
        EXPECT_EQ(point(s21[i]), quantised(dut.s21(freqs[i]))) << "point " << i;
    }
}

TEST_F(V2, RecordsWhoseIndexesNeverArriveEndInAnIncompleteReply) {
    SimFaults f;
    f.indexesOutsideSweep = true;
    open("1.0.2", f);
    vna->setSweep(100000000, 200000000);
    bench->sim->clearTraffic();
    LogCapture log;
    try {
        vna->readValues("data 0");
        FAIL() << "points never received were passed off as data";
    } catch (const IncompleteReply& e) {
        const std::string what = e.what();
        EXPECT_NE(
            what.find("sent no values for 50 of its 101 points (indexes 1, 3, 5, 7, 9, 11, 13, 15, ...)"),
            std::string::npos)
            << what;
        EXPECT_NE(what.find("303 records read, the rest never arrived"), std::string::npos) << what;
    }
    // Read on for three sweeps' worth of records, then give up.
    EXPECT_EQ(fifoReads(bench->sim->receivedBytes()), (std::vector<int>{101, 101, 101}));
    EXPECT_TRUE(log.contains("Ignored 50 records with a frequency index outside the sweep of 101 points"))
        << log.text();
    EXPECT_TRUE(vna->readValues("data 1").empty());
}

TEST_F(V2, ZeroForwardWaveIsAnError) {
    open("1.0.2");
    vna->setSweep(100000000, 200000000);
    SimFaults f;
    f.nonNumericValue = true;
    bench->sim->setFaults(f);
    try {
        vna->readValues("data 0");
        FAIL() << "a zero forward wave was divided by";
    } catch (const IoError& e) {
        EXPECT_NE(std::string(e.what()).find("forward wave is zero"), std::string::npos) << e.what();
    }
}

TEST_F(V2, VanishedDeviceIsAnIoErrorNotAHang) {
    open("1.0.2");
    bench->sim->vanish();
    const auto t0 = Clock::now();
    EXPECT_THROW(vna->readValues("data 0"), IoError);
    EXPECT_LT(since(t0), 1.0);
}

// Register replies slower than the port's time-out are waited for, within a bound; one that
// comes later still is dropped before the next FIFO read instead of shifting its records.
TEST_F(V2, LateRegisterRepliesNeverMisalignTheRecords) {
    SimFaults slow;
    slow.slowReplyMs = 150;
    open("1.0.2", slow);
    EXPECT_EQ(vna->valid_datapoints.back(), 1023); // the largest count, read back late
    bench->sim->setFaults({});
    const auto readsExactly = [&](const char* when) {
        vna->setSweep(100000000, 200000000);
        LogCapture log;
        const auto freqs = vna->readFrequencies();
        const auto s11 = vna->readValues("data 0");
        const auto s21 = vna->readValues("data 1");
        EXPECT_FALSE(log.contains("outside the sweep")) << when << log.text();
        ASSERT_EQ(s11.size(), 101u) << when;
        ASSERT_EQ(s21.size(), 101u) << when;
        for (size_t i = 0; i < 101; ++i) {
            EXPECT_EQ(point(s11[i]), quantised(dut.s11(freqs[i]))) << when << " point " << i;
            EXPECT_EQ(point(s21[i]), quantised(dut.s21(freqs[i]))) << when << " point " << i;
        }
    };
    readsExactly("after a slow start:");

    // Each of the two register reads is answered 600 ms late: the host gives up after about
    // 550 ms, and both bytes come 1200 ms after the request.
    SimFaults verySlow;
    verySlow.slowReplyMs = 600;
    bench->sim->setFaults(verySlow);
    bench->sim->clearTraffic();
    EXPECT_THROW(dynamic_cast<NanoVNA_V2&>(*vna).read_board_revision(), IoError);
    bench->sim->setFaults({});
    // The device reads on only once it has answered what it read: a NOP it has taken in after
    // the request means both late bytes are out, waiting at the host.
    ASSERT_TRUE(eventually([&] { return bench->sim->receivedBytes().size() >= 4; }));
    bench->iface->write(std::string(1, '\0'));
    ASSERT_TRUE(eventually([&] { return bench->sim->receivedBytes().size() >= 5; }));
    readsExactly("after an abandoned reply:");
}

TEST_F(V2, SilentRegistersFailTheConstructor) {
    open("1.0.2");
    SimFaults f;
    f.silent = true;
    bench->sim->setFaults(f);
    LogCapture log;
    EXPECT_THROW(NanoVNA_V2{bench->iface}, IoError);
    EXPECT_TRUE(log.contains("ERROR - Timeout reading version registers")) << log.text();
}

} // namespace
