/*
 * Decodes sweep replies, as text lines or binary records, into the parallel lists of a
 * MeasuredSegment. Each decoder adds a frequency, an S11 and an S21 value together, so that one
 * index means the same point in all three lists. Replies of the wrong shape throw, while text
 * values that are not numbers are reported without a point.
 */
#include "core/Hardware/MeasuredSegment.hpp"

#include "core/Errors.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/NumberText.hpp"

#include <bit>
#include <fmt/format.h>

namespace {

// Fields separated by blanks or tabs; at most `wanted` of them, the rest ignored.
size_t split_fields(std::string_view line, std::string_view* fields, size_t wanted) {
    size_t count = 0;
    size_t i = 0;
    while (i < line.size() && count < wanted) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // Blanks at the end of a line leave an empty field, which is not counted.
        if (i > begin) {
            fields[count++] = line.substr(begin, i - begin);
        }
    }
    return count;
}

uint32_t little_endian32(std::string_view data, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        // The unsigned cast stops sign extension from spoiling the higher bytes. The caller must
        // ensure that four bytes exist from at on.
        value |= static_cast<uint32_t>(static_cast<unsigned char>(data[at + i])) << (8 * i);
    }
    return value;
}

double float_at(std::string_view data, size_t at) {
    return static_cast<double>(std::bit_cast<float>(little_endian32(data, at)));
}

} // namespace

std::optional<Complex> parse_value_pair(std::string_view line) {
    const size_t blank = line.find(' ');
    // Exactly one blank is accepted, so "0.1 0.2 " with a trailing blank throws.
    if (blank == std::string_view::npos || line.find(' ', blank + 1) != std::string_view::npos) {
        throw ValueError("Expected two values separated by a blank, got: " + std::string(line));
    }
    const auto re = parse_double(line.substr(0, blank));
    const auto im = parse_double(line.substr(blank + 1));
    if (!re || !im) {
        return std::nullopt;
    }
    return Complex(*re, *im);
}

void append_scan_line(std::string_view line, MeasuredSegment& segment) {
    std::string_view f[5];
    if (split_fields(line, f, 5) < 5) {
        throw ValueError(fmt::format("Invalid scan reply line: {}", line));
    }
    const int64_t frequency = parse_whole_number(f[0]);
    double v[4];
    for (int i = 0; i < 4; ++i) {
        const auto value = parse_double(f[i + 1]);
        if (!value) {
            // i / 2 is 0 for S11 and 1 for S21: i = 3 gives pair 1 and quotes fields 3 and 4.
            // Returning before the lists are touched keeps their lengths equal.
            segment.unreadable.push_back({i / 2, fmt::format("{} {}", f[1 + i / 2 * 2], f[2 + i / 2 * 2])});
            return;
        }
        v[i] = *value;
    }
    segment.frequencies.push_back(frequency);
    segment.s11.emplace_back(v[0], v[1]);
    segment.s21.emplace_back(v[2], v[3]);
}

ScanBinHeader decode_scan_bin_header(std::string_view data) {
    // Needs at least four bytes: 87 00 65 00 in hex gives mask 0x87 and 101 points.
    const uint32_t word = little_endian32(data, 0);
    return {static_cast<uint16_t>(word & 0xFFFF), static_cast<uint16_t>(word >> 16)};
}

bool scan_bin_header_answers(const ScanBinHeader& header, size_t asked) {
    // Bit 7 of the mask is ignored, so 0x07 and 0x87 both pass; fewer points than asked are
    // accepted.
    return (header.mask & ~0x80u) == 0x07u && header.points <= asked;
}

size_t append_scan_bin_points(std::string_view data, MeasuredSegment& segment) {
    // Bytes of an incomplete last record are left out, and the returned count tells how many
    // records were used.
    const size_t count = data.size() / SCAN_BIN_POINT_SIZE;
    for (size_t p = 0; p < count; ++p) {
        const size_t at = p * SCAN_BIN_POINT_SIZE;
        segment.frequencies.push_back(little_endian32(data, at));
        segment.s11.emplace_back(float_at(data, at + 4), float_at(data, at + 8));
        segment.s21.emplace_back(float_at(data, at + 12), float_at(data, at + 16));
    }
    return count;
}
