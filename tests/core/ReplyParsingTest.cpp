// Instrument replies as the program reads them: data lines, scan lines, the info text's
// device class, V2 FIFO records. Malformed replies must be refused, never misread.
#include "core/Errors.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"
#include "core/SegmentReader.hpp"

#include <cstring>
#include <gtest/gtest.h>

namespace {

using Status = DataLine::Status;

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
    for (const char* line : {"", "0.5", "1  2", " 1 2", "1 2 3", "1\t2"}) {
        EXPECT_THROW(parse_data_line(line, false), ValueError) << '"' << line << '"';
    }
}

TEST(ScanMaskLine, FourFieldsBecomeTwoDataLines) {
    EXPECT_EQ(parse_scan_mask_line("0.1 -0.2 0.3 0.4"),
              std::make_pair(std::string("0.1 -0.2"), std::string("0.3 0.4")));
    EXPECT_EQ(parse_scan_mask_line(" 1\t2  3 4 5"), std::make_pair(std::string("1 2"), std::string("3 4")));
    EXPECT_THROW(parse_scan_mask_line("1 2 3"), ValueError);
    EXPECT_THROW(parse_scan_mask_line(""), ValueError);
}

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

std::string v2Record(int32_t fwdRe, int32_t fwdIm, int32_t reflRe, int32_t thruRe, int16_t index) {
    std::string rec(V2_RECORD_SIZE, '\0');
    const int32_t words[6] = {fwdRe, fwdIm, reflRe, 0, thruRe, 0};
    for (size_t w = 0; w < 6; ++w) {
        for (size_t b = 0; b < 4; ++b) {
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
    EXPECT_EQ(store_v2_records(data, points, received), 1u);
    EXPECT_EQ(points[0], V2Point{});
    EXPECT_EQ(points[1], (V2Point{{0.5, 0}, {2, 0}}));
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
    EXPECT_THROW(store_v2_records(v2Record(0, 0, 1, 1, 0), points, received), IoError);
}

} // namespace
