// The filter analyses on small hand-made gain curves whose every figure is known.
#include "core/Analysis/FilterAnalysis.hpp"

#include "core/Analysis/Searches.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <vector>

namespace {

using F = FilterField;

// Points of a real transmission ratio with the given gains (dB).
Datapoints fromGains(const std::vector<std::pair<int64_t, double>>& points) {
    Datapoints data;
    for (const auto& [f, g] : points) {
        data.push_back({f, std::pow(10.0, g / 20.0), 0.0});
    }
    return data;
}

constexpr int64_t MHZ = 1000000;

TEST(AnalysisSearches, DropSearchTakesTheFirstPointStrictlyPastTheDepth) {
    const std::vector<double> g = {0.0, -1.0, -3.0, -3.5, -7.0};
    struct Case {
        int start;
        SearchDirection d;
        double depth;
        int expected;
    };
    const Case cases[] = {
        {0, SearchDirection::Up, 3.0, 3},   // -3.0 is not more than 3 below
        {4, SearchDirection::Down, 3.0, 4}, // the start point itself comes first
        {2, SearchDirection::Down, 3.0, -1}, {0, SearchDirection::Up, 7.0, -1},
        {1, SearchDirection::Up, 6.0, 4},    {-1, SearchDirection::Up, 3.0, -1},
        {5, SearchDirection::Down, 3.0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drop_search(g, 0.0, c.start, c.d, c.depth), c.expected) << c.start << " " << c.depth;
    }
    // An unmeasurable reference (−∞) finds nothing: no point lies below it.
    EXPECT_EQ(drop_search(std::vector<double>{-INFINITY, -INFINITY}, -INFINITY, 0, SearchDirection::Up, 3.0),
              -1);
}

TEST(AnalysisSearches, PeakAndExtremeTiesGoToTheFirstVisited) {
    const std::vector<double> g = {-5.0, 1.0, 0.0, 1.0, -2.0};
    EXPECT_EQ(peak_index(g, 0, 4, SearchDirection::Up, -INFINITY), 1);
    EXPECT_EQ(peak_index(g, 0, 4, SearchDirection::Down, -INFINITY), 3);
    EXPECT_EQ(peak_index(g, 0, 4, SearchDirection::Up, 1.0), -1); // nothing above the floor
    EXPECT_EQ(peak_index(g, 3, 2, SearchDirection::Up, -INFINITY), -1);
    EXPECT_EQ(extreme_index(g, false), 1);
    EXPECT_EQ(extreme_index(g, true), 0);
    EXPECT_EQ(extreme_index(std::vector<double>{NAN, 2.0, NAN, 2.0}, true), 1);
    EXPECT_EQ(extreme_index(std::vector<double>{}, true), -1);
}

TEST(AnalysisSearches, RolloffAndNumberTexts) {
    const auto r = rolloff_between(10 * MHZ, -10.0, 20 * MHZ, -20.0);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(up_to_decimals_text(r->perOctave, 3), "10.0");
    EXPECT_EQ(up_to_decimals_text(r->perDecade, 3), "33.219");
    // Order of the points does not matter.
    const auto back = rolloff_between(20 * MHZ, -20.0, 10 * MHZ, -10.0);
    ASSERT_TRUE(back.has_value());
    EXPECT_DOUBLE_EQ(back->perDecade, r->perDecade);
    EXPECT_FALSE(rolloff_between(10 * MHZ, -10.0, 10 * MHZ, -20.0).has_value());
    EXPECT_FALSE(rolloff_between(0, -10.0, 10 * MHZ, -20.0).has_value());

    const std::pair<std::string, std::string> texts[] = {
        {one_decimal_text(-3.25), "-3.2"}, // exact tie: to even
        {one_decimal_text(-12.0), "-12.0"},
        {one_decimal_text(-3.0103), "-3.0"},
        {up_to_decimals_text(12.5, 2), "12.5"},
        {up_to_decimals_text(12.0, 2), "12.0"},
        {up_to_decimals_text(12.567, 2), "12.57"},
        {up_to_decimals_text(20.0, 3), "20.0"},
        {up_to_decimals_text(-3.14159, 3), "-3.142"},
        {up_to_decimals_text(2.675, 2), "2.67"}, // 2.675 is stored just below the half
        {up_to_decimals_text(-INFINITY, 3), "-inf"},
        {up_to_decimals_text(-1e-15, 3), "0.0"}, // a gain a rounding error below 0 dB
        {one_decimal_text(-0.04), "0.0"},
    };
    for (const auto& [got, want] : texts) {
        EXPECT_EQ(got, want);
    }
}

TEST(FilterAnalysis, LowPassWithDerivedSixtyDbPoint) {
    // 10 dB point at 10 MHz, 20 dB point at 20 MHz, nothing 60 dB down.
    const Datapoints s21 = fromGains({{1 * MHZ, 0.0}, {5 * MHZ, -4.0}, {10 * MHZ, -11.0}, {20 * MHZ, -21.0}});
    const FilterReport r = analyse_filter(FilterKind::LowPass, s21, s21, 0, "Marker 1");
    EXPECT_TRUE(r.complete);
    const std::map<F, std::string> expected = {
        {F::Result, "Analysis complete (4 points)"},
        {F::Cutoff, "5.00000MHz (-4.0 dB)"}, // below −4 dB: still one line for a low-pass
        {F::SixDb, "10.0000MHz"},
        {F::SixtyDb, "320.000MHz (derived)"},
        {F::DbPerOctave, "10.0 dB / octave"},
        {F::DbPerDecade, "33.219 dB / decade"},
    };
    for (size_t i = 0; i < FILTER_FIELD_COUNT; ++i) {
        const auto it = expected.find(static_cast<F>(i));
        EXPECT_EQ(r.fields[i], it == expected.end() ? "" : it->second) << i;
    }
    EXPECT_EQ(r.moves, (std::vector<MarkerMove>{{0, 1 * MHZ}, {1, 5 * MHZ}}));
    EXPECT_EQ(r.upper.cutoff, 1);
    EXPECT_EQ(r.upper.tenDb, 2);
    EXPECT_EQ(r.upper.twentyDb, 3);
}

TEST(FilterAnalysis, HighPassTreatsTheFirstPointAsNotFoundForMeasuredFigures) {
    // The mirror of the low-pass: the 20 dB point is the sweep's first point.
    const Datapoints s21 =
        fromGains({{5 * MHZ, -21.0}, {10 * MHZ, -11.0}, {20 * MHZ, -4.0}, {40 * MHZ, 0.0}});
    const FilterReport r = analyse_filter(FilterKind::HighPass, s21, s21, 3, "Marker 1");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.field(F::Cutoff), "20.0000MHz (-4.0 dB)");
    EXPECT_EQ(r.field(F::SixDb), "10.0000MHz");
    EXPECT_EQ(r.field(F::SixtyDb), "312.500kHz (derived)"); // 10 MHz · (5/10)^5
    EXPECT_EQ(r.field(F::DbPerOctave), "Not calculated");
    EXPECT_EQ(r.field(F::DbPerDecade), "Not calculated");
    EXPECT_EQ(r.moves, (std::vector<MarkerMove>{{0, 40 * MHZ}, {1, 20 * MHZ}}));
}

