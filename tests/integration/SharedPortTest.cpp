// The sweep thread and the user-interface thread share one device; the interface lock must
// keep their exchanges whole.
#include "DeviceFixture.hpp"

#include <atomic>
#include <thread>

using namespace devtest;

namespace {

// Six rounds on each side: the second thread sweeps and reads frequencies and both data arrays,
// while the test thread asks for the calibration text and the version. A reply that went to the
// wrong side would show as a wrong size, frequency or text and be counted.
TEST(SharedPort, ExchangesFromTwoThreadsDoNotInterleave) {
    SimOptions o = options(SimKind::NanoVNA_H);
    o.dut = DutModel::load(75.0);
    Bench bench(o);
    auto vna = bench.connect();
    const std::string calibration = vna->getCalibration();
    const auto expectedFreqs = SimulatedInstrument::sweepFrequencies(1000000, 2000000, 101);

    std::atomic<int> badSweeps{0};
    std::atomic<int> badOthers{0};
    std::thread sweep([&] {
        for (int i = 0; i < 6; ++i) {
            vna->setSweep(1000000, 2000000);
            if (vna->readFrequencies() != expectedFreqs || vna->readValues("data 0").size() != 101 ||
                vna->readValues("data 1").size() != 101) {
                ++badSweeps;
            }
        }
    });
    for (int i = 0; i < 6; ++i) {
        if (vna->getCalibration() != calibration || vna->readVersion() != Version("1.2.52")) {
            ++badOthers;
        }
    }
    // The lambda uses the locals by reference, and the counters are final only after the join.
    sweep.join();
    EXPECT_EQ(badSweeps, 0);
    EXPECT_EQ(badOthers, 0);
}

} // namespace
