/*
 * Finds places on a sweep: the point a marker belongs to, extremes, level crossings, peaks and
 * valleys, and the edges of a bandwidth. search_trace() turns the band into a range of indices
 * with band_indices() and hands it to the search for the mode; bandwidth_search() takes an extreme
 * from it and bandwidth_around() walks outwards from there. Frequencies must ascend, since the
 * band is found by binary search and the marker walk stops at the first point that lies farther
 * away. Where nothing is found, the searches return an empty optional and the bandwidth leaves its
 * edges unset.
 */
#include "core/MarkerSearch.hpp"

#include "core/Formatting.hpp"
#include "core/NumberText.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>

// Walks up the points while the distance to the frequency does not grow; the point before the
// first farther one is the nearest. Without data, or more than half a step beyond an end, the
// place stays at its defaults, which anchor_marker() tells by the location.
MarkerPlace find_marker_place(const Datapoints& data, int64_t frequency) {
    MarkerPlace place;
    if (data.empty()) {
        return place;
    }
    const size_t n = data.size();
    const int64_t f = frequency;
    // A single point has no step: only its own frequency lies on the data.
    const int64_t lowStep = n > 1 ? data[1].freq - data[0].freq : 0;
    const int64_t highStep = n > 1 ? data[n - 1].freq - data[n - 2].freq : 0;
    // With points at 100, 110 and 120, 95 still belongs to the data and 94 does not. Halving as a
    // double keeps the half of an odd step.
    if (static_cast<double>(f) + static_cast<double>(lowStep) / 2 < static_cast<double>(data[0].freq) ||
        static_cast<double>(f) - static_cast<double>(highStep) / 2 > static_cast<double>(data[n - 1].freq)) {
        return place;
    }
    // Any distance is nearer than none: the last frequency as a start failed a sweep whose first
    // point lies closer to 0 Hz than to a frequency just above the last point.
    int64_t best = std::numeric_limits<int64_t>::max();
    for (size_t i = 0; i < n; ++i) {
        const int64_t distance = std::llabs(data[i].freq - f);
        // Equal distances move on, so the higher point wins a tie: for 105 among 100, 110 and 120
        // the distances are 5, 5 and 15, the walk stops at index 2 and the location is 1, with 120
        // as next and 100 as previous.
        if (distance <= best) {
            best = distance;
            continue;
        }
        place.location = static_cast<int>(i) - 1;
        place.next = data[i].freq;
        if (i >= 2) {
            place.previous = data[i - 2].freq;
        }
        return place;
    }
    // The distance never grew, so the last point is the nearest and has no next one.
    place.location = static_cast<int>(n) - 1;
    if (n >= 2) {
        place.previous = data[n - 2].freq;
    }
    return place;
}

MarkerAnchor anchor_marker(const Datapoints& data, int64_t frequency) {
    MarkerAnchor anchor;
    if (data.empty()) {
        return anchor;
    }
    const size_t n = data.size();
    const MarkerPlace place = find_marker_place(data, frequency);
    if (place.location >= 0) {
        anchor.location = place.location;
        anchor.next = place.next;
        anchor.previous = place.previous;
        return anchor;
    }
    // Off the data, or (on a sweep from 0 Hz) a frequency the walk cannot start on: the
    // nearer end either way.
    const auto f = static_cast<double>(frequency);
    const auto first = static_cast<double>(data.front().freq);
    const auto last = static_cast<double>(data.back().freq);
    // Compares how far the frequency lies below the first point with how far above the last. For a
    // sweep from 100 to 120, 50 gives 50 > -70 and takes the low end; 150 gives -50 > 30, which is
    // false, and takes the high end.
    const bool low = first - f > f - last;
    anchor.location = low ? 0 : static_cast<int>(n) - 1;
    if (n > 1) {
        if (low) {
            anchor.next = data[1].freq;
        } else {
            anchor.previous = data[n - 2].freq;
        }
    }
    // Outside only beyond a whole step: a sweep whose last segment stops a step short of the
    // stop still holds a marker put on the stop.
    const double lowStep = n > 1 ? static_cast<double>(data[1].freq) - first : 0.0;
    const double highStep = n > 1 ? last - static_cast<double>(data[n - 2].freq) : 0.0;
    // With points 10 apart from 100, 94 is off the data for find_marker_place() but gets no side
    // here, since 104 is not below 100; 89 is Below. A single point has a step of 0, so any other
    // frequency is outside.
    if (f + lowStep < first) {
        anchor.side = MarkerAnchor::Side::Below;
    } else if (f - highStep > last) {
        anchor.side = MarkerAnchor::Side::Above;
    }
    return anchor;
}