TEST(FilterAnalysis, MeasuredSixtyDbPointAndTenAndTwentyAtOneIndex) {
    const Datapoints s21 =
        fromGains({{1 * MHZ, 0.0}, {2 * MHZ, 0.5}, {3 * MHZ, -3.2}, {4 * MHZ, -25.0}, {5 * MHZ, -70.0}});
    const FilterReport r = analyse_filter(FilterKind::LowPass, s21, s21, 0, "Marker 1");
    EXPECT_TRUE(r.complete);
    // The peak is the best point before the cut-off (2 MHz, +0.5 dB); gains are relative to it.
    EXPECT_EQ(r.field(F::Cutoff), "3.00000MHz (-3.7 dB)");
    EXPECT_EQ(r.field(F::SixDb), "4.00000MHz");
    EXPECT_EQ(r.field(F::SixtyDb), "5.00000MHz");
    EXPECT_EQ(r.field(F::DbPerOctave), "Not calculated");
    EXPECT_EQ(r.moves.front(), (MarkerMove{0, 2 * MHZ}));
}

TEST(FilterAnalysis, FiguresOnlyFromPointsThatWereFound) {
    // S21 of nothing but noise around -70 dB, as an unconnected port gives.
    std::mt19937 rng(11);
    std::normal_distribution<double> gauss(0.0, 3e-4);
    Datapoints noise;
    for (int64_t i = 0; i < 201; ++i) {
        noise.push_back({1 * MHZ + i * 100'000, gauss(rng), gauss(rng)});
    }
    // A real low-pass and band-pass sampled so coarsely that the first point past -3 dB lies
    // far below it: the -3 dB point is somewhere in between, and so is everything built on it.
    const Datapoints coarseLow =
        fromGains({{1 * MHZ, 0.0}, {2 * MHZ, -0.5}, {3 * MHZ, -25.0}, {4 * MHZ, -70.0}});
    const Datapoints coarseBand =
        fromGains({{8 * MHZ, -30.0}, {9 * MHZ, -4.5}, {10 * MHZ, 0.0}, {11 * MHZ, -3.5}, {12 * MHZ, -30.0}});
    // A dip of 4 dB in the pass band is no edge: the gain comes back.
    const Datapoints ripple = fromGains({{1 * MHZ, 0.0},
                                         {2 * MHZ, -4.0},
                                         {3 * MHZ, -0.5},
                                         {4 * MHZ, -3.5},
                                         {5 * MHZ, -20.0},
                                         {6 * MHZ, -40.0}});
    const char* const insufficient = "Insufficient data for analysis. Increase segment count.";
    const struct {
        const char* name;
        FilterKind kind;
        const Datapoints& s21;
        int marker;
        const char* result; // nullptr: any failure
    } cases[] = {
        {"noise, low-pass", FilterKind::LowPass, noise, 100, nullptr},
        {"noise, high-pass", FilterKind::HighPass, noise, 100, nullptr},
        {"noise, band-pass", FilterKind::BandPass, noise, 100, nullptr},
        {"noise, band-stop", FilterKind::BandStop, noise, -1, nullptr},
        {"coarse low-pass", FilterKind::LowPass, coarseLow, 0, insufficient},
        {"coarse band-pass", FilterKind::BandPass, coarseBand, 2, insufficient},
        {"pass-band ripple", FilterKind::LowPass, ripple, 0, "Cutoff location not found."},
    };
    for (const auto& c : cases) {
        const FilterReport r = analyse_filter(c.kind, c.s21, c.s21, c.marker, "Marker 1");
        EXPECT_FALSE(r.complete) << c.name << ": " << r.field(F::Result);
        if (c.result != nullptr) {
            EXPECT_EQ(r.field(F::Result), c.result) << c.name;
        }
        // The message alone: no cut-off, Q or roll-off of points that were not found.
        for (size_t i = 1; i < FILTER_FIELD_COUNT; ++i) {
            EXPECT_EQ(r.fields[i], "") << c.name << " field " << i;
        }
    }
    // Once the cut-off stands, a 10 or 20 dB point the stop band climbs back over is none
    // either: no roll-off from it, the -60 dB point from what remains.
    const Datapoints bounce =
        fromGains({{1 * MHZ, 0.0}, {2 * MHZ, -3.5}, {3 * MHZ, -12.0}, {4 * MHZ, -4.5}, {5 * MHZ, -30.0}});
    const FilterReport r = analyse_filter(FilterKind::LowPass, bounce, bounce, 0, "Marker 1");
    EXPECT_TRUE(r.complete) << r.field(F::Result);
    EXPECT_EQ(r.field(F::SixDb), "3.00000MHz");
    EXPECT_EQ(r.field(F::DbPerOctave), "Not calculated");
    EXPECT_EQ(r.field(F::SixtyDb), "Not calculated");
}

TEST(FilterAnalysis, FailuresKeepWhatWasFilledBefore) {
    const Datapoints flat = fromGains({{1 * MHZ, 0.0}, {2 * MHZ, -1.0}, {3 * MHZ, -2.0}});
    const Datapoints short3to6 =
        fromGains({{1 * MHZ, 0.0}, {2 * MHZ, 0.0}, {3 * MHZ, -1.0}, {4 * MHZ, -4.0}, {5 * MHZ, -5.0}});
    const Datapoints band = fromGains({{8 * MHZ, -30.0}, {9 * MHZ, -3.5}, {10 * MHZ, 0.0}, {11 * MHZ, -1.0}});
    const Datapoints one = fromGains({{1 * MHZ, 0.0}});
    struct Case {
        const char* name;
        FilterKind kind;
        Datapoints s21;
        int marker;
        const char* result;
        size_t moves;
    };
    const Case cases[] = {
        {"no data", FilterKind::LowPass, {}, 0, "No data to analyse.", 0},
        {"no data", FilterKind::BandStop, {}, 0, "No data to analyse.", 0},
        {"marker not placed", FilterKind::LowPass, flat, -1, "Please place Marker 1 in the passband.", 0},
        {"marker not placed", FilterKind::BandPass, flat, -1, "Please place Marker 1 in the passband.", 0},
        {"marker beyond S21", FilterKind::HighPass, flat, 3, "Please place Marker 1 in the passband.", 0},
        {"never 3 dB down", FilterKind::LowPass, flat, 0, "Cutoff location not found.", 0},
        {"never 3 dB down", FilterKind::HighPass, flat, 2, "Cutoff location not found.", 0},
        {"one point", FilterKind::LowPass, one, 0, "Cutoff location not found.", 0},
        {"ends before -6 dB", FilterKind::LowPass, short3to6, 0, "6 dB location not found.", 2},
        {"no lower slope", FilterKind::BandPass, flat, 0, "Lower cutoff location not found.", 0},
        {"no upper slope", FilterKind::BandPass, band, 2, "Upper cutoff location not found.", 0},
        {"no stop band", FilterKind::BandStop, flat, -1, "Lower cutoff location not found.", 0},
        {"one point stopped", FilterKind::BandStop,
         fromGains({{1 * MHZ, 0.0}, {2 * MHZ, -9.0}, {3 * MHZ, 0.0}}), -1, "Upper cutoff location not found.",
         0},
        {"band ends before -6 dB", FilterKind::BandPass,
         fromGains({{8 * MHZ, -4.0}, {9 * MHZ, -3.5}, {10 * MHZ, 0.0}, {11 * MHZ, -3.5}, {12 * MHZ, -30.0}}),
         2, "Lower 6 dB location not found.", 3},
    };
    for (const Case& c : cases) {
        const FilterReport r = analyse_filter(c.kind, c.s21, c.s21, c.marker, "Marker 1");
        EXPECT_FALSE(r.complete) << c.name;
        EXPECT_EQ(r.field(F::Result), c.result) << c.name;
        EXPECT_EQ(r.moves.size(), c.moves) << c.name;
        if (c.moves == 0) {
            for (size_t i = 1; i < FILTER_FIELD_COUNT; ++i) {
                EXPECT_EQ(r.fields[i], "") << c.name << " field " << i;
            }
        }
    }
    // A sweep that ends between −3 and −6 dB: the cut-off is shown, the −6 dB and later
    // fields stay empty.
    const FilterReport r = analyse_filter(FilterKind::LowPass, short3to6, short3to6, 0, "Marker 1");
    EXPECT_EQ(r.field(F::Cutoff), "4.00000MHz (-4.0 dB)");
    EXPECT_EQ(r.field(F::SixDb), "");
    EXPECT_EQ(r.field(F::SixtyDb), "");
    EXPECT_EQ(r.field(F::DbPerOctave), "");
    // The marker's name is the one given.
    EXPECT_EQ(analyse_filter(FilterKind::LowPass, flat, flat, -1, "Antenna").field(F::Result),
              "Please place Antenna in the passband.");
}

TEST(FilterAnalysis, BandPassCentreIsTheGeometricMean) {
    const Datapoints s21 =
        fromGains({{8 * MHZ, -30.0}, {9 * MHZ, -3.5}, {10 * MHZ, 0.0}, {11 * MHZ, -3.5}, {12 * MHZ, -30.0}});
    // The S11 list decides the point count in the result.
    const Datapoints s11(7);
    const FilterReport r = analyse_filter(FilterKind::BandPass, s11, s21, 2, "Marker 1");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.field(F::Result), "Analysis complete (7 points)");
    EXPECT_EQ(r.field(F::LowerCutoff), "9.00000MHz (-3.5 dB)");
    EXPECT_EQ(r.field(F::UpperCutoff), "11.0000MHz (-3.5 dB)");
    EXPECT_EQ(r.field(F::Span), "2.00000MHz");
    EXPECT_EQ(r.field(F::CenterFrequency), "9.94987MHz");
    EXPECT_EQ(r.field(F::Quality), "4.97");
    EXPECT_EQ(r.field(F::SixDbSpan), "4.00000MHz");
    // 10 and 20 dB points on one index (the sweep's ends): extrapolated onto themselves.
    EXPECT_EQ(r.field(F::LowerSixtyDb), "8.00000MHz (derived)");
    EXPECT_EQ(r.field(F::UpperSixtyDb), "12.0000MHz (derived)");
    EXPECT_EQ(r.field(F::UpperDbPerDecade), "Not calculated");
    // Second and third marker on the cut-offs, then the first on the centre, whole Hz.
    EXPECT_EQ(r.moves, (std::vector<MarkerMove>{{1, 9 * MHZ}, {2, 11 * MHZ}, {0, 9949874}}));
}

TEST(FilterAnalysis, BandStopNeedsNoMarker) {
    const Datapoints s21 = fromGains({{1 * MHZ, 0.0},
                                      {2 * MHZ, -1.0},
                                      {3 * MHZ, -3.5},
                                      {4 * MHZ, -40.0},
                                      {5 * MHZ, -3.5},
                                      {6 * MHZ, -1.0},
                                      {7 * MHZ, 0.0}});
    const FilterReport r = analyse_filter(FilterKind::BandStop, s21, s21, -1, "Marker 1");
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.field(F::LowerCutoff), "3.00000MHz (-3.5 dB)");
    EXPECT_EQ(r.field(F::UpperCutoff), "5.00000MHz (-3.5 dB)");
    EXPECT_EQ(r.field(F::LowerSixDb), "4.00000MHz");
    EXPECT_EQ(r.field(F::UpperSixDb), "4.00000MHz");
    EXPECT_EQ(r.field(F::SixDbSpan), "0.00000Hz");
    EXPECT_EQ(r.field(F::Result), "Analysis complete (7 points)");
    EXPECT_EQ(r.moves, (std::vector<MarkerMove>{{1, 3 * MHZ}, {2, 5 * MHZ}, {0, 3872983}}));
}

