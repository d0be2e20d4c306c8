/*
 * Parses a byte stream of register commands and answers it from a 256-byte register file and a
 * queue of measured records. No thread measures: produce() works out from the elapsed time how
 * many records the sweep has made since its last call, so it must run before the queue is read or
 * cleared and before registers change. feed() and tick() both copy the current faults and enter
 * process(), which runs complete commands in order. A FIFO read sets pendingRecords_ and holds
 * back all later commands until serveFifo() has taken that many records; wakeAfterMs() gives the
 * delay until another try is worthwhile.
 */
#include "sim/V2Sim.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t OP_NOP = 0x00;
constexpr uint8_t OP_INDICATE = 0x0D;
constexpr uint8_t OP_READ = 0x10;
constexpr uint8_t OP_READ2 = 0x11;
constexpr uint8_t OP_READ4 = 0x12;
constexpr uint8_t OP_READFIFO = 0x18;
constexpr uint8_t OP_WRITE = 0x20;
constexpr uint8_t OP_WRITE2 = 0x21;
constexpr uint8_t OP_WRITE4 = 0x22;
constexpr uint8_t OP_WRITE8 = 0x23;
constexpr uint8_t OP_WRITEFIFO = 0x28;

constexpr size_t REG_START = 0x00;
constexpr size_t REG_STEP = 0x10;
constexpr size_t REG_POINTS = 0x20;
constexpr size_t REG_VALUES_PER_FREQ = 0x22;
constexpr size_t REG_FIFO = 0x30;

// First and last number of a firmware text such as "1.0.3": the major and minor registers.
std::pair<int, int> firmwareNumbers(const std::string& text) {
    std::vector<int> numbers;
    // -1 means that no number is being read, so leading text and repeated separators add no
    // entries.
    int current = -1;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Capping at every digit keeps the number within one register byte and prevents int
            // overflow on long digit runs: "300" goes 3, 30, 255.
            current = std::min((current < 0 ? 0 : current) * 10 + (c - '0'), 255);
        } else if (current >= 0) {
            numbers.push_back(current);
            current = -1;
        }
    }
    if (current >= 0) {
        numbers.push_back(current);
    }
    // Text without digits counts as 1.0, and a lone number gets minor 0. "1.0.3" gives {1, 3}; the
    // middle number is dropped.
    if (numbers.empty()) {
        return {1, 0};
    }
    return {numbers.front(), numbers.size() > 1 ? numbers.back() : 0};
}

