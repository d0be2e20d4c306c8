/*
 * Checks the arithmetic that turns reflection coefficients into gain, VSWR, impedance, equivalent
 * components, phase and group delay. Expected values are worked out beside the checks from the
 * textbook formulas, with 50 ohm as the reference unless another is passed. Edge cases matter as
 * much as ordinary ones: the plain conversions answer them with infinities, zeros or a signed
 * value, while the functions in Defined answer NaN where a point does not settle the figure. The
 * delay and unwrapping tests build their input with two helpers that place points on the unit
 * circle at chosen phases.
 */
#include "core/RFTools.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// A reflection of 0 puts the formulas at their simple end: 20*log10(0) is minus infinity,
// (1+0)/(1-0) is a VSWR of 1, and 50*(1+0)/(1-0) is 50 ohm with no reactance, hence a Q of 0.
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
    // Without resistance the ratio of reactance to resistance has no value, and -1 reports that; a
    // real Q is not negative.
    EXPECT_EQ(shortPt.qFactor(), -1.0);

    const Datapoint open{1000000, 1, 0};
    // At a reflection of 1 the divisor 1 - gamma is 0. The result is fixed as infinite resistance
    // with zero reactance, so that no NaN from a complex division reaches the equivalents below.
    EXPECT_EQ(open.impedance(), Complex(INF, 0));
    EXPECT_EQ(open.qFactor(), 0.0);
    EXPECT_EQ(open.capacitiveEquivalent(), INF);
    EXPECT_EQ(open.inductiveEquivalent(), 0.0);
}

TEST(Datapoint, VswrAndGain) {
    const Datapoint half{1000000, 0.5, 0};
    EXPECT_NEAR(half.gain(), -6.0206, 1e-4);
    EXPECT_DOUBLE_EQ(half.gain(), 20 * std::log10(0.5));
    // The phase is in radians: a point straight down the imaginary axis reads -pi/2, or -90
    // degrees.
    EXPECT_DOUBLE_EQ((Datapoint{1, 0, -1}.phase()), -std::numbers::pi / 2);
}

TEST(Datapoint, VswrIsInfiniteFromTotalReflectionOn) {
    // From |z| = 1 on no passive load gives a standing-wave ratio: the formula would read 1 on
    // the unit circle and turn negative beyond it (-3 at |z| = 2, -32.9 just past 1.06).
    const struct {
        const char* name;
        Complex z;
        double vswr;
    } cases[] = {
        {"matched", {0, 0}, 1.0},
        {"half", {0.5, 0}, 3.0},
        {"half, reactive", {0, -0.5}, 3.0},
        {"just inside", {0.999, 0}, 1999.0},
        {"pure reactance", {0, 1}, INF},
        {"open", {1, 0}, INF},
        {"short", {-1, 0}, INF},
        {"uncalibrated, past the circle", {1.0627, 0.0}, INF},
        {"active", {2, 0}, INF},
    };
    for (const auto& c : cases) {
        const double vswr = Datapoint{1000000, c.z.real(), c.z.imag()}.vswr();
        // Infinity is compared exactly, since a tolerance relative to it would be infinite too and
        // the check would say nothing.
        if (std::isinf(c.vswr)) {
            EXPECT_EQ(vswr, c.vswr) << c.name;
        } else {
            // The tolerance is relative because 1 - |z| loses digits near the circle: 0.999 gives
            // 1.999/0.001 = 1999, where a rounding error in the divisor is magnified.
            EXPECT_NEAR(vswr, c.vswr, 1e-9 * c.vswr) << c.name;
        }
    }
}

