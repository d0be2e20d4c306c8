#pragma once
// Where a marker lands on a sweep: at a typed frequency (the nearest point, with its neighbours'
// frequencies for stepping), or where a search over one of its readouts finds a maximum,
// minimum, target value, zero crossing, next peak or valley, or a bandwidth. Shared by the
// markers, the remote control and the command line.
#include "core/Analysis/Searches.hpp"
#include "core/Markers/Readouts.hpp"
#include "core/RFTools.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct MarkerPlace {
    int location = -1;     // index of the point, −1 when off the data
    int64_t next = -1;     // frequency of the point above, −1 for none
    int64_t previous = -1; // frequency of the point below, −1 for none
};

// The first local minimum of the distance wins; exactly between two points the higher one.
// More than half a step below the first or above the last point is off the data.
MarkerPlace find_marker_place(const Datapoints& data, int64_t frequency);

// Where a marker that keeps its frequency sits on a sweep: on the nearest point (the nearer end
// when it lies beyond one), marked as outside when it lies more than the end's step beyond it.
struct MarkerAnchor {
    enum class Side { Inside, Below, Above };
    int location = -1; // −1 only for an empty sweep
    int64_t next = -1;
    int64_t previous = -1;
    Side side = Side::Inside;

    bool outside() const { return side != Side::Inside; }
};

MarkerAnchor anchor_marker(const Datapoints& data, int64_t frequency);

enum class SearchMode { Maximum, Minimum, Target, ZeroCrossing, NextPeak, NextValley };

// Frequencies from start to stop, both included.
struct FrequencyBand {
    int64_t start = 0;
    int64_t stop = 0;
    friend bool operator==(const FrequencyBand&, const FrequencyBand&) = default;
};

struct SearchSpec {
    SearchMode mode = SearchMode::Maximum;
    double target = 0.0;               // the level of SearchMode::Target
    std::optional<FrequencyBand> band; // none: the whole sweep
    friend bool operator==(const SearchSpec&, const SearchSpec&) = default;
};

// Text forms of a mode, as stored in settings and typed on the command line: "max", "min",
// "target:VALUE", "zero", "nextpeak", "nextvalley". parse_search_mode reads them back (the
// value a plain decimal number); empty on anything else.
std::string search_mode_text(const SearchSpec& spec);
std::optional<std::pair<SearchMode, double>> parse_search_mode(std::string_view text);
// "F1:F2" with frequencies as parse_frequency reads them (7.0M:7.2M); start <= stop.
std::string band_text(const FrequencyBand& band);
std::optional<FrequencyBand> parse_band(std::string_view text);

struct SearchHit {
    int index = -1;         // the measured point of the hit; for a crossing, the nearer end
    double frequency = 0.0; // Hz; between two points' frequencies when interpolated
    double value = 0.0;     // the readout there
    bool interpolated = false;

    // The frequency as a whole number of Hz (halves to even).
    int64_t hz() const;
};

// Where a "next" search starts: beyond this frequency (excluded), in this direction.
struct SearchStart {
    double frequency = 0.0;
    SearchDirection direction = SearchDirection::Up;
};

// Indices of the trace's first and last point in the band; empty when no point lies in it.
std::optional<std::pair<int, int>> band_indices(const Trace& trace, const std::optional<FrequencyBand>& band);

// The search on a readout's trace, within the band:
//  Maximum, Minimum  the extreme point, the lowest frequency among equals (NaN skipped);
//  Target, ZeroCrossing  the first point on the level or crossing of it, from the band's
//      low end (or from `from` in its direction). Where the readout runs on between two points
//      (see Continuity) the crossing is interpolated on the straight line between them; its
//      frequency must lie in the band. Zero crossing is the target 0;
//  NextPeak, NextValley  the first local maximum (minimum) from the band's low end, or from
//      `from` in its direction: a point above (below) both neighbours, a flat top counted once
//      at its lowest point; the sweep's end points are none.
// Empty when nothing is found.
std::optional<SearchHit> search_trace(const Trace& trace, const SearchSpec& spec,
                                      std::optional<SearchStart> from = std::nullopt);

enum class BandwidthSide { BelowMaximum, AboveMinimum };

// The points `drop` (in the readout's unit, e.g. 3 dB) below a maximum or above a minimum on
// either side, with the centre (geometric mean of the edges, as the filter analyses take it),
// span and Q = centre / span. An edge between two points is interpolated as for a target.
struct Bandwidth {
    std::optional<SearchHit> reference; // the maximum or minimum
    std::optional<SearchHit> lower;
    std::optional<SearchHit> upper;

    bool complete() const { return reference && lower && upper; }
    // Valid when complete.
    double centre() const;
    double span() const;
    double q() const;
};

// Around the point at index, within the band.
Bandwidth bandwidth_around(const Trace& trace, int index, double drop, BandwidthSide side,
                           const std::optional<FrequencyBand>& band = std::nullopt);
// Around the band's maximum (BelowMaximum) or minimum (AboveMinimum).
Bandwidth bandwidth_search(const Trace& trace, double drop, BandwidthSide side,
                           const std::optional<FrequencyBand>& band = std::nullopt);
