// The analyses on sweeps of the simulated devices: third-order Butterworth filters and a
// resonant antenna, whose cut-offs, centres, bandwidths, roll-off and VSWR edges are known
// in closed form. Every frequency found must lie within one sweep step of the exact one.
#include "ExactResponses.hpp"
#include "core/Analysis/FilterAnalysis.hpp"
#include "core/Analysis/PeakSearch.hpp"
#include "core/Analysis/VswrAnalysis.hpp"
#include "core/Formatting.hpp"
#include "core/MarkerSearch.hpp"
#include "sim/DutModel.hpp"

#include <charconv>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

using F = FilterField;
constexpr int64_t KHZ = 1000;
constexpr int64_t MHZ = 1000000;

struct Sweep {
    Datapoints s11, s21;
    int64_t step;
};

Sweep sweep(const DutModel& dut, int64_t start, int64_t step, int points) {
    Sweep s{{}, {}, step};
    for (int i = 0; i < points; ++i) {
        const int64_t f = start + step * i;
        const Complex a = dut.s11(f);
        const Complex b = dut.s21(f);
        s.s11.push_back({f, a.real(), a.imag()});
        s.s21.push_back({f, b.real(), b.imag()});
    }
    return s;
}

int64_t at(const Sweep& s, int index) {
    EXPECT_GE(index, 0);
    return index < 0 ? -1 : s.s21[static_cast<size_t>(index)].freq;
}

// The leading number of a form text ("17.344 dB / octave").
double leadingNumber(const std::string& text) {
    double v = NAN;
    std::from_chars(text.data(), text.data() + text.size(), v);
    return v;
}

// The frequency in a form text ("29.9760MHz (-3.0 dB)").
int64_t textFrequency(const std::string& text) {
    return parse_frequency(std::string_view(text).substr(0, text.find(' ')));
}

#define EXPECT_WITHIN_STEP(found, exact, step)                                                               \
    EXPECT_LE(std::abs(static_cast<double>(found) - static_cast<double>(exact)), static_cast<double>(step))  \
        << "found " << (found) << ", exact " << static_cast<int64_t>(exact)

TEST(AnalysisOfModels, ButterworthLowPass) {
    const double fc = 30e6;
    const Sweep s = sweep(DutModel::lowpass(fc), 1 * MHZ, 100 * KHZ, 4000); // to 400.9 MHz
    const int marker = find_marker_place(s.s11, 5 * MHZ).location;
    const FilterReport r = analyse_filter(FilterKind::LowPass, s.s11, s.s21, marker, "Marker 1");
    ASSERT_TRUE(r.complete) << r.field(F::Result);
    EXPECT_NEAR(r.reference, 0.0, 1e-3); // depths count from this best pass-band gain
    EXPECT_EQ(r.field(F::Result), "Analysis complete (4000 points)");
    EXPECT_EQ(r.peak, 0); // the loss only grows with frequency
    EXPECT_WITHIN_STEP(at(s, r.upper.cutoff), fc * butterworthX(3.0 - r.reference), s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.sixDb), fc * butterworthX(6.0 - r.reference), s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.tenDb), fc * butterworthX(10.0 - r.reference), s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.twentyDb), fc * butterworthX(20.0 - r.reference), s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.sixtyDb), fc * butterworthX(60.0 - r.reference), s.step);
    // The texts show what was found.
    EXPECT_EQ(textFrequency(r.field(F::Cutoff)), at(s, r.upper.cutoff));
    EXPECT_EQ(r.field(F::SixtyDb), format_frequency(static_cast<double>(at(s, r.upper.sixtyDb))));
    // 18 dB per octave asymptotically; between the 10 and 20 dB points: 10 dB over 11^(1/6).
    EXPECT_NEAR(leadingNumber(r.field(F::DbPerDecade)), 60.0 / std::log10(11.0), 0.5);
    EXPECT_NEAR(leadingNumber(r.field(F::DbPerOctave)), 60.0 * std::log10(2.0) / std::log10(11.0), 0.2);
    EXPECT_EQ(r.moves, (std::vector<MarkerMove>{{0, 1 * MHZ}, {1, at(s, r.upper.cutoff)}}));

    // Swept only to 200 MHz the 60 dB point is extrapolated from the 10 and 20 dB points.
    const Sweep part = sweep(DutModel::lowpass(fc), 1 * MHZ, 100 * KHZ, 2000);
    const FilterReport d = analyse_filter(FilterKind::LowPass, part.s11, part.s21, marker, "Marker 1");
    ASSERT_TRUE(d.complete);
    const std::string derived = d.field(F::SixtyDb);
    ASSERT_TRUE(derived.ends_with(" (derived)")) << derived;
    // f10 (f20 / f10)^5 = fc 9^(1/6) 11^(5/6); a step's error in f20 grows fivefold.
    EXPECT_NEAR(static_cast<double>(textFrequency(derived)),
                fc * std::pow(9.0, 1.0 / 6.0) * std::pow(11.0, 5.0 / 6.0), 3e6);
}