TEST(RFTools, FiguresThePointDoesNotDefineAreNaN) {
    using Figure = double (*)(Complex, double);
    // The parallel form divides |z|² by each part: 30² + 40² = 2500, so 2500/30 = 83.3 ohm beside
    // 2500/40 = 62.5 ohm. The capacitance of this inductive load is therefore expected negative.
    const Complex inductive(30, 40);
    const Complex resistive(30, 0);
    const struct {
        const char* name;
        Figure figure;
        Complex z;
        double freq;
        double expected; // NaN: not defined
    } cases[] = {
        {"series C of a capacitive load",
         Defined::seriesCapacitance,
         {50, -100},
         1e6,
         1.0 / (2 * std::numbers::pi * 1e6 * 100)},
        {"series C without reactance", Defined::seriesCapacitance, resistive, 1e6, NAN},
        {"series C of a short", Defined::seriesCapacitance, {0, 0}, 1e6, NAN},
        {"series C of an open", Defined::seriesCapacitance, {INF, 0}, 1e6, NAN},
        {"series C at 0 Hz", Defined::seriesCapacitance, {50, -100}, 0, NAN},
        // 30 + j40: parallel 83.3 ohm with j62.5 ohm
        {"parallel L", Defined::parallelInductance, inductive, 1e6, 62.5 / (2 * std::numbers::pi * 1e6)},
        {"parallel C", Defined::parallelCapacitance, inductive, 1e6,
         -1.0 / (2 * std::numbers::pi * 1e6 * 62.5)},
        {"parallel L without reactance", Defined::parallelInductance, resistive, 1e6, NAN},
        {"parallel C without reactance", Defined::parallelCapacitance, resistive, 1e6, NAN},
        {"parallel L of a short", Defined::parallelInductance, {0, 0}, 1e6, NAN},
    };
    for (const auto& c : cases) {
        const double got = c.figure(c.z, c.freq);
        // NaN is unequal to everything, itself included, so these rows need isnan and cannot use a
        // comparison.
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(got)) << c.name << ": " << got;
        } else {
            EXPECT_NEAR(got, c.expected, 1e-12 * std::abs(c.expected)) << c.name;
        }
    }
    // The phase of an exact zero, either sign of zero, is a convention of atan2.
    EXPECT_TRUE(std::isnan(Defined::phase({1, 0.0, 0.0})));
    // atan2 gives 0 for two positive zeros but -pi for two negative ones, so a check on its result
    // would not catch both.
    EXPECT_TRUE(std::isnan(Defined::phase({1, -0.0, -0.0})));
    // Tiny is not zero: 1e-300 still has a direction. A test on the squared magnitude would lose
    // it, as 1e-600 underflows to 0.
    EXPECT_DOUBLE_EQ(Defined::phase({1, 0.0, 1e-300}), std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(Defined::phase({1, -1.0, 0.0}), std::numbers::pi);
}

TEST(Datapoint, EquivalentsFollowTheReactanceSign) {
    // gamma of 50 - j100 at 1 MHz
    const Complex z(50, -100);
    // Here -j100 / (100 - j100) gives 0.5 - j0.5, which the methods must turn back into 50 - j100.
    const Complex gamma = (z - 50.0) / (z + 50.0);
    const Datapoint p{1000000, gamma.real(), gamma.imag()};
    EXPECT_NEAR(p.capacitiveEquivalent(), 1.0 / (2 * std::numbers::pi * 1e6 * 100), 1e-20);
    // The inductance of a capacitive load is not clamped or refused; it comes out negative, about
    // -15.9 µH here.
    EXPECT_LT(p.inductiveEquivalent(), 0);
    EXPECT_NEAR(p.qFactor(), 2.0, 1e-12);
}

// The tolerance grows with |z|, since 0.1 + j1000 lies close to the unit circle, where the way
// back divides by a small 1 - gamma and magnifies rounding errors.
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
    // The two divisors that can be zero have their own answers: a frequency of 0 gives minus
    // infinity, a reactance of 0 plus infinity.
    EXPECT_EQ(impedance_to_capacitance({50, -100}, 0), -INF);
    EXPECT_EQ(impedance_to_capacitance({50, 0}, 1e6), INF);
    EXPECT_EQ(impedance_to_inductance({50, 100}, 0), 0.0);
    EXPECT_NEAR(impedance_to_inductance({50, 100}, 1e6), 100 / (2 * std::numbers::pi * 1e6), 1e-20);
}

