// Calibration files are loaded from wherever the user keeps them.
#include "core/Calibration.hpp"
#include "core/Errors.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Calibration cal;
    try {
        cal.loads(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ValueError&) {
        return 0; // damaged standards' lines
    }
    // Without at least a valid one-port set, the input ends here: the round trip and the
    // corrections below run only on calibrations that pass this check.
    if (!cal.isValid1Port()) {
        return 0;
    }
    // Saved with the standards it records, the file reads back to them.
    if (cal.fileStandards()) {
        cal.setStandards(*cal.fileStandards());
    }
    const std::string text = cal.saves();
    Calibration back;
    // No handler surrounds this call. A ValueError on text that saves() itself produced escapes
    // and ends the run, whereas one from the raw input is a normal refusal.
    back.loads(text);
    if (back.size() != cal.size() || back.isValid2Port() != cal.isValid2Port() ||
        back.hasThroughReflection() != cal.hasThroughReflection() ||
        back.fileStandards() != std::optional<CalStandards>(cal.standards())) {
        std::abort();
    }
    // The round trip has been checked by now, so a ValueError while solving or applying the
    // corrections just ends this input.
    try {
        cal.calc_corrections();
        (void)cal.correct11(Datapoint{1000, 0.5, 0.5});
        (void)cal.correct21(Datapoint{1000, 0.5, 0.5});
        Datapoints s11{{1000, 0.5, 0.5}, {2000, -0.1, 0.2}};
        Datapoints s21 = s11;
        cal.state()->correct(s11, s21);
        if (cal.hasThroughReflection()) {
            (void)cal.state()->correctReversed(s11, s21, s21, s11);
        }
    } catch (const ValueError&) {
    }
    return 0;
}
