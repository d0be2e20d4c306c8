#pragma once
// Frequency ranges where an antenna's VSWR stays under a limit, each with its best point, and
// the magnetic-loop figures derived from the best one.
#include "core/RFTools.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

inline constexpr int VSWR_MAX_DIPS_SHOWN = 3;
inline constexpr double VSWR_LIMIT_VALUE = 1.5;
inline constexpr int MAGLOOP_MAX_DIPS_SHOWN = 1;
inline constexpr double MAGLOOP_LIMIT_VALUE = 2.56;
// Half-width of the next sweep around a dip of one point.
inline constexpr int64_t MAGLOOP_BANDWIDTH = 250000;

// A run of points under the limit, as sweep indices.
struct VswrSection {
    int start = 0;
    int lowest = 0; // the first among equal minima
    int end = 0;
    friend bool operator==(const VswrSection&, const VswrSection&) = default;
};

// Runs of consecutive points with VSWR strictly under the limit, in frequency order. The last
// point of the sweep never belongs to one.
std::vector<VswrSection> vswr_sections(std::span<const double> vswr, double limit);

// A row the analysis adds under its results heading.
struct ResultRow {
    enum class Kind { Text, BoldText, Field, Line };
    Kind kind = Kind::Line;
    std::string caption; // Field only
    std::string text;
    friend bool operator==(const ResultRow&, const ResultRow&) = default;
};

struct VswrReport {
    std::vector<VswrSection> minimums; // kept sections: best first when reduced
    std::vector<ResultRow> rows;
};

VswrReport analyse_vswr(const Datapoints& s11, double limit, int maxDipsShown = VSWR_MAX_DIPS_SHOWN);

struct MagLoopReport {
    VswrReport vswr;
    std::optional<int64_t> q; // the loop's quality factor, when the dip spans more than one point
    // The range the next sweep should cover, when a dip was found.
    std::optional<std::pair<int64_t, int64_t>> sweepRange;
};

MagLoopReport analyse_magloop(const Datapoints& s11, double limit = MAGLOOP_LIMIT_VALUE);
