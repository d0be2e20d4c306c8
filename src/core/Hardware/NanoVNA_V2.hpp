#pragma once
// The NanoVNA V2: a binary register protocol. The host writes start, step and point count,
// clears the value FIFO and reads 32-byte records from it; S11 and S21 are computed here.
#include "core/Hardware/VNA.hpp"

#include <complex>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

// S11 and S21 of one sweep point.
using V2Point = std::pair<std::complex<double>, std::complex<double>>;

class NanoVNA_V2 : public VNA {
public:
    static constexpr double WRITE_SLEEP = 0.05;
    // Short FIFO reads tolerated per "data 0" read.
    static constexpr int FIFO_RETRIES = 5;

    explicit NanoVNA_V2(std::shared_ptr<Interface> iface);

    void read_features() override;
    Version readVersion() override;
    Version read_board_revision();
    std::string readFirmware() override;
    std::string getCalibration() override { return "Unknown"; }
    void setSweep(int64_t start, int64_t stop) override;
    void resetSweep(int64_t start, int64_t stop) override { setSweep(start, stop); }
    std::vector<int64_t> readFrequencies() override;
    std::vector<std::string> readValues(const std::string& value) override;

    double sweepStartHz = 200000000.0;
    double sweepStepHz = 1000000.0;

private:
    int hack() const { return features.count("S21 hack") ? 1 : 0; }
    // Two register bytes read as "first.0.second".
    Version readRegisterPair(uint8_t first, uint8_t second, const char* what);
    void _updateSweep();
    // Fills the cache from the FIFO; false when the device kept answering short.
    bool readFifo();

    std::shared_ptr<spdlog::logger> vlog_;
    int writtenPoints_ = 0; // datapoints of the last sweep write
    std::vector<V2Point> cache_;
};

// One FIFO record as the device sends it.
struct V2Record {
    int32_t fwdRe, fwdIm, reflRe, reflIm, thruRe, thruIm;
    int16_t freqIndex;
};
inline constexpr size_t V2_RECORD_SIZE = 32;
// Decodes the record at the start of data (at least 32 bytes).
V2Record decode_v2_record(std::string_view data);
// Stores every whole record of data at its frequency index in points (records whose index
// lies outside are skipped); IoError for a record whose forward wave is zero.
void store_v2_records(std::string_view data, std::vector<V2Point>& points);
// The 28-byte sweep write: WRITE8 start, WRITE8 step, WRITE2 points, WRITE2 values per point.
std::string v2_sweep_command(uint64_t start, uint64_t step, uint16_t points);
