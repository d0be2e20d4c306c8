// Instrument replies as the program reads them: data lines, scan lines, the info text's
// device class, V2 FIFO records. Malformed replies must be refused, never misread.
#include "core/Errors.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/MeasuredSegment.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"
#include "core/SegmentReader.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

namespace {

using Status = DataLine::Status;

// A line has two separate hurdles: its texts must be numbers, and only with validation on must
// they also be plausible. The limit lies between 9.5, which passes, and 9.6, which does not, and
// it applies to either value and either sign.
TEST(DataLine, StatusPerLineWithAndWithoutValidation) {
    struct Case {
        const char* line;
        Status plain;
        Status validated;
    };
    const Case cases[] = {
        {"0.5 -0.25", Status::Ok, Status::Ok},
        {"9.5 -9.5", Status::Ok, Status::Ok},
        {"9.6 0", Status::Ok, Status::Implausible},
        {"0 -1e3", Status::Ok, Status::Implausible},
        // A value that is not a finite number is never plausible (NaN compares false with any limit).
        {"nan 0", Status::Ok, Status::Implausible},
        {"0 -inf", Status::Ok, Status::Implausible},
        {"abc 1", Status::NotANumber, Status::NotANumber},
        {"1 0x10", Status::NotANumber, Status::NotANumber},
        {"1 ", Status::NotANumber, Status::NotANumber},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_data_line(c.line, false).status, c.plain) << c.line;
        EXPECT_EQ(parse_data_line(c.line, true).status, c.validated) << c.line;
    }
    EXPECT_EQ(parse_data_line("1.25e-3 -7", true).value, Complex(1.25e-3, -7));
}

TEST(DataLine, LinesNotSplittingIntoTwoTextsFail) {
    // Only a single space separates, so "1  2" splits into three texts with an empty one in the
    // middle, and a tab does not split at all. By contrast "1 " above does split into two, and its
    // empty second text is merely not a number.
    for (const char* line : {"", "0.5", "1  2", " 1 2", "1 2 3", "1\t2"}) {
        EXPECT_THROW(parse_data_line(line, false), ValueError) << '"' << line << '"';
    }
}

TEST(ScanMaskLine, FourFieldsBecomeTwoDataLines) {
    EXPECT_EQ(parse_scan_mask_line("0.1 -0.2 0.3 0.4"),
              std::make_pair(std::string("0.1 -0.2"), std::string("0.3 0.4")));
    // This parser is looser than parse_data_line: runs of blanks and tabs separate, and fields
    // after the fourth are dropped. What it returns is joined with one space, the form
    // parse_data_line needs.
    EXPECT_EQ(parse_scan_mask_line(" 1\t2  3 4 5"), std::make_pair(std::string("1 2"), std::string("3 4")));
    EXPECT_THROW(parse_scan_mask_line("1 2 3"), ValueError);
    EXPECT_THROW(parse_scan_mask_line(""), ValueError);
}

TEST(ScanLine, FrequencyAndBothParametersOfOnePoint) {
    MeasuredSegment segment;
    append_scan_line("1000000 0.100000000 -0.200000000 0.300000000 0.400000000 ", segment);
    // Tabs, exponents and a trailing extra field are accepted. The order is frequency, then the
    // real and imaginary parts of S11, then those of S21.
    append_scan_line("2000000\t1e-3 -0 -0.5 7 extra", segment);
    EXPECT_EQ(segment.frequencies, (std::vector<int64_t>{1000000, 2000000}));
    // The printed decimals are read exactly, as from_chars reads them.
    EXPECT_EQ(segment.s11, (std::vector<Complex>{{0.1, -0.2}, {1e-3, -0.0}}));
    EXPECT_EQ(segment.s21, (std::vector<Complex>{{0.3, 0.4}, {-0.5, 7}}));
    EXPECT_TRUE(segment.unreadable.empty());
}