TEST(FilterAnalysis, FormsListTheirRowsInOrder) {
    auto captions = [](FilterKind kind) {
        std::string all;
        for (const FormRow& row : filter_form(kind, "Marker 1")) {
            all += row.text + "|";
        }
        return all;
    };
    EXPECT_EQ(
        captions(FilterKind::HighPass),
        "High pass filter analysis|Please place Marker 1 in the filter passband.|Result:|Cutoff frequency:|"
        "-6 dB point:|-60 dB point:|Roll-off:|Roll-off:|");
    EXPECT_EQ(
        captions(FilterKind::BandStop),
        "Band stop filter analysis|Result:||Center frequency:|Bandwidth (-3 dB):|Quality factor:|"
        "Bandwidth (-6 dB):||Lower side:|Cutoff frequency:|-6 dB point:|-60 dB point:|Roll-off:|Roll-off:||"
        "Upper side:|Cutoff frequency:|-6 dB point:|-60 dB point:|Roll-off:|Roll-off:|");
    // Every field of a band form appears once.
    std::vector<int> seen(FILTER_FIELD_COUNT, 0);
    for (const FormRow& row : filter_form(FilterKind::BandPass, "Marker 1")) {
        if (row.kind == FormRow::Kind::Field) {
            ++seen[static_cast<size_t>(row.field)];
        }
    }
    EXPECT_EQ(seen[static_cast<size_t>(F::Cutoff)], 0);
    EXPECT_EQ(seen[static_cast<size_t>(F::UpperDbPerDecade)], 1);
    EXPECT_EQ(seen[static_cast<size_t>(F::SixDbSpan)], 1);
}

} // namespace
