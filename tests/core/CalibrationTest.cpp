/*
 * Simulates a measuring device with known errors and checks that the calibration removes them.
 * Standards are measured through an error box and inserted as raw points, calc_corrections turns
 * them into error terms, and a simulated device's readings must then be corrected back to the
 * device itself. The box and the standards' formulas are written out here separately, so they do
 * not share mistakes with the code under test. Models have to be applied before the corrections
 * are computed. Other tests cover refused calculations, the order and completeness of the data
 * set, and a thread that corrects blocks while another recalculates.
 */
#include "core/Calibration.hpp"

#include "CapturedLog.hpp"
#include "core/Errors.hpp"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <random>
#include <thread>

namespace {

using spdlog::level::err;
using spdlog::level::warn;
constexpr double PI = std::numbers::pi;
const Complex J{0.0, 1.0};

// ---- An error box the tests calibrate against ----
//
// Reflection: m = (e00 - delta_e g) / (1 - e11 g). e00, e11 and delta_e are linear in
// frequency, so linear interpolation between calibration frequencies is exact too.
// Transmission: m = e30 + e10e32 S21 for a matched DUT that does not transmit backwards; the
// through sees the port mismatch: m = e30 + e10e32 gt / (1 - e11 e22 gt^2), where the model
// takes e22 = e11 / gt^2 (so that e11 e22 gt^2 = e11^2).
struct ErrorBox {
    // The a part is the value at 0 Hz and the b part the change per Hz. The real part of e00 at
    // 900 MHz, for example, is 0.05 + 0.027 = 0.077.
    Complex e00a{0.05, -0.02}, e00b{0.03e-9, 0.01e-9};
    Complex e11a{0.1, 0.15}, e11b{-0.05e-9, 0.08e-9};
    Complex dea{-0.7, 0.2}, deb{0.1e-9, -0.2e-9};
    Complex e30a{0.001, -0.002}, e30b{-0.5e-12, 1e-12};
    Complex eta{0.6, -0.3}, etb{-0.2e-9, 0.1e-9};

    Complex e00(double f) const { return e00a + e00b * f; }
    Complex e11(double f) const { return e11a + e11b * f; }
    Complex de(double f) const { return dea + deb * f; }
    Complex e30(double f) const { return e30a + e30b * f; }
    Complex et(double f) const { return eta + etb * f; }

    // With g = 0 the reading is e00 itself, so an ideal load measures that term directly. Short
    // and open then settle the other two.
    Complex reflect(double f, Complex g) const { return (e00(f) - de(f) * g) / (1.0 - e11(f) * g); }
    Complex transmit(double f, Complex s21) const { return e30(f) + et(f) * s21; }
    Complex through(double f, Complex gt) const { return e30(f) + et(f) * gt / (1.0 - e11(f) * e11(f)); }
};

// The standards' actual reflection, written out independently of the code under test.
struct Standards {
    // This flag governs the three reflection standards only. The through is ideal exactly when
    // throughDelay is 0.
    bool ideal = true;
    double L[4] = {12e-12, 3e-21, -2e-30, 1e-39};
    double shortDelay = 21e-12;
    double C[4] = {48e-15, -4e-24, 2e-33, 1e-42};
    double openDelay = 33e-12;
    double R = 49.2, loadL = 0.4e-9, loadDelay = 8e-12;
    double throughDelay = 0.0;