// Appends the low byte first: 0x1234 with width 2 becomes 0x34, 0x12.
void putLe(std::string& out, uint64_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

V2Sim::V2Sim(const SimOptions& options)
    : options_(options)
    , measurer_(options) {
    const auto [major, minor] = firmwareNumbers(options_.firmware);
    // Judged by the numbers in the firmware text, so the dfu option, which makes the major
    // register read 0xFF, does not affect it. "1.0.1" sets the flag, "1.0.3" does not.
    oddFirstPoint_ = major < 1 || (major == 1 && minor <= 1);
    // The sweep at power-up runs from 200 MHz in 1 MHz steps over 101 points, hence to 300 MHz,
    // with one record per point.
    setReg(REG_START, 8, 200000000);
    setReg(REG_STEP, 8, 1000000);
    setReg(REG_POINTS, 2, 101);
    setReg(REG_VALUES_PER_FREQ, 2, 1);
    regs_[0xF0] = 2;
    regs_[0xF1] = 1;
    regs_[0xF2] = static_cast<uint8_t>(options_.v2Revision);
    regs_[0xF3] = options_.dfu ? 0xFF : static_cast<uint8_t>(major);
    regs_[0xF4] = static_cast<uint8_t>(minor);
    // Sets lastProduce_ to the present. Without it, the first produce() would count the time since
    // the clock's epoch as measuring time.
    restartSweep();
    publish();
}

// Reads little-endian. Bytes past the end of the register file count as zero, so a 4-byte read at
// 0xFE returns two register bytes with zeros above them.
uint64_t V2Sim::reg(size_t addr, size_t width) const {
    uint64_t value = 0;
    for (size_t i = 0; i < width && addr + i < regs_.size(); ++i) {
        value |= static_cast<uint64_t>(regs_[addr + i]) << (8 * i);
    }
    return value;
}

// Counterpart of reg(): low byte first, and bytes that would fall past the end are dropped.
void V2Sim::setReg(size_t addr, size_t width, uint64_t value) {
    for (size_t i = 0; i < width && addr + i < regs_.size(); ++i) {
        regs_[addr + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFF);
    }
}

int V2Sim::points() const {
    return static_cast<int>(reg(REG_POINTS, 2));
}

int V2Sim::valuesPerFrequency() const {
    // At least 1, because makeRecord() divides by it and produce() uses it in a modulus.
    return std::max<int>(1, static_cast<int>(reg(REG_VALUES_PER_FREQ, 2)));
}

void V2Sim::publish() {
    updateStatus([&](SimStatus& s) {
        s.start = static_cast<int64_t>(reg(REG_START, 8));
        s.step = static_cast<int64_t>(reg(REG_STEP, 8));
        s.points = points();
        // n points span n - 1 steps: 200 MHz + 1 MHz * 100 gives a stop of 300 MHz.
        s.stop = s.start + s.step * (s.points - 1);
    });
}

// Restarts position and timing but leaves fifo_ alone: records of the old sweep stay queued until
// they are read or the host writes the FIFO register.
void V2Sim::restartSweep() {
    position_ = 0;
    carry_ = 0.0;
    lastProduce_ = Clock::now();
}

std::string V2Sim::makeRecord(uint64_t recordIndex) {
    // Records of the same point follow each other: with 2 values per frequency, records 0 and 1
    // are point 0, and records 2 and 3 are point 1.
    const int pointIndex = static_cast<int>(recordIndex / static_cast<uint64_t>(valuesPerFrequency()));
    const auto hz =
        static_cast<int64_t>(reg(REG_START, 8) + reg(REG_STEP, 8) * static_cast<uint64_t>(pointIndex));
    Complex s11 = measurer_.s11(hz);
    Complex s21 = measurer_.s21(hz);
    if (oddFirstPoint_ && pointIndex == 0) {
        s21 += Complex(0.125, 0.125);
    }
    // The forward wave is 1.0 on the same scale as S11 and S21, which makes it the reference for
    // both.
    int32_t forward = SimulatedInstrument::v2Scaled(1.0);
    // Value faults read the faults in force when the point is measured.
    if (pointIndex == points() / 2) {
        // Only the middle point is spoiled, point 50 of 101. Dividing by a forward value of 0
        // gives no finite result, and dividing by 1 gives a huge one; the zero wins if both faults
        // are set.
        if (faultsNow_.nonNumericValue) {
            forward = 0;
        } else if (faultsNow_.outOfRangeValue) {
            forward = 1;
        }
    }
    int sentIndex = pointIndex;
    // Odd points get an index past the end: in a sweep of 101 points, point 3 is sent as 104.
    if (faultsNow_.indexesOutsideSweep && pointIndex % 2 == 1) {
        sentIndex += points();
    }
    std::string rec;
    rec.reserve(RECORD_SIZE);
    auto put32 = [&](int32_t v) { putLe(rec, static_cast<uint32_t>(v), 4); };
    put32(forward);
    put32(0);
    put32(SimulatedInstrument::v2Scaled(s11.real()));
    put32(SimulatedInstrument::v2Scaled(s11.imag()));
    put32(SimulatedInstrument::v2Scaled(s21.real()));
    put32(SimulatedInstrument::v2Scaled(s21.imag()));
    putLe(rec, static_cast<uint16_t>(sentIndex), 2);
    // Six 4-byte values and a 2-byte index make 26 bytes; the zeros fill the record to
    // RECORD_SIZE.
    rec.append(6, '\0');
    return rec;
}

void V2Sim::produce() {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - lastProduce_).count();
    lastProduce_ = now;
    const double total = elapsed * options_.v2PointsPerSecond + carry_;
    const double whole = std::floor(total);
    // The fraction is kept for the next call, or frequent short calls would lose points. At 100
    // points per second, 25 ms gives 2.5: two records now and 0.5 carried over.
    carry_ = total - whole;
    const uint64_t perPass = static_cast<uint64_t>(points()) * static_cast<uint64_t>(valuesPerFrequency());
    // Measured while the queue is full, a point is lost; the sweep goes on regardless.
    const auto n = static_cast<uint64_t>(std::min(whole, 1e12));
    // Records are built only for the free places, however long the pause was. With 120 queued and
    // 10 measured, 7 are kept and 3 are lost.
    const uint64_t room = FIFO_DEPTH - std::min(FIFO_DEPTH, fifo_.size());
    const uint64_t kept = std::min(n, room);
    for (uint64_t i = 0; i < kept; ++i) {
        fifo_.push_back(makeRecord((position_ + i) % perPass));
    }
    // Moves on by n, not kept, so lost points leave a gap in the indexes. perPass cannot be zero:
    // the points register is clamped to at least 1 after each write.
    position_ = (position_ + n) % perPass;
}

