// Screen captures from the simulated firmware: colour conversion, sizes, the -F quadrants,
// and captures that fail.
#include "DeviceFixture.hpp"
#include "core/Hardware/NanoVNA.hpp"

using namespace devtest;

namespace {

// The image a correct capture must give: the simulator's screen in ARGB.
QImage expectedScreen(SimKind kind) {
    const SimScreen screen = SimulatedInstrument::screen(kind);
    QImage image(screen.width, screen.height, QImage::Format_ARGB32);
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            // The pixels lie row by row: on a screen 320 wide, x = 5 and y = 2 is entry 645. The
            // cast makes the product a size_t before x is added.
            image.setPixel(x, y, rgb565_to_argb(screen.pixels[static_cast<size_t>(y) * screen.width + x]));
        }
    }
    return image;
}

class Capture : public ::testing::TestWithParam<SimKind> {};

TEST_P(Capture, DecodesTheDeviceScreen) {
    Bench bench(options(GetParam()));
    auto vna = bench.connect();
    EXPECT_TRUE(vna->getFeatures().count("Screenshots"));
    const QImage image = vna->getScreenshot();
    const QImage expected = expectedScreen(GetParam());
    ASSERT_EQ(image.size(), expected.size());
    // Comparing two QImages also compares their formats, so the capture is converted to the
    // expected one's first.
    EXPECT_EQ(image.convertToFormat(QImage::Format_ARGB32), expected);
    // The prompt after the picture is left behind; the next exchange must not trip on it.
    EXPECT_EQ(vna->readVersion(), vna->version);
}

INSTANTIATE_TEST_SUITE_P(Models, Capture,
                         ::testing::Values(SimKind::NanoVNA, SimKind::NanoVNA_H, SimKind::NanoVNA_H4,
                                           SimKind::NanoVNA_F));

// No capture is made here. The sizes of the reference images are pinned by themselves, since the
// decoding test only compares against them.
TEST(CaptureSizes, ScreenOfEachModel) {
    EXPECT_EQ(expectedScreen(SimKind::NanoVNA_H).size(), QSize(320, 240));
    EXPECT_EQ(expectedScreen(SimKind::NanoVNA_H4).size(), QSize(480, 320));
    EXPECT_EQ(expectedScreen(SimKind::NanoVNA_F).size(), QSize(800, 480));
}

TEST(CaptureFaults, AvnaHasNoScreen) {
    Bench bench(options(SimKind::AVNA));
    auto vna = bench.connect();
    EXPECT_FALSE(vna->getFeatures().count("Screenshots"));
    // Drops what connecting sent, so that a single command sent for the capture would show.
    bench.sim->clearTraffic();
    EXPECT_TRUE(vna->getScreenshot().isNull());
    EXPECT_TRUE(bench.lines().empty());
}

TEST(CaptureFaults, ShortCaptureGivesEmptyImageAndLog) {
    Bench bench(options(SimKind::NanoVNA_H));
    auto vna = bench.connect();
    // Set only after connecting, whose own replies must be whole.
    bench.sim->setFaults(SimFaults{.truncateReplies = true});
    LogCapture log;
    const auto t0 = Clock::now();
    EXPECT_TRUE(vna->getScreenshot().isNull());
    EXPECT_LT(since(t0), 5.0); // the 4 s capture time-out
    // 320 x 240 pixels of two bytes each make 153600.
    EXPECT_TRUE(log.contains("Exception while capturing screenshot: expected 153600 bytes, got"))
        << log.text();
    // The capture waits longer than other exchanges; the port's usual time-out must be back even
    // after a failure, or later reads would wait too long.
    EXPECT_DOUBLE_EQ(bench.iface->timeout(), 0.05);
}

TEST(CaptureFaults, VanishedPortGivesEmptyImage) {
    Bench bench(options(SimKind::NanoVNA_H));
    auto vna = bench.connect();
    bench.sim->vanish();
    LogCapture log;
    EXPECT_TRUE(vna->getScreenshot().isNull());
    // Only the start of the message is checked, since the rest depends on how the port failed.
    EXPECT_TRUE(log.contains("Exception while capturing screenshot")) << log.text();
}

TEST(CaptureFaults, ClosedPortGivesEmptyImageWithoutTraffic) {
    Bench bench(options(SimKind::NanoVNA_H));
    auto vna = bench.connect();
    vna->disconnect();
    // Cleared after the disconnect, so only the capture could add bytes. Raw bytes are checked,
    // which would show even an unfinished line.
    bench.sim->clearTraffic();
    EXPECT_TRUE(vna->getScreenshot().isNull());
    EXPECT_TRUE(bench.sim->receivedBytes().empty());
}

} // namespace
