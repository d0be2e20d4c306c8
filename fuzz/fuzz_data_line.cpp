// "re im" lines of a data reply, as the sweep task reads them.
#include "core/Errors.hpp"
#include "core/NumberText.hpp"
#include "core/SegmentReader.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    try {
        const DataLine plain = parse_data_line(line, false);
        const DataLine checked = parse_data_line(line, true);
        // Validation only ever turns an accepted line into an implausible one.
        if (plain.status == DataLine::Status::NotANumber) {
            if (checked.status != DataLine::Status::NotANumber) {
                std::abort();
            }
        } else if (checked.status == DataLine::Status::Ok &&
                   (std::abs(checked.value.real()) > 9.5 || std::abs(checked.value.imag()) > 9.5)) {
            std::abort();
        }
        if (plain.status == DataLine::Status::Ok) {
            // The numbers written back read the same.
            const DataLine again = parse_data_line(
                shortest_double(plain.value.real()) + " " + shortest_double(plain.value.imag()), false);
            const auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
            if (again.status != DataLine::Status::Ok || !same(again.value.real(), plain.value.real()) ||
                !same(again.value.imag(), plain.value.imag())) {
                std::abort();
            }
        }
    } catch (const ValueError&) {
    }
    return 0;
}
