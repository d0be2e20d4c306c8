// Marker searches over sweeps of a series resonator, a filter and a cable, against the
// frequencies their formulas give; bandwidths; peaks and flat tops; the text forms.
#include "core/MarkerSearch.hpp"

#include "AnalyticTraces.hpp"

#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace analytic;

constexpr double INF = std::numeric_limits<double>::infinity();

// The resonance is 1 / (2π·sqrt(L·C)): sqrt(2e-6 · 50e-12) is 1e-8 s, so 15.9155 MHz. Only the 40
// ohms remain there, and 50 / 40 gives the VSWR of 1.25.
const SeriesRlc RESONATOR{40, 2e-6, 50e-12}; // 15.9155 MHz, VSWR 1.25 there
// L·C is the same as the resonator's, so both share one resonance. The width is R / (2πL) with the
// 100 ohms of source and load together: 100 / (2π · 10e-6) is 1.59 MHz.
const SeriesRlc FILTER{0, 10e-6, 10e-12};    // 15.9155 MHz, 1.59 MHz wide at -3 dB
const Cable CABLE{5, 0.66, -1.0 / 3.0};      // turns once every 19.786 MHz

constexpr int64_t RESONATOR_STEP = 100'000;
constexpr int64_t FILTER_STEP = 50'000;
constexpr int64_t CABLE_STEP = 250'000;

const Datapoints& resonator() {
    static const Datapoints d =
        sweep(10'000'000, RESONATOR_STEP, 121, [](double f) { return gammaOf(RESONATOR.impedance(f)); });
    return d;
}
const Datapoints& filterS11() {
    static const Datapoints d = sweep(10'000'000, FILTER_STEP, 241, [](double f) {
        // Reflection of an impedance in series between two 50 ohm ports: Z / (Z + 2 · 50).
        return FILTER.impedance(f) / (FILTER.impedance(f) + 100.0);
    });
    return d;
}
const Datapoints& filterS21() {
    static const Datapoints d = sweep(10'000'000, FILTER_STEP, 241, [](double f) { return FILTER.s21(f); });
    return d;
}
const Datapoints& cable() {
    // 197 points of 250 kHz end at 50 MHz, just far enough to hold the phase zero at 2.5 periods,
    // 49.47 MHz.
    static const Datapoints d = sweep(1'000'000, CABLE_STEP, 197, [](double f) { return CABLE.s11(f); });
    return d;
}

// The grid point where f(x) is smallest over the points between lo and hi: the measured point a
// maximum or minimum search has to land on, found from the formula.
double gridArgmin(const Datapoints& data, double lo, double hi, const std::function<double(double)>& f) {
    // Stays NAN when no grid point lies strictly between lo and hi. The strict comparison of
    // values keeps the lowest frequency among equals. For a maximum, callers pass the negated
    // function.
    double best = NAN;
    double bestValue = INF;
    for (const Datapoint& p : data) {
        const auto hz = static_cast<double>(p.freq);
        if (hz > lo && hz < hi && f(hz) < bestValue) {
            bestValue = f(hz);
            best = hz;
        }
    }
    return best;
}

// R of the cable's input impedance, which peaks where the reflection is real and positive.
double cableR(double f) {
    return gamma_to_impedance(CABLE.s11(f)).real();
}

// What a case must find. A tolerance of 0 goes with hits that are measured points and so must
// match to the last bit; interpolated ones get a fraction of the sweep step.
struct Expected {
    double frequency;
    double tolerance; // Hz
    bool interpolated;
};

// One search and its outcome. The traces are held by reference and must outlive the case, which
// the function statics and NONE do. The mode is given as text, so each case runs through
// parse_search_mode too.
struct Case {
    std::string name;
    const Datapoints& s11;
    const Datapoints& s21;
    std::string readout;
    std::string mode;
    std::optional<FrequencyBand> band;
    std::optional<SearchStart> from;
    std::optional<Expected> expected; // none: nothing to find
};

// Stands for the S21 of one-port sweeps, as a named object that the cases can safely refer to.
const Datapoints NONE;

