// Detection of every instrument variant over a pseudo-terminal, and detection of devices that
// answer badly or not at all.
#include "DeviceFixture.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/AVNA.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/NanoVNA_F.hpp"
#include "core/Hardware/NanoVNA_H.hpp"
#include "core/Hardware/NanoVNA_H4.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"

#include <QMutexLocker>
#include <string>
#include <sys/ioctl.h>
#include <typeinfo>

using namespace devtest;

namespace {

struct DetectCase {
    SimKind kind;
    // Empty stands for the simulator's default firmware of that kind.
    const char* firmware;
    const char* detected; // detect_version's answer
    const char* typeLog;
    // A pointer, because std::type_info cannot be copied.
    const std::type_info* type;
    const char* name;
};

class Detection : public ::testing::TestWithParam<DetectCase> {};

TEST_P(Detection, BuildsTheRightClass) {
    const DetectCase& c = GetParam();
    Bench bench(options(c.kind, c.firmware));
    {
        // Held only for this direct call and released at the end of the block, before connect()
        // looks for the device anew.
        QMutexLocker locker(&bench.iface->lock);
        EXPECT_EQ(detect_version(*bench.iface), c.detected);
    }
    LogCapture log;
    auto vna = bench.connect();
    ASSERT_TRUE(vna);
    const VNA& device = *vna;
    // typeid through the reference gives the object's dynamic type, which must match exactly: a
    // derived class does not pass for its base.
    EXPECT_EQ(typeid(device), *c.type);
    EXPECT_EQ(vna->name, c.name);
    EXPECT_TRUE(log.contains(std::string("INFO - ") + c.typeLog)) << log.text();
    EXPECT_EQ(vna->version,
              Version(c.firmware[0] ? c.firmware : SimulatedInstrument::defaultFirmware(c.kind)));
    EXPECT_TRUE(vna->getFeatures().count("Customizable data points"));
    EXPECT_EQ(vna->datapoints, 101);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, Detection,
    ::testing::Values(
        DetectCase{SimKind::NanoVNA, "0.8.0", "vh", "Type: Generic NanoVNA", &typeid(NanoVNA), "NanoVNA"},
        DetectCase{SimKind::NanoVNA_H, "", "vh", "Type: NanoVNA-H", &typeid(NanoVNA_H), "NanoVNA-H"},
        DetectCase{SimKind::NanoVNA_H4, "", "vh", "Type: NanoVNA-H4", &typeid(NanoVNA_H4), "NanoVNA-H4"},
        DetectCase{SimKind::NanoVNA_F, "", "vh", "Type: NanoVNA-F", &typeid(NanoVNA_F), "NanoVNA-F"},
        DetectCase{SimKind::AVNA, "", "vh", "Type: AVNA", &typeid(AVNA), "AVNA"},
        DetectCase{SimKind::V2, "1.0.2", "v2", "Type: NanoVNA-V2", &typeid(NanoVNA_V2), "NanoVNA-V2"}));

TEST(DetectionFaults, UsbBannerIsDrainedBeforeDetection) {
    SimOptions o = options(SimKind::NanoVNA_H);
    o.usbBanner = true;
    Bench bench(o);
    // The whole banner waits at the port, whenever the simulator's thread got to send it.
    const int bannerSize = static_cast<int>(std::string("\r\nNanoVNA Shell\r\nch> ").size());
    // FIONREAD counts the waiting bytes without reading them, so all 21 bytes of the banner are
    // still there when connect() starts. Connecting earlier could let part of it arrive in the
    // middle of detection.
    ASSERT_TRUE(eventually([&] {
        int pending = 0;
        return ::ioctl(bench.iface->fileDescriptor(), FIONREAD, &pending) == 0 && pending >= bannerSize;
    }));
    auto vna = bench.connect();
    const VNA& device = *vna;
    EXPECT_EQ(typeid(device), typeid(NanoVNA_H));
}

TEST(DetectionFaults, SilentDeviceEndsInTooManyRetriesWithinBound) {
    SimOptions o = options(SimKind::NanoVNA_H);
    o.faults.silent = true;
    Bench bench(o);
    LogCapture log;
    const auto t0 = Clock::now();
    try {
        bench.connect();
        FAIL() << "a silent device was accepted";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "too many retries");
    }
    // 3 detection attempts, 4 empty info reads, then 42 empty reads of "version" at 0.1 s.
    EXPECT_LT(since(t0), 8.0);
    // These two records show that failed detection did not end the attempt: the firmware type was
    // still looked for, and only reading the version gave up.
    EXPECT_TRUE(log.contains("ERROR - No VNA detected. Hardware responded to CR with: ")) << log.text();
    EXPECT_TRUE(log.contains("WARNING - Did not recognize NanoVNA type from firmware.")) << log.text();
}

TEST(DetectionFaults, NonAsciiAnswerIsNotRecognised) {
    SimOptions o = options(SimKind::V2, "1.0.2");
    o.faults.nonAscii = true; // 0x0D is answered with 0xB2
    Bench bench(o);
    // This test calls detect_version directly instead of through connect(), so it takes the port's
    // lock itself.
    QMutexLocker locker(&bench.iface->lock);
    LogCapture log;
    // 0xB2 is an ASCII "2" (0x32) with the top bit set. It must not pass for the digit, so the
    // answer stays empty after the third retry.
    EXPECT_EQ(detect_version(*bench.iface), "");
    EXPECT_TRUE(log.contains("DEBUG - Retry detection: 3")) << log.text();
}

TEST(DetectionFaults, NonAsciiReplyFailsWithValueErrorNamingTheByte) {
    SimOptions o = options(SimKind::NanoVNA_H);
    o.faults.nonAscii = true;
    Bench bench(o);
    try {
        bench.connect();
        FAIL() << "an undecodable reply was accepted";
    } catch (const ValueError& e) {
        // Only the byte's value is looked for; the rest of the wording is free to change.
        EXPECT_NE(std::string(e.what()).find("0xb5"), std::string::npos) << e.what();
    }
}

TEST(DetectionFaults, VanishedPortIsAnIoErrorNotAHang) {
    Bench bench(options(SimKind::NanoVNA_H));
    // Bench has already opened the port, so connect() starts on an open descriptor whose other end
    // is gone. It must fail within 2 s, well before the time a silent device is allowed.
    bench.sim->vanish();
    const auto t0 = Clock::now();
    EXPECT_THROW(bench.connect(), IoError);
    EXPECT_LT(since(t0), 2.0);
}

TEST(DetectionFaults, DfuModeIsRefused) {
    SimOptions o = options(SimKind::V2, "1.0.2");
    o.dfu = true;
    Bench bench(o);
    try {
        bench.connect();
        FAIL() << "a device in DFU mode was accepted";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "Device is in DFU mode");
    }
}

TEST(PlaceholderDevice, SendsNothingAndReportsNotConnected) {
    // There is no simulator here and open() is not called, so the calls below have to manage
    // without a port.
    auto placeholder = std::make_shared<Interface>("serial", "None");
    EXPECT_EQ(placeholder->toString(), "None (None)");
    VNA vna(placeholder);
    EXPECT_FALSE(vna.connected());
    EXPECT_EQ(vna.version, Version(0, 0, 0));
    EXPECT_TRUE(vna.getFeatures().empty());
    EXPECT_EQ(vna.name, "VNA");
    EXPECT_TRUE(vna.getScreenshot().isNull());
    EXPECT_NO_THROW(vna.flushSerialBuffers());
}

} // namespace
