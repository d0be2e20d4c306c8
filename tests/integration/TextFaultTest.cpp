// Faulty text-protocol devices must end in the protocol's errors within its bounds.
#include "DeviceFixture.hpp"
#include "core/Errors.hpp"

using namespace devtest;

namespace {

class TextFaults : public ::testing::Test {
protected:
    void SetUp() override {
        // The simulator starts without faults so that connecting succeeds. Each test switches on
        // its own fault afterwards.
        bench = std::make_unique<Bench>(options(SimKind::NanoVNA_H));
        vna = bench->connect();
    }
    // Declared before vna, so it is destroyed after it: members go in reverse order.
    std::unique_ptr<Bench> bench;
    std::shared_ptr<VNA> vna;
};

TEST_F(TextFaults, MissingPromptIsTooManyRetriesAfterTheBound) {
    // The bound is worked out from bandwidth and point count, so both are fixed before it is
    // computed.
    vna->datapoints = 11;
    vna->bandwidth = 1000;
    const int bound = VNA::_max_retries(1000, 11); // 22 empty reads are tolerated
    bench->sim->setFaults(SimFaults{.noPrompt = true});
    LogCapture log;
    const auto t0 = Clock::now();
    try {
        vna->exec_command("version");
        FAIL() << "a reply without prompt was accepted";
    } catch (const IoError& e) {
        EXPECT_STREQ(e.what(), "too many retries");
    }
    const double took = since(t0);
    // The bound counts empty reads of the 0.05 s time-out plus the 0.05 s wait: a deadline.
    EXPECT_GE(took, 0.1 * bound);
    // For a bound of 22 the command must take from 2.2 s to 0.1 * 23 + 1 = 3.3 s. The added second
    // allows for a busy machine.
    EXPECT_LT(took, 0.1 * (bound + 1) + 1.0);
    EXPECT_TRUE(log.contains("Max retries: 22")) << log.text();

    // The device recovers; the next exchange drains what was left and works.
    bench->sim->setFaults(SimFaults{});
    EXPECT_EQ(vna->readVersion(), Version("1.2.52"));
}

TEST_F(TextFaults, SlowReplyWithinTheBoundIsWaitedFor) {
    bench->sim->setFaults(SimFaults{.slowReplyMs = 400});
    const auto t0 = Clock::now();
    EXPECT_EQ(vna->readVersion(), Version("1.2.52"));
    // Shows that the reply really came late. At 0.1 s for each empty read, about four of them are
    // sat through.
    EXPECT_GE(since(t0), 0.4);
}

TEST_F(TextFaults, GarbageLineIsAValueErrorWhereNumbersAreExpected) {
    bench->sim->setFaults(SimFaults{.garbageBeforeReply = true});
    EXPECT_THROW(vna->readFrequencies(), ValueError);
    vna->setSweep(1000000, 2000000);
    EXPECT_THROW(vna->readValues("data 0"), ValueError); // scan-mask line with one field
}

TEST_F(TextFaults, NonAsciiReplyIsAValueError) {
    bench->sim->setFaults(SimFaults{.nonAscii = true});
    try {
        vna->exec_command("version");
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_NE(std::string(e.what()).find("can't decode byte 0xb5"), std::string::npos) << e.what();
    }
}

TEST_F(TextFaults, SilentDeviceIsTooManyRetries) {
    // Few points keep the bound, and with it the test, short.
    vna->datapoints = 11;
    bench->sim->setFaults(SimFaults{.silent = true});
    const auto t0 = Clock::now();
    EXPECT_THROW(vna->readFrequencies(), IoError);
    EXPECT_LT(since(t0), 0.1 * (VNA::_max_retries(vna->bandwidth, 11) + 1) + 1.0);
}

TEST_F(TextFaults, DeviceVanishingMidSweepIsAnIoErrorAtOnce) {
    vna->setSweep(1000000, 2000000);
    bench->sim->setFaults(SimFaults{.vanishAfterCommands = 0});
    const auto t0 = Clock::now();
    EXPECT_THROW(vna->readFrequencies(), IoError);
    // The device stays gone, so a second command must fail as well. Both calls share the one
    // second checked below.
    EXPECT_THROW(vna->readValues("data 0"), IoError);
    EXPECT_LT(since(t0), 1.0);
}

TEST_F(TextFaults, FlushAndReconnectRecoverTheLink) {
    bench->sim->setFaults(SimFaults{.noPrompt = true});
    // Written past the device object, so nobody reads the reply and it is left over on the link.
    bench->iface->write("version\r"); // an exchange left half done
    vna->flushSerialBuffers();
    // Cleared before reconnecting, so that the version exchange at the end gets its prompt again.
    bench->sim->setFaults(SimFaults{});
    vna->reconnect();
    EXPECT_TRUE(vna->connected());
    EXPECT_EQ(vna->readVersion(), Version("1.2.52"));
}

} // namespace
