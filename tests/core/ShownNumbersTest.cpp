// Numbers as the windows show them, one table: a rounded zero without its sign, a negative
// resistance as measured, frequencies to the resolution of their sweep, a count of one point.
#include "core/CalibrationCoverage.hpp"
#include "core/Formatting.hpp"
#include "core/Limits/LimitLines.hpp"

#include <gtest/gtest.h>
#include <numbers>
#include <string>
#include <vector>

namespace {

// QString::toStdString encodes as UTF-8, so the en dash in a range text is compared byte for byte
// with the expected literal, and these rows can share a std::string column with the others.
std::string s(const QString& text) {
    return text.toStdString();
}

// Builds a verdict holding one check with one more point checked than failing. The extra point
// keeps verdictFailing(0) from being an empty check: it has 1 point checked and none failing, so
// it must read PASS, while a LimitVerdict without checks must read "nothing checked".
LimitVerdict verdictFailing(size_t points) {
    LimitVerdict verdict;
    LimitCheck check;
    check.checked = points + 1;
    for (size_t i = 0; i < points; ++i) {
        // The indices run from 0 to points - 1, so each stays below the checked count.
        check.failing.push_back(static_cast<int>(i));
    }
    verdict.checks.push_back(check);
    return verdict;
}

TEST(ShownNumbers, Table) {
    // Phases go in as radians and are shown in degrees; this factor lets a row state its angle in
    // degrees.
    const double degree = std::numbers::pi / 180.0;
    // Every shown text is computed while the array is initialised, before the first comparison
    // runs.
    const struct {
        const char* what;
        std::string shown;
        std::string expected;
    } cases[] = {
        {"gain just below zero", format_gain(-0.0004), "0.000 dB"},
        {"gain of negative zero", format_gain(-0.0), "0.000 dB"},
        {"inverted gain just above zero", format_gain(0.0004, true), "0.000 dB"},
        {"gain that rounds away from zero", format_gain(-0.0006), "-0.001 dB"},
        {"minus infinity stays", format_gain(-INFINITY), "-inf dB"},
        {"phase just below zero", format_phase(-0.001 * degree), "0.00\u00b0"},
        {"magnitude difference just below zero", format_magnitude(-0.0001), "0.000"},
        {"VSWR difference just below zero", format_vswr(-0.0001), "0.000"},
        {"negative resistance as measured", format_complex_imp({-3.2, 79.0}, true), "-3.2+j79 \u2126"},
        {"negative resistance alone", format_resistance(-3.2, true), "-3.2 \u2126"},
        {"the calibrated range on a 30 kHz grid", s(frequencyRangeText(27'000'000, 30'000'068, 30'000)),
         "27\u201330 MHz"},
        {"a range whose ends need decimals", s(frequencyRangeText(27'005'000, 29'995'000, 5'000)),
         "27.005\u201329.995 MHz"},
        {"a range without a resolution", s(frequencyRangeText(27'000'000, 30'000'068)),
         "27\u201330.000068 MHz"},
        {"a stop reached as 28.9999 MHz on a 10 kHz grid", s(frequencyText(28'999'900, 10'000)), "29 MHz"},
        {"a frequency that needs its decimals", s(frequencyText(28'990'000, 10'000)), "28.99 MHz"},
        {"a step coarser than the unit", s(frequencyText(2'400'001'000, 50'000'000)), "2.4 GHz"},
        {"one failing point", verdictFailing(1).summary(), "FAIL (1 point)"},
        {"two failing points", verdictFailing(2).summary(), "FAIL (2 points)"},
        {"nothing checked", LimitVerdict{}.summary(), "FAIL (nothing checked)"},
        {"a pass", verdictFailing(0).summary(), "PASS"},
    };
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all the wrong rows, each
    // by its description.
    for (const auto& c : cases) {
        EXPECT_EQ(c.shown, c.expected) << c.what;
    }
}

TEST(ShownNumbers, SweepResolutionIsTheTypicalStep) {
    // Segments meeting with a step of their own, and a repeated frequency, do not set it.
    const std::vector<int64_t> segmented = {27'000'000, 27'030'000, 27'060'000, 27'060'000,
                                            27'090'068, 27'120'000, 27'150'000};
    // The steps are 30000, 30000, 0, 30068, 29932 and 30000 Hz. Their mean would be 25000, dragged
    // down by the repeated frequency, whereas the middle value in sorted order is 30000.
    EXPECT_DOUBLE_EQ(sweepResolution(segmented), 30'000.0);
    // A single frequency has no step, and the result must then be 0.
    EXPECT_DOUBLE_EQ(sweepResolution(std::vector<int64_t>{5'000'000}), 0.0);
    // Only the first member, the frequency, matters here; the zeros are the real and imaginary
    // parts.
    const Datapoints points = {{1'000'000, 0, 0}, {1'010'000, 0, 0}, {1'020'000, 0, 0}};
    EXPECT_DOUBLE_EQ(sweepResolution(points), 10'000.0);
}

} // namespace
