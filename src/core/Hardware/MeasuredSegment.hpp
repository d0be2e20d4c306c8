#pragma once
// One measurement of a segment as a device delivers it, and the parsers of the replies that
// fill it: "re im" data lines, the lines of a scan with frequency, S11 and S21 (output mask
// 0b111), and the binary form of that scan.
#include "core/RFTools.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct MeasuredSegment {
    std::vector<int64_t> frequencies;
    std::vector<Complex> s11;
    std::vector<Complex> s21;
    // Points asked of the device; 0 where the device decides (a sweep command's firmware may
    // change the count).
    size_t expected = 0;
    // A value sent as text that is not a number. Its point is left out; the read is to be
    // repeated.
    struct Unreadable {
        int parameter; // 0: S11, 1: S21
        std::string text;
    };
    std::vector<Unreadable> unreadable;
};

// Points of the read in progress: (received so far, asked for). Called as they arrive.
using PointProgress = std::function<void(size_t received, size_t expected)>;

// "re im": the two numbers around the single blank; empty when either is not a number.
// ValueError when the line is not two texts around one blank.
std::optional<Complex> parse_value_pair(std::string_view line);

// One line of "scan start stop points 0b111": frequency, S11 re and im, S21 re and im,
// separated by blanks or tabs (further fields ignored). ValueError for fewer than five fields
// or a frequency that is not a whole number.
void append_scan_line(std::string_view line, MeasuredSegment& segment);

// The binary scan reply: a little-endian 16-bit output mask and point count, then per point
// a 32-bit frequency and 32-bit floats for S11 re, im and S21 re, im.
inline constexpr size_t SCAN_BIN_HEADER_SIZE = 4;
inline constexpr size_t SCAN_BIN_POINT_SIZE = 20;
struct ScanBinHeader {
    uint16_t mask;
    uint16_t points;
};
// The header at the start of data (at least SCAN_BIN_HEADER_SIZE bytes).
ScanBinHeader decode_scan_bin_header(std::string_view data);
// Whether a header can answer a binary scan of frequency, S11 and S21 for `asked` points: those
// three bits and perhaps the binary bit 0x80, nothing else, and no more points than asked.
bool scan_bin_header_answers(const ScanBinHeader& header, size_t asked);
// Appends every whole point of data; returns how many. The floats are widened exactly.
size_t append_scan_bin_points(std::string_view data, MeasuredSegment& segment);