TEST(RFTools, SerialToParallel) {
    // |z|² is 5000, and 5000/50 is 100 for both parts. A part that is zero in series becomes
    // infinite in parallel, meaning that the branch carries no current; for a short both do.
    EXPECT_EQ(serial_to_parallel({50, 50}), Complex(100, 100));
    EXPECT_EQ(serial_to_parallel({0, 0}), Complex(INF, INF));
    EXPECT_EQ(serial_to_parallel({50, 0}), Complex(50, INF));
    EXPECT_EQ(serial_to_parallel({0, 20}), Complex(INF, 20));
    const Complex back = parallel_to_serial(serial_to_parallel({30, -40}));
    EXPECT_NEAR(back.real(), 30, 1e-12);
    EXPECT_NEAR(back.imag(), -40, 1e-12);
}

// Builds points of magnitude 1 with the given phases in radians, from 1 MHz upwards. A step of 0
// gives points that share one frequency, the case where a delay would divide by zero.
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
    // A middle index spans two steps: the phase falls by 0.2 from point 0 to point 2, over 2000
    // Hz. Falling phase is positive delay.
    EXPECT_NEAR(groupDelay(d, 1), 0.2 / (2 * std::numbers::pi) / 2000, 1e-15);
    EXPECT_NEAR(groupDelay(d, 3), 0.2 / (2 * std::numbers::pi) / 1000, 1e-15);

    const Datapoints wrap = phaseRamp({3.1, -3.1});
    // The raw difference of -6.2 is taken as it stands, although the shorter way round is only
    // +0.083. This is the behaviour that sets groupDelay apart from groupDelays.
    EXPECT_NEAR(groupDelay(wrap, 0), 6.2 / (2 * std::numbers::pi) / 1000, 1e-12);

    EXPECT_EQ(groupDelay(phaseRamp({0.3}), 0), 0.0);
    EXPECT_EQ(groupDelay(phaseRamp({0.1, 0.2}, 0), 0), 0.0); // equal frequencies
}

// Each angle is computed from its index and not by repeated addition, so rounding errors do not
// pile up along the ramp. Cosine and sine drop whole turns, which gives the wrapped phases to
// undo.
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
    // Eight steps of 170 degrees make 1360, more than three turns. Unwrapping can recover this
    // only because each step stays below 180 degrees; beyond that the shorter way round would be
    // the wrong one.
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
    // A shared frequency gives NaN here, where groupDelay gives 0.
    EXPECT_TRUE(std::isnan(repeated[0]) && std::isnan(repeated[1]));
}

TEST(RFTools, AttenuatorCorrection) {
    auto list = std::make_shared<const Datapoints>(Datapoints{{1, 0.1, -0.2}, {2, 0.01, 0.03}});
    // With no attenuation, or a negative one, the same shared list comes back, not a copy.
    EXPECT_EQ(corr_att_data(list, 0).get(), list.get());
    EXPECT_EQ(corr_att_data(list, -3).get(), list.get());
    const DataSnapshot scaled = corr_att_data(list, 20);
    ASSERT_EQ(scaled->size(), 2u);
    EXPECT_NE(scaled.get(), list.get());
    EXPECT_EQ((*scaled)[1].freq, 2);
    // 20 dB is a factor of 10 in amplitude, so real and imaginary parts are multiplied by 10.
    EXPECT_DOUBLE_EQ((*scaled)[0].re, 1.0);
    EXPECT_DOUBLE_EQ((*scaled)[0].im, -2.0);
    EXPECT_DOUBLE_EQ((*list)[0].re, 0.1); // input untouched
}

} // namespace
