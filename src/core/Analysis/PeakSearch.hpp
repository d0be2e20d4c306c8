#pragma once
// The single highest or lowest value of one measured quantity, with its frequency.
#include "core/RFTools.hpp"

#include <optional>
#include <string>
#include <vector>

enum class PeakSource { Vswr, Resistance, Reactance, S21Gain };

// One value per point: VSWR (+∞ from |Γ| = 1 on, never a match), resistance and reactance
// (Ω, 50 Ω reference) from S11, gain (dB) from S21.
std::vector<double> peak_series(const Datapoints& s11, const Datapoints& s21, PeakSource source);

struct PeakResult {
    int index = -1;
    int64_t frequency = 0;
    double value = 0.0;
    std::string frequencyText; // "Peak frequency:"
    std::string valueText;     // "Peak value:", with the source's unit
    // Whether the extreme stands out of the noise (stands_above_noise); when it does not,
    // frequencyText holds the noise text and valueText is empty: the point is no peak.
    bool aboveNoise = true;
};

// Empty when the source has no data. Ties go to the lower frequency.
std::optional<PeakResult> peak_search(const Datapoints& s11, const Datapoints& s21, PeakSource source,
                                      bool lowest);
