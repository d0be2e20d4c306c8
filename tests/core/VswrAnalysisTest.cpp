// Peak search, VSWR sections, the magnetic-loop figures and marker placement on hand-made
// sweeps whose every figure is known.
#include "core/Analysis/VswrAnalysis.hpp"

#include "core/Analysis/PeakSearch.hpp"
#include "core/MarkerSearch.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr int64_t KHZ = 1000;
constexpr int64_t MHZ = 1000000;

// S11 points of the given VSWR (a real reflection coefficient, so a resistance).
Datapoints fromVswr(const std::vector<std::pair<int64_t, double>>& points) {
    // Inverts VSWR = (1 + |Γ|) / (1 - |Γ|): VSWR 3 gives Γ = 0.5 and VSWR 1.5 gives 0.2. With a
    // positive real Γ the resistance is 50 Ω times the VSWR.
    Datapoints data;
    for (const auto& [f, v] : points) {
        data.push_back({f, (v - 1.0) / (v + 1.0), 0.0});
    }
    return data;
}

using Row = ResultRow;
using K = ResultRow::Kind;

// Builds an expected caption and value row, so that whole reports can be compared with ==.
Row field(const char* caption, const char* text) {
    return {K::Field, caption, text};
}
const Row LINE{K::Line, {}, {}};

TEST(PeakSearch, SourcesTiesAndUnits) {
    // S21: two equal maxima (the lower frequency wins); S11: VSWR 3, 1.5, 2 (resistances
    // 150, 75, 100 Ω).
    Datapoints s21;
    for (const auto& [f, g] :
         std::vector<std::pair<int64_t, double>>{{1, -1.0}, {2, 0.0}, {3, -2.0}, {4, 0.0}}) {
        // The gain in dB becomes a voltage ratio, hence the 20: -2 dB is stored as about 0.794.
        s21.push_back({f * MHZ, std::pow(10.0, g / 20.0), 0.0});
    }
    const Datapoints s11 = fromVswr({{1 * MHZ, 3.0}, {2 * MHZ, 1.5}, {3 * MHZ, 2.0}, {4 * MHZ, 2.0}});
    struct Case {
        PeakSource source;
        // True asks for the smallest value, false for the largest.
        bool lowest;
        int64_t frequency;
        const char* value;
    };
    const Case cases[] = {
        {PeakSource::S21Gain, false, 2 * MHZ, "0.0 dB"},
        {PeakSource::S21Gain, true, 3 * MHZ, "-2.0 dB"},
        {PeakSource::Vswr, true, 2 * MHZ, "1.5"},
        {PeakSource::Vswr, false, 1 * MHZ, "3.0"},
        {PeakSource::Resistance, false, 1 * MHZ, "150.0 \u2126"},
        {PeakSource::Resistance, true, 2 * MHZ, "75.0 \u2126"},
    };
    for (const Case& c : cases) {
        const auto peak = peak_search(s11, s21, c.source, c.lowest);
        ASSERT_TRUE(peak.has_value());
        EXPECT_EQ(peak->frequency, c.frequency) << static_cast<int>(c.source) << c.lowest;
        EXPECT_EQ(peak->valueText, c.value) << static_cast<int>(c.source) << c.lowest;
    }
    // The frequency text carries six significant digits: 2.00000MHz here, 10.0000MHz further down.
    EXPECT_EQ(peak_search(s11, s21, PeakSource::S21Gain, false)->frequencyText, "2.00000MHz");
    // Γ = ±0.2j: Z = 46.15 ± 19.23j Ω.
    const Datapoints reactive = {{1 * MHZ, 0.0, 0.2}, {2 * MHZ, 0.0, -0.2}};
    EXPECT_EQ(peak_search(reactive, {}, PeakSource::Reactance, false)->valueText, "19.231 \u2126");
    EXPECT_EQ(peak_search(reactive, {}, PeakSource::Reactance, true)->valueText, "-19.231 \u2126");
    EXPECT_EQ(peak_search(reactive, {}, PeakSource::Reactance, true)->frequency, 2 * MHZ);
    // No S21 data (a 1-port file) and no data at all: nothing found.
    EXPECT_FALSE(peak_search(s11, {}, PeakSource::S21Gain, false).has_value());
    EXPECT_FALSE(peak_search({}, {}, PeakSource::Vswr, true).has_value());
}

TEST(PeakSearch, TotalReflectionIsNoMatch) {
    // |Γ| = 1 and |Γ| > 1 would read as VSWR 1 and a negative VSWR; both are the worst match.
    const Datapoints s11 = {{1 * MHZ, 1.0, 0.0}, {2 * MHZ, 0.2, 0.0}, {3 * MHZ, -1.05, 0.0}};
    // By the plain formula the point at 3 MHz has (1 + 1.05) / (1 - 1.05) = -41, which would win a
    // search for the lowest value. The real best is 2 MHz, where Γ = 0.2 gives 1.2 / 0.8 = 1.5.
    const auto best = peak_search(s11, {}, PeakSource::Vswr, true);
    ASSERT_TRUE(best.has_value());
    EXPECT_EQ(best->frequency, 2 * MHZ);
    EXPECT_EQ(best->valueText, "1.5");
    EXPECT_EQ(peak_search(s11, {}, PeakSource::Vswr, false)->valueText, "\u221e");
    // The closing 9.0 matters: a section ends before the last point, so without it the reading for
    // |Γ| > 1 would be last and would not be put to the test.
    EXPECT_TRUE(vswr_sections(std::vector<double>{s11[0].vswr(), s11[2].vswr(), 9.0}, 1.5).empty());
}