TEST(ScanLine, MalformedLinesFailAndNonNumbersAreUnreadable) {
    // Too few fields or a frequency that is not a whole number leave no point to assign values to,
    // so the line throws.
    for (const char* line : {"", "1000000 0.1 0.2 0.3", "1000000.5 0.1 0.2 0.3 0.4", "x 0.1 0.2 0.3 0.4"}) {
        MeasuredSegment segment;
        EXPECT_THROW(append_scan_line(line, segment), ValueError) << '"' << line << '"';
        // A refused line must add nothing, or later frequencies would no longer line up with their
        // values.
        EXPECT_TRUE(segment.frequencies.empty()) << line;
    }
    // A value that is not a number leaves its point out and names the parameter it belongs to.
    const std::pair<const char*, int> unreadable[] = {{"5 0.1x 0.2 0.3 0.4", 0}, {"5 0.1 0.2 0.3 nan?", 1}};
    for (const auto& [line, parameter] : unreadable) {
        MeasuredSegment segment;
        append_scan_line(line, segment);
        // The three lists grow together or not at all; a frequency kept without its values would
        // shift the points that follow.
        EXPECT_TRUE(segment.frequencies.empty() && segment.s11.empty() && segment.s21.empty()) << line;
        ASSERT_EQ(segment.unreadable.size(), 1u) << line;
        // Parameter 0 is S11 and 1 is S21: "0.1x" stands in the first pair, "nan?" in the second.
        EXPECT_EQ(segment.unreadable[0].parameter, parameter) << line;
    }
}

// One point of a binary scan reply: frequency, then S11 and S21 as little-endian floats.
std::string binaryPoint(uint32_t hz, float a, float b, float c, float d) {
    std::string out;
    // Shifting out the low byte first gives little-endian output whatever the host's order:
    // 4000000000, or 0xEE6B2800, becomes 00 28 6B EE.
    const auto put = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<char>(v >> (8 * i)));
        }
    };
    put(hz);
    for (float f : {a, b, c, d}) {
        // The float's bit pattern is sent, not its value, so negative zero and very small numbers
        // arrive unchanged.
        put(std::bit_cast<uint32_t>(f));
    }
    return out;
}

TEST(ScanBinary, HeaderAndPointsDecodeExactly) {
    // The length is given because the text holds zero bytes; without it the string would end after
    // the first byte. Low byte first, 65 00 reads as 0x0065 = 101 points.
    const ScanBinHeader header = decode_scan_bin_header(std::string("\x87\x00\x65\x00", 4));
    EXPECT_EQ(header.mask, 0x87);
    EXPECT_EQ(header.points, 101);
    // Bit 0x80 may be set or not beside the requested 0x07, but another difference in the mask is
    // refused. Fewer points than asked for still answer the scan; more do not.
    const struct {
        uint16_t mask;
        uint16_t points;
        bool answers; // a scan of 0b111 for 101 points
    } headers[] = {{0x87, 101, true},  {0x07, 101, true},  {0x87, 100, true},     {0x87, 102, false},
                   {0x86, 101, false}, {0x8F, 101, false}, {0x3031, 12345, false}};
    for (const auto& h : headers) {
        EXPECT_EQ(scan_bin_header_answers({h.mask, h.points}, 101), h.answers) << h.mask << " " << h.points;
    }

    MeasuredSegment segment;
    const float tiny = 1.17549435e-38f;
    // A point takes 20 bytes, a 4-byte frequency and four 4-byte floats, so the last three bytes
    // make no point. 4000000000 is above the largest signed 32-bit number and would turn negative
    // if read as one.
    const std::string data = binaryPoint(4000000000u, 0.1f, -0.2f, tiny, -1.0f) +
                             binaryPoint(50000, 0.0f, -0.0f, 1e20f, 3.0f) + "\x01\x02\x03"; // a partial point
    EXPECT_EQ(append_scan_bin_points(data, segment), 2u);
    EXPECT_EQ(segment.frequencies, (std::vector<int64_t>{4000000000LL, 50000}));
    // Each float widened as it is: no rounding to decimals on the way.
    EXPECT_EQ(segment.s11[0], Complex(double(0.1f), double(-0.2f)));
    EXPECT_EQ(segment.s21[0], Complex(double(tiny), -1.0));
    EXPECT_EQ(segment.s21[1], Complex(double(1e20f), 3.0));
    // Comparing complex numbers treats -0.0 and 0.0 as equal, so only the sign bit shows that the
    // sign survived.
    EXPECT_TRUE(std::signbit(segment.s11[1].imag()));
}