namespace {

// Into (−180, 180].
double wrapDegrees(double degrees) {
    // fmod keeps the sign and stays within one turn, so one correction is enough: 190 becomes
    // -170, and -180 becomes 180.
    double w = std::fmod(degrees, 360.0);
    if (w > 180.0) {
        w -= 360.0;
    } else if (w <= -180.0) {
        w += 360.0;
    }
    return w;
}

Continuity continuityOf(const Trace& trace) {
    return trace.readout != nullptr ? trace.readout->continuity : Continuity::Continuous;
}

// How far (0 … 1, both excluded) along the straight line from a to b the readout meets level;
// empty when it does not, or when the readout does not run on between the two.
std::optional<double> crossingFraction(Continuity continuity, double a, double b, double level) {
    // A NaN or infinite end gives no line to follow.
    if (!std::isfinite(a) || !std::isfinite(b)) {
        return std::nullopt;
    }
    if (continuity == Continuity::Angle) {
        // The shorter way round from a.
        double d = b - a;
        // From 170 to -170 the difference is -340, which becomes 20: the line runs on through 180.
        // A step of exactly half a turn counts as rising.
        if (d > 180.0) {
            d -= 360.0;
        } else if (d <= -180.0) {
            d += 360.0;
        }
        // The turn of the level nearest the step's middle is the only one it may pass.
        const double l = level + 360.0 * std::nearbyint((a + d / 2 - level) / 360.0);
        // For a = 170, d = 20 and level -175, the turn nearest the middle is l = 185, and the
        // fraction is 15 / 20 = 0.75. The comparisons are strict because a point that lies on the
        // level itself is left to onLevel().
        if ((d > 0 && a < l && l < a + d) || (d < 0 && a + d < l && l < a)) {
            return (l - a) / d;
        }
        return std::nullopt;
    }
    // A reciprocal readout may change sign through infinity rather than zero, so a step between
    // signs has no crossing, not even of level 0.
    if (continuity == Continuity::Reciprocal && (a < 0) != (b < 0)) {
        return std::nullopt;
    }
    if ((a < level && level < b) || (b < level && level < a)) {
        // From -10 to -14, level -13 is met at -3 / -4 = 0.75.
        return (level - a) / (b - a);
    }
    return std::nullopt;
}

// Reads a trace by int index and applies its readout's continuity to levels and crossings. It
// keeps a reference, so the trace must outlive it, and indices are not checked.
class TraceView {
public:
    explicit TraceView(const Trace& trace)
        : t_(trace)
        , continuity_(continuityOf(trace)) {}

    int size() const { return static_cast<int>(t_.values.size()); }
    double v(int i) const { return t_.values[static_cast<size_t>(i)]; }
    double f(int i) const { return static_cast<double>(t_.frequencies[static_cast<size_t>(i)]); }

    // The last field is false for a measured point and true for a crossing worked out between two.
    SearchHit point(int i) const { return {i, f(i), v(i), false}; }

    // The level as the readout holds it: an angle within (−180, 180].
    double level(double target) const {
        return continuity_ == Continuity::Angle ? wrapDegrees(target) : target;
    }

    bool onLevel(int i, double level) const {
        // 180 and -180 are the same angle, and level() gives only 180 for it, so a point held as
        // -180 must match as well.
        return v(i) == level || (continuity_ == Continuity::Angle && level == 180.0 && v(i) == -180.0);
    }