std::vector<Case> cases() {
    const double f0 = RESONATOR.resonance();
    // A VSWR of 2 is a reflection of (2 - 1) / (2 + 1) = 1/3. With 40 ohms that needs a reactance
    // of -30 or +30 ohms, which puts the two frequencies near 14.77 and 17.15 MHz.
    const auto [vswr2Low, vswr2High] = RESONATOR.frequenciesOfReflection(1.0 / 3.0);
    // Both VSWR and return loss are best where the reactance is smallest, and a minimum search
    // names a measured point: 15.9 MHz here, not the true resonance 15.5 kHz above it.
    const double nearestResonance =
        gridArgmin(resonator(), 0, INF, [](double f) { return std::abs(RESONATOR.reactance(f)); });
    const double filterCentre =
        gridArgmin(filterS21(), 0, INF, [](double f) { return std::abs(FILTER.reactance(f)); });
    const auto [tenDbLow, tenDbHigh] = FILTER.frequenciesOfGain(-10.0);
    const double p = CABLE.period();
    // The reflection is +1/3 at half a period and again at one and a half, where R rises to 100
    // ohms, and -1/3 at a full period, where it falls to 25. Each window reaches a quarter period
    // to both sides of its extreme, so it holds just that one.
    const double firstPeak = gridArgmin(cable(), p / 4, 3 * p / 4, [](double f) { return -cableR(f); });
    const double secondPeak = gridArgmin(cable(), 5 * p / 4, 7 * p / 4, [](double f) { return -cableR(f); });
    const double valley = gridArgmin(cable(), 3 * p / 4, 5 * p / 4, cableR);
    // A straight line through a curve is off by about step² · curvature / 8: within a hundredth
    // of a step here, where the nearest point is up to half a step away.
    const double r = RESONATOR_STEP / 100.0;
    const double fl = FILTER_STEP / 100.0;
    const double c = CABLE_STEP / 1000.0; // the cable's phase runs straight, its X nearly so
    // Starts for a search in one direction. down(INF) begins above the whole sweep, and a start
    // placed on a peak or a zero must lead to the next one, not back to itself.
    const auto up = [](double f) { return SearchStart{f, SearchDirection::Up}; };
    const auto down = [](double f) { return SearchStart{f, SearchDirection::Down}; };
    const auto band = [](double a, double b) {
        // The casts drop the fraction of a hertz, which is little against the margins of 500 Hz
        // and more that the band cases leave.
        return FrequencyBand{static_cast<int64_t>(a), static_cast<int64_t>(b)};
    };
    // Without a start, crossings and next peaks are expected at their lowest frequency. The band
    // edge cases work between two points: the lower -10 dB crossing is at 13.7062 MHz, between
    // 13.70 and 13.75. A band ending 500 Hz above it leaves 13.75 outside and still has to find
    // the crossing; one ending 500 Hz below it has to find nothing, although both points are the
    // same. At resonance the resonator's reflection is negative and real, so its phase jumps
    // between 180 and -180 without passing 0.
    return {
        {"resonance as the reactance's zero",
         resonator(),
         NONE,
         "serx",
         "zero",
         {},
         {},
         Expected{f0, r, true}},
        {"best match on a point",
         resonator(),
         NONE,
         "vswr",
         "min",
         {},
         {},
         Expected{nearestResonance, 0, false}},
        {"return loss minimum",
         resonator(),
         NONE,
         "returnloss",
         "min",
         {},
         {},
         Expected{nearestResonance, 0, false}},
        {"VSWR 2 below resonance",
         resonator(),
         NONE,
         "vswr",
         "target:2",
         {},
         {},
         Expected{vswr2Low, r, true}},
        {"VSWR 2 searched from the top",
         resonator(),
         NONE,
         "vswr",
         "target:2",
         {},
         down(INF),
         Expected{vswr2High, r, true}},
        {"phase through 180 at resonance",
         resonator(),
         NONE,
         "s11phase",
         "target:180",
         {},
         {},
         Expected{f0, r, true}},
        {"-180 degrees is 180", resonator(), NONE, "s11phase", "target:-180", {}, {}, Expected{f0, r, true}},
        {"a wrap of the phase is no zero crossing", resonator(), NONE, "s11phase", "zero", {}, {}, {}},
        {"capacitance changes sign through infinity", resonator(), NONE, "serc", "zero", {}, {}, {}},
        {"filter peak", filterS11(), filterS21(), "s21gain", "max", {}, {}, Expected{filterCentre, 0, false}},
        {"-10 dB below the pass band",
         filterS11(),
         filterS21(),
         "s21gain",
         "target:-10",
         {},
         {},
         Expected{tenDbLow, fl, true}},
        {"-10 dB within a band above it",
         filterS11(),
         filterS21(),
         "s21gain",
         "target:-10",
         band(f0, 22e6),
         {},
         Expected{tenDbHigh, fl, true}},
        {"crossing just inside the band's top, its next point outside",
         filterS11(),
         filterS21(),
         "s21gain",
         "target:-10",
         band(10e6, tenDbLow + fl),
         {},
         Expected{tenDbLow, fl, true}},
        {"crossing just inside the band's bottom, its last point outside",
         filterS11(),
         filterS21(),
         "s21gain",
         "target:-10",
         band(tenDbHigh - fl, 22e6),
         {},
         Expected{tenDbHigh, fl, true}},
        {"crossing just outside the band's top",
         filterS11(),
         filterS21(),
         "s21gain",
         "target:-10",
         band(10e6, tenDbLow - fl),
         {},
         {}},
        {"no crossing within the band",
         filterS11(),
         filterS21(),
         "s21gain",
         "target:-10",
         band(f0 - 1e5, f0 + 1e5),
         {},
         {}},
        {"transmission phase zero at the centre",
         filterS11(),
         filterS21(),
         "s21phase",
         "zero",
         {},
         {},
         Expected{f0, fl, true}},
        {"+45 degrees where X = -100",
         filterS11(),
         filterS21(),
         "s21phase",
         "target:45",
         {},
         {},
         Expected{FILTER.frequencyOfReactance(-100), fl, true}},
        {"cable phase zero, not its wrap",
         cable(),
         NONE,
         "s11phase",
         "zero",
         {},
         {},
         Expected{p / 2, c, true}},
        {"next zero past the wrap",
         cable(),
         NONE,
         "s11phase",
         "zero",
         {},
         up(p / 2),
         Expected{1.5 * p, c, true}},
        {"zero searched from the top",
         cable(),
         NONE,
         "s11phase",
         "zero",
         {},
         down(INF),
         Expected{2.5 * p, c, true}},
        {"the line's first resonance", cable(), NONE, "serx", "zero", {}, {}, Expected{p / 2, c, true}},
        {"first peak of R", cable(), NONE, "serr", "nextpeak", {}, {}, Expected{firstPeak, 0, false}},
        {"next peak of R",
         cable(),
         NONE,
         "serr",
         "nextpeak",
         {},
         up(firstPeak),
         Expected{secondPeak, 0, false}},
        {"valley of R below",
         cable(),
         NONE,
         "serr",
         "nextvalley",
         {},
         down(secondPeak),
         Expected{valley, 0, false}},
    };
}

