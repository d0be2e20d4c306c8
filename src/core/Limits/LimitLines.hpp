#pragma once
// Limit lines: upper and lower limits of one readout (a chart's quantity) as straight segments
// over frequency, and the check of a sweep against them.
#include "core/Markers/Readouts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A straight limit from (startFrequency, startValue) to (stopFrequency, stopValue), frequencies
// in Hz with start <= stop, values in the readout's unit. A segment of one frequency is a step:
// both of its values apply there.
struct LimitSegment {
    int64_t startFrequency = 0;
    int64_t stopFrequency = 0;
    double startValue = 0.0;
    double stopValue = 0.0;
    friend bool operator==(const LimitSegment&, const LimitSegment&) = default;
};

enum class LimitSide { Upper, Lower };

struct LimitLines {
    std::string readout; // a numeric readout id (find_readout)
    std::vector<LimitSegment> upper;
    std::vector<LimitSegment> lower;
    friend bool operator==(const LimitLines&, const LimitLines&) = default;
};

// The limit a segment sets at frequency f (within the segment): the stricter value of a step.
double limit_at(const LimitSegment& segment, int64_t f, LimitSide side);

// A value on its limit passes. Readouts computed from a file's rounded numbers land a few
// units in the last place beside it, so values within one part in 10^9 of the limit count
// as on it.
inline constexpr double LIMIT_RELATIVE_TOLERANCE = 1e-9;

struct LimitFailure {
    std::string readout;
    LimitSide side = LimitSide::Upper;
    int index = -1;
    int64_t frequency = 0;
    double value = 0.0; // NaN where the point has no value
    double limit = 0.0;
    double excess = 0.0; // how far beyond the limit, in the readout's unit; NaN without a value
};

struct LimitCheck {
    std::string readout;
    bool noData = false;               // the readout's list is empty: nothing could be checked
    size_t checked = 0;                // points under at least one segment
    std::vector<int> failing;          // indices of failing points, ascending, each once
    std::optional<LimitFailure> first; // the failure at the lowest frequency

    bool passed() const { return !noData && checked > 0 && failing.empty(); }
};

// The trace's points against the lines (same readout). Points outside every segment are not
// checked; a point without a value (NaN) under a segment fails.
LimitCheck check_limits(const LimitLines& lines, const Trace& trace);

// Every set of lines against a sweep: the verdict a pass/fail indicator and the remote
// control's limit query show. It passes when every set checked at least one point and none
// failed.
struct LimitVerdict {
    std::vector<LimitCheck> checks; // in the order of the sets

    bool passed() const;
    // The failure at the lowest frequency over all sets (the earlier set on a tie).
    std::optional<LimitFailure> firstFailure() const;
    size_t checkedPoints() const;
    size_t failingPoints() const;
    // "PASS" or "FAIL".
    const char* text() const { return passed() ? "PASS" : "FAIL"; }
    // The indicator's text: "PASS", "FAIL (1 point)", "FAIL (12 points)", or
    // "FAIL (nothing checked)" when no point lay under the lines.
    std::string summary() const;
};

// Unknown readout ids are a programming error here (the file reader refuses them).
LimitVerdict check_sweep(const std::vector<LimitLines>& sets, SweepReadouts& readouts);
LimitVerdict check_sweep(const std::vector<LimitLines>& sets, const Datapoints& s11, const Datapoints& s21,
                         ReadoutOptions options = {});
