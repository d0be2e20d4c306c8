/*
 * Checks the S-parameters of device models against values worked out by hand or from closed
 * formulas, in a 50 ohm system. A model comes from a factory function or from parse() and is then
 * asked for its reflection and transmission at whole hertz. Terminations and cables are compared
 * as complex numbers, filters mostly in dB. Parsed models are also written out with text() and
 * parsed again, which ties the two text directions together.
 */
#include "sim/DutModel.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Takes an amplitude ratio, hence the 20: 1/sqrt(2) gives -3.0103. Zero gives minus infinity, so
// the notch further down is checked with std::abs.
double db(Complex v) {
    return 20.0 * std::log10(std::abs(v));
}

// Compares real and imaginary parts apart, so a wrong phase fails even where the magnitude is
// right.
void expectNear(Complex got, Complex want, double tol = 1e-12) {
    EXPECT_NEAR(got.real(), want.real(), tol);
    EXPECT_NEAR(got.imag(), want.imag(), tol);
}

} // namespace

// The reflection is (Z - 50) / (Z + 50): 150 ohm gives 100 / 200 = 0.5, and load() without a value
// is the matched 50 ohm. A termination transmits nothing, so its S21 is 0.
TEST(DutModel, Terminations) {
    expectNear(DutModel::open().s11(1000000), 1.0);
    expectNear(DutModel::shortCircuit().s11(1000000), -1.0);
    expectNear(DutModel::load().s11(1000000), 0.0);
    expectNear(DutModel::load(150).s11(1000000), 0.5);
    expectNear(DutModel::through().s21(1000000), 1.0);
    expectNear(DutModel::through().s11(1000000), 0.0);
    expectNear(DutModel::load(75).s21(1000000), 0.0);
}

// Resonance is at 1 / (2 pi sqrt(LC)) = 15.915 MHz for 1 uH and 100 pF, rounded because the models
// take whole hertz. Only the resistor is left there: 25 ohm in series gives -25 / 75, 100 ohm in
// parallel gives 50 / 150.
TEST(DutModel, SeriesAndParallelRlc) {
    const double l = 1e-6, c = 100e-12;
    const auto f0 = static_cast<int64_t>(std::llround(1.0 / (2.0 * std::numbers::pi * std::sqrt(l * c))));
    // At resonance the reactances cancel (to the rounding of f0 to whole Hz).
    expectNear(DutModel::seriesRlc(25, l, c).s11(f0), -1.0 / 3.0, 1e-6);
    expectNear(DutModel::parallelRlc(100, l, c).s11(f0), 1.0 / 3.0, 1e-6);
    // Absent parts: a lone inductor, a lone capacitor.
    const double w = 2.0 * std::numbers::pi * 10e6;
    // A zero argument leaves the part out instead of giving it the value zero: a real 0 F in
    // series would block the current. The inductor alone is j62.8 ohm at 10 MHz.
    const Complex zl(0.0, w * l);
    expectNear(DutModel::seriesRlc(0, l, 0).s11(10000000), (zl - 50.0) / (zl + 50.0));
    // This is -j159 ohm at 10 MHz. In the parallel circuit a part left out is an open branch, so
    // with none of the three the device reflects like an open end.
    const Complex zc(0.0, -1.0 / (w * c));
    expectNear(DutModel::parallelRlc(0, 0, c).s11(10000000), (zc - 50.0) / (zc + 50.0));
    expectNear(DutModel::parallelRlc(0, 0, 0).s11(10000000), 1.0);
    // At 0 Hz a series capacitor is open and a parallel inductor a short.
    expectNear(DutModel::seriesRlc(10, l, c).s11(0), 1.0);
    expectNear(DutModel::parallelRlc(10, l, c).s11(0), -1.0);
}

