// Pure pieces of device access: port matching, reply parsing, retry bound, screen decoding,
// V2 wire format.
#include "core/Errors.hpp"
#include "core/Hardware/Hardware.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/NanoVNA_F.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"
#include "core/Hardware/VNA.hpp"

#include <gtest/gtest.h>

namespace {

// Checks the parts of device access that need no device, by feeding fixed records, replies and
// bytes to free functions and one static method. Port records go through the id fix and the table
// of known devices; text replies become numbers or a ValueError; screen data become images; V2
// commands and records are compared byte by byte. No test opens a port or shares state with
// another, so they can run in any order.
TEST(PortMatching, V2HardwareIdFixOnlyForExactWindowsId) {
    const PortRecord demo{"COM7", std::nullopt, std::nullopt, "PORTS\\VID_04B4&PID_0008\\DEMO"};
    const PortRecord other{"COM8", std::nullopt, std::nullopt, "PORTS\\VID_04B4&PID_0008\\DEMO2"};
    const auto listed = interfaces_for({demo, other}, true);
    // DEMO2 only begins like the known id, so a match by prefix would list two ports.
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]->toString(), "COM7 (S-A-A-2)");
    // Elsewhere the fix does not apply.
    EXPECT_TRUE(interfaces_for({demo}, false).empty());
    // A port that has a vendor id keeps it.
    PortRecord withVid = demo;
    withVid.vid = 0x1234;
    withVid.pid = 0x0008;
    EXPECT_EQ(apply_v2_hwid_fix(withVid, true).vid, 0x1234);
}

TEST(PortMatching, TableOrderAndUnknownPortsIgnored) {
    const std::vector<PortRecord> records{
        {"/dev/ttyACM0", 0x0483, 0x5740, ""},       {"/dev/ttyUSB0", 0x0403, 0x6001, ""},
        {"/dev/ttyACM1", 0x16C0, 0x0483, ""},       {"/dev/ttyACM2", 0x04B4, 0x0008, ""},
        {"/dev/ttyACM3", 0x0483, std::nullopt, ""},
    };
    const auto listed = interfaces_for(records, false);
    // The pair 0403:6001 is not in the table, and the last record has no product id, so two of the
    // five drop out.
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0]->toString(), "/dev/ttyACM0 (NanoVNA)");
    EXPECT_EQ(listed[1]->toString(), "/dev/ttyACM1 (AVNA)");
    EXPECT_EQ(listed[2]->toString(), "/dev/ttyACM2 (S-A-A-2)");
    for (const auto& iface : listed) {
        EXPECT_EQ(iface->type(), "serial");
        EXPECT_FALSE(iface->isOpen());
    }
}

TEST(TextProtocol, RetryBound) {
    EXPECT_EQ(VNA::_max_retries(1000, 101), 41);
    // The bound does not grow in proportion: from 1000 to 100 it gains 19, from 100 to 10 another
    // 378.
    EXPECT_EQ(VNA::_max_retries(100, 101), 60);
    EXPECT_EQ(VNA::_max_retries(10, 101), 438);
    EXPECT_EQ(VNA::_max_retries(1000, 11), 22);
}

TEST(TextProtocol, BandwidthUsageParsing) {
    EXPECT_EQ(parse_bandwidth_usage("usage: bandwidth {10|100|1000}"), (std::vector<int>{10, 100, 1000}));
    EXPECT_EQ(parse_bandwidth_usage("usage: bandwidth {1000|300|100|30|10}"),
              (std::vector<int>{10, 30, 100, 300, 1000}));
    // Without braces the value in parentheses counts, not the 3 before it.
    EXPECT_EQ(parse_bandwidth_usage("bandwidth 3 (1000Hz)"), (std::vector<int>{1000}));
    // One entry that is no number spoils the list: the 10 is not returned either.
    EXPECT_EQ(parse_bandwidth_usage("usage: bandwidth {10|x|1000}"), (std::vector<int>{1000}));
    // Only the first pair of braces is read, and the values come back in ascending order.
    EXPECT_EQ(parse_bandwidth_usage("usage: bandwidth {30|10} {a|b}"), (std::vector<int>{10, 30}));
}

