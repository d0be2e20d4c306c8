// Replies to the "scan" commands: frequency lines (mask 0b001), four-value lines (0b110) split
// into the data lines the sweep task reads, and five-field lines (0b111) of one measurement.
#include "core/Errors.hpp"
#include "core/Hardware/MeasuredSegment.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/SegmentReader.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view reply(reinterpret_cast<const char*>(data), size);
    MeasuredSegment segment;
    while (!reply.empty()) {
        const size_t end = reply.find('\n');
        const std::string_view line = strip(reply.substr(0, end));
        reply.remove_prefix(end == std::string_view::npos ? reply.size() : end + 1);
        try {
            (void)parse_whole_number(line);
        } catch (const ValueError&) {
        }
        try {
            const auto [s11, s21] = parse_scan_mask_line(line);
            (void)parse_data_line(s11, true);
            (void)parse_data_line(s21, false);
        } catch (const ValueError&) {
        }
        try {
            const size_t before = segment.frequencies.size() + segment.unreadable.size();
            append_scan_line(line, segment);
            // A line gives one point or one unreadable value, never both, never more.
            if (segment.frequencies.size() + segment.unreadable.size() != before + 1 ||
                segment.s11.size() != segment.frequencies.size() ||
                segment.s21.size() != segment.frequencies.size()) {
                std::abort();
            }
        } catch (const ValueError&) {
        }
    }
    return 0;
}
