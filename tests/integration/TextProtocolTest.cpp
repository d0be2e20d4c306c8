// The text protocol against simulated firmware: connection exchanges, the command strings of
// each sweep method, values, bandwidths and their refusals.
#include "DeviceFixture.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/NumberText.hpp"

using namespace devtest;
using Lines = std::vector<std::string>;

namespace {

// With 101 points this range has steps of exactly 10 kHz. The expected strings below spell out
// both limits and the count, so a change here must be made there too.
constexpr int64_t START = 1000000;
constexpr int64_t STOP = 2000000;

// Rows are filled in by position, so a field added anywhere but at the end shifts every row of the
// table.
struct MethodCase {
    const char* label;
    SimKind kind;
    const char* firmware;
    bool scanCommand; // what the simulated firmware offers
    bool scanMask;
    // Compared only when the connected object casts to NanoVNA; for other classes the field is not
    // looked at.
    const char* method;
    // The commands expected from the four steps, in the order the test calls them. An empty list
    // means that the step must send nothing.
    Lines setSweep, frequencies, data0, data1;
};

// The label becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores only.
std::string caseName(const ::testing::TestParamInfo<MethodCase>& info) {
    return info.param.label;
}

class SweepMethod : public ::testing::TestWithParam<MethodCase> {};

// One segment as the sweep task reads it: range, frequencies, S11, S21; each step must send
// exactly its commands and deliver the device's values.
TEST_P(SweepMethod, SendsExactCommandsAndReadsTheValues) {
    const MethodCase& c = GetParam();
    SimOptions o = options(c.kind, c.firmware);
    o.scanCommand = c.scanCommand;
    o.scanMask = c.scanMask;
    // The model stays reachable through o, because the expected values are later computed from
    // this same object.
    o.dut = DutModel::seriesRlc(20.0, 1e-6, 100e-12);
    Bench bench(o);
    auto vna = bench.connect();
    if (auto* nano = dynamic_cast<NanoVNA*>(vna.get())) {
        EXPECT_EQ(nano->sweep_method, c.method);
    }

    // Drops the connection's traffic. Clearing before each step ties every comparison to one call.
    bench.sim->clearTraffic();
    vna->setSweep(START, STOP);
    // In the scan_mask rows nothing goes out yet: the range travels with the scan that
    // readFrequencies sends.
    EXPECT_EQ(bench.lines(), c.setSweep);

    bench.sim->clearTraffic();
    const std::vector<int64_t> freqs = vna->readFrequencies();
    EXPECT_EQ(bench.lines(), c.frequencies);
    EXPECT_EQ(freqs, SimulatedInstrument::sweepFrequencies(START, STOP, 101));

    bench.sim->clearTraffic();
    // S11 has to be read before S21. In the scan_mask rows this one request brings both, and the
    // following "data 1" must be answered without any new command.
    const Lines s11 = vna->readValues("data 0");
    EXPECT_EQ(bench.lines(), c.data0);
    bench.sim->clearTraffic();
    const Lines s21 = vna->readValues("data 1");
    EXPECT_EQ(bench.lines(), c.data1);

    // Fatal checks, because the loop below indexes both lists up to point 100.
    ASSERT_EQ(s11.size(), 101u);
    ASSERT_EQ(s21.size(), 101u);
    // Samples points 0, 10, ... 100, so both ends of the sweep are included.
    for (size_t i = 0; i < freqs.size(); i += 10) {
        // Compares the text itself, formatted for this kind of device, so a difference in digits
        // or layout fails as well.
        EXPECT_EQ(s11[i], SimulatedInstrument::formatPoint(c.kind, o.dut.s11(freqs[i]))) << "point " << i;
        EXPECT_EQ(s21[i], SimulatedInstrument::formatPoint(c.kind, o.dut.s21(freqs[i]))) << "point " << i;
    }

    bench.sim->clearTraffic();
    // Whatever the sweep method, handing the device back takes a plain sweep over the new range
    // and a resume, which must leave the simulator unpaused.
    vna->resetSweep(START, 30000000);
    EXPECT_EQ(bench.lines(), (Lines{"sweep 1000000 30000000 101", "resume"}));
    EXPECT_FALSE(bench.sim->paused());
}

const Lines PLAIN_SWEEP{"sweep 1000000 2000000 101"};
const Lines SCAN{"scan 1000000 2000000 101"};
// Mask 0b001 fetches the frequencies alone, while 0b110 fetches S11 and S21 together; that is why
// the scan_mask rows expect no command for "data 1".
const Lines MASK_FREQ{"scan 1000000 2000000 101 0b001"};
const Lines MASK_DATA{"scan 1000000 2000000 101 0b110"};

INSTANTIATE_TEST_SUITE_P(
    Firmware, SweepMethod,
    ::testing::Values(
        MethodCase{"Original019Sweep",
                   SimKind::NanoVNA,
                   "0.1.9",
                   false,
                   false,
                   "sweep",
                   PLAIN_SWEEP,
                   {"frequencies"},
                   {"data 0"},
                   {"data 1"}},
        MethodCase{"Original020Scan",
                   SimKind::NanoVNA,
                   "0.2.0",
                   true,
                   false,
                   "scan",
                   SCAN,
                   {"frequencies"},
                   {"data 0"},
                   {"data 1"}},
        MethodCase{"Original070Scan",
                   SimKind::NanoVNA,
                   "0.7.0",
                   true,
                   false,
                   "scan",
                   SCAN,
                   {"frequencies"},
                   {"data 0"},
                   {"data 1"}},
        MethodCase{"Original071ScanMask",
                   SimKind::NanoVNA,
                   "0.7.1",
                   true,
                   true,
                   "scan_mask",
                   {},
                   MASK_FREQ,
                   MASK_DATA,
                   {}},
        // A note makes 0.7.1-rc neither equal to nor greater than 0.7.1.
        MethodCase{"Original071rcScan",
                   SimKind::NanoVNA,
                   "0.7.1-rc",
                   true,
                   true,
                   "scan",
                   SCAN,
                   {"frequencies"},
                   {"data 0"},
                   {"data 1"}},
        MethodCase{
            "HScanMask", SimKind::NanoVNA_H, "", true, true, "scan_mask", {}, MASK_FREQ, MASK_DATA, {}},
        MethodCase{
            "H4ScanMask", SimKind::NanoVNA_H4, "", true, true, "scan_mask", {}, MASK_FREQ, MASK_DATA, {}},
        MethodCase{"H4OldFirmwareStillScans",
                   SimKind::NanoVNA_H4,
                   "0.1.9",
                   true,
                   true,
                   "scan",
                   SCAN,
                   {"frequencies"},
                   {"data 0"},
                   {"data 1"}},
        MethodCase{"FSweep",
                   SimKind::NanoVNA_F,
                   "",
                   true,
                   true,
                   "sweep",
                   PLAIN_SWEEP,
                   {"frequencies"},
                   {"data 0"},
                   {"data 1"}},
        MethodCase{"AvnaSweep",
                   SimKind::AVNA,
                   "",
                   false,
                   false,
                   "",
                   PLAIN_SWEEP,
                   {"frequencies"},
                   {"data 0"},
                   {"data 1"}}),
    caseName);

TEST(Connection, OneXFirmwareExchangesAndDividerBandwidth) {
    Bench bench(options(SimKind::NanoVNA_H));
    bench.sim->clearTraffic();
    // Detection and info are not cleared away here; the constructor's part follows them.
    auto vna = bench.connect();
    const Lines lines = bench.lines();
    // The bandwidth is queried, set to divider 0, and queried again after a second help; the
    // comparison includes this order.
    const Lines ctor{"version", "help", "bandwidth", "bandwidth 0", "help", "bandwidth"};
    // Must be fatal: with fewer than six lines the iterator arithmetic below would start before
    // the beginning of the list.
    ASSERT_GE(lines.size(), ctor.size());
    EXPECT_EQ(Lines(lines.end() - static_cast<long>(ctor.size()), lines.end()), ctor);
    EXPECT_TRUE(vna->dividerBandwidth());
    // The figures fit 2000 / (setting + 1): setting 0 gives 2000 Hz, and setting 19, used below,
    // gives 100 Hz.
    EXPECT_EQ(vna->bandwidth, 2000);
    EXPECT_EQ(bench.sim->bandwidthSetting(), 0);

    bench.sim->clearTraffic();
    EXPECT_EQ(vna->get_bandwidths(), (std::vector<int>{10, 33, 100, 333, 1000, 2000}));
    // The list has to come from the host's own knowledge, without a question to the device.
    EXPECT_TRUE(bench.lines().empty());
    vna->set_bandwidth(100);
    EXPECT_EQ(bench.lines(), Lines{"bandwidth 19"});
    EXPECT_EQ(vna->bandwidth, 100);
    EXPECT_EQ(bench.sim->bandwidthSetting(), 19);
    // The divider method ignores whatever the device answers.
    bench.sim->setFaults(SimFaults{.refuseBandwidth = true});
    EXPECT_NO_THROW(vna->set_bandwidth(1000));
}

TEST(Connection, OriginalFirmwareValueBandwidthAndRefusal) {
    Bench bench(options(SimKind::NanoVNA, "0.8.0"));
    auto vna = bench.connect();
    // Without the divider the number sent is the bandwidth in hertz itself, as "bandwidth 300"
    // shows below.
    EXPECT_FALSE(vna->dividerBandwidth());
    EXPECT_EQ(vna->bandwidth, 1000);
    EXPECT_EQ(bench.sim->bandwidthSetting(), 1000);
    EXPECT_EQ(vna->get_bandwidths(), (std::vector<int>{10, 30, 100, 300, 1000}));

    bench.sim->clearTraffic();
    vna->set_bandwidth(300);
    EXPECT_EQ(bench.lines(), Lines{"bandwidth 300"});
    EXPECT_EQ(bench.sim->bandwidthSetting(), 300);

    bench.sim->setFaults(SimFaults{.refuseBandwidth = true});
    // Caught by hand instead of with EXPECT_THROW, because the message is checked too. It joins
    // the requested value and the device's usage reply, and is compared to the letter.
    try {
        vna->set_bandwidth(30);
        FAIL() << "a refusal was taken for success";
    } catch (const IoError& e) {
        EXPECT_EQ(std::string(e.what()), "set_bandwith(30: usage: bandwidth {1000|300|100|30|10}");
    }
    // The refused 30 must not be stored: the field keeps 300, the last value the device accepted.
    EXPECT_EQ(vna->bandwidth, 300);
}

TEST(Connection, RefusedBandwidthFailsTheConnection) {
    SimOptions o = options(SimKind::NanoVNA, "0.8.0");
    // Set before the Bench is built, so the refusal already meets the 1000 Hz that connecting
    // sends.
    o.faults.refuseBandwidth = true;
    Bench bench(o);
    try {
        bench.connect();
        FAIL() << "connection succeeded despite the refusal";
    } catch (const IoError& e) {
        EXPECT_TRUE(std::string(e.what()).starts_with("set_bandwith(1000: usage: bandwidth {")) << e.what();
    }
}

TEST(Connection, FirmwareWithoutBandwidthCommand) {
    SimOptions o = options(SimKind::NanoVNA_H);
    // The command has to be missing from the start, since support for it is found out while
    // connecting.
    o.bandwidth = false;
    Bench bench(o);
    // Cleared before connecting, so the loop below covers detection and construction as well.
    bench.sim->clearTraffic();
    auto vna = bench.connect();
    EXPECT_FALSE(vna->getFeatures().count("Bandwidth"));
    for (const std::string& line : bench.lines()) {
        EXPECT_FALSE(line.starts_with("bandwidth")) << line;
    }
    // The field holds 1000 even though no bandwidth command was sent.
    EXPECT_EQ(vna->bandwidth, 1000);
}

TEST(Connection, CalibrationFirmwareAndFeatureTexts) {
    Bench bench(options(SimKind::NanoVNA_H));
    auto vna = bench.connect();
    // The simulator's text is stripped because getCalibration returns it without surrounding
    // blanks.
    EXPECT_EQ(vna->getCalibration(), strip(bench.sim->calibrationText()));
    const std::string firmware = vna->readFirmware();
    EXPECT_TRUE(firmware.starts_with("Board: NanoVNA-H\n")) << firmware;
    EXPECT_NE(firmware.find("Version: 1.2.52"), std::string::npos);
    const std::set<std::string> expected{"Screenshots", "Bandwidth", "Customizable data points",
                                         "Scan mask command"};
    // Whole sets are compared, so an unexpected extra feature fails just like a missing one.
    EXPECT_EQ(vna->getFeatures(), expected);
}

TEST(Connection, ChosenDatapointsGoOutWithTheNextSweep) {
    Bench bench(options(SimKind::NanoVNA_H4));
    auto vna = bench.connect();
    // The order counts in this comparison: 101 comes first although it is not the smallest.
    EXPECT_EQ(vna->valid_datapoints, (std::vector<int>{101, 11, 51, 201}));
    // A plain assignment to the field; the count reaches the device only inside the next scan
    // command.
    vna->datapoints = 201;
    bench.sim->clearTraffic();
    vna->setSweep(START, STOP);
    const std::vector<int64_t> freqs = vna->readFrequencies();
    // One line covers both calls, since setSweep sends nothing with this method. 201 points over 1
    // MHz make steps of 5 kHz.
    EXPECT_EQ(bench.lines(), Lines{"scan 1000000 2000000 201 0b001"});
    EXPECT_EQ(freqs.size(), 201u);
}

} // namespace
