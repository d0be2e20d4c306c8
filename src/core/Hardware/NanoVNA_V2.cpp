/*
 * Drives the device with one-byte opcodes on numbered registers and reads its measurements from a
 * FIFO as binary records of fixed size. setSweep() writes start, step and point count; readFifo()
 * then collects records until each point has one and leaves the S11 and S21 pairs in cache_, which
 * feeds measureSegment() and readValues(). Where hack() is 1, the device measures one more point
 * below the start, which is dropped before the cache is filled. Replies carry no mark of their
 * request, so a request and its reply stay under one hold of the port's lock.
 */
#include "NanoVNA_V2.hpp"

#include "core/Errors.hpp"
#include "core/Logging.hpp"
#include "core/NumberText.hpp"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <fmt/format.h>

namespace {

constexpr char OP_READ = 0x10;
constexpr char OP_READ2 = 0x11;
constexpr char OP_READFIFO = 0x18;
constexpr char OP_WRITE = 0x20;
constexpr char OP_WRITE2 = 0x21;
constexpr char OP_WRITE8 = 0x23;
constexpr char REG_START = 0x00;
constexpr char REG_STEP = 0x10;
constexpr char REG_POINTS = 0x20;
constexpr char REG_VALUES_PER_FREQ = 0x22;
constexpr char REG_FIFO = 0x30;
const std::string NOPS(8, '\0');

// Assembles the value unsigned and converts it at the end, so that bytes FF FF read as int16_t
// give -1. The caller must make sure that data holds sizeof(T) bytes from at on.
template <typename T> T little_endian(std::string_view data, size_t at) {
    using U = std::make_unsigned_t<T>;
    U value = 0;
    for (size_t i = 0; i < sizeof(T); ++i) {
        // The step through unsigned char keeps a byte from 0x80 up from being sign-extended over
        // the higher bytes.
        value |= static_cast<U>(static_cast<U>(static_cast<unsigned char>(data[at + i])) << (8 * i));
    }
    return static_cast<T>(value);
}

// Lowest byte first; what does not fit into the given bytes is cut off. 0x0123 in two bytes goes
// out as 23 01.
void put_little_endian(std::string& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A register's answer: the port's time-out first, then a bounded wait for a late one. A reply
// given up on too early would arrive later and shift every record of the next FIFO read.
constexpr double LATE_REPLY_SECONDS = 0.5;

// May return fewer than n bytes, so callers must check the size. The extra wait starts only after
// the port's own time-out has run out.
std::string read_register_reply(SerialPort& port, size_t n) {
    std::string reply = port.read(n);
    const double deadline = monotonic_seconds() + LATE_REPLY_SECONDS;
    while (reply.size() < n) {
        const std::string more = port.readAvailable(n - reply.size(), deadline);
        if (more.empty()) {
            break;
        }
        reply += more;
    }
    return reply;
}

} // namespace

// The last value tells whether the range is the board's own; it only changes the wording of the
// log line in readBoardRange(). An unknown revision gives an empty result, and the caller keeps
// the family's range.
std::optional<V2Board> v2_board(int revision) {
    switch (revision) {
    case 2:
        return V2Board{"V2_2", NanoVNA_V2::FAMILY_MIN_HZ, NanoVNA_V2::FAMILY_MAX_HZ, true};
    case 3:
        return V2Board{"V2 Plus", NanoVNA_V2::FAMILY_MIN_HZ, NanoVNA_V2::FAMILY_MAX_HZ, false};
    case 4:
        return V2Board{"V2 Plus4", 50000, 4400000000, true};
    default:
        return std::nullopt;
    }
}

// Reads 26 bytes without a length check: six 32-bit wave parts, then the 16-bit frequency index at
// byte 24.
V2Record decode_v2_record(std::string_view data) {
    return V2Record{little_endian<int32_t>(data, 0),  little_endian<int32_t>(data, 4),
                    little_endian<int32_t>(data, 8),  little_endian<int32_t>(data, 12),
                    little_endian<int32_t>(data, 16), little_endian<int32_t>(data, 20),
                    little_endian<int16_t>(data, 24)};
}

// Returns how many points were newly filled, not how many records were read; readFifo() subtracts
// the result from its missing points, so a repeated point must not count again.
size_t store_v2_records(std::string_view data, std::vector<V2Point>& points, std::vector<bool>& received) {
    static const auto log = Logging::get("Hardware.NanoVNA_V2");
    const size_t count = data.size() / V2_RECORD_SIZE;
    received.resize(points.size(), false);
    int lastIndex = 0;
    size_t filled = 0;
    size_t outside = 0;
    for (size_t i = 0; i < count; ++i) {
        const V2Record r = decode_v2_record(data.substr(i * V2_RECORD_SIZE));
        if (i == 0) {
            log->debug("Freq index from: {}", r.freqIndex);
        }
        lastIndex = r.freqIndex;
        const std::complex<double> fwd(r.fwdRe, r.fwdIm);
        // The forward wave is the divisor of both ratios below. The test comes before the index
        // check, so a zero one throws even in a record that would be ignored; points stored before
        // it stay stored.
        if (fwd == 0.0) {
            throw IoError(fmt::format("Invalid record from device: forward wave is zero "
                                      "(frequency index {})",
                                      r.freqIndex));
        }
        // For 101 points the indexes 0 to 100 are taken; others are counted for one warning after
        // the loop.
        if (r.freqIndex < 0 || static_cast<size_t>(r.freqIndex) >= points.size()) {
            ++outside;
            continue;
        }
        const auto at = static_cast<size_t>(r.freqIndex);
        if (received[at]) {
            continue; // a later pass over the same point: the first reading stands
        }
        // S11 is the reflected and S21 the through wave, each relative to the forward wave: 100
        // reflected of 200 forward gives 0.5.
        points[at] = {std::complex<double>(r.reflRe, r.reflIm) / fwd,
                      std::complex<double>(r.thruRe, r.thruIm) / fwd};
        received[at] = true;
        ++filled;
    }
    if (outside > 0) {
        log->warn("Ignored {} records with a frequency index outside the sweep of {} points", outside,
                  points.size());
    }
    log->debug("Freq index to: {}", lastIndex);
    return filled;
}

std::string v2_sweep_command(uint64_t start, uint64_t step, uint16_t points) {
    std::string cmd;
    // Two 8-byte writes of 10 bytes and two 2-byte writes of 4 bytes, opcode and register
    // included, make 28.
    cmd.reserve(28);
    cmd += {OP_WRITE8, REG_START};
    put_little_endian(cmd, start, 8);
    cmd += {OP_WRITE8, REG_STEP};
    put_little_endian(cmd, step, 8);
    cmd += {OP_WRITE2, REG_POINTS};
    put_little_endian(cmd, points, 2);
    cmd += {OP_WRITE2, REG_VALUES_PER_FREQ};
    // One value per frequency, so that a pass over the sweep gives as many records as it has
    // points.
    put_little_endian(cmd, 1, 2);
    return cmd;
}

NanoVNA_V2::NanoVNA_V2(std::shared_ptr<Interface> iface)
    : VNA(std::move(iface), Deferred{})
    , vlog_(Logging::get("Hardware.NanoVNA_V2")) {
    name = "NanoVNA-V2";
    // As its makers document the V2 (S-A-A-2), until the board tells which it is.
    minHz_ = FAMILY_MIN_HZ;
    maxHz_ = FAMILY_MAX_HZ;
    valid_datapoints = {101, 11, 51, 201, 301, 501, 1023};
    initialize();
    if (!connected()) {
        return;
    }
    {
        QMutexLocker locker(&serial->lock);
        serial->setRawMode();
        serial->write(NOPS);
    }
    if (version.major() == 255) {
        throw IoError("Device is in DFU mode");
    }
    if (hack()) {
        // The hidden first point takes a place in the device's count too, so the largest choice is
        // lower.
        valid_datapoints = {101, 11, 51, 201, 301, 501, 1021};
    }
    // Leaves 0xFFFF written to the point count register, so it must run before _updateSweep(),
    // which writes the real count.
    readMaxPoints();
    readBoardRange();
    sweepStartHz = 200000000.0;
    sweepStepHz = 1000000.0;
    cache_.clear();
    _updateSweep();
}

void NanoVNA_V2::read_features() {
    features.insert("Customizable data points");
    features.insert("Multi data points");
    if (version <= Version(1, 0, 1)) {
        vlog_->debug("Hack for s21 oddity in first sweeppoint");
        features.insert("S21 hack");
    }
}

// Joins two one-byte registers into a version with 0 in the middle: bytes 1 and 2 give "1.0.2".
// The second byte is thus what revision() yields for the board. Throws IoError when either byte is
// missing.
Version NanoVNA_V2::readRegisterPair(uint8_t first, uint8_t second, const char* what) {
    std::string reply;
    {
        QMutexLocker locker(&serial->lock);
        drain_serial(*serial); // what followed the detection's "2"
        // Both reads go out in one write, and their answers come back in the same order as two
        // bytes.
        serial->write(std::string{OP_READ, static_cast<char>(first), OP_READ, static_cast<char>(second)});
        reply = read_register_reply(*serial, 2);
    }
    if (reply.size() < 2) {
        vlog_->error("Timeout reading version registers");
        throw IoError("Timeout reading version registers");
    }
    Version result(
        fmt::format("{}.0.{}", static_cast<unsigned char>(reply[0]), static_cast<unsigned char>(reply[1])));
    vlog_->debug("{}: {}", what, result.toString());
    return result;
}

// Writes the largest 16-bit count and reads the register back, taking what the device kept as its
// limit. Without an answer, reportedMaxPoints_ stays as it was and the constructor goes on.
void NanoVNA_V2::readMaxPoints() {
    std::string reply;
    {
        QMutexLocker locker(&serial->lock);
        std::string request{OP_WRITE2, REG_POINTS};
        put_little_endian(request, 0xFFFF, 2);
        request += std::string{OP_READ2, REG_POINTS};
        serial->write(request);
        reply = read_register_reply(*serial, 2);
    }
    if (reply.size() < 2) {
        vlog_->warn("The device did not tell its largest point count; taking the documented one");
        return;
    }
    const int most = little_endian<uint16_t>(reply, 0);
    vlog_->debug("The device takes at most {} points", most);
    // The hidden point is taken off the limit: 1024 reported leaves 1023 for the caller. The lower
    // bound keeps the result at 1 or more.
    reportedMaxPoints_ = std::max(1, most - hack());
}

void NanoVNA_V2::readBoardRange() {
    int revision = -1;
    try {
        revision = read_board_revision().revision();
    } catch (const IoError& e) {
        vlog_->warn("The device did not tell its hardware revision ({}); taking the V2's documented range",
                    e.what());
        return;
    }
    const std::optional<V2Board> board = v2_board(revision);
    if (!board) {
        vlog_->warn("Unknown hardware revision {}: taking the V2's documented range of {}", revision,
                    frequency_range_text(minHz_, maxHz_));
        return;
    }
    minHz_ = board->minHz;
    maxHz_ = board->maxHz;
    vlog_->info("Board: {} (hardware revision {}), {}{}", board->name, revision,
                board->ownRange ? "" : "taking the V2's documented range of ",
                frequency_range_text(minHz_, maxHz_));
}

Version NanoVNA_V2::readVersion() {
    return readRegisterPair(0xF3, 0xF4, "readVersion");
}

Version NanoVNA_V2::read_board_revision() {
    return readRegisterPair(0xF0, 0xF2, "read_board_revision");
}

std::string NanoVNA_V2::readFirmware() {
    // The board revision is read from the device on each call, while the firmware version is the
    // one already stored.
    std::string result = "HW: " + read_board_revision().toString() + "\nFW: " + version.toString();
    vlog_->debug("readFirmware: {}", result);
    return result;
}

// With the hidden point, the start moves down one step and the count rises by one: 200 MHz, 1 MHz
// and 101 points are sent as 199 MHz, 1 MHz and 102.
void NanoVNA_V2::_updateSweep() {
    const int h = hack();
    const double first = sweepStartHz - sweepStepHz * h;
    // A start below one step would turn negative here, and converting a negative double to an
    // unsigned type is undefined; it is raised to 0 first.
    const std::string cmd = v2_sweep_command(static_cast<uint64_t>(std::max(0.0, std::trunc(first))),
                                             static_cast<uint64_t>(std::max(0.0, std::trunc(sweepStepHz))),
                                             static_cast<uint16_t>(datapoints + h));
    QMutexLocker locker(&serial->lock);
    serial->write(cmd);
    writtenPoints_ = datapoints;
}

void NanoVNA_V2::setSweep(int64_t start, int64_t stop) {
    // Both ends are measured, so n points have n - 1 steps: 101 points from 100 to 200 MHz lie 1
    // MHz apart.
    const double step = static_cast<double>(stop - start) / (datapoints - 1);
    // The point count is compared too: a new count with the same start and step must still
    // reach the device, or the FIFO read would ask for points the device does not measure.
    if (static_cast<double>(start) == sweepStartHz && step == sweepStepHz && datapoints == writtenPoints_) {
        return;
    }
    sweepStartHz = static_cast<double>(start);
    sweepStepHz = step;
    vlog_->debug("NanoVNAV2: set sweep start {} step {}", static_cast<int64_t>(sweepStartHz),
                 static_cast<int64_t>(sweepStepHz));
    _updateSweep();
}

// Computed from the sweep last set, without asking the device; the hidden point is not among them.
std::vector<int64_t> NanoVNA_V2::readFrequencies() {
    std::vector<int64_t> result;
    const int n = datapoints;
    result.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        result.push_back(static_cast<int64_t>(sweepStartHz + i * sweepStepHz));
    }
    return result;
}

