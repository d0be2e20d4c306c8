#pragma once
// The NanoVNA V2: a binary register protocol. The host writes start, step and point count,
// clears the value FIFO and reads 32-byte records from it; S11 and S21 are computed here.
#include "core/Hardware/VNA.hpp"

#include <complex>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

// S11 and S21 of one sweep point.
using V2Point = std::pair<std::complex<double>, std::complex<double>>;

// The device runs the commands it receives in order, and a read waits until its reply exists,
// so no write is followed by a pause.
class NanoVNA_V2 : public VNA {
public:
    // Short FIFO reads tolerated per "data 0" read.
    static constexpr int FIFO_RETRIES = 5;
    // Records read per point of the sweep before points that never arrived end the read: the
    // sweep passes through every index once per pass, so a missing one comes round again.
    static constexpr size_t READ_ON_PASSES = 3;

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
    // Frequencies computed, values from one FIFO read.
    MeasuredSegment measureSegment(int64_t start, int64_t stop, const PointProgress& progress) override;

    double sweepStartHz = 200000000.0;
    double sweepStepHz = 1000000.0;

    // The V2 family's documented range, which the V2_2 has and every board of unknown range
    // keeps.
    static constexpr int64_t FAMILY_MIN_HZ = 50000;
    static constexpr int64_t FAMILY_MAX_HZ = 3000000000;

private:
    int hack() const { return features.count("S21 hack") ? 1 : 0; }
    // Two register bytes read as "first.0.second".
    Version readRegisterPair(uint8_t first, uint8_t second, const char* what);
    void _updateSweep();
    // The points register clamps to the device's maximum: a write of the largest count and a
    // read back tell it.
    void readMaxPoints();
    // The board's range from its hardware revision (register 0xF2).
    void readBoardRange();
    // Fills the cache from the FIFO. Records carry their point's index: every record that
    // arrives is kept, and reading goes on for points still missing. Throws IncompleteReply
    // when short reads use up FIFO_RETRIES or READ_ON_PASSES sweeps of records leave points
    // missing (the cache is then empty). progress hears of records as they arrive.
    void readFifo(const PointProgress& progress = {});

    std::shared_ptr<spdlog::logger> vlog_;
    int writtenPoints_ = 0; // datapoints of the last sweep write
    std::vector<V2Point> cache_;
};

// A V2 board as its hardware revision names it, and its range: its own where documented, else
// the family's.
struct V2Board {
    const char* name;
    int64_t minHz;
    int64_t maxHz;
    bool ownRange;
};
// The board of a hardware revision; empty for a revision whose board is not known here.
std::optional<V2Board> v2_board(int revision);

// One FIFO record as the device sends it.
struct V2Record {
    int32_t fwdRe, fwdIm, reflRe, reflIm, thruRe, thruIm;
    int16_t freqIndex;
};
inline constexpr size_t V2_RECORD_SIZE = 32;
// Decodes the record at the start of data (at least 32 bytes).
V2Record decode_v2_record(std::string_view data);
// Stores every whole record of data at its frequency index in points, unless received marks the
// index as filled already; records whose index lies outside are skipped. Returns the number of
// points newly filled. IoError for a record whose forward wave is zero.
size_t store_v2_records(std::string_view data, std::vector<V2Point>& points, std::vector<bool>& received);
// The 28-byte sweep write: WRITE8 start, WRITE8 step, WRITE2 points, WRITE2 values per point.
std::string v2_sweep_command(uint64_t start, uint64_t step, uint16_t points);