TEST(MarkerSearch, AnalyticTraces) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const Readout* r = find_readout(c.readout);
        // An assertion that fails here ends the whole test, not just this case; the trace above
        // names the case.
        ASSERT_NE(r, nullptr);
        const auto mode = parse_search_mode(c.mode);
        ASSERT_TRUE(mode);
        const Trace trace = readout_trace(*r, c.s11, c.s21);
        const auto hit = search_trace(trace, {mode->first, mode->second, c.band}, c.from);
        if (!c.expected) {
            // The message is only built when the expectation fails, and then hit holds a value, so
            // reading it is allowed.
            EXPECT_FALSE(hit) << hit->frequency;
            continue;
        }
        ASSERT_TRUE(hit);
        EXPECT_NEAR(hit->frequency, c.expected->frequency, c.expected->tolerance);
        EXPECT_EQ(hit->interpolated, c.expected->interpolated);
        // The point it names is the one nearest the hit, and the value is the readout there.
        const auto f = static_cast<double>(trace.frequencies[static_cast<size_t>(hit->index)]);
        // The sweeps are evenly spaced, so the first two points give the step for all of them.
        const double step = static_cast<double>(trace.frequencies[1] - trace.frequencies[0]);
        EXPECT_LE(std::abs(f - hit->frequency), step / 2);
        if (!hit->interpolated) {
            // Exact equality: a hit on a point has to carry the measured value itself, with no
            // arithmetic done on it.
            EXPECT_EQ(hit->value, trace.values[static_cast<size_t>(hit->index)]);
        } else if (mode->first == SearchMode::Target) {
            // The remainder by 360 makes -180 and 180 the same angle: a difference of 360 becomes
            // 0.
            EXPECT_NEAR(std::remainder(hit->value - mode->second, 360.0), 0.0, 1e-12);
        }
        if (c.band) {
            // Both ends belong to the band, and this holds for interpolated hits as much as for
            // measured points.
            EXPECT_GE(hit->frequency, static_cast<double>(c.band->start));
            EXPECT_LE(hit->frequency, static_cast<double>(c.band->stop));
        }
    }
}