// -1 means that no FIFO read is waiting. Otherwise it is the time for one point, rounded up and at
// least 1 ms: 300 points per second give 4 ms.
int V2Sim::wakeAfterMs() const {
    if (pendingRecords_ <= 0) {
        return -1;
    }
    return std::max(1, static_cast<int>(std::ceil(1000.0 / options_.v2PointsPerSecond)));
}

void V2Sim::feed(const uint8_t* data, size_t size, SimChannel& channel) {
    // A host that keeps writing while a FIFO read blocks the parser cannot grow this without bound.
    constexpr size_t INPUT_LIMIT = 1 << 20;
    // Cuts the new data to the space left below the limit; the bytes beyond it are dropped.
    size = std::min(size, INPUT_LIMIT - std::min(INPUT_LIMIT, input_.size()));
    input_.insert(input_.end(), data, data + size);
    faultsNow_ = channel.faults();
    process(channel);
}

// Lets a blocked FIFO read go on, and then the commands queued behind it, without new input from
// the host.
void V2Sim::tick(SimChannel& channel) {
    faultsNow_ = channel.faults();
    process(channel);
}

// Returns false if the delay was cut short or the send failed. A silenced reply counts as handled.
// FIFO records do not pass through here; serveFifo() sends them itself.
bool V2Sim::reply(SimChannel& channel, std::string bytes) {
    if (faultsNow_.silent) {
        return true;
    }
    if (faultsNow_.slowReplyMs > 0 && !channel.sleepMs(faultsNow_.slowReplyMs)) {
        return false;
    }
    if (faultsNow_.garbageBeforeReply) {
        bytes.insert(bytes.begin(), static_cast<char>(0xEE));
    }
    return channel.send(bytes);
}

void V2Sim::serveFifo(SimChannel& channel) {
    produce();
    std::string out;
    while (pendingRecords_ > 0 && !fifo_.empty()) {
        out += fifo_.front();
        fifo_.pop_front();
        --pendingRecords_;
    }
    // The records have already left the queue and the pending count, so a silent device still
    // completes the read and the parser moves on.
    if (out.empty() || faultsNow_.silent) {
        return;
    }
    if (!faultsNow_.shortFifoReads) {
        channel.send(out);
        return;
    }
    // 40 is not a multiple of the 32-byte record, so pieces cut through records: three records, 96
    // bytes, go out as 40, 40 and 16.
    constexpr size_t PIECE = 40;
    for (size_t at = 0; at < out.size(); at += PIECE) {
        if (!channel.send(std::string_view(out).substr(at, PIECE)) || !channel.sleepMs(2)) {
            return;
        }
    }
}

