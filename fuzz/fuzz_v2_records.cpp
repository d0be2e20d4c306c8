// V2 FIFO records, decoded and written as the text lines the sweep task reads.
#include "core/Errors.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"
#include "core/NumberText.hpp"
#include "core/SegmentReader.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is the sweep's point count; the rest is what the FIFO delivered.
    std::vector<V2Point> points(data[0]);
    std::vector<bool> received;
    const std::string_view fifo(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        const size_t filled = store_v2_records(fifo, points, received);
        if (filled != static_cast<size_t>(std::count(received.begin(), received.end(), true))) {
            std::abort();
        }
    } catch (const IoError&) {
        return 0;
    }
    for (const V2Point& p : points) {
        for (const Complex& z : {p.first, p.second}) {
            if (!std::isfinite(z.real()) || !std::isfinite(z.imag())) {
                std::abort();
            }
            const DataLine line =
                parse_data_line(shortest_double(z.real()) + " " + shortest_double(z.imag()), false);
            if (line.status != DataLine::Status::Ok || line.value != z) {
                std::abort();
            }
        }
    }
    return 0;
}