// The filters are third order: ten times the cut-off gives 1 + 10^6, about -60 dB, hence the bound
// of -55.
TEST(DutModel, FiltersAreLosslessWithExactCutOff) {
    const DutModel lp = DutModel::lowpass(30e6);
    EXPECT_NEAR(db(lp.s21(30000000)), -3.0103, 1e-4);
    EXPECT_NEAR(db(lp.s21(1000)), 0.0, 1e-6);
    EXPECT_LT(db(lp.s21(300000000)), -55.0); // 18 dB per octave
    const DutModel bp = DutModel::bandpass(10e6, 1e6);
    // Band edges: f2 - f1 = bw, f1 f2 = f0^2.
    const double f1 = (-1e6 + std::sqrt(1e12 + 4e14)) / 2.0;
    EXPECT_NEAR(db(bp.s21(static_cast<int64_t>(std::llround(f1)))), -3.0103, 1e-3);
    EXPECT_NEAR(db(bp.s21(static_cast<int64_t>(std::llround(f1 + 1e6)))), -3.0103, 1e-3);
    EXPECT_NEAR(db(bp.s21(10000000)), 0.0, 1e-9);
    // With x = (f0^2 - f^2) / (bw f) this is 75 / 5 = 15, and 1 + 15^6 puts the level near -70 dB.
    EXPECT_LT(db(bp.s21(5000000)), -40.0);
    // A network without loss reflects what it does not pass, so the two powers add up to 1.
    // std::norm is the squared magnitude.
    for (int64_t f : {100000LL, 9500000LL, 10000000LL, 29999999LL, 2000000000LL}) {
        for (const DutModel& m : {lp, bp}) {
            EXPECT_NEAR(std::norm(m.s11(f)) + std::norm(m.s21(f)), 1.0, 1e-9) << f;
        }
    }
}

TEST(DutModel, HighPassAndBandStopMirrorTheirPrototypes) {
    // Third-order Butterworth: |S21|^2 = 1 / (1 + x^6), x = fc / f for the high-pass and
    // bw f / (f0^2 - f^2) for the band-stop.
    const DutModel hp = DutModel::highpass(30e6);
    const DutModel bs = DutModel::bandstop(10e6, 1e6);
    auto butterworthDb = [](double x) { return -10.0 * std::log10(1.0 + std::pow(x, 6)); };
    for (int64_t f : {3000000LL, 15000000LL, 30000000LL, 60000000LL, 1000000000LL}) {
        EXPECT_NEAR(db(hp.s21(f)), butterworthDb(30e6 / static_cast<double>(f)), 1e-9) << f;
    }
    // 10 MHz is left out because x divides by f0^2 - f^2; the notch has its own checks below. At
    // 9.9 MHz x is 9.9 / 1.99 = 4.97, which gives about -41.8 dB.
    for (int64_t f : {1000000LL, 9000000LL, 9900000LL, 10200000LL, 12000000LL, 100000000LL}) {
        const double x =
            1e6 * static_cast<double>(f) / std::abs(1e14 - static_cast<double>(f) * static_cast<double>(f));
        EXPECT_NEAR(db(bs.s21(f)), butterworthDb(x), 1e-6) << f;
    }
    // The notch is total at f0 (to rounding), and the -3 dB edges are those of the band-pass of the same
    // centre and width.
    EXPECT_LT(std::abs(bs.s21(10000000)), 1e-6);
    EXPECT_NEAR(std::abs(bs.s11(10000000)), 1.0, 1e-12);
    const double f1 = (-1e6 + std::sqrt(1e12 + 4e14)) / 2.0;
    EXPECT_NEAR(db(bs.s21(static_cast<int64_t>(std::llround(f1)))), -3.0103, 1e-3);
    EXPECT_NEAR(db(bs.s21(static_cast<int64_t>(std::llround(f1 + 1e6)))), -3.0103, 1e-3);
    // 0 Hz is compared exactly, and apart from the loop above, where x = fc / f would divide by
    // zero.
    EXPECT_EQ(hp.s21(0), Complex(0.0));
    EXPECT_EQ(bs.s21(0), Complex(1.0));
    for (int64_t f : {100000LL, 9500000LL, 10000000LL, 29999999LL, 2000000000LL}) {
        for (const DutModel& m : {hp, bs}) {
            EXPECT_NEAR(std::norm(m.s11(f)) + std::norm(m.s21(f)), 1.0, 1e-9) << f;
        }
    }
}

TEST(DutModel, CableRotatesTheLoadReflection) {
    // A quarter wave at 25 MHz with velocity factor 0.66: an open end looks like a short.
    const double quarter = 299792458.0 * 0.66 / 25e6 / 4.0;
    // An infinite impedance stands for the open end. The wave travels the 1.979 m twice, half a
    // wavelength in total, which turns the reflection from 1 to -1.
    const DutModel open = DutModel::cable(quarter, 0.66, Complex(INFINITY, 0.0));
    expectNear(open.s11(25000000), -1.0, 1e-9);
    const DutModel mismatch = DutModel::cable(quarter, 0.66, Complex(100.0, 0.0));
    expectNear(mismatch.s11(25000000), -1.0 / 3.0, 1e-9); // 50^2 / 100 = 25 ohm
    // Away from the quarter-wave frequency only the phase differs: the line has no loss, so the
    // 1/3 of a 100 ohm load keeps its size.
    EXPECT_NEAR(std::abs(mismatch.s11(7000000)), 1.0 / 3.0, 1e-12);
    expectNear(DutModel::cable(1.0, 0.66, Complex(50.0, 0.0)).s11(10000000), 0.0);
}

