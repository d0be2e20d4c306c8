// The readout catalogue: which marker readouts are numbers, and the numbers where a marker's
// text would mislead a search (VSWR at total reflection, return loss shown positive, delays).
#include "core/Markers/Readouts.hpp"

#include "AnalyticTraces.hpp"

#include <algorithm>
#include <complex>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <string>

namespace {

using namespace analytic;

// Every readout id the marker settings store.
const char* const MARKER_IDS[] = {"actualfreq", "lambda", "impedance", "admittance", "serr",
                                  "serlc",      "serl",   "serc",      "parr",       "parlc",
                                  "parl",       "parc",   "vswr",      "returnloss", "s11mag",
                                  "s11q",       "s11z",   "s11phase",  "s11polar",   "s11groupdelay",
                                  "s21gain",    "s21mag", "s21phase",  "s21polar",   "s21groupdelay"};

TEST(Readouts, CatalogueCoversTheMarkerTable) {
    size_t numeric = 0;
    for (const char* id : MARKER_IDS) {
        EXPECT_TRUE(is_marker_readout(id)) << id;
        numeric += find_readout(id) != nullptr ? 1 : 0;
    }
    for (const char* id :
         {"actualfreq", "impedance", "admittance", "serlc", "parlc", "s11polar", "s21polar"}) {
        EXPECT_EQ(find_readout(id), nullptr) << id;
    }
    ASSERT_NE(find_readout("serx"), nullptr);
    EXPECT_FALSE(is_marker_readout("sery"));
    EXPECT_EQ(numeric + 1, numeric_readouts().size()); // and serx
    for (const Readout& r : numeric_readouts()) {
        EXPECT_EQ(find_readout(r.id), &r);
        EXPECT_EQ(r.id.starts_with("s21"), r.source == ReadoutSource::S21) << r.id;
    }
}

TEST(Readouts, ValuesOfOnePoint) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    // 25 - j40 Ω at 10 MHz; S21 0.5 at -90°.
    const Complex z(25, -40);
    const Complex g = gammaOf(z);
    const Datapoint s11{10'000'000, g.real(), g.imag()};
    const Datapoint s21{10'000'000, 0.0, -0.5};
    auto value = [&](const char* id, ReadoutOptions options = {}) {
        return readout(*find_readout(id), s11, s21, options).value();
    };
    EXPECT_NEAR(value("serr"), 25, 1e-12);
    EXPECT_NEAR(value("serx"), -40, 1e-12);
    EXPECT_NEAR(value("serc"), 1 / (TWO_PI * 1e7 * 40), 1e-22);
    EXPECT_NEAR(value("s11z"), std::abs(z), 1e-12);
    EXPECT_NEAR(value("s21gain"), 20 * std::log10(0.5), 1e-12);
    EXPECT_NEAR(value("s21phase"), -90, 1e-12);
    EXPECT_NEAR(value("returnloss", {.returnLossPositive = true}), -value("returnloss"), 0);
    EXPECT_GT(value("returnloss", {.returnLossPositive = true}), 0);
    // Total reflection (or more) is no perfect match, whatever sign the marker's formula gives.
    for (const Datapoint& p : {Datapoint{1, 0, 1}, Datapoint{1, 1, 0}, Datapoint{1, -1.5, 0}}) {
        EXPECT_EQ(readout(*find_readout("vswr"), p, s21), INF) << p.re << " " << p.im;
    }
    EXPECT_FALSE(readout(*find_readout("s21groupdelay"), s11, s21));
    EXPECT_EQ(readout("s21mag", s11, s21), 0.5);
    EXPECT_FALSE(readout("impedance", s11, s21));
}

TEST(Readouts, GroupDelayOfLines) {
    // A cable open at its end gives back the delay there and back; the same line as a through
    // reads its one-way delay, whole.
    const Cable line{5, 0.66, 1.0};
    const double delay = 2 * line.length / (line.velocity * static_cast<double>(SPEED_OF_LIGHT));
    const Datapoints s11 = sweep(1'000'000, 250'000, 200, [&](double f) { return line.s11(f); });
    const Datapoints s21 = sweep(1'000'000, 250'000, 200,
                                 [&](double f) { return std::polar(1.0, -std::numbers::pi * f * delay); });
    const Trace reflected = readout_trace(*find_readout("s11groupdelay"), s11, s21);
    const Trace through = readout_trace(*find_readout("s21groupdelay"), s11, s21);
    ASSERT_EQ(reflected.size(), 200u);
    ASSERT_EQ(through.size(), 200u);
    for (size_t i = 0; i < reflected.size(); ++i) {
        EXPECT_NEAR(reflected.values[i], delay, delay * 1e-9) << i; // phase wraps make no spikes
        EXPECT_NEAR(through.values[i], delay / 2, delay * 1e-9) << i;
    }
    // A sweep's readouts are computed once and shared.
    SweepReadouts shared(s11, s21);
    const Trace& once = shared.trace(*find_readout("s21groupdelay"));
    EXPECT_EQ(&shared.trace(*find_readout("s21groupdelay")), &once);
    EXPECT_EQ(once.values, through.values);

    // S21 readouts of a one-port sweep have nothing to read.
    EXPECT_TRUE(readout_trace(*find_readout("s21gain"), s11, {}).empty());
    EXPECT_TRUE(readout_trace(*find_readout("s11groupdelay"), {s11[0]}, {}).empty());
}

} // namespace