    // The crossing of level between points i and i + 1.
    std::optional<SearchHit> crossing(int i, double level) const {
        // The caller makes sure that point i + 1 exists.
        const auto t = crossingFraction(continuity_, v(i), v(i + 1), level);
        if (!t) {
            return std::nullopt;
        }
        // The nearer point; exactly half way the higher one, as a marker placed there lands.
        return SearchHit{*t < 0.5 ? i : i + 1, f(i) + *t * (f(i + 1) - f(i)), level, true};
    }

private:
    const Trace& t_;
    Continuity continuity_;
};

bool inBand(const std::optional<FrequencyBand>& band, double frequency) {
    return !band ||
           (frequency >= static_cast<double>(band->start) && frequency <= static_cast<double>(band->stop));
}

// Gives the first place strictly beyond the start in the search's direction, so repeating the
// search from a hit moves on to the next one. Without a start it runs up from the bottom of the
// band.
std::optional<SearchHit> levelSearch(const TraceView& t, double target, std::pair<int, int> range,
                                     const std::optional<FrequencyBand>& band,
                                     const std::optional<SearchStart>& from) {
    const double level = t.level(target);
    const auto [lo, hi] = range;
    const int n = t.size();
    // Segments that reach over the band's ends count where they cross inside it.
    if (!from || from->direction == SearchDirection::Up) {
        const double after = from ? from->frequency : -INFINITY;
        // Starts a point early for the segment that enters the band. With points at 100, 200 and
        // 300 and a band of 150 to 250, only index 1 is inside, yet segments 0 and 1 are both
        // tried: a crossing at 170 counts, one at 130 does not.
        for (int i = std::max(lo - 1, 0); i <= hi; ++i) {
            // Going up, a point comes before the segment that starts at it; the downward loop
            // tries them in reverse, so the hit nearest the start is met first either way.
            if (i >= lo && t.f(i) > after && t.onLevel(i, level)) {
                return t.point(i);
            }
            if (i + 1 < n) {
                const auto hit = t.crossing(i, level);
                if (hit && inBand(band, hit->frequency) && hit->frequency > after) {
                    return hit;
                }
            }
        }
        return std::nullopt;
    }
    const double before = from->frequency;
    for (int i = hi; i >= std::max(lo - 1, 0); --i) {
        if (i + 1 < n) {
            const auto hit = t.crossing(i, level);
            if (hit && inBand(band, hit->frequency) && hit->frequency < before) {
                return hit;
            }
        }
        if (i >= lo && t.f(i) < before && t.onLevel(i, level)) {
            return t.point(i);
        }
    }
    return std::nullopt;
}

// Finds the next local peak or valley. The band limits only where the turn may stand: its
// neighbours are read from the whole trace, so a point at the band's edge can still be one.
std::optional<SearchHit> turnSearch(const TraceView& t, bool valley, std::pair<int, int> range,
                                    const std::optional<SearchStart>& from) {
    const auto [lo, hi] = range;
    const int n = t.size();
    auto beyond = [valley](double a, double b) { return valley ? a < b : a > b; };
    // i is the first point of a flat top (or a single point) with both sides below it.
    auto turnsAt = [&](int i) {
        // The rise must be strict, so only the first point of a flat top qualifies, and the
        // trace's first point never does. A NaN neighbour fails the comparison too.
        if (i < 1 || !beyond(t.v(i), t.v(i - 1))) {
            return false;
        }
        // Skips the flat part and asks for a fall after it: 1, 3, 3, 2 turns at index 1, while 1,
        // 3, 3, 4 does not turn, nor does a top that runs to the end of the trace.
        int j = i;
        while (j + 1 < n && t.v(j + 1) == t.v(i)) {
            ++j;
        }
        return j + 1 < n && beyond(t.v(i), t.v(j + 1));
    };
    if (!from || from->direction == SearchDirection::Up) {
        const double after = from ? from->frequency : -INFINITY;
        for (int i = std::max(lo, 1); i <= hi; ++i) {
            if (t.f(i) > after && turnsAt(i)) {
                return t.point(i);
            }
        }
        return std::nullopt;
    }
    for (int i = hi; i >= std::max(lo, 1); --i) {
        if (t.f(i) < from->frequency && turnsAt(i)) {
            return t.point(i);
        }
    }
    return std::nullopt;
}

} // namespace