TEST(TextProtocol, WholeNumbersAndAscii) {
    EXPECT_EQ(parse_whole_number("50000"), 50000);
    // Too large for 32 bits; blanks around the number are allowed.
    EXPECT_EQ(parse_whole_number(" 2700000000 "), 2700000000LL);
    EXPECT_THROW(parse_whole_number("1.5"), ValueError);
    EXPECT_THROW(parse_whole_number(""), ValueError);
    EXPECT_THROW(parse_whole_number("12a"), ValueError);
    EXPECT_EQ(parse_whole_number("+7"), 7);
    EXPECT_EQ(parse_whole_number("-7"), -7);
    EXPECT_THROW(parse_whole_number("+-7"), ValueError);
    // This is 2^63, one more than a signed 64-bit integer holds.
    EXPECT_THROW(parse_whole_number("9223372036854775808"), ValueError);
    EXPECT_NO_THROW(check_ascii("ch> 0.1 -0.2\r\n"));
    try {
        check_ascii("ab\xff");
        FAIL() << "non-ASCII accepted";
    } catch (const ValueError& e) {
        // The message must name the byte and its position counted from 0.
        EXPECT_NE(std::string(e.what()).find("0xff"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("position 2"), std::string::npos) << e.what();
    }
}

TEST(Screenshot, Rgb565Conversion) {
    // Five bits of red or blue are shifted up by 3 and six bits of green by 2, with zeros below,
    // so full white gives F8 FC F8 and not FF FF FF.
    EXPECT_EQ(rgb565_to_argb(0xFFFF), 0xFFF8FCF8u);
    EXPECT_EQ(rgb565_to_argb(0xF800), 0xFFF80000u);
    EXPECT_EQ(rgb565_to_argb(0x07E0), 0xFF00FC00u);
    EXPECT_EQ(rgb565_to_argb(0x001F), 0xFF0000F8u);
    EXPECT_EQ(rgb565_to_argb(0x0000), 0xFF000000u);
    // Big-endian bytes, rows from the top.
    const std::string raw("\xF8\x00\x00\x1F\x07\xE0\xFF\xFF", 8);
    // Two bytes a pixel, high byte first: F8 00 is red at (0, 0), 00 1F is blue at (1, 0).
    const QImage image = rgb565_image(raw, 2, 2);
    ASSERT_EQ(image.size(), QSize(2, 2));
    EXPECT_EQ(image.pixel(0, 0), 0xFFF80000u);
    EXPECT_EQ(image.pixel(1, 0), 0xFF0000F8u);
    EXPECT_EQ(image.pixel(0, 1), 0xFF00FC00u);
    EXPECT_EQ(image.pixel(1, 1), 0xFFF8FCF8u);
}

TEST(Screenshot, NanoVnaFQuadrantsDeinterleave) {
    // Each captured pixel holds its own coordinates so every move can be checked.
    QImage captured(800, 480, QImage::Format_ARGB32);
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 800; ++x) {
            // y stays below 4096 and x below 1024, so the two share 22 bits without overlap and
            // leave the opaque alpha byte alone.
            captured.setPixel(x, y, 0xFF000000u | static_cast<uint32_t>(x << 12 | y));
        }
    }
    const QImage out = deinterleave_quadrants(captured);
    ASSERT_EQ(out.size(), QSize(800, 480));
    // Odd columns come from the lower half of the capture, odd rows from its right half.
    EXPECT_EQ(out.pixel(1, 0), captured.pixel(0, 240));
    EXPECT_EQ(out.pixel(0, 1), captured.pixel(400, 0));
    EXPECT_EQ(out.pixel(0, 0), captured.pixel(0, 0));
    EXPECT_EQ(out.pixel(799, 479), captured.pixel(799, 479));
    // Both steps are odd, so the parity of x and y alternates and all four quadrants are sampled.
    // For example (41, 37) comes from (20 + 400, 18 + 240) = (420, 258).
    for (int y = 0; y < 480; y += 37) {
        for (int x = 0; x < 800; x += 41) {
            EXPECT_EQ(out.pixel(x, y), captured.pixel(x / 2 + (y % 2) * 400, y / 2 + (x % 2) * 240));
        }
    }
}

TEST(V2Wire, SweepCommandLayout) {
    const std::string cmd = v2_sweep_command(99000000, 1000000, 102);
    // Two groups of 2 + 8 bytes and two of 2 + 2.
    ASSERT_EQ(cmd.size(), 28u);
    // Values have their low byte first: 99000000 is 0x05E69EC0 and is sent as C0 9E E6 05. The
    // length is passed because the text contains zero bytes, at which a plain literal would end.
    const std::string expected("\x23\x00\xC0\x9E\xE6\x05\x00\x00\x00\x00"
                               "\x23\x10\x40\x42\x0F\x00\x00\x00\x00\x00"
                               "\x21\x20\x66\x00"
                               "\x21\x22\x01\x00",
                               28);
    EXPECT_EQ(cmd, expected);
}

TEST(V2Wire, RecordDecodingIsLittleEndianAndSigned) {
    std::string rec(32, '\0');
    const auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            rec[at + i] = static_cast<char>(v >> (8 * i));
        }
    };
    put32(0, 1u << 30);
    put32(4, 0);
    // Stored as FB FF FF FF; it must come back as −5, not as 4294967291.
    put32(8, static_cast<uint32_t>(-5));
    put32(12, 0x01020304);
    put32(16, 0x80000000u);
    put32(20, 7);
    // Low byte first: 0x012C is 300, an index that needs both bytes.
    rec[24] = static_cast<char>(0x2C);
    rec[25] = 0x01;
    rec[26] = static_cast<char>(0xFF); // reserved bytes are ignored
    const V2Record r = decode_v2_record(rec);
    EXPECT_EQ(r.fwdRe, 1 << 30);
    EXPECT_EQ(r.fwdIm, 0);
    EXPECT_EQ(r.reflRe, -5);
    EXPECT_EQ(r.reflIm, 0x01020304);
    EXPECT_EQ(r.thruRe, INT32_MIN);
    EXPECT_EQ(r.thruIm, 7);
    EXPECT_EQ(r.freqIndex, 300);
}

} // namespace
