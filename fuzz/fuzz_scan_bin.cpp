// The binary scan reply: a header, then 20-byte points of frequency and four floats.
#include "core/Hardware/MeasuredSegment.hpp"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    // The header is decoded from a fixed number of bytes, so shorter input is dropped before
    // decoding.
    if (reply.size() < SCAN_BIN_HEADER_SIZE) {
        return 0;
    }
    const ScanBinHeader header = decode_scan_bin_header(reply);
    if (!scan_bin_header_answers(header, 0xFFFF)) {
        return 0;
    }
    const std::string_view body = reply.substr(SCAN_BIN_HEADER_SIZE);
    MeasuredSegment segment;
    const size_t points = append_scan_bin_points(body, segment);
    // The division drops an incomplete last point: a 50-byte body holds two 20-byte points, and
    // its last 10 bytes must add nothing to any of the four lists.
    if (points != body.size() / SCAN_BIN_POINT_SIZE || segment.frequencies.size() != points ||
        segment.s11.size() != points || segment.s21.size() != points) {
        std::abort();
    }
    for (size_t p = 0; p < points; ++p) {
        // Every value is the float sent, widened: narrowing it again gives the same bits.
        const size_t at = p * SCAN_BIN_POINT_SIZE;
        const double values[4] = {segment.s11[p].real(), segment.s11[p].imag(), segment.s21[p].real(),
                                  segment.s21[p].imag()};
        for (size_t k = 0; k < 4; ++k) {
            uint32_t sent = 0;
            // The first 4 bytes of a point are its frequency, hence the + 4. For p = 1 and k = 2,
            // the real part of S21, the offset is 20 + 4 + 8 = 32.
            std::memcpy(&sent, body.data() + at + 4 + 4 * k, 4); // little-endian host
            const float back = static_cast<float>(values[k]);
            // A NaN may change its bits when converted between float and double, so for it only
            // being NaN is compared. Other values are compared as bits, which also tells -0.0 from
            // 0.0.
            if (std::isnan(back) ? !std::isnan(std::bit_cast<float>(sent))
                                 : std::bit_cast<uint32_t>(back) != sent) {
                std::abort();
            }
        }
        if (segment.frequencies[p] < 0 || segment.frequencies[p] > 0xFFFFFFFFLL) {
            std::abort();
        }
    }
    return 0;
}