    static Complex gamma(Complex z, double f, double delay) {
        // The factor is 4 pi and not 2 pi because a reflection crosses the offset twice. For 21 ps
        // at 900 MHz the phase turns by about 0.24 rad.
        return (z - 50.0) / (z + 50.0) * std::polar(1.0, -4.0 * PI * f * delay);
    }
    Complex shortG(double f) const {
        if (ideal) {
            return -1.0;
        }
        const double l = L[0] + L[1] * f + L[2] * f * f + L[3] * f * f * f;
        return gamma(J * 2.0 * PI * f * l, f, shortDelay);
    }
    Complex openG(double f) const {
        if (ideal) {
            return 1.0;
        }
        const double c = C[0] + C[1] * f + C[2] * f * f + C[3] * f * f * f;
        // The impedance divides by c, so c must not reach 0 at a frequency in use. With these
        // coefficients it is 48 - 3.6 + 1.62 + 0.73 = 46.75 fF at 900 MHz.
        return gamma(1.0 / (J * 2.0 * PI * f * c), f, openDelay);
    }
    Complex loadG(double f) const {
        return ideal ? Complex(0.0) : gamma(Complex(R, 2.0 * PI * f * loadL), f, loadDelay);
    }
    // Transmission crosses the through once, hence half the phase factor used for a reflection.
    Complex throughG(double f) const { return std::polar(1.0, -2.0 * PI * f * throughDelay); }