TEST(AnalysisOfModels, ButterworthHighPass) {
    const double fc = 10e6;
    const Sweep s = sweep(DutModel::highpass(fc), 500 * KHZ, 10 * KHZ, 6000); // to 60.49 MHz
    const int marker = find_marker_place(s.s11, 50 * MHZ).location;
    const FilterReport r = analyse_filter(FilterKind::HighPass, s.s11, s.s21, marker, "Marker 1");
    ASSERT_TRUE(r.complete) << r.field(F::Result);
    EXPECT_NEAR(r.reference, 0.0, 1e-3); // depths count from this best pass-band gain
    EXPECT_EQ(r.peak, 5999);
    EXPECT_WITHIN_STEP(at(s, r.lower.cutoff), fc / butterworthX(3.0 - r.reference), s.step);
    EXPECT_WITHIN_STEP(at(s, r.lower.sixDb), fc / butterworthX(6.0 - r.reference), s.step);
    EXPECT_WITHIN_STEP(at(s, r.lower.sixtyDb), fc / butterworthX(60.0 - r.reference), s.step);
    EXPECT_NEAR(leadingNumber(r.field(F::DbPerDecade)), 60.0 / std::log10(11.0), 0.5);
    EXPECT_EQ(r.moves.back(), (MarkerMove{1, at(s, r.lower.cutoff)}));
}

TEST(AnalysisOfModels, ButterworthBandPass) {
    const double f0 = 10e6, bw = 1e6;
    const Sweep s = sweep(DutModel::bandpass(f0, bw), 5 * MHZ, 5 * KHZ, 2401); // to 17 MHz
    const int marker = find_marker_place(s.s11, 10100 * KHZ).location;
    const FilterReport r = analyse_filter(FilterKind::BandPass, s.s11, s.s21, marker, "Marker 1");
    ASSERT_TRUE(r.complete) << r.field(F::Result);
    EXPECT_NEAR(r.reference, 0.0, 1e-3); // depths count from this best pass-band gain
    EXPECT_EQ(r.field(F::Result), "Analysis complete (2401 points)"); // fine sweep: one line
    const auto [l3, u3] = bandEdges(f0, bw, butterworthX(3.0 - r.reference));
    const auto [l6, u6] = bandEdges(f0, bw, butterworthX(6.0 - r.reference));
    const auto [l60, u60] = bandEdges(f0, bw, butterworthX(60.0 - r.reference));
    EXPECT_WITHIN_STEP(at(s, r.lower.cutoff), l3, s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.cutoff), u3, s.step);
    EXPECT_WITHIN_STEP(at(s, r.lower.sixDb), l6, s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.sixDb), u6, s.step);
    EXPECT_WITHIN_STEP(at(s, r.lower.sixtyDb), l60, s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.sixtyDb), u60, s.step);
    EXPECT_WITHIN_STEP(r.center, std::sqrt(l3 * u3), s.step);
    // Both edges are at most a step outside the band.
    EXPECT_WITHIN_STEP(r.bandwidth, u3 - l3, 2 * s.step);
    EXPECT_NEAR(r.quality, std::sqrt(l3 * u3) / (u3 - l3), 0.2);
    EXPECT_EQ(r.moves.back(), (MarkerMove{0, std::llround(r.center)}));
    EXPECT_EQ(r.field(F::SixDbSpan),
              format_frequency(static_cast<double>(at(s, r.upper.sixDb) - at(s, r.lower.sixDb))));

    // A coarse sweep steps past -3 dB far below -4 dB: the -3 dB points were not found, so
    // the result asks for more points and shows no figure built on them.
    const Sweep coarse = sweep(DutModel::bandpass(f0, bw), 8 * MHZ, 400 * KHZ, 11);
    const FilterReport c = analyse_filter(FilterKind::BandPass, coarse.s11, coarse.s21,
                                          find_marker_place(coarse.s11, 10 * MHZ).location, "Marker 1");
    EXPECT_FALSE(c.complete);
    EXPECT_EQ(c.field(F::Result), "Insufficient data for analysis. Increase segment count.");
    EXPECT_EQ(c.field(F::Quality), "");
    EXPECT_EQ(c.field(F::Span), "");
}

