#pragma once
// What the program's calibration means for the sweep on screen: whether it applies at all, and
// whether the sweep's frequencies are calibration frequencies, lie between them, or reach
// beyond the calibrated range, where the error terms of the nearest end are merely held.
#include "core/RFTools.hpp"

#include <QString>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class Calibration;

struct CalibrationStatus {
    enum class Kind {
        Off,           // no calibration in effect
        On,            // every sweep frequency is a calibration frequency (or nothing swept yet)
        Interpolated,  // inside the calibrated range, some frequencies between calibration points
        PartlyOutside, // some sweep frequencies lie beyond the calibrated range
        Invalid,       // calculated, but it does not correct this sweep
    };
    Kind kind = Kind::Off;
    int ports = 0; // 1 or 2 while a calibration is calculated
    // The calibrated range; set while a calibration is calculated.
    std::optional<std::pair<int64_t, int64_t>> range;
    size_t pointsOutside = 0;
    // The status field: "partly outside 27–30 MHz: 1-port, assistant, 2026-12-15 14:03".
    QString text;
    // Details for a tooltip: the calibrated range and points, and why it is invalid.
    QString detail;
    // The window title's figure: "Calibration: interpolated", empty while off.
    QString titleText;

    bool applies() const { return kind != Kind::Off && kind != Kind::Invalid; }
};

// The status of cal for a sweep over these frequencies (ascending; empty before the first
// sweep). A calibration counts only once calculated; one whose standards no longer cover
// every frequency of its data set is not applied by the sweep and is invalid.
CalibrationStatus calibrationStatus(const Calibration& cal, std::span<const int64_t> sweep);
CalibrationStatus calibrationStatus(const Calibration& cal, const Datapoints& sweep);

// "27–30 MHz", "1 MHz–2.4 GHz": a range as the status texts name it. With a resolution (Hz,
// e.g. a sweep's step) each end is rounded to the decimals that resolution needs, so that
// 30000068 Hz on a 30 kHz grid reads 30; without one the whole frequency shows.
QString frequencyRangeText(int64_t low, int64_t high, double resolution = 0.0);
// One frequency the same way: "28.99 MHz", "29 MHz".
QString frequencyText(int64_t hz, double resolution);
// The typical step of a sweep (the median of its steps upwards), 0 for fewer than two
// frequencies: the resolution its frequencies are meant to.
double sweepResolution(std::span<const int64_t> frequencies);
double sweepResolution(const Datapoints& sweep);