    void applyTo(Calibration& cal) const {
        // Call this before calc_corrections, otherwise the terms are computed for other standards
        // than the ones measured. The order relative to inserting the measurements does not
        // matter.
        cal.useIdealShort = cal.useIdealOpen = cal.useIdealLoad = ideal;
        cal.useIdealThrough = throughDelay == 0.0;
        cal.shortL0 = L[0], cal.shortL1 = L[1], cal.shortL2 = L[2], cal.shortL3 = L[3];
        cal.shortLength = shortDelay;
        cal.openC0 = C[0], cal.openC1 = C[1], cal.openC2 = C[2], cal.openC3 = C[3];
        cal.openLength = openDelay;
        cal.loadR = R, cal.loadL = loadL, cal.loadLength = loadDelay;
        cal.throughLength = throughDelay;
    }
};

// The list must stay in rising order: dutFrequencies takes differences between neighbours, and
// other tests use the first and last entries as the ends of the calibrated range.
const std::vector<int64_t> CAL_FREQS{1000000, 3000000, 10000000, 50000000, 120000000, 300000000, 900000000};

Datapoint dp(int64_t f, Complex v) {
    return {f, v.real(), v.imag()};
}

// Measures every standard through the box at the calibration frequencies.
void measureStandards(Calibration& cal, const ErrorBox& box, const Standards& std_, bool twoPort,
                      bool isolationLeaks = true) {
    Datapoints s, o, l, t, iso;
    for (int64_t fi : CAL_FREQS) {
        const auto f = static_cast<double>(fi);
        s.push_back(dp(fi, box.reflect(f, std_.shortG(f))));
        o.push_back(dp(fi, box.reflect(f, std_.openG(f))));
        l.push_back(dp(fi, box.reflect(f, std_.loadG(f))));
        // Without leakage both the isolation reading and the leakage part of the through are 0, so
        // the two stay consistent with each other.
        const Complex leak = isolationLeaks ? box.e30(f) : Complex(0.0);
        iso.push_back(dp(fi, leak));
        const Complex gt = std_.throughG(f);
        // The port mismatch shows up as e11 squared, following the model's choice of e22 described
        // at the error box.
        t.push_back(dp(fi, leak + box.et(f) * gt / (1.0 - box.e11(f) * box.e11(f))));
    }
    // Points at a frequency already present are replaced, so the same calibration can be measured
    // again through another box.
    cal.insert("short", s);
    cal.insert("open", o);
    cal.insert("load", l);
    if (twoPort) {
        cal.insert("isolation", iso);
        cal.insert("through", t);
    }
}

// Frequencies to check: the calibration frequencies and points between them.
std::vector<int64_t> dutFrequencies() {
    std::vector<int64_t> out;
    for (size_t i = 0; i < CAL_FREQS.size(); ++i) {
        out.push_back(CAL_FREQS[i]);
        if (i + 1 < CAL_FREQS.size()) {
            // Between 1 MHz and 3 MHz this adds 1666666 and 2999999 Hz: one point well inside the
            // interval and one just below its upper end, where picking the wrong interval would
            // show.
            out.push_back(CAL_FREQS[i] + (CAL_FREQS[i + 1] - CAL_FREQS[i]) / 3);
            out.push_back(CAL_FREQS[i + 1] - 1);
        }
    }
    return out;
}

// A DUT: a resonant load for S11, a lossy line for S21.
Complex dutS11(double f) {
    // The magnitude has to stay positive over the tested range, as std::polar needs. At 900 MHz it
    // is 0.6 - 0.18 = 0.42, and for S21 below it is 0.8 - 0.27 = 0.53.
    return std::polar(0.6 - f * 2e-10, f * 7e-9);
}
Complex dutS21(double f) {
    return std::polar(0.8 - f * 3e-10, -f * 5e-9);
}

// The box and the leakage flag must be the ones given to measureStandards, or the simulated
// readings do not belong to this calibration.
void expectRecovers(const Calibration& cal, const ErrorBox& box, bool twoPort, bool isolationLeaks = true) {
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_TRUE(cal.isCalculated());
    for (int64_t fi : dutFrequencies()) {
        const auto f = static_cast<double>(fi);
        const Datapoint m11 = dp(fi, box.reflect(f, dutS11(f)));
        const Datapoint c11 = cal.correct11(m11);
        EXPECT_EQ(c11.freq, fi);
        // The tolerance covers rounding only. The box terms are straight lines in frequency, so
        // points between calibration frequencies get no extra allowance.
        EXPECT_NEAR(c11.re, dutS11(f).real(), 1e-12) << fi;
        EXPECT_NEAR(c11.im, dutS11(f).imag(), 1e-12) << fi;
        if (twoPort) {
            const Complex leak = isolationLeaks ? box.e30(f) : Complex(0.0);
            const Datapoint m21 = dp(fi, leak + box.et(f) * dutS21(f));
            const Datapoint c21 = cal.correct21(m21);
            EXPECT_EQ(c21.freq, fi);
            EXPECT_NEAR(c21.re, dutS21(f).real(), 1e-12) << fi;
            EXPECT_NEAR(c21.im, dutS21(f).imag(), 1e-12) << fi;
        }
    }
}

// ---- Error model ----

TEST(CalibrationModel, IdealStandardsMeasuredIdeallyChangeNothing) {
    Calibration cal;
    for (int64_t f : {1000000, 2000000}) {
        cal.insert("short", {{f, -1, 0}});
        cal.insert("open", {{f, 1, 0}});
        cal.insert("load", {{f, 0, 0}});
    }
    cal.calc_corrections();
    const CalData* e = cal.dataset().find(1000000);
    ASSERT_NE(e, nullptr);
    // With e00 = 0, e11 = 0 and delta_e = -1 the reflection formula becomes m = g, so the
    // correction has to return its input exactly.
    EXPECT_EQ(e->e00, Complex(0.0));
    EXPECT_EQ(e->e11, Complex(0.0));
    EXPECT_EQ(e->delta_e, Complex(-1.0));
    const Datapoint p{1500000, 0.3, -0.7};
    EXPECT_EQ(cal.correct11(p), p);
    EXPECT_TRUE(cal.isValid1Port());
    EXPECT_FALSE(cal.isValid2Port());
}

TEST(CalibrationModel, IdealTermsReduceToTheClosedForm) {
    Calibration cal;
    // Arbitrary readings are enough here, since only the algebra for reflections of -1, 1 and 0 is
    // being checked.
    const Complex m1{-0.8, 0.1}, m2{0.9, 0.2}, m3{0.05, -0.03};
    for (int64_t f : {1000000, 2000000}) {
        cal.insert("short", {dp(f, m1)});
        cal.insert("open", {dp(f, m2)});
        cal.insert("load", {dp(f, m3)});
    }
    cal.calc_corrections();
    const CalData* e = cal.dataset().find(2000000);
    EXPECT_NEAR(std::abs(e->e00 - m3), 0.0, 1e-15);
    // The short gives m1 (1 + e11) = e00 + delta_e and the open gives m2 (1 - e11) = e00 -
    // delta_e. Adding them and putting m3 for e00 leaves m1 + m2 - 2 m3 = e11 (m2 - m1).
    EXPECT_NEAR(std::abs(e->e11 - (m1 + m2 - 2.0 * m3) / (m2 - m1)), 0.0, 1e-15);
}

TEST(CalibrationModel, RecoversTheDeviceThroughAnErrorBox) {
    const ErrorBox box;
    Standards ideal;
    Calibration cal;
    measureStandards(cal, box, ideal, true);
    EXPECT_TRUE(cal.isValid2Port());
    cal.calc_corrections();
    expectRecovers(cal, box, true);
}

TEST(CalibrationModel, RecoversWithNonIdealStandards) {
    const ErrorBox box;
    Standards real;
    real.ideal = false;
    Calibration cal;
    // Only the models go into the calibration here. The readings come from the formulas in
    // Standards, so a wrong model in the calibration shows up as an error in the recovered device.
    real.applyTo(cal);
    measureStandards(cal, box, real, true);
    cal.calc_corrections();
    expectRecovers(cal, box, true);
    // The models the code evaluates are the ones written out here.
    for (int64_t fi : CAL_FREQS) {
        const auto f = static_cast<double>(fi);
        EXPECT_NEAR(std::abs(cal.gamma_short(fi) - real.shortG(f)), 0.0, 1e-13) << fi;
        EXPECT_NEAR(std::abs(cal.gamma_open(fi) - real.openG(f)), 0.0, 1e-13) << fi;
        EXPECT_NEAR(std::abs(cal.gamma_load(fi) - real.loadG(f)), 0.0, 1e-13) << fi;
    }
}

TEST(CalibrationModel, DelayedThroughIsDeembeddedOnce) {
    const ErrorBox box;
    Standards real;
    real.ideal = false;
    real.throughDelay = 57e-12;
    Calibration cal;
    real.applyTo(cal);
    // The model subtracts the isolation after removing the through's delay, which matches
    // a box without leakage.
    measureStandards(cal, box, real, true, false);
    cal.calc_corrections();
    expectRecovers(cal, box, true, false);
    // 57 ps at 1 GHz is 0.057 of a turn, and it counts once because the through is crossed once.
    EXPECT_NEAR(std::abs(cal.gamma_through(1000000000) - std::polar(1.0, -2.0 * PI * 1e9 * 57e-12)), 0.0,
                1e-15);
}

TEST(CalibrationModel, StandardModelsAndTheirLog) {
    CapturedLog log;
    Calibration cal;
    EXPECT_EQ(cal.gamma_short(1000000), Complex(-1.0));
    EXPECT_EQ(cal.gamma_through(1000000), Complex(1.0));
    // Ideal standards return their constants without logging, so the two messages counted at the
    // end come from the open alone.
    EXPECT_TRUE(log.records().empty());
    cal.useIdealOpen = false;
    cal.openC0 = 1e-12;
    cal.openC1 = -1e-18; // C is 0 at 1 MHz: the open is ideal there
    EXPECT_EQ(cal.gamma_open(1000000), Complex(1.0));
    // At 2 MHz the capacitance is 1e-12 - 2e-12 = -1e-12, which is not 0, so the model is
    // evaluated. A message is logged for the 1 MHz call too, although its result is the ideal one.
    EXPECT_NE(cal.gamma_open(2000000), Complex(1.0));
    EXPECT_EQ(log.count(spdlog::level::debug, "Using open calibration set values."), 2u);
}

TEST(CalibrationModel, TermsAreHeldOutsideTheRange) {
    const ErrorBox box;
    Calibration cal;
    measureStandards(cal, box, Standards{}, true);
    cal.calc_corrections();
    // The snapshot gives access to the interpolated terms, which correct11 and correct21 otherwise
    // use unseen.
    const auto st = cal.state();
    ASSERT_TRUE(st);
    const ErrorTerms low = st->terms(CAL_FREQS.front());
    // 1000 Hz is below the first calibration point at 1 MHz. The terms keep the value of the
    // nearest end and are not extended along their slope.
    const ErrorTerms below = st->terms(1000);
    EXPECT_EQ(below.e00, low.e00);
    EXPECT_EQ(below.delta_e, low.delta_e);
    EXPECT_EQ(below.e10e32, low.e10e32);
    const ErrorTerms high = st->terms(CAL_FREQS.back());
    const ErrorTerms above = st->terms(int64_t(3e9));
    EXPECT_EQ(above.e11, high.e11);
    EXPECT_EQ(above.e30, high.e30);
    const Datapoint m{500, 0.2, 0.1};
    // This is the box formula solved for g: m (1 - e11 g) = e00 - delta_e g gives g = (m - e00) /
    // (m e11 - delta_e).
    const Complex want = (m.z() - low.e00) / (m.z() * low.e11 - low.delta_e);
    EXPECT_NEAR(std::abs(cal.correct11(m).z() - want), 0.0, 1e-15);
}

TEST(CalibrationModel, BlockCorrectionMatchesPointCorrectionInAnyOrder) {
    const ErrorBox box;
    Calibration cal;
    measureStandards(cal, box, Standards{}, true);
    cal.calc_corrections();
    // The fixed seed gives the same points on every run, so a failure can be repeated.
    std::mt19937_64 rng(3);
    Datapoints points;
    for (int i = 0; i < 3000; ++i) {
        // The frequencies run from 0 to just under 1.2 GHz while the calibration covers 1 to 900
        // MHz, so points beyond both ends are included.
        points.push_back({static_cast<int64_t>(rng() % 1'200'000'000), double(i % 7) / 7.0, -0.1});
    }
    Datapoints sorted = points;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.freq < b.freq; });
    // Both a random and a rising order are tried, so a block path that remembers its last interval
    // must also cope with frequencies that jump back.
    for (const Datapoints* list : {&points, &sorted}) {
        const Datapoints c11 = cal.correct11(*list);
        const Datapoints c21 = cal.correct21(*list);
        for (size_t i = 0; i < list->size(); ++i) {
            // Equality is exact: a block and a single point must go through the same arithmetic,
            // not merely agree within a tolerance.
            ASSERT_EQ(c11[i], cal.correct11((*list)[i])) << i;
            ASSERT_EQ(c21[i], cal.correct21((*list)[i])) << i;
        }
    }
}

TEST(CalibrationModel, OnePortCalibrationLeavesTransmissionToTheCaller) {
    const ErrorBox box;
    Calibration cal;
    measureStandards(cal, box, Standards{}, false);
    cal.calc_corrections();
    EXPECT_TRUE(cal.isValid1Port());
    EXPECT_FALSE(cal.isValid2Port());
    const CalData* e = cal.dataset().find(CAL_FREQS[2]);
    // Without through and isolation readings the transmission terms stay 0 while the reflection
    // terms are computed as usual. isValid2Port tells the two kinds of calibration apart.
    EXPECT_EQ(e->e30, Complex(0.0));
    EXPECT_EQ(e->e10e32, Complex(0.0));
}

TEST(CalibrationModel, CorrectDelay) {
    const Datapoint d{1000000, 0.5, 0.0};
    const Datapoint once = correct_delay(d, 1e-7);
    const Datapoint twice = correct_delay(d, 1e-7, true);
    EXPECT_EQ(once.freq, d.freq);
    // 1 MHz times 1e-7 s is 0.1 of a turn. With the reflect argument set the delay counts twice
    // and gives 0.2.
    EXPECT_NEAR(std::abs(once.z() - std::polar(0.5, -2.0 * PI * 0.1)), 0.0, 1e-15);
    EXPECT_NEAR(std::abs(twice.z() - std::polar(0.5, -2.0 * PI * 0.2)), 0.0, 1e-15);
    EXPECT_EQ(correct_delay(d, 0.0), d);
}

// ---- Failures ----

TEST(CalibrationFailure, InsufficientData) {
    CapturedLog log;
    Calibration cal;
    cal.insert("short", {{1000000, -1, 0}, {2000000, -1, 0}});
    cal.insert("open", {{1000000, 1, 0}, {2000000, 1, 0}});
    // The load has no point at 2 MHz, so that frequency is incomplete and the whole set is
    // refused; it is not reduced to the frequencies that are complete.
    cal.insert("load", {{1000000, 0, 0}});
    try {
        cal.calc_corrections();
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(
            e.what(),
            "All of short, open and load calibration stepsmust be completed for calibration to be applied.");
    }
    EXPECT_EQ(log.count(warn, "Tried to calibrate from insufficient data."), 1u);
    EXPECT_FALSE(cal.isCalculated());
    EXPECT_FALSE(cal.isValid1Port());
}

TEST(CalibrationFailure, SameMeasurementTwiceClearsTheCalibration) {
    CapturedLog log;
    const ErrorBox box;
    Calibration cal;
    measureStandards(cal, box, Standards{}, false);
    cal.calc_corrections();
    // A working calibration has to exist first, or the checks at the end could not show that the
    // failure cleared it.
    ASSERT_TRUE(cal.isCalculated());
    const Datapoint shortAt10M = *cal.dataset().find(10000000)->operator[](CalStandard::Short);
    // The short's reading replaces the open's at 10 MHz only. Equal readings for different
    // reflections leave no solution for the error terms, and one such frequency is enough to
    // refuse the calculation.
    cal.insert("open", {shortAt10M});
    try {
        cal.calc_corrections();
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(),
                     "Two of short, open and load returned the same values at frequency 10000000Hz.");
    }
    EXPECT_EQ(
        log.count(err, "Division error - did you use the same measurement for two of short, open and load?"),
        1u);
    EXPECT_FALSE(cal.isCalculated());
    const Datapoint raw{5000000, 0.1, 0.2};
    // With no calibration in force correct11 hands its input back unchanged; the terms from the
    // earlier success are not used any more.
    EXPECT_EQ(cal.correct11(raw), raw);
}

TEST(CalibrationFailure, OneFrequencyIsNotEnough) {
    Calibration cal;
    cal.insert("short", {{1000000, -1, 0}});
    cal.insert("open", {{1000000, 1, 0}});
    cal.insert("load", {{1000000, 0, 0}});
    // Valid here only means that every frequency present has its three readings. The calculation
    // also needs a second frequency, so it can still throw.
    EXPECT_TRUE(cal.isValid1Port());
    EXPECT_THROW(cal.calc_corrections(), ValueError);
    EXPECT_FALSE(cal.isCalculated());
}

TEST(CalibrationFailure, LoadModelWithoutFiniteReflection) {
    Calibration cal;
    measureStandards(cal, ErrorBox{}, Standards{}, false);
    cal.useIdealLoad = false;
    // The load's reflection is (z - 50) / (z + 50). With no inductance z is exactly -50 at every
    // frequency and the division is by 0.
    cal.loadR = -50;
    cal.loadL = 0;
    cal.loadLength = 0;
    EXPECT_THROW(cal.calc_corrections(), ValueError);
    EXPECT_FALSE(cal.isCalculated());
}

TEST(CalibrationFailure, UnknownStandardName) {
    Calibration cal;
    EXPECT_THROW(cal.insert("thru", {{1, 0, 0}}), std::invalid_argument);
    CalDataSet set;
    // Names are matched with their case, so "Short" is as unknown as "thru".
    EXPECT_THROW(set.insert("Short", {1, 0, 0}), std::invalid_argument);
}

TEST(CalDataSet, OrderAndCompleteness) {
    CalDataSet set;
    EXPECT_FALSE(set.complete1port());
    for (const char* name : {"short", "open", "load"}) {
        set.insert(name, {0, 0, 0});
    }
    EXPECT_FALSE(set.complete1port()); // only frequency 0
    // The order is neither rising nor falling, so the checks below can tell sorted output from
    // insertion order.
    for (int64_t f : {30, 10, 20}) {
        for (const char* name : {"short", "open", "load"}) {
            set.insert(name, {f, 0, 0});
        }
    }
    EXPECT_TRUE(set.complete1port());
    EXPECT_FALSE(set.complete2port());
    // frequencies() returns a sorted list, whereas items() walks the entries in the order they
    // were first inserted. Code that needs rising frequencies must not rely on items().
    EXPECT_EQ(set.frequencies(), (std::vector<int64_t>{0, 10, 20, 30}));
    std::vector<int64_t> order;
    for (const auto& [f, entry] : set.items()) {
        order.push_back(f);
        EXPECT_EQ(entry->freq, f);
    }
    EXPECT_EQ(order, (std::vector<int64_t>{0, 30, 10, 20}));
    set.insert("through", {10, 1, 0});
    set.insert("through", {10, 0.5, 0}); // replaces
    EXPECT_EQ(set.size_of("through"), 1u);
    EXPECT_EQ(set.find(10)->operator[]("through")->re, 0.5);
    set.get(40); // an empty entry makes the set incomplete
    EXPECT_FALSE(set.complete1port());
}

// ---- Thread safety ----

TEST(CalibrationConcurrency, SweepSeesWholeStatesOnly) {
    // Two calibrations of the same frequencies that give different results everywhere. A
    // corrector thread must find each of its blocks corrected entirely by one of them.
    const ErrorBox boxA;
    ErrorBox boxB;
    // Only the constant parts of two terms change, which is enough to make the corrected values
    // differ from box A's.
    boxB.e00a = {0.2, 0.1};
    boxB.dea = {-0.5, -0.3};
    Calibration cal;
    Datapoints block;
    for (int i = 0; i < 4000; ++i) {
        // The block covers 1 to 800.8 MHz. Its 4000 points make one correction long enough to
        // overlap a recalculation in the other thread.
        block.push_back({1000000 + int64_t(i) * 200000, 0.3, 0.1});
    }
    // The expected blocks come from two separate calibrations. Exact comparison works because the
    // same readings and the same arithmetic give the same bits.
    Datapoints expectA, expectB;
    {
        Calibration a;
        measureStandards(a, boxA, Standards{}, false);
        a.calc_corrections();
        expectA = a.correct11(block);
        Calibration b;
        measureStandards(b, boxB, Standards{}, false);
        b.calc_corrections();
        expectB = b.correct11(block);
    }
    // A calculated calibration is in place before the thread starts, so the sweep has a state to
    // use from the beginning.
    measureStandards(cal, boxA, Standards{}, false);
    cal.calc_corrections();
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0}, blocks{0};
    std::thread sweep([&] {
        while (!stop) {
            // One snapshot is taken per block and used for all its points. Asking the calibration
            // again for each point could mix the terms of two calculations.
            const auto st = cal.state();
            if (!st) {
                continue;
            }
            Datapoints copy = block;
            st->correct11(copy);
            if (copy != expectA && copy != expectB) {
                ++torn;
            }
            ++blocks;
        }
    });
    // At least 60 recalculations run, and more until the sweep has corrected 200 blocks; the cap
    // of 100000 ends the test if the sweep never gets that far.
    for (int i = 0; i < 100000 && (i < 60 || blocks.load() < 200); ++i) {
        // The boxes alternate starting with B, so each calculation replaces terms that differ from
        // its own.
        measureStandards(cal, i % 2 ? boxA : boxB, Standards{}, false);
        cal.calc_corrections();
    }
    stop = true;
    // The thread uses this function's locals by reference, so it has to finish before they go out
    // of scope. Joining also makes the counters final before they are checked.
    sweep.join();
    EXPECT_EQ(torn.load(), 0);
    // Without this check a sweep that never corrected a block would pass with no torn blocks.
    EXPECT_GT(blocks.load(), 0);
}

} // namespace