MeasuredSegment NanoVNA_V2::measureSegment(int64_t start, int64_t stop, const PointProgress& progress) {
    // Must come first, as both the frequencies and the FIFO read depend on the sweep it stores.
    setSweep(start, stop);
    MeasuredSegment segment;
    segment.frequencies = readFrequencies();
    segment.expected = segment.frequencies.size();
    readFifo(progress);
    segment.s11.reserve(cache_.size());
    segment.s21.reserve(cache_.size());
    // readFifo() either fills the whole cache or throws, so these lists are as long as the
    // frequencies if datapoints has not changed in between.
    for (const auto& [s11, s21] : cache_) {
        segment.s11.push_back(s11);
        segment.s21.push_back(s21);
    }
    return segment;
}

// "data 0" reads the FIFO and "data 1" only the cache, so "data 0" has to be asked first for both
// to belong to one sweep.
std::vector<std::string> NanoVNA_V2::readValues(const std::string& value) {
    std::vector<std::string> result;
    if (value == "data 0") {
        readFifo();
        for (const auto& pair : cache_) {
            result.push_back(shortest_double(pair.first.real()) + " " + shortest_double(pair.first.imag()));
        }
    } else if (value == "data 1") {
        for (const auto& pair : cache_) {
            result.push_back(shortest_double(pair.second.real()) + " " + shortest_double(pair.second.imag()));
        }
    } else {
        throw ValueError("NanoVNA-V2 cannot read " + value);
    }
    return result;
}