// Finds the resonance from outside: the lowest |S11| on a 10 kHz grid from 0.7 to 1.4 times f0 has
// to lie within two grid steps of f0.
TEST(DutModel, AntennaResonatesWhereAsked) {
    for (const auto& [ant, f0] :
         {std::pair{DutModel::antenna(), 14.2e6}, std::pair{DutModel::antenna(28.5e6), 28.5e6},
          std::pair{*DutModel::parse("antenna:28.5M"), 28.5e6}}) {
        double best = 1.0;
        int64_t bestF = 0;
        for (auto f = static_cast<int64_t>(f0 * 0.7); f <= static_cast<int64_t>(f0 * 1.4); f += 10000) {
            if (std::abs(ant.s11(f)) < best) {
                best = std::abs(ant.s11(f));
                bestF = f;
            }
        }
        EXPECT_NEAR(static_cast<double>(bestF), f0, 20e3);
        EXPECT_NEAR(best, 12.0 / 112.0, 1e-3); // 62 ohm: the feedline keeps |S11|
        EXPECT_GT(std::abs(ant.s11(static_cast<int64_t>(f0 / 2))), 0.8);
    }
    EXPECT_EQ(DutModel::antenna().text(), "antenna");
    EXPECT_EQ(DutModel::antenna(28.5e6).text(), "antenna:28500000.0");
    EXPECT_FALSE(DutModel::parse("antenna:0").has_value());
}

// Series 30 ohm, then shunt 100 ohm: port 1 sees 30 + (100 || 50), port 2 sees 100 || 80, and
// the voltage divides into 100 || 50 over 30 + 50 + (100 || 50).
TEST(DutModel, LPadIsReciprocalButNotSymmetricAndTurnsAround) {
    const DutModel pad = DutModel::lpad(30, 100);
    // 63.33 ohm, and 44.44 ohm from the other side, so S11 is 13.33 / 113.33 = 0.118 and S22 is
    // -5.56 / 94.44 = -0.059.
    const double zin1 = 30.0 + 100.0 * 50.0 / 150.0;
    const double zin2 = 100.0 * 80.0 / 180.0;
    const double s11 = (zin1 - 50.0) / (zin1 + 50.0);
    const double s22 = (zin2 - 50.0) / (zin2 + 50.0);
    // b2 = V2 / sqrt(50) with a1 = 1 from a 2 V source behind 50 ohm: S21 = V2.
    const double shunt = 100.0 * 50.0 / 150.0;
    // 2 * 33.33 / 113.33 = 0.588. Resistors do not depend on frequency, so the same numbers have
    // to hold at 0 Hz and at 900 MHz.
    const double s21 = 2.0 * shunt / (50.0 + 30.0 + shunt);
    for (int64_t f : {0LL, 1'000'000LL, 900'000'000LL}) {
        expectNear(pad.s11(f), s11);
        expectNear(pad.s22(f), s22);
        expectNear(pad.s21(f), s21);
        expectNear(pad.s12(f), s21);
        const DutModel turned = pad.reversed();
        EXPECT_TRUE(turned.isReversed());
        expectNear(turned.s11(f), s22);
        expectNear(turned.s22(f), s11);
        expectNear(turned.s21(f), s21);
        EXPECT_FALSE(turned.reversed().isReversed());
        EXPECT_EQ(turned.reversed().s11(f), pad.s11(f));
    }
    // Lossless, matched and symmetric models look the same from both sides.
    const DutModel lp = DutModel::lowpass(10e6);
    EXPECT_EQ(lp.reversed().s11(7'000'000), lp.s11(7'000'000));
    EXPECT_EQ(lp.s22(7'000'000), lp.s11(7'000'000));
    EXPECT_EQ(DutModel::load(75).reversed().s11(1), DutModel::load(75).s11(1));
}