TEST(VswrAnalysis, SectionsEndBeforeTheLastPoint) {
    struct Case {
        std::vector<double> vswr;
        // Each section is three indices into vswr: its first point, its lowest point and its last
        // point.
        std::vector<VswrSection> expected;
    };
    // In the second list the points 3, 4 and 5 are all under 1.5, but point 5 is the last of the
    // sweep, so the section ends at 4. In the final list the lowest value, 1.0, is the last point
    // and is left out as well, which makes index 2 the minimum. A single point therefore gives no
    // section.
    const Case cases[] = {
        {{}, {}},
        {{1.2}, {}},
        {{2.0, 1.4, 1.2, 1.3, 2.0}, {{1, 2, 3}}},
        {{1.2, 1.1, 2.0, 1.4, 1.4, 1.45}, {{0, 1, 1}, {3, 3, 4}}}, // equal minima: the first
        {{2.0, 1.5, 1.49}, {}},                                    // 1.5 is not under 1.5
        {{2.0, 1.2, 1.1, 1.0}, {{1, 2, 2}}},                       // runs into the end
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vswr_sections(c.vswr, 1.5), c.expected) << c.vswr.size();
    }
}

TEST(VswrAnalysis, RowsOfOneDipOneSpotAndNone) {
    // Three neighbouring points lie under 1.5, so the dip gets the four-row form. The span is 7200
    // - 7000 = 200 kHz, and the minimum of 1.234 is shown with two decimals.
    const Datapoints dip = fromVswr(
        {{6900 * KHZ, 3.0}, {7000 * KHZ, 1.4}, {7100 * KHZ, 1.234}, {7200 * KHZ, 1.45}, {7300 * KHZ, 3.0}});
    VswrReport r = analyse_vswr(dip, 1.5);
    EXPECT_EQ(r.rows, (std::vector<Row>{field("Start", "7.00000MHz"), field("Minimum", "7.10000MHz (1.23)"),
                                        field("End", "7.20000MHz"), field("Span", "200.000kHz")}));
    EXPECT_EQ(r.minimums, (std::vector<VswrSection>{{1, 2, 3}}));

    // A section of one point has no width and shrinks to a single "Low spot" row. A line row
    // stands between two sections, with none after the last.
    const Datapoints spot =
        fromVswr({{7 * MHZ, 3.0}, {8 * MHZ, 1.2}, {9 * MHZ, 3.0}, {10 * MHZ, 1.3}, {11 * MHZ, 2.0}});
    r = analyse_vswr(spot, 1.5);
    EXPECT_EQ(r.rows,
              (std::vector<Row>{field("Low spot", "8.00000MHz"), LINE, field("Low spot", "10.0000MHz")}));

    // The limit is printed with the decimals it needs but at least one: 2.0 stays "2.0" and 2.56
    // keeps both digits.
    for (const auto& [limit, text] :
         std::vector<std::pair<double, const char*>>{{1.5, "No areas found with VSWR below 1.5."},
                                                     {2.0, "No areas found with VSWR below 2.0."},
                                                     {2.56, "No areas found with VSWR below 2.56."}}) {
        r = analyse_vswr({}, limit);
        EXPECT_EQ(r.rows, (std::vector<Row>{{K::Text, {}, text}}));
        EXPECT_TRUE(r.minimums.empty());
    }
}

TEST(VswrAnalysis, MoreDipsThanShownKeepsTheLowestBestFirst) {
    const Datapoints four = fromVswr({{1 * MHZ, 3.0},
                                      {2 * MHZ, 1.4},
                                      {3 * MHZ, 3.0},
                                      {4 * MHZ, 1.1},
                                      {5 * MHZ, 3.0},
                                      {6 * MHZ, 1.3},
                                      {7 * MHZ, 3.0},
                                      {8 * MHZ, 1.2},
                                      {9 * MHZ, 3.0}});
    const VswrReport r = analyse_vswr(four, 1.5);
    ASSERT_FALSE(r.rows.empty());
    EXPECT_EQ(r.rows.front(), (Row{K::BoldText, {}, "More than 3 dips found. Lowest shown."}));
    // The sections are ordered by their lowest VSWR, not by frequency: 1.1 at index 3, 1.2 at
    // index 7, 1.3 at index 5. The dip of 1.4 at index 1 is the one dropped.
    EXPECT_EQ(r.minimums, (std::vector<VswrSection>{{3, 3, 3}, {7, 7, 7}, {5, 5, 5}}));
    EXPECT_EQ(r.rows.size(), 6u); // heading, three spots, two lines between them
    EXPECT_EQ(r.rows.back(), field("Low spot", "6.00000MHz"));
}

