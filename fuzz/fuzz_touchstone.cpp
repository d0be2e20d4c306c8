// Touchstone files come from anywhere the user picks them.
#include "core/Errors.hpp"
#include "core/Touchstone.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Touchstone t("fuzz.s2p");
    t.loads(std::string_view(reinterpret_cast<const char*>(data), size));
    // What was read writes and reads back to the same points (NaN aside: its sign is not kept).
    const std::string text = t.saves(1);
    Touchstone back("back.s1p");
    back.loads(text);
    if (back.s11data().size() != t.s11data().size()) {
        std::abort();
    }
    for (size_t i = 0; i < t.s11data().size(); ++i) {
        const Datapoint& a = t.s11data()[i];
        const Datapoint& b = back.s11data()[i];
        if (a.freq != b.freq || (!std::isnan(a.re) && a.re != b.re) || (!std::isnan(a.im) && a.im != b.im)) {
            std::abort();
        }
    }
    try {
        (void)t.saves(4);
        t.gen_interpolation();
        (void)t.s_freq("21", 1000);
    } catch (const ValueError&) {
    }
    return 0;
}