int64_t SearchHit::hz() const {
    // Rounds to the nearest whole hertz; in the default rounding mode a half goes to the even one,
    // 100.5 to 100.
    return static_cast<int64_t>(std::nearbyint(frequency));
}

// The words must match those parse_search_mode() accepts, so that a written mode can be read back.
std::string search_mode_text(const SearchSpec& spec) {
    switch (spec.mode) {
    case SearchMode::Maximum:
        return "max";
    case SearchMode::Minimum:
        return "min";
    case SearchMode::Target:
        return "target:" + shortest_double(spec.target);
    case SearchMode::ZeroCrossing:
        return "zero";
    case SearchMode::NextPeak:
        return "nextpeak";
    case SearchMode::NextValley:
        return "nextvalley";
    }
    return {};
}

// Names must match exactly, case included. Modes without a target give 0.0 as the number, and a
// target must be finite.
std::optional<std::pair<SearchMode, double>> parse_search_mode(std::string_view text) {
    static constexpr std::pair<std::string_view, SearchMode> plain[] = {
        {"max", SearchMode::Maximum},           {"min", SearchMode::Minimum},
        {"zero", SearchMode::ZeroCrossing},     {"nextpeak", SearchMode::NextPeak},
        {"nextvalley", SearchMode::NextValley},
    };
    for (const auto& [name, mode] : plain) {
        if (text == name) {
            return std::pair{mode, 0.0};
        }
    }
    constexpr std::string_view prefix = "target:";
    if (text.starts_with(prefix)) {
        const auto value = parse_double(text.substr(prefix.size()));
        if (value && std::isfinite(*value)) {
            return std::pair{SearchMode::Target, *value};
        }
    }
    return std::nullopt;
}

std::string band_text(const FrequencyBand& band) {
    return std::to_string(band.start) + ":" + std::to_string(band.stop);
}

std::optional<FrequencyBand> parse_band(std::string_view text) {
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    const int64_t start = parse_frequency(text.substr(0, colon));
    const int64_t stop = parse_frequency(text.substr(colon + 1));
    // This refuses a negative stop as well, because it either lies below the start or comes with a
    // negative start. A band of a single frequency is allowed.
    if (start < 0 || stop < start) {
        return std::nullopt;
    }
    return FrequencyBand{start, stop};
}

// First and last index inside the band, both included. Lists of different lengths give nothing,
// which protects the index access of the searches.
std::optional<std::pair<int, int>> band_indices(const Trace& trace,
                                                const std::optional<FrequencyBand>& band) {
    const auto& f = trace.frequencies;
    if (f.empty() || f.size() != trace.values.size()) {
        return std::nullopt;
    }
    if (!band) {
        return std::pair{0, static_cast<int>(f.size()) - 1};
    }
    const auto lo = std::lower_bound(f.begin(), f.end(), band->start);
    const auto hi = std::upper_bound(f.begin(), f.end(), band->stop);
    // No point lies in the band. Even if a segment passes over it, search_trace() then finds no
    // crossing.
    if (lo >= hi) {
        return std::nullopt;
    }
    // The upper bound is one past the last point, hence the -1: for 100, 200 and 300 with the band
    // 150 to 300 the pair is 1 and 2.
    return std::pair{static_cast<int>(lo - f.begin()), static_cast<int>(hi - f.begin()) - 1};
}

// The start matters only to the level and turn searches; maximum and minimum look at the whole
// band whatever it says.
std::optional<SearchHit> search_trace(const Trace& trace, const SearchSpec& spec,
                                      std::optional<SearchStart> from) {
    const auto range = band_indices(trace, spec.band);
    if (!range) {
        return std::nullopt;
    }
    const TraceView t(trace);
    switch (spec.mode) {
    case SearchMode::Maximum:
    case SearchMode::Minimum: {
        const auto [lo, hi] = *range;
        const std::span<const double> inBand(trace.values.data() + lo, static_cast<size_t>(hi - lo + 1));
        // The index counts from the band's first point, so lo is added back; a negative one means
        // no extreme was found.
        const int k = extreme_index(inBand, spec.mode == SearchMode::Minimum);
        return k < 0 ? std::nullopt : std::optional(t.point(lo + k));
    }
    case SearchMode::Target:
        return levelSearch(t, spec.target, *range, spec.band, from);
    case SearchMode::ZeroCrossing:
        return levelSearch(t, 0.0, *range, spec.band, from);
    case SearchMode::NextPeak:
        return turnSearch(t, false, *range, from);
    case SearchMode::NextValley:
        return turnSearch(t, true, *range, from);
    }
    return std::nullopt;
}