TEST(MagLoopAnalysis, QualityFactorAndTheNextSweep) {
    // The limit here is 2.56, so the best dip runs from 14000 kHz (2.5) to 14100 kHz (2.0), with
    // 4.0 on either side.
    const Datapoints dip = fromVswr({{13950 * KHZ, 4.0},
                                     {14000 * KHZ, 2.5},
                                     {14050 * KHZ, 1.1},
                                     {14100 * KHZ, 2.0},
                                     {14150 * KHZ, 4.0},
                                     {14200 * KHZ, 1.2}, // a second, worse dip: not shown
                                     {14250 * KHZ, 4.0}});
    MagLoopReport r = analyse_magloop(dip);
    // Q is the frequency of the minimum over the width of the section: 14050 / (14100 - 14000) =
    // 140.5, reported as 140.
    EXPECT_EQ(r.q, 140);
    ASSERT_TRUE(r.sweepRange.has_value());
    // For a dip with a width, the next sweep is the section itself, from its first point to its
    // last.
    EXPECT_EQ(*r.sweepRange, std::make_pair(14000 * KHZ, 14100 * KHZ));
    ASSERT_FALSE(r.vswr.rows.empty());
    EXPECT_EQ(r.vswr.rows.front(), (Row{K::BoldText, {}, "More than 1 dips found. Lowest shown."}));
    EXPECT_EQ(r.vswr.rows.back(), field("Q", "140"));

    // A single point under the limit has no width to divide by, so there is no Q and no Q row. The
    // next sweep then reaches 250 kHz to either side: 7100 - 250 = 6850 and 7100 + 250 = 7350 kHz.
    const Datapoints spot = fromVswr({{7 * MHZ, 3.0}, {7100 * KHZ, 2.0}, {7200 * KHZ, 3.0}});
    r = analyse_magloop(spot);
    EXPECT_FALSE(r.q.has_value());
    EXPECT_EQ(*r.sweepRange, std::make_pair(6850 * KHZ, 7350 * KHZ));
    EXPECT_EQ(r.vswr.rows, (std::vector<Row>{field("Low spot", "7.10000MHz")}));
    // Near 0 Hz the range stops at 0.
    r = analyse_magloop(fromVswr({{0, 3.0}, {100 * KHZ, 2.0}, {200 * KHZ, 3.0}}));
    // 100 - 250 kHz would be negative, so the lower end is held at 0; the upper end stays at 100 +
    // 250 = 350 kHz.
    EXPECT_EQ(*r.sweepRange, std::make_pair(int64_t{0}, 350 * KHZ));

    // Without a dip there is no range to propose, so sweepRange has to be tested before it is
    // read.
    r = analyse_magloop(fromVswr({{7 * MHZ, 3.0}, {8 * MHZ, 3.0}}));
    EXPECT_FALSE(r.sweepRange.has_value());
    EXPECT_EQ(r.vswr.rows, (std::vector<Row>{{K::Text, {}, "No areas found with VSWR below 2.56."}}));
}

TEST(MarkerSearch, NearestPointWithTiesGoingUp) {
    const Datapoints data = {{1 * MHZ, 0, 0}, {2 * MHZ, 0, 0}, {3 * MHZ, 0, 0}};
    struct Case {
        int64_t f;
        int location;
        // The next and previous members are the frequencies of the neighbouring points, not
        // indices; -1 means there is none.
        int64_t next;
        int64_t previous;
    };
    // The points are 1 MHz apart and a marker may lie up to half a step outside the sweep, bounds
    // included: 500 and 3500 kHz still find an end point, 499 and 3600 kHz do not. 2500 kHz is
    // equally far from two points and takes the upper one, index 2.
    const Case cases[] = {
        {2500 * KHZ, 2, -1, 2 * MHZ}, {2400 * KHZ, 1, 3 * MHZ, 1 * MHZ}, {3600 * KHZ, -1, -1, -1},
        {3500 * KHZ, 2, -1, 2 * MHZ}, {500 * KHZ, 0, 2 * MHZ, -1},       {499 * KHZ, -1, -1, -1},
    };
    for (const Case& c : cases) {
        const MarkerPlace p = find_marker_place(data, c.f);
        EXPECT_EQ(p.location, c.location) << c.f;
        EXPECT_EQ(p.next, c.next) << c.f;
        EXPECT_EQ(p.previous, c.previous) << c.f;
    }
    EXPECT_EQ(find_marker_place({}, 1).location, -1);
    // A sweep from close to 0 Hz: within half a step above its last point is still its last point.
    const Datapoints low = {{100, 0, 0}, {1 * MHZ + 100, 0, 0}};
    // The step is 1 MHz, so the reach above the last point ends at 1000.1 + 500 = 1500.1 kHz: 1400
    // kHz is inside and 1600 kHz is outside.
    EXPECT_EQ(find_marker_place(low, 1400 * KHZ).location, 1);
    EXPECT_EQ(find_marker_place(low, 1600 * KHZ).location, -1);
}

} // namespace
