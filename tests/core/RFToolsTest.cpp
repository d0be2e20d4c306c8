#include "core/RFTools.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

TEST(Datapoint, MatchedLoad) {
    const Datapoint p{14000000, 0, 0};
    EXPECT_EQ(p.gain(), -INF);
    EXPECT_EQ(p.vswr(), 1.0);
    EXPECT_EQ(p.impedance(), Complex(50, 0));
    EXPECT_EQ(p.qFactor(), 0.0);
    EXPECT_DOUBLE_EQ(p.wavelength(), 299792458.0 / 14000000.0);
}

TEST(Datapoint, IdealShortAndOpen) {
    const Datapoint shortPt{1000000, -1, 0};
    EXPECT_EQ(std::abs(shortPt.impedance()), 0.0);
    EXPECT_EQ(shortPt.qFactor(), -1.0);

    const Datapoint open{1000000, 1, 0};
    EXPECT_EQ(open.impedance(), Complex(INF, 0));
    EXPECT_EQ(open.qFactor(), 0.0);
    EXPECT_EQ(open.capacitiveEquivalent(), INF);
    EXPECT_EQ(open.inductiveEquivalent(), 0.0);
}

TEST(Datapoint, VswrAndGain) {
    // A pure reactance on the unit circle is a VSWR of 1 by the rule, not infinity.
    const Datapoint reactive{1000000, 0, 1};
    EXPECT_EQ(reactive.vswr(), 1.0);
    const Datapoint half{1000000, 0.5, 0};
    EXPECT_DOUBLE_EQ(half.vswr(), 3.0);
    EXPECT_NEAR(half.gain(), -6.0206, 1e-4);
    EXPECT_DOUBLE_EQ(half.gain(), 20 * std::log10(0.5));
    const Datapoint active{1000000, 2, 0}; // |z| > 1 keeps the formula's negative result
    EXPECT_DOUBLE_EQ(active.vswr(), -3.0);
    EXPECT_DOUBLE_EQ((Datapoint{1, 0, -1}.phase()), -std::numbers::pi / 2);
}

TEST(Datapoint, EquivalentsFollowTheReactanceSign) {
    // gamma of 50 - j100 at 1 MHz
    const Complex z(50, -100);
    const Complex gamma = (z - 50.0) / (z + 50.0);
    const Datapoint p{1000000, gamma.real(), gamma.imag()};
    EXPECT_NEAR(p.capacitiveEquivalent(), 1.0 / (2 * std::numbers::pi * 1e6 * 100), 1e-20);
    EXPECT_LT(p.inductiveEquivalent(), 0);
    EXPECT_NEAR(p.qFactor(), 2.0, 1e-12);
}

TEST(RFTools, ImpedanceConversionsRoundTrip) {
    for (const Complex z : {Complex(50, 0), Complex(10, -30), Complex(200, 75), Complex(0.1, 1000)}) {
        const Complex gamma = reflection_coefficient(z);
        const Complex back = gamma_to_impedance(gamma);
        EXPECT_NEAR(back.real(), z.real(), 1e-9 * std::abs(z));
        EXPECT_NEAR(back.imag(), z.imag(), 1e-9 * std::abs(z));
        EXPECT_EQ(impedance_to_norm(z, 50), z / 50.0);
        EXPECT_EQ(norm_to_impedance(z, 75), z * 75.0);
    }
    EXPECT_EQ(gamma_to_impedance({1, 0}, 75), Complex(INF, 0));
}

TEST(RFTools, CapacitanceAndInductanceRules) {
    EXPECT_NEAR(impedance_to_capacitance({50, -100}, 1e6), 1.5915494309189535e-9, 1e-21);
    EXPECT_EQ(impedance_to_capacitance({50, -100}, 0), -INF);
    EXPECT_EQ(impedance_to_capacitance({50, 0}, 1e6), INF);
    EXPECT_EQ(impedance_to_inductance({50, 100}, 0), 0.0);
    EXPECT_NEAR(impedance_to_inductance({50, 100}, 1e6), 100 / (2 * std::numbers::pi * 1e6), 1e-20);
}

TEST(RFTools, SerialToParallel) {
    EXPECT_EQ(serial_to_parallel({50, 50}), Complex(100, 100));
    EXPECT_EQ(serial_to_parallel({0, 0}), Complex(INF, INF));
    EXPECT_EQ(serial_to_parallel({50, 0}), Complex(50, INF));
    EXPECT_EQ(serial_to_parallel({0, 20}), Complex(INF, 20));
    const Complex back = parallel_to_serial(serial_to_parallel({30, -40}));
    EXPECT_NEAR(back.real(), 30, 1e-12);
    EXPECT_NEAR(back.imag(), -40, 1e-12);
}

Datapoints phaseRamp(std::initializer_list<double> phases, int64_t step = 1000) {
    Datapoints out;
    int64_t f = 1000000;
    for (double ph : phases) {
        out.push_back({f, std::cos(ph), std::sin(ph)});
        f += step;
    }
    return out;
}