// Point i at i kHz.
Trace synthetic(std::vector<double> values) {
    Trace t;
    // The values are handed in and not derived from sweep data, so the readout has to be set by
    // hand.
    t.readout = find_readout("s21gain");
    for (size_t i = 0; i < values.size(); ++i) {
        t.frequencies.push_back(static_cast<int64_t>(1000 * i));
    }
    // Moved only after the loop has read the size, since the vector may be empty afterwards.
    t.values = std::move(values);
    return t;
}

TEST(MarkerSearch, PeaksAndFlatTops) {
    // Points 2 to 4 form the flat top, 6 is a valley, 7 a peak, and 8 and 9 a flat bottom. Point
    // 10 is the highest but has no neighbour above it.
    const Trace t = synthetic({0, 1, 2, 2, 2, 1, 0, 3, 0, 0, 4});
    // Gives the index of the hit, or -1 for none, so that both outcomes compare as plain numbers.
    auto at = [&](std::optional<SearchStart> from, SearchMode mode = SearchMode::NextPeak) {
        const auto hit = search_trace(t, {mode, 0, {}}, from);
        return hit ? hit->index : -1;
    };
    EXPECT_EQ(at({}), 2); // a flat top counts once, at its first point
    // The start at 2000 Hz is the first point of the flat top, which is passed over in favour of
    // the peak at 7.
    EXPECT_EQ(at(SearchStart{2000, SearchDirection::Up}), 7);
    EXPECT_EQ(at(SearchStart{3000, SearchDirection::Up}), 7);  // not again from within the top
    EXPECT_EQ(at(SearchStart{8000, SearchDirection::Up}), -1); // the sweep's last point is none
    EXPECT_EQ(at(SearchStart{7000, SearchDirection::Down}), 2);
    // Point 0 is as low as point 6 but lies on the sweep's edge, so it is no valley.
    EXPECT_EQ(at({}, SearchMode::NextValley), 6);
    EXPECT_EQ(at(SearchStart{7000, SearchDirection::Up}, SearchMode::NextValley), 8); // a flat bottom
    // The high values are the two ends, and an end never counts as a peak.
    EXPECT_EQ(search_trace(synthetic({5, 1, 0, 1, 5}), {SearchMode::NextPeak, 0, {}}), std::nullopt);
    // Maximum and minimum: the first among equals, within the band only.
    EXPECT_EQ(search_trace(t, {SearchMode::Maximum, 0, FrequencyBand{0, 6000}})->index, 2);
    // The zero at point 0 is outside the band; of those at 6, 8 and 9 the first is taken.
    EXPECT_EQ(search_trace(t, {SearchMode::Minimum, 0, FrequencyBand{2000, 10000}})->index, 6);
    // The band starts above the last point at 10000 Hz, so there is nothing to choose from.
    EXPECT_EQ(search_trace(t, {SearchMode::Maximum, 0, FrequencyBand{10500, 20000}}), std::nullopt);
}

TEST(MarkerSearch, ValuesOnThePointsAndGaps) {
    // A point exactly on the level is the hit itself; NaN (no value) neither matches nor bridges.
    const Trace t = synthetic({-1, 0, 1, NAN, -1, -2});
    auto hit = search_trace(t, {SearchMode::ZeroCrossing, 0, {}});
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->index, 1);
    EXPECT_FALSE(hit->interpolated);
    hit = search_trace(t, {SearchMode::Target, 0.5, {}});
    ASSERT_TRUE(hit);
    EXPECT_DOUBLE_EQ(hit->frequency, 1500);
    EXPECT_EQ(hit->index, 2); // exactly half way: the higher point, as a marker lands
    // The band cuts off the crossing at 1500 Hz. What remains goes from 1 to -1 with the NaN
    // between them, and that must not be read as passing 0.5.
    EXPECT_EQ(search_trace(t, {SearchMode::Target, 0.5, FrequencyBand{2000, 5000}}), std::nullopt);
    hit = search_trace(t, {SearchMode::Target, -1.5, {}});
    ASSERT_TRUE(hit);
    EXPECT_DOUBLE_EQ(hit->frequency, 4500);
    EXPECT_EQ(search_trace(synthetic({}), {SearchMode::Maximum, 0, {}}), std::nullopt);
}