TEST(AnalysisOfModels, ButterworthBandStop) {
    const double f0 = 10e6, bw = 2e6;
    const Sweep s = sweep(DutModel::bandstop(f0, bw), 1 * MHZ, 5 * KHZ, 3801); // to 20 MHz
    const FilterReport r = analyse_filter(FilterKind::BandStop, s.s11, s.s21, -1, "Marker 1");
    ASSERT_TRUE(r.complete) << r.field(F::Result);
    EXPECT_NEAR(r.reference, 0.0, 1e-3); // depths count from this best pass-band gain
    // In a band-stop x is bw f / |f0^2 - f^2|: the depth-N edges are those of a band-pass at 1/x.
    const auto [l3, u3] = bandEdges(f0, bw, 1.0 / butterworthX(3.0 - r.reference));
    const auto [l6, u6] = bandEdges(f0, bw, 1.0 / butterworthX(6.0 - r.reference));
    const auto [l60, u60] = bandEdges(f0, bw, 1.0 / butterworthX(60.0 - r.reference));
    EXPECT_WITHIN_STEP(at(s, r.lower.cutoff), l3, s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.cutoff), u3, s.step);
    EXPECT_WITHIN_STEP(at(s, r.lower.sixDb), l6, s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.sixDb), u6, s.step);
    EXPECT_WITHIN_STEP(at(s, r.lower.sixtyDb), l60, s.step);
    EXPECT_WITHIN_STEP(at(s, r.upper.sixtyDb), u60, s.step);
    EXPECT_WITHIN_STEP(r.center, f0, s.step);
    EXPECT_WITHIN_STEP(r.bandwidth, u3 - l3, 2 * s.step);
    EXPECT_EQ(r.moves,
              (std::vector<MarkerMove>{
                  {1, at(s, r.lower.cutoff)}, {2, at(s, r.upper.cutoff)}, {0, std::llround(r.center)}}));
}

TEST(AnalysisOfModels, ResonantAntenna) {
    const double f0 = 14.2e6;
    const Sweep s = sweep(DutModel::antenna(f0), 12 * MHZ, 5 * KHZ, 1001); // to 17 MHz
    const auto best = peak_search(s.s11, s.s21, PeakSource::Vswr, true);
    ASSERT_TRUE(best.has_value());
    EXPECT_WITHIN_STEP(best->frequency, f0, s.step);
    EXPECT_EQ(best->valueText, "1.24"); // 62 Ω on 50 Ω

    const VswrReport v = analyse_vswr(s.s11, 1.5);
    ASSERT_EQ(v.minimums.size(), 1u);
    const auto [lo, hi] = antennaEdges(f0, 1.5);
    EXPECT_WITHIN_STEP(s.s11[static_cast<size_t>(v.minimums[0].start)].freq, lo, s.step);
    EXPECT_WITHIN_STEP(s.s11[static_cast<size_t>(v.minimums[0].end)].freq, hi, s.step);
    EXPECT_EQ(v.minimums[0].lowest, best->index);
    ASSERT_EQ(v.rows.size(), 4u);
    EXPECT_EQ(v.rows[1].text, best->frequencyText + " (1.24)");

    // The magnetic-loop figures from the wider limit, and the next sweep on the dip.
    const MagLoopReport m = analyse_magloop(s.s11);
    const auto [mlo, mhi] = antennaEdges(f0, 2.56);
    ASSERT_TRUE(m.sweepRange.has_value());
    EXPECT_WITHIN_STEP(m.sweepRange->first, mlo, s.step);
    EXPECT_WITHIN_STEP(m.sweepRange->second, mhi, s.step);
    ASSERT_TRUE(m.q.has_value());
    EXPECT_NEAR(static_cast<double>(*m.q), f0 / (mhi - mlo), 1.0);
}

} // namespace