TEST(RFTools, GroupDelayUsesNeighboursWithoutUnwrapping) {
    const Datapoints d = phaseRamp({0.0, -0.1, -0.2, -0.4});
    // first index: points 0 and 1; middle: neighbours; last: n-2 and n-1
    EXPECT_NEAR(groupDelay(d, 0), 0.1 / (2 * std::numbers::pi) / 1000, 1e-15);
    EXPECT_NEAR(groupDelay(d, 1), 0.2 / (2 * std::numbers::pi) / 2000, 1e-15);
    EXPECT_NEAR(groupDelay(d, 3), 0.2 / (2 * std::numbers::pi) / 1000, 1e-15);

    const Datapoints wrap = phaseRamp({3.1, -3.1});
    EXPECT_NEAR(groupDelay(wrap, 0), 6.2 / (2 * std::numbers::pi) / 1000, 1e-12);

    EXPECT_EQ(groupDelay(phaseRamp({0.3}), 0), 0.0);
    EXPECT_EQ(groupDelay(phaseRamp({0.1, 0.2}, 0), 0), 0.0); // equal frequencies
}

Datapoints degreeRamp(double startDegrees, double stepDegrees, size_t n, int64_t df = 1'000'000) {
    Datapoints out;
    for (size_t i = 0; i < n; ++i) {
        const double rad = (startDegrees + stepDegrees * static_cast<double>(i)) * std::numbers::pi / 180;
        out.push_back({1'000'000 + static_cast<int64_t>(i) * df, std::cos(rad), std::sin(rad)});
    }
    return out;
}

TEST(RFTools, UnwrappedPhasesAreContinuous) {
    // Falling by 10 degrees per point through -180: wrapped the list jumps to +175.
    const Datapoints falling = degreeRamp(-150, -10, 8);
    const std::vector<double> u = unwrapPhases(falling);
    ASSERT_EQ(u.size(), falling.size());
    EXPECT_GT(falling[4].phase(), 0); // -190 degrees reads as +170
    for (size_t i = 0; i < u.size(); ++i) {
        EXPECT_NEAR(u[i] * 180 / std::numbers::pi, -150 - 10.0 * static_cast<double>(i), 1e-9) << i;
    }
    // Several turns upwards, in steps just under half a turn.
    const std::vector<double> up = unwrapPhases(degreeRamp(0, 170, 9));
    EXPECT_NEAR(up.back() * 180 / std::numbers::pi, 8 * 170, 1e-9);

    // A step of exactly pi is left as it is, in either direction.
    const Datapoints half = {{1, 1, 0}, {2, -1, 0}, {3, 1, 0}};
    const std::vector<double> h = unwrapPhases(half);
    EXPECT_DOUBLE_EQ(h[1], std::numbers::pi);
    EXPECT_DOUBLE_EQ(h[2], 0.0);
    EXPECT_TRUE(unwrapPhases({}).empty());
}

TEST(RFTools, GroupDelaysFromTheUnwrappedPhase) {
    // -36 degrees per 1 MHz: 100 ns everywhere, across the wrap at -180 too.
    const std::vector<double> d = groupDelays(degreeRamp(0, -36, 12));
    ASSERT_EQ(d.size(), 12u);
    for (double delay : d) {
        EXPECT_NEAR(delay, 100e-9, 1e-18);
    }
    // Three points: one-sided differences at the ends, the central one in the middle.
    const Datapoints three = phaseRamp({0.0, -0.1, -0.4});
    const std::vector<double> t = groupDelays(three);
    const double turn = 2 * std::numbers::pi;
    EXPECT_NEAR(t[0], 0.1 / turn / 1000, 1e-15);
    EXPECT_NEAR(t[1], 0.4 / turn / 2000, 1e-15);
    EXPECT_NEAR(t[2], 0.3 / turn / 1000, 1e-15);
    // Unlike groupDelay, a wrap between neighbours is no jump.
    EXPECT_NEAR(groupDelays(phaseRamp({3.1, -3.1}))[0], -(2 * std::numbers::pi - 6.2) / turn / 1000, 1e-12);

    // Fewer than two points have no delay; shared frequencies give none at that point.
    EXPECT_TRUE(groupDelays(phaseRamp({0.3})).empty());
    const std::vector<double> repeated = groupDelays(phaseRamp({0.1, 0.2}, 0));
    ASSERT_EQ(repeated.size(), 2u);
    EXPECT_TRUE(std::isnan(repeated[0]) && std::isnan(repeated[1]));
}

TEST(RFTools, AttenuatorCorrection) {
    auto list = std::make_shared<const Datapoints>(Datapoints{{1, 0.1, -0.2}, {2, 0.01, 0.03}});
    EXPECT_EQ(corr_att_data(list, 0).get(), list.get());
    EXPECT_EQ(corr_att_data(list, -3).get(), list.get());
    const DataSnapshot scaled = corr_att_data(list, 20);
    ASSERT_EQ(scaled->size(), 2u);
    EXPECT_NE(scaled.get(), list.get());
    EXPECT_EQ((*scaled)[1].freq, 2);
    EXPECT_DOUBLE_EQ((*scaled)[0].re, 1.0);
    EXPECT_DOUBLE_EQ((*scaled)[0].im, -2.0);
    EXPECT_DOUBLE_EQ((*list)[0].re, 0.1); // input untouched
}

} // namespace