TEST(DutModel, ParseTexts) {
    struct Case {
        const char* text;
        bool ok;
        DutModel::Kind kind;
        int64_t f;
        Complex s11;
    };
    using K = DutModel::Kind;
    // Rows with ok false fill the remaining fields with placeholders that are not read. The cables
    // ending in open and short are probed at 0 Hz, where the line turns no phase and its end shows
    // through unchanged. A series resistance of 0 is accepted for lpad, a shunt of 0 is not.
    const Case cases[] = {
        {"open", true, K::Open, 1, 1.0},
        {"short", true, K::Short, 1, -1.0},
        {"load", true, K::Load, 1, 0.0},
        {"load:150", true, K::Load, 1, 0.5},
        {" thru ", true, K::Through, 1, 0.0},
        {"rlc:25,0,0", true, K::SeriesRlc, 1, -1.0 / 3.0},
        {"prlc:100,0,0", true, K::ParallelRlc, 1, 1.0 / 3.0},
        {"lowpass:30M", true, K::Lowpass, 1, DutModel::lowpass(30e6).s11(1)},
        {"bandpass:14.2M,500k", true, K::Bandpass, 14200000, DutModel::bandpass(14.2e6, 5e5).s11(14200000)},
        {"highpass:30M", true, K::Highpass, 20000000, DutModel::highpass(30e6).s11(20000000)},
        {"bandstop:14.2M,500k", true, K::Bandstop, 14100000, DutModel::bandstop(14.2e6, 5e5).s11(14100000)},
        {"rlc:10,1u,100p", true, K::SeriesRlc, 5000000, DutModel::seriesRlc(10, 1e-6, 1e-10).s11(5000000)},
        {"cable:2.5,0.66,75", true, K::Cable, 3000000, DutModel::cable(2.5, 0.66, 75.0).s11(3000000)},
        {"cable:1,0.8,25-10j", true, K::Cable, 3000000, DutModel::cable(1, 0.8, {25.0, -10.0}).s11(3000000)},
        {"cable:1,0.8,open", true, K::Cable, 0, 1.0},
        {"cable:1,0.8,short", true, K::Cable, 0, -1.0},
        {"antenna", true, K::Antenna, 0, 0.0},
        {"lpad:30,100", true, K::LPad, 1, DutModel::lpad(30, 100).s11(1)},
        {"lpad:0,50", true, K::LPad, 1, -1.0 / 3.0},
        {"lpad:30,100 reversed", true, K::LPad, 1, DutModel::lpad(30, 100).s22(1)},
        {"short reversed", true, K::Short, 1, -1.0},
        {"", false, K::Open, 0, 0.0},
        {"opened", false, K::Open, 0, 0.0},
        {"open:1", false, K::Open, 0, 0.0},
        {"load:-5", false, K::Open, 0, 0.0},
        {"load:abc", false, K::Open, 0, 0.0},
        {"rlc:1,2", false, K::Open, 0, 0.0},
        {"rlc:1,2,3,4", false, K::Open, 0, 0.0},
        {"lowpass:0", false, K::Open, 0, 0.0},
        {"lowpass:inf", false, K::Open, 0, 0.0},
        {"bandpass:10M", false, K::Open, 0, 0.0},
        {"highpass:0", false, K::Open, 0, 0.0},
        {"bandstop:10M,0", false, K::Open, 0, 0.0},
        {"cable:1,1.5,50", false, K::Open, 0, 0.0},
        {"cable:1,0.66,", false, K::Open, 0, 0.0},
        {"cable:1,0.66,-50", false, K::Open, 0, 0.0},
        {"lowpass:10X", false, K::Open, 0, 0.0},
        {"lpad:30", false, K::Open, 0, 0.0},
        {"lpad:30,0", false, K::Open, 0, 0.0},
        {"lpad:-1,50", false, K::Open, 0, 0.0},
        {"reversed", false, K::Open, 0, 0.0},
        {"lpad:30,100 reversed reversed", false, K::Open, 0, 0.0},
    };
    for (const Case& c : cases) {
        const auto m = DutModel::parse(c.text);
        ASSERT_EQ(m.has_value(), c.ok) << c.text;
        if (!m) {
            continue;
        }
        EXPECT_EQ(m->kind(), c.kind) << c.text;
        // The s11 in the antenna row is a placeholder, so it is not compared; the round trip below
        // still applies.
        if (c.kind != K::Antenna) {
            expectNear(m->s11(c.f), c.s11, 1e-12);
        }
        // The text form reads back to the same model.
        const auto again = DutModel::parse(m->text());
        ASSERT_TRUE(again.has_value()) << m->text();
        expectNear(again->s11(12345678), m->s11(12345678));
        expectNear(again->s21(12345678), m->s21(12345678));
        expectNear(again->s22(12345678), m->s22(12345678));
        // For a symmetric device such as "short reversed" the values are the same either way
        // round, so only this check notices a lost flag.
        EXPECT_EQ(again->isReversed(), m->isReversed()) << c.text;
    }
}