namespace {

// "1, 3, 5, ..." for the first few indexes not received.
std::string missingIndexes(const std::vector<bool>& received, int offset) {
    constexpr size_t SHOWN = 8;
    std::string text;
    size_t shown = 0;
    for (size_t i = 0; i < received.size(); ++i) {
        if (received[i]) {
            continue;
        }
        // Reached only with a ninth missing index, so exactly eight are listed without the dots.
        if (shown == SHOWN) {
            return text + ", ...";
        }
        // With an offset of 1, gaps at positions 0 and 2 are shown as "-1, 1".
        text += (shown == 0 ? "" : ", ") + std::to_string(static_cast<int>(i) - offset);
        ++shown;
    }
    return text;
}

} // namespace

void NanoVNA_V2::readFifo(const PointProgress& progress) {
    const int h = hack();
    const size_t total = static_cast<size_t>(datapoints.load()) + static_cast<size_t>(h);
    // The caller's own count, used for progress and messages; total also holds the hidden point.
    const size_t shown = total - static_cast<size_t>(h);
    std::vector<V2Point> points(total);
    std::vector<bool> received(total, false);
    size_t missing = total;
    // Emptied first, so that a read that throws leaves no values of an earlier sweep behind.
    cache_.clear();
    {
        QMutexLocker locker(&serial->lock);
        // Time for one chunk of records: the device fills its FIFO at 32 points a second at
        // the least.
        const double chunkSeconds = std::min(8.0, static_cast<double>(total) / 32.0 + 0.1);
        // The NOPs end whatever command an earlier exchange left unfinished, the clear drops
        // records of the sweep before; the first FIFO request goes out with them.
        std::string request = NOPS + std::string{OP_WRITE, REG_FIFO, 0};
        // Nothing is owed to the host now; whatever waits is a reply given up on and would
        // misalign the records.
        serial->resetInputBuffer();
        size_t recordsRead = 0;
        int retries = 0;
        std::string lastShort;
        const auto incomplete = [&](const std::string& why) {
            // Indexes are given as the caller numbers its points: the hidden first point of
            // the workaround is -1.
            return IncompleteReply(
                fmt::format("The {} sent no values for {} of its {} points (indexes {}): {}", name, missing,
                            shown, missingIndexes(received, h), why));
        };
        // Runs until each point has a record, however often others repeat. The count of records
        // read and the count of short reads both bound it.
        while (missing > 0) {
            if (recordsRead >= total * READ_ON_PASSES) {
                throw incomplete(fmt::format("{} records read, the rest never arrived", recordsRead));
            }
            vlog_->debug("reading values");
            // The first pass asks for the sweep's count; reading on asks for one sweep at a time.
            const size_t k = std::min<size_t>(255, recordsRead < total ? total - recordsRead : total);
            request += std::string{OP_READFIFO, REG_FIFO, static_cast<char>(k)};
            serial->write(request);
            // The NOPs and the FIFO clear must go out only once; sent again, the clear would drop
            // records of this sweep.
            request.clear();
            const size_t wanted = k * V2_RECORD_SIZE;
            // Each chunk gets its full time anew.
            const double deadline = monotonic_seconds() + chunkSeconds;
            std::string data;
            while (data.size() < wanted) {
                const std::string got = serial->readAvailable(wanted - data.size(), deadline);
                if (got.empty()) {
                    break;
                }
                data += got;
                if (progress) {
                    // Capped, because the hidden point and repeated passes can bring more records
                    // than the caller has points.
                    progress(std::min(shown, recordsRead + data.size() / V2_RECORD_SIZE), shown);
                }
            }
            const size_t whole = data.size() / V2_RECORD_SIZE;
            // A record cut off at the end is left out here, and its point stays missing until a
            // later record brings it.
            missing -=
                store_v2_records(std::string_view(data).substr(0, whole * V2_RECORD_SIZE), points, received);
            recordsRead += whole;
            if (whole < k) {
                lastShort = fmt::format("expected {} bytes, got {}", wanted, data.size());
                vlog_->error("{}", lastShort);
                // Short reads add up over the whole call and are not forgiven by a full one. If
                // this read still brought the last missing point, it counts as a success.
                if (++retries >= FIFO_RETRIES && missing > 0) {
                    throw incomplete(
                        fmt::format("{} FIFO reads came short, the last {}", retries, lastShort));
                }
                // Stragglers of the short answer would shift every later record.
                serial->resetInputBuffer();
            }
        }
    }
    // Moves the device's index 1 to place 0, the caller's first point.
    if (h == 1) {
        points.erase(points.begin());
    }
    cache_ = std::move(points);
}