TEST(MarkerSearch, Bandwidths) {
    // Below the filter's peak: the edges 3 dB under the measured maximum, from the formula.
    const Trace gain = readout_trace(*find_readout("s21gain"), filterS11(), filterS21());
    const Bandwidth bw = bandwidth_search(gain, 3.0, BandwidthSide::BelowMaximum);
    ASSERT_TRUE(bw.complete());
    // The largest measured gain sits at 15.9 MHz, slightly below the true peak of 0 dB. The
    // formula therefore starts from the reference the search returned, not from 0.
    const auto [lower, upper] = FILTER.frequenciesOfGain(bw.reference->value - 3.0);
    EXPECT_NEAR(bw.lower->frequency, lower, FILTER_STEP / 100.0);
    EXPECT_NEAR(bw.upper->frequency, upper, FILTER_STEP / 100.0);
    EXPECT_TRUE(bw.lower->interpolated && bw.upper->interpolated);
    // The centre has to be the geometric mean of the edges, which for this circuit is the
    // resonance itself. The arithmetic mean would lie about 20 kHz higher, far beyond the 500 Hz
    // allowed.
    EXPECT_NEAR(bw.centre(), FILTER.resonance(), FILTER_STEP / 100.0);
    // Twice the tolerance of one edge, as the errors of both can add up.
    EXPECT_NEAR(bw.span(), upper - lower, FILTER_STEP / 50.0);
    // About 15.9155 / 1.5877, a Q near 10.02.
    EXPECT_NEAR(bw.q(), FILTER.resonance() / (upper - lower), 1e-3);

    // Above the resonator's return loss dip.
    const Trace rl = readout_trace(*find_readout("returnloss"), resonator(), NONE);
    const Bandwidth dip = bandwidth_search(rl, 3.0, BandwidthSide::AboveMinimum);
    ASSERT_TRUE(dip.complete());
    const auto [dipLow, dipHigh] =
        RESONATOR.frequenciesOfReflection(std::pow(10.0, (dip.reference->value + 3) / 20));
    EXPECT_NEAR(dip.lower->frequency, dipLow, RESONATOR_STEP / 100.0);
    EXPECT_NEAR(dip.upper->frequency, dipHigh, RESONATOR_STEP / 100.0);

    // A maximum on the band's low edge has no lower side within the band.
    const FrequencyBand above{16'500'000, 22'000'000};
    const Bandwidth cut = bandwidth_search(gain, 3.0, BandwidthSide::BelowMaximum, above);
    ASSERT_TRUE(cut.reference);
    EXPECT_EQ(cut.reference->frequency, 16'500'000);
    EXPECT_FALSE(cut.lower);
    ASSERT_TRUE(cut.upper);
    // One edge is not enough: complete() needs both, though the reference and the upper edge are
    // there.
    EXPECT_FALSE(cut.complete());
    // No drop, no bandwidth.
    EXPECT_FALSE(bandwidth_search(gain, 0.0, BandwidthSide::BelowMaximum).reference);
}

TEST(MarkerSearch, TextForms) {
    for (const SearchMode mode : {SearchMode::Maximum, SearchMode::Minimum, SearchMode::Target,
                                  SearchMode::ZeroCrossing, SearchMode::NextPeak, SearchMode::NextValley}) {
        // Only Target carries a number; the other modes have to come back with 0. -10.25 is exact
        // in binary, so the comparison below can ask for equality.
        const SearchSpec spec{mode, mode == SearchMode::Target ? -10.25 : 0.0, {}};
        const auto back = parse_search_mode(search_mode_text(spec));
        ASSERT_TRUE(back) << search_mode_text(spec);
        EXPECT_EQ(back->first, spec.mode);
        EXPECT_EQ(back->second, spec.target);
    }
    // Names are matched in full and by case, and a target has to be a finite number directly after
    // the colon.
    for (const char* bad :
         {"", "maximum", "target:", "target:x", "target:nan", "target:inf", "Max", "target: 3"}) {
        EXPECT_FALSE(parse_search_mode(bad)) << bad;
    }
    // The parentheses round the expected band are needed: without them the macro would take the
    // comma inside the braces as one between its arguments.
    EXPECT_EQ(parse_band("7M:7.3M"), (FrequencyBand{7'000'000, 7'300'000}));
    EXPECT_EQ(parse_band(band_text({14'000'000, 14'350'000})), (FrequencyBand{14'000'000, 14'350'000}));
    // Equal ends make a valid band of a single frequency; only a stop below the start is refused,
    // as in the list that follows.
    EXPECT_EQ(parse_band("5M:5M"), (FrequencyBand{5'000'000, 5'000'000}));
    for (const char* bad : {"7M", "7.3M:7M", "x:1M", "1M:", ":1M", "1M:2M:3M"}) {
        EXPECT_FALSE(parse_band(bad)) << bad;
    }
}

} // namespace
