#pragma once
// Reads one segment of a sweep from the device: every read one measurement of the device,
// whole, averaged with outlying reads discarded when asked, values checked for plausibility and
// measured again when rejected. Knows nothing of runs or passes; the sweep task calls it once
// per segment.
#include "core/Hardware/MeasuredSegment.hpp"
#include "core/RFTools.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VNA;

// One "re im" line of a data reply as the sweep task judges it.
struct DataLine {
    enum class Status {
        Ok,
        NotANumber,  // either text is not a decimal number: the read is repeated
        Implausible, // a value beyond ±9.5 while validation is on: the read is repeated
    };
    Status status = Status::Ok;
    Complex value{};
};
// Reads one data line. Throws ValueError when the line is not two texts around one blank.
DataLine parse_data_line(std::string_view line, bool validate);

// Reads of one segment: each read a list of complex values, all reads of equal length.
using SegmentReads = std::vector<std::vector<Complex>>;

// Keeps, per point, the reads nearest to the mean of all reads: reads.size() - count of them.
// An illegal count (below 1, or leaving nothing) returns the reads unchanged.
SegmentReads truncate(const SegmentReads& values, int count);

class SegmentReader {
public:
    struct Segment {
        std::vector<int64_t> frequencies;
        std::vector<Complex> values11;
        std::vector<Complex> values21;
    };

    // stopRequest is honoured before every read; it outlives the reader.
    SegmentReader(VNA& vna, const std::atomic<bool>& stopRequest);

    // Called after every completed read of a segment: (read number from 1, reads asked).
    std::function<void(int read, int reads)> onRead;
    // Called on the sweep thread as points of the read in progress arrive: (points received so
    // far, points asked of the device). Counts from 0 again for every read of the device
    // (each average, each read repeated), and may skip counts: a reply arrives in pieces.
    std::function<void(size_t received, size_t expected)> onPoints;

    // `averages` reads, the `discard` outlying ones dropped, averaged point by point. Empty
    // when a stop request arrived before the segment was whole: nothing of it may be kept.
    std::optional<Segment> readAveraged(int64_t start, int64_t stop, int averages, int discard);
    // readSegment until its three lists agree in length, are not empty and hold the points
    // asked for, at most SEGMENT_TRIES times; then IncompleteReply saying what the device sent.
    Segment readWhole(int64_t start, int64_t stop);

    // Seconds waited before a rejected read is read again.
    static constexpr double REREAD_WAIT = 0.2;
    // Reads of a segment the device answered incompletely before the sweep fails.
    static constexpr int SEGMENT_TRIES = 3;

private:
    // One measurement of the device: frequencies, S11 and S21 as received. Measured again while
    // a value is not a number or (with validation on) not plausible; the 10th rejection fails.
    MeasuredSegment readSegment(int64_t start, int64_t stop);
    // The parameter ("data 0" or "data 1") holding the first value that rejects the read, with
    // the warning already logged; empty when the read is accepted.
    std::string rejection(const MeasuredSegment& read) const;

    VNA& vna_;
    const std::atomic<bool>& stopRequest_;
};