void V2Sim::process(SimChannel& channel) {
    size_t at = 0;
    while (!channel.gone()) {
        if (pendingRecords_ > 0) {
            serveFifo(channel);
            if (pendingRecords_ > 0) {
                break; // the read blocks the parser until the device has measured enough
            }
        }
        if (at >= input_.size()) {
            break;
        }
        const uint8_t op = input_[at];
        size_t length = 1;
        switch (op) {
        case OP_READ:
        case OP_READ2:
        case OP_READ4:
            length = 2;
            break;
        case OP_READFIFO:
        case OP_WRITE:
            length = 3;
            break;
        case OP_WRITE2:
            length = 4;
            break;
        case OP_WRITE4:
            length = 6;
            break;
        case OP_WRITE8:
            length = 10;
            break;
        case OP_WRITEFIFO:
            // The third byte tells how many data bytes follow. Until it has arrived, the length of
            // 3 makes the check below wait for it.
            length = at + 2 < input_.size() ? 3 + input_[at + 2] : 3;
            break;
        default:
            break;
        }
        if (input_.size() - at < length) {
            break; // wait for the rest of the command
        }
        const uint8_t* cmd = input_.data() + at;
        // Consumed before it runs, so every continue or break below leaves this command behind.
        // cmd stays valid because input_ is not changed until the loop has ended.
        at += length;
        if (op == OP_NOP) {
            continue;
        }
        if (op == OP_INDICATE) {
            reply(channel, std::string(1, faultsNow_.nonAscii ? static_cast<char>(0xB2) : '2'));
            continue;
        }
        const bool known = op == OP_READ || op == OP_READ2 || op == OP_READ4 || op == OP_READFIFO ||
                           op == OP_WRITE || op == OP_WRITE2 || op == OP_WRITE4 || op == OP_WRITE8 ||
                           op == OP_WRITEFIFO;
        if (!known) {
            continue; // unknown opcodes are swallowed
        }
        // NOP, INDICATE and unknown bytes do not count. With a limit of 3, three commands run and
        // the fourth makes the device vanish; a negative limit turns the fault off.
        if (faultsNow_.vanishAfterCommands >= 0 && commandsRun_ >= faultsNow_.vanishAfterCommands) {
            channel.vanishNow();
            break;
        }
        ++commandsRun_;
        const size_t addr = cmd[1];
        switch (op) {
        case OP_READ:
        case OP_READ2:
        case OP_READ4: {
            const size_t width = op == OP_READ ? 1 : op == OP_READ2 ? 2 : 4;
            std::string out;
            putLe(out, reg(addr, width), width);
            reply(channel, out);
            break;
        }
        case OP_READFIFO: {
            if (addr != REG_FIFO) {
                break;
            }
            int count = cmd[2];
            // A count of 0 asks for a whole pass, 101 records by default. Firmware with the odd
            // first point takes it literally and delivers nothing.
            if (count == 0 && !oddFirstPoint_) {
                count = std::min(points() * valuesPerFrequency(), 65535);
            }
            // Applies to the first halfFifoReads reads, after which they are complete again. A
            // read of 101 records delivers 50.
            const bool halved = fifoReadsHalved_ < faultsNow_.halfFifoReads;
            if (faultsNow_.truncateReplies || halved) {
                // Deliver half and forget the rest: the host sees a short read.
                count /= 2;
                fifoReadsHalved_ += halved ? 1 : 0;
            }
            if (faultsNow_.slowReplyMs > 0 && !channel.sleepMs(faultsNow_.slowReplyMs)) {
                break;
            }
            // Nothing is sent here; the next turn of the loop serves the records before it looks
            // at further input.
            pendingRecords_ = count;
            break;
        }
        case OP_WRITEFIFO:
            break;
        default: {
            const size_t width = op == OP_WRITE ? 1 : op == OP_WRITE2 ? 2 : op == OP_WRITE4 ? 4 : 8;
            uint64_t value = 0;
            for (size_t i = 0; i < width; ++i) {
                value |= static_cast<uint64_t>(cmd[2 + i]) << (8 * i);
            }
            if (addr == REG_FIFO) {
                // Brings the clock up to date before clearing. Otherwise the next produce() would
                // fill the queue with points measured before the clear. The sweep position is
                // kept.
                produce();
                fifo_.clear();
                break;
            }
            if (addr >= 0xF0) {
                break; // identification registers are read-only
            }
            // makeRecord() reads the registers, so this must come before setReg().
            produce(); // points measured so far belong to the old sweep
            setReg(addr, width, value);
            const int maxPoints = options_.maxPoints;
            setReg(REG_POINTS, 2, static_cast<uint64_t>(std::clamp(points(), 1, maxPoints)));
            // Writes that start at the start, step, points or values registers begin a new pass;
            // writes to higher addresses let the sweep run on.
            const bool sweepRegister = addr < REG_VALUES_PER_FREQ + 2;
            if (sweepRegister) {
                restartSweep();
            }
            publish();
            break;
        }
        }
    }
    // What remains is an incomplete command or the input behind a blocked read, and the next call
    // starts with it.
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(std::min(at, input_.size())));
}