// Geometric mean of the edges: 100 and 400 give 200, with a span of 300 and a q of about 0.67. All
// three need both edges to be set.
double Bandwidth::centre() const {
    return std::sqrt(lower->frequency * upper->frequency);
}

double Bandwidth::span() const {
    return upper->frequency - lower->frequency;
}

double Bandwidth::q() const {
    return centre() / span();
}

Bandwidth bandwidth_around(const Trace& trace, int index, double drop, BandwidthSide side,
                           const std::optional<FrequencyBand>& band) {
    Bandwidth result;
    const auto range = band_indices(trace, band);
    // Written as !(drop > 0) so that a NaN drop is refused along with zero and negative ones.
    if (!range || index < range->first || index > range->second || !(drop > 0) || !std::isfinite(drop)) {
        return result;
    }
    const TraceView t(trace);
    if (!std::isfinite(t.v(index))) {
        return result;
    }
    const auto [lo, hi] = *range;
    const int n = t.size();
    // The reference is set even when an edge is not found later, so a result may hold it alone.
    result.reference = t.point(index);
    // A maximum of -1 with a drop of 3 looks for -4; from a minimum the level lies above instead.
    // An angle's level is wrapped like its values.
    const double level = t.level(side == BandwidthSide::BelowMaximum ? t.v(index) - drop : t.v(index) + drop);
    // NaN compares false, so points without a value are passed over.
    auto reached = [&](int i) {
        return side == BandwidthSide::BelowMaximum ? t.v(i) <= level : t.v(i) >= level;
    };
    // The first point at or past the level on each side; the edge is on it, or where the line
    // from its neighbour towards the reference crosses the level. Past the band's end only that
    // crossing may still lie inside the band.
    for (int i = index - 1; i >= std::max(lo - 1, 0); --i) {
        if (!reached(i)) {
            continue;
        }
        // For values -6, -3 and -1 at 100, 200 and 300 with the level at -4, the walk from index 2
        // stops at index 0 and the line to index 1 crosses at about 166.7. A point exactly on the
        // level needs no crossing and is the edge itself.
        const auto hit = t.v(i) == level ? std::nullopt : t.crossing(i, level);
        if (hit && inBand(band, hit->frequency)) {
            result.lower = hit;
        } else if (i >= lo) {
            result.lower = t.point(i);
        }
        // The walk ends at the first point that reached the level even if no edge inside the band
        // came of it; going on would report a dip farther out.
        break;
    }
    for (int i = index + 1; i <= std::min(hi + 1, n - 1); ++i) {
        if (!reached(i)) {
            continue;
        }
        // Mirrors the lower side: the segment towards the reference now starts at i - 1.
        const auto hit = t.v(i) == level ? std::nullopt : t.crossing(i - 1, level);
        if (hit && inBand(band, hit->frequency)) {
            result.upper = hit;
        } else if (i <= hi) {
            result.upper = t.point(i);
        }
        break;
    }
    return result;
}

Bandwidth bandwidth_search(const Trace& trace, double drop, BandwidthSide side,
                           const std::optional<FrequencyBand>& band) {
    const SearchSpec spec{side == BandwidthSide::BelowMaximum ? SearchMode::Maximum : SearchMode::Minimum,
                          0.0, band};
    // The same band bounds both the extreme and the edges; without an extreme the result stays
    // empty.
    const auto extreme = search_trace(trace, spec);
    if (!extreme) {
        return {};
    }
    return bandwidth_around(trace, extreme->index, drop, side, band);
}