TEST(InfoPoints, TheOneXVersionLineStatesThem) {
    EXPECT_EQ(info_max_points("Board: NanoVNA-H 4\nVersion: 1.2.52 [p:401, IF:12k, ADC:384k, Lcd:480x320]"),
              401);
    EXPECT_EQ(info_max_points("Version: 1.0.45 [p:101, IF:12k]"), 101);
    for (const char* info : {"NanoVNA\nVersion: 0.8.0", "[p:]", "[p:-5, IF:12k]", "[p:x]", ""}) {
        // Zero means that the text states no usable count; a negative, empty or non-numeric entry
        // ends there too.
        EXPECT_EQ(info_max_points(info), 0) << info;
    }
}

// One text can contain several names, and "NanoVNA" is part of the longer ones, so the order of
// the tests decides. AVNA wins even beside "NanoVNA-H 4", H 4 wins over H, and H over F. Upper and
// lower case count.
TEST(InfoFamily, MostSpecificNameWins) {
    const std::pair<const char*, InfoFamily> cases[] = {
        {"Board: NanoVNA-H 4\nVersion: 1.0", InfoFamily::NanoVNA_H4},
        {"Board: NanoVNA-H\nNanoVNA-F", InfoFamily::NanoVNA_H},
        {"NanoVNA-F V2", InfoFamily::NanoVNA_F},
        {"Kernel: ChibiOS\nNanoVNA", InfoFamily::NanoVNA},
        {"AVNA + Teensy\nNanoVNA-H 4", InfoFamily::AVNA},
        {"nanovna-h", InfoFamily::Unknown},
        {"", InfoFamily::Unknown},
    };
    for (const auto& [info, family] : cases) {
        EXPECT_EQ(info_family(info), family) << info;
    }
}

// Builds one record: six little-endian 32-bit words for the forward, reflected and through waves,
// real before imaginary, then a 16-bit index at byte 24. The imaginary parts of the last two waves
// stay 0, which keeps the expected ratios easy to work out.
std::string v2Record(int32_t fwdRe, int32_t fwdIm, int32_t reflRe, int32_t thruRe, int16_t index) {
    std::string rec(V2_RECORD_SIZE, '\0');
    const int32_t words[6] = {fwdRe, fwdIm, reflRe, 0, thruRe, 0};
    for (size_t w = 0; w < 6; ++w) {
        for (size_t b = 0; b < 4; ++b) {
            // The word is made unsigned before the shift, so a negative value is cut into the
            // bytes of its two's complement form.
            rec[w * 4 + b] = static_cast<char>(static_cast<uint32_t>(words[w]) >> (8 * b));
        }
    }
    rec[24] = static_cast<char>(index & 0xFF);
    rec[25] = static_cast<char>((index >> 8) & 0xFF);
    return rec;
}

TEST(V2Records, StoredAtTheirIndexOutsideIndicesSkipped) {
    std::vector<V2Point> points(2);
    std::vector<bool> received;
    const std::string data = v2Record(2, 0, 1, 4, 1) + v2Record(1, 0, 5, 5, -1) + v2Record(1, 0, 5, 5, 2) +
                             std::string(V2_RECORD_SIZE - 1, '\x01'); // a partial record is not read
    // Of the three whole records only the one with index 1 fits the two points; -1 and 2 are
    // skipped without an error and not counted.
    EXPECT_EQ(store_v2_records(data, points, received), 1u);
    EXPECT_EQ(points[0], V2Point{});
    // Stored values are ratios to the forward wave: 1/2 = 0.5 reflected and 4/2 = 2 through.
    EXPECT_EQ(points[1], (V2Point{{0.5, 0}, {2, 0}}));
    // The received list was passed in empty, so the call also brings it to the number of points.
    EXPECT_EQ(received, (std::vector<bool>{false, true}));

    // A later pass over a point already read leaves the first reading; a new point counts.
    EXPECT_EQ(store_v2_records(v2Record(1, 0, 7, 7, 1) + v2Record(4, 0, 1, 2, 0), points, received), 1u);
    EXPECT_EQ(points[1], (V2Point{{0.5, 0}, {2, 0}}));
    EXPECT_EQ(points[0], (V2Point{{0.25, 0}, {0.5, 0}}));
    EXPECT_EQ(received, (std::vector<bool>{true, true}));
}

TEST(V2Records, ZeroForwardWaveIsAnIoError) {
    std::vector<V2Point> points(1);
    std::vector<bool> received;
    // The forward wave is the divisor, so a zero one leaves no ratio to store. It is reported as a
    // failed reply and not kept as an infinity.
    EXPECT_THROW(store_v2_records(v2Record(0, 0, 1, 1, 0), points, received), IoError);
}

} // namespace
