// The transmission terms from the through's reflection and transmission, the enhanced response,
// and full two-port correction by reversal, against a physical model of the test set solved
// as a network of waves (no closed-form error model in it).
#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/ReversalSweeps.hpp"
#include "core/Touchstone.hpp"

#include <QString>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;
const Complex J{0.0, 1.0};

Complex polarDb(double db, double degrees) {
    return std::polar(std::pow(10.0, db / 20.0), degrees * PI / 180.0);
}

// ---- The test set as a network of waves ----

// A x = b by Gaussian elimination with partial pivoting.
std::vector<Complex> solve(std::vector<std::vector<Complex>> a, std::vector<Complex> b) {
    const size_t n = b.size();
    for (size_t col = 0; col < n; ++col) {
        size_t pivot = col;
        for (size_t r = col + 1; r < n; ++r) {
            if (std::abs(a[r][col]) > std::abs(a[pivot][col])) {
                pivot = r;
            }
        }
        std::swap(a[col], a[pivot]);
        std::swap(b[col], b[pivot]);
        for (size_t r = col + 1; r < n; ++r) {
            const Complex factor = a[r][col] / a[col][col];
            for (size_t c = col; c < n; ++c) {
                a[r][c] -= factor * a[col][c];
            }
            b[r] -= factor * b[col];
        }
    }
    std::vector<Complex> x(n);
    for (size_t r = n; r-- > 0;) {
        Complex sum = b[r];
        for (size_t c = r + 1; c < n; ++c) {
            sum -= a[r][c] * x[c];
        }
        x[r] = sum / a[r][r];
    }
    return x;
}

// The device between the ports: S[i][j] is S(i+1)(j+1).
struct TwoPort {
    Complex s11, s21, s12, s22;
    TwoPort turned() const { return {s22, s12, s21, s11}; }
};

// The analyser at one frequency. Port 0's coupler and cable form a two-port X between the
// source/receiver side (waves a0 in, b0 out) and the device (a1 to it, b1 from it). Port 1
// reflects y22 of what the device sends (b2) back into it (a2) and passes y32 of it to the
// receiver (b3), which also picks up leak of the source wave.
struct TestSet {
    Complex x00, x01, x10, x11, y22, y32, leak;

    // The two receivers' readings relative to the source wave a0 = 1.
    std::pair<Complex, Complex> read(const TwoPort& d) const {
        // Unknowns: b0, a1, b1, b2, a2, b3.
        const Complex z{0.0}, one{1.0};
        const std::vector<std::vector<Complex>> a = {
            {one, z, -x01, z, z, z},        // b0 = x00 a0 + x01 b1
            {z, one, -x11, z, z, z},        // a1 = x10 a0 + x11 b1
            {z, -d.s11, one, z, -d.s12, z}, // b1 = S11 a1 + S12 a2
            {z, -d.s21, z, one, -d.s22, z}, // b2 = S21 a1 + S22 a2
            {z, z, z, -y22, one, z},        // a2 = y22 b2
            {z, z, z, -y32, z, one},        // b3 = y32 b2 + leak a0
        };
        const std::vector<Complex> x = solve(a, {x00, x10, z, z, z, leak});
        return {x[0], x[5]};
    }
    // What the calibration is to find.
    Complex directivity() const { return x00; }
    Complex sourceMatch() const { return x11; }
    Complex reflectionTracking() const { return x10 * x01; }
    Complex loadMatch() const { return y22; }
    Complex transmissionTracking() const { return x10 * y32; }
};

// Terms that change with frequency as a coupler behind a cable does. loadMatchDb < -300: none.
TestSet testSet(int64_t hz, double loadMatchDb, bool leaks = true) {
    const double f = static_cast<double>(hz) * 1e-9; // GHz
    const Complex cable = std::polar(1.0, -2.0 * PI * f * 3.1);
    TestSet t{};
    t.x00 = polarDb(-24.0 - 3.0 * f, 70.0 + 40.0 * f);
    t.x01 = polarDb(-0.4 - f, -20.0) * cable;
    t.x10 = polarDb(-0.7 - f, 35.0) * cable;
    t.x11 = polarDb(-11.0, -110.0 + 90.0 * f) * cable * cable;
    t.y22 = loadMatchDb < -300.0 ? Complex(0.0) : polarDb(loadMatchDb, 150.0 - 200.0 * f);
    t.y32 = polarDb(-1.5 - 2.0 * f, 10.0) * std::polar(1.0, -2.0 * PI * f * 2.7);
    t.leak = leaks ? polarDb(-62.0, 25.0 + 60.0 * f) : Complex(0.0);
    return t;
}

// ---- The standards, written out here ----

struct Kit {
    bool ideal = true;
    double throughDelay = 0.0;
    double L[4] = {9e-12, 2e-21, -1e-30, 5e-40};
    double shortDelay = 17e-12;
    double C[4] = {52e-15, -3e-24, 1.5e-33, 2e-43};
    double openDelay = 29e-12;
    double R = 50.6, loadL = 0.3e-9, loadDelay = 6e-12;

    static Complex offset(Complex z, double f, double delay) {
        return (z - 50.0) / (z + 50.0) * std::exp(-J * (4.0 * PI * f * delay));
    }
    Complex shortG(double f) const {
        const double l = L[0] + L[1] * f + L[2] * f * f + L[3] * f * f * f;
        return ideal ? Complex(-1.0) : offset(J * (2.0 * PI * f * l), f, shortDelay);
    }
    Complex openG(double f) const {
        const double c = C[0] + C[1] * f + C[2] * f * f + C[3] * f * f * f;
        return ideal ? Complex(1.0) : offset(1.0 / (J * (2.0 * PI * f * c)), f, openDelay);
    }
    Complex loadG(double f) const {
        return ideal ? Complex(0.0) : offset(Complex(R, 2.0 * PI * f * loadL), f, loadDelay);
    }
    // A matched line.
    TwoPort through(double f) const {
        const Complex t = std::exp(-J * (2.0 * PI * f * throughDelay));
        return {0.0, t, t, 0.0};
    }
    void describe(Calibration& cal) const {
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

// A one-port standard on port 0; port 1 sees a load.
TwoPort onePort(Complex g) {
    return {g, 0.0, 0.0, 0.0};
}

const std::vector<int64_t> FREQS{1'000'000, 7'000'000, 30'000'000, 144'000'000, 435'000'000, 1'300'000'000};

Datapoint dp(int64_t f, Complex v) {
    return {f, v.real(), v.imag()};
}

struct Bench {
    double loadMatchDb = -10.0;
    bool leaks = true;
    Kit kit;
};

// Every standard swept through the test set, the through with both its readings.
void calibrate(Calibration& cal, const Bench& s, bool keepThroughReflection = true) {
    s.kit.describe(cal);
    Datapoints sh, op, ld, iso, t11, t21;
    for (int64_t fi : FREQS) {
        const auto f = static_cast<double>(fi);
        const TestSet set = testSet(fi, s.loadMatchDb, s.leaks);
        sh.push_back(dp(fi, set.read(onePort(s.kit.shortG(f))).first));
        op.push_back(dp(fi, set.read(onePort(s.kit.openG(f))).first));
        ld.push_back(dp(fi, set.read(onePort(s.kit.loadG(f))).first));
        iso.push_back(dp(fi, set.read(TwoPort{}).second));
        const auto [m11, m21] = set.read(s.kit.through(f));
        t11.push_back(dp(fi, m11));
        t21.push_back(dp(fi, m21));
    }
    cal.insert("short", sh);
    cal.insert("open", op);
    cal.insert("load", ld);
    cal.insert("isolation", iso);
    if (keepThroughReflection) {
        cal.insertThrough(t11, t21);
    } else {
        cal.insert("through", t21);
    }
    cal.calc_corrections();
}

// Mismatched devices: an attenuator pad with a poor port 1 and a better port 2 (reciprocal),
// and an amplifier (not reciprocal). Both change with frequency.
TwoPort pad(double f) {
    const double g = f * 1e-9;
    return {polarDb(-14.0, 40.0 - 300.0 * g), polarDb(-6.0, -120.0 * g), polarDb(-6.0, -120.0 * g),
            polarDb(-22.0, -75.0 + 80.0 * g)};
}
TwoPort amplifier(double f) {
    const double g = f * 1e-9;
    return {polarDb(-9.0, 150.0 - 90.0 * g), polarDb(18.0, 170.0 - 400.0 * g), polarDb(-35.0, 20.0),
            polarDb(-12.0, -60.0 - 50.0 * g)};
}

void expectNearC(Complex got, Complex want, double tol, const std::string& what) {
    EXPECT_NEAR(std::abs(got - want), 0.0, tol) << what << ": " << got << " instead of " << want;
}

struct TermCase {
    const char* name;
    Bench setup;
};

std::vector<TermCase> termCases() {
    Kit described;
    described.ideal = false;
    described.throughDelay = 43e-12;
    return {
        {"ideal kit", {-10.0, true, Kit{}}},
        {"described kit, delayed through", {-10.0, true, described}},
        {"no leakage, strong load match", {-6.0, false, Kit{}}},
        {"no load match", {-400.0, true, described}},
    };
}

} // namespace

// ---- The terms ----

TEST(CalibrationLoadMatch, AllSixTermsAreThoseOfTheTestSet) {
    for (const TermCase& c : termCases()) {
        Calibration cal;
        calibrate(cal, c.setup);
        ASSERT_TRUE(cal.hasThroughReflection()) << c.name;
        const auto st = cal.state();
        ASSERT_TRUE(st && st->hasLoadMatch()) << c.name;
        for (int64_t f : FREQS) {
            const TestSet set = testSet(f, c.setup.loadMatchDb, c.setup.leaks);
            const ErrorTerms e = st->terms(f);
            const std::string at = std::string(c.name) + " at " + std::to_string(f);
            expectNearC(e.e00, set.directivity(), 1e-12, "directivity, " + at);
            expectNearC(e.e11, set.sourceMatch(), 1e-12, "source match, " + at);
            expectNearC(e.e00 * e.e11 - e.delta_e, set.reflectionTracking(), 1e-12,
                        "reflection tracking, " + at);
            expectNearC(e.e22, set.loadMatch(), 1e-12, "load match, " + at);
            expectNearC(e.e10e32, set.transmissionTracking(), 1e-12, "transmission tracking, " + at);
            expectNearC(e.e30, set.leak, 1e-15, "leakage, " + at);
        }
    }
}

// The through alone (today's calibrations) cannot see the load match: it is taken to equal the
// source match, and a mismatched device is off by tenths of a dB. The enhanced response with the
// measured terms is exact when port 1 is matched, and better than before when it is not.
TEST(CalibrationLoadMatch, EnhancedResponseIsExactWithoutLoadMatchAndBetterWithIt) {
    for (const double loadMatchDb : {-400.0, -14.0}) {
        const Bench setup{loadMatchDb, true, Kit{}};
        Calibration now, before;
        calibrate(now, setup);
        calibrate(before, setup, false);
        ASSERT_FALSE(before.hasThroughReflection());
        double worstNow = 0.0, worstBefore = 0.0;
        for (int64_t fi : FREQS) {
            const auto f = static_cast<double>(fi);
            const TwoPort d = pad(f);
            const auto [m11, m21] = testSet(fi, loadMatchDb).read(d);
            Datapoints s11{dp(fi, m11)}, s21{dp(fi, m21)};
            now.state()->correct(s11, s21);
            const Complex old21 = before.correct21(dp(fi, m21)).z();
            worstNow = std::max(worstNow, std::abs(s21[0].z() - d.s21));
            worstBefore = std::max(worstBefore, std::abs(old21 - d.s21));
            if (loadMatchDb < -300.0) {
                expectNearC(s11[0].z(), d.s11, 1e-9, "S11 at " + std::to_string(fi));
                expectNearC(s21[0].z(), d.s21, 1e-9, "S21 at " + std::to_string(fi));
            }
        }
        EXPECT_GT(worstBefore, 1e-3) << loadMatchDb; // the fault this mends
        EXPECT_LT(worstNow, worstBefore / 3.0) << loadMatchDb;
    }
}

// ---- Reversal ----

TEST(CalibrationReversal, AllFourParametersForAnyLoadMatch) {
    struct Device {
        const char* name;
        TwoPort (*at)(double);
    };
    for (const TermCase& c : termCases()) {
        Calibration cal;
        calibrate(cal, c.setup);
        for (const Device& device : {Device{"pad", pad}, Device{"amplifier", amplifier}}) {
            Datapoints f11, f21, r11, r21;
            for (int64_t fi : FREQS) {
                const TestSet set = testSet(fi, c.setup.loadMatchDb, c.setup.leaks);
                const TwoPort d = device.at(static_cast<double>(fi));
                const auto [a, b] = set.read(d);
                const auto [x, y] = set.read(d.turned());
                f11.push_back(dp(fi, a));
                f21.push_back(dp(fi, b));
                r11.push_back(dp(fi, x));
                r21.push_back(dp(fi, y));
            }
            const FourParameters out = cal.state()->correctReversed(f11, f21, r11, r21);
            ASSERT_EQ(out.s22.size(), FREQS.size());
            for (size_t k = 0; k < FREQS.size(); ++k) {
                const TwoPort d = device.at(static_cast<double>(FREQS[k]));
                const std::string at =
                    std::string(c.name) + ", " + device.name + " at " + std::to_string(FREQS[k]);
                for (const Datapoints* list : {&out.s11, &out.s21, &out.s12, &out.s22}) {
                    EXPECT_EQ((*list)[k].freq, FREQS[k]) << at;
                }
                expectNearC(out.s11[k].z(), d.s11, 1e-9, "S11, " + at);
                expectNearC(out.s21[k].z(), d.s21, 1e-9, "S21, " + at);
                expectNearC(out.s12[k].z(), d.s12, 1e-9, "S12, " + at);
                expectNearC(out.s22[k].z(), d.s22, 1e-9, "S22, " + at);
            }
        }
    }
}

TEST(CalibrationReversal, RefusesWhatItCannotCorrect) {
    Calibration full, withoutReflection;
    calibrate(full, Bench{});
    calibrate(withoutReflection, Bench{}, false);
    const Datapoints a{{1000000, 0.1, 0.0}, {2000000, 0.1, 0.0}};
    const Datapoints shifted{{1000000, 0.1, 0.0}, {2500000, 0.1, 0.0}};
    const Datapoints shorter{{1000000, 0.1, 0.0}};
    struct Case {
        const char* name;
        const Calibration* cal;
        const Datapoints *f21, *r11, *r21;
        const char* message;
    };
    const Case cases[] = {
        {"no load match", &withoutReflection, &a, &a, &a, "holds no reflection of the through"},
        {"other frequencies", &full, &a, &shifted, &shifted,
         "The reversed sweep is not on the forward sweep's frequencies: point 2 is at 2000000Hz against "
         "2500000Hz."},
        {"fewer points", &full, &a, &shorter, &shorter, "2 points against 1."},
        {"forward S21 elsewhere", &full, &shifted, &a, &a, "S11 and S21 of the forward sweep differ"},
        {"reversed S21 elsewhere", &full, &a, &a, &shifted, "S11 and S21 of the reversed sweep differ"},
    };
    for (const Case& c : cases) {
        try {
            c.cal->state()->correctReversed(a, *c.f21, *c.r11, *c.r21);
            ADD_FAILURE() << c.name;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

// A window keeps the forward pass while the user turns the device around.
TEST(CalibrationReversal, SweepsHeldForTheTwoDirections) {
    Calibration cal;
    calibrate(cal, Bench{});
    Datapoints f11, f21, r11, r21;
    for (int64_t fi : FREQS) {
        const TestSet set = testSet(fi, -10.0);
        const TwoPort d = pad(static_cast<double>(fi));
        const auto [a, b] = set.read(d);
        const auto [x, y] = set.read(d.turned());
        f11.push_back(dp(fi, a));
        f21.push_back(dp(fi, b));
        r11.push_back(dp(fi, x));
        r21.push_back(dp(fi, y));
    }
    Datapoints elsewhere = r11;
    elsewhere.back().freq += 1;

    ReversalSweeps sweeps;
    using H = ReversalSweeps::Holds;
    EXPECT_EQ(sweeps.holds(), H::Nothing);
    EXPECT_THROW(sweeps.setReversed(r11, r21), ValueError);
    EXPECT_THROW(sweeps.setForward({}, {}), ValueError);
    EXPECT_THROW(sweeps.setForward(f11, elsewhere), ValueError);
    sweeps.setForward(f11, f21);
    EXPECT_EQ(sweeps.holds(), H::Forward);
    EXPECT_THROW(sweeps.correct(*cal.state()), ValueError);
    EXPECT_THROW(sweeps.setReversed(elsewhere, elsewhere), ValueError);
    EXPECT_EQ(sweeps.holds(), H::Forward);
    sweeps.setReversed(r11, r21);
    EXPECT_EQ(sweeps.holds(), H::Both);
    const FourParameters out = sweeps.correct(*cal.state());
    for (size_t k = 0; k < FREQS.size(); ++k) {
        expectNearC(out.s22[k].z(), pad(static_cast<double>(FREQS[k])).s22, 1e-9, std::to_string(FREQS[k]));
    }
    // A new forward pass starts a new measurement.
    sweeps.setForward(r11, r21);
    EXPECT_EQ(sweeps.holds(), H::Forward);
    EXPECT_TRUE(sweeps.reversed11().empty());
    EXPECT_EQ(sweeps.forward11(), r11);
    sweeps.clear();
    EXPECT_EQ(sweeps.holds(), H::Nothing);
}

// ---- The through in the data set ----

TEST(CalibrationLoadMatch, ThroughTransmissionAloneDropsAnEarlierReflection) {
    Calibration cal;
    calibrate(cal, Bench{});
    ASSERT_TRUE(cal.hasThroughReflection());
    // A new through captured without its S11 must not be paired with the old one's.
    Datapoints t21;
    for (int64_t f : FREQS) {
        t21.push_back({f, 0.5, 0.1});
    }
    cal.insert("through", t21);
    EXPECT_FALSE(cal.hasThroughReflection());
    EXPECT_EQ(cal.dataset().size_of(CalStandard::ThroughReflection), 0u);
    cal.calc_corrections();
    EXPECT_FALSE(cal.state()->hasLoadMatch());
    EXPECT_EQ(cal.state()->terms(FREQS[1]).e22, Complex(0.0));

    EXPECT_THROW(cal.insertThrough({{1000000, 0.0, 0.0}}, {{1000000, 1.0, 0.0}, {7000000, 1.0, 0.0}}),
                 ValueError);
    EXPECT_THROW(cal.insertThrough({{1000000, 0.0, 0.0}}, {{7000000, 1.0, 0.0}}), ValueError);
    CalDataSet set;
    EXPECT_THROW(set.insert(CalStandard::ThroughReflection, {1000000, 0.0, 0.0}), std::invalid_argument);
}

// ---- Calibrations without the through's reflection ----

namespace {

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

Touchstone loadTouchstone(const char* name) {
    Touchstone ts(QString(TOVALIS_TEST_DATA) + "/" + name);
    ts.load();
    return ts;
}

} // namespace

// Values recorded from the program before the through's reflection was kept.
TEST(CalibrationLoadMatch, OldFilesCorrectBitForBitAsBefore) {
    Calibration cal;
    cal.load(QString(TOVALIS_TEST_DATA) + "/legacy_two_port.cal");
    cal.calc_corrections();
    ASSERT_TRUE(cal.isValid2Port());
    EXPECT_FALSE(cal.hasThroughReflection());
    const Touchstone raw = loadTouchstone("legacy_raw.s2p");
    const Touchstone want = loadTouchstone("legacy_corrected.s2p");
    ASSERT_EQ(raw.s11data().size(), 60u);
    ASSERT_EQ(want.s11data().size(), raw.s11data().size());
    Datapoints s11 = raw.s11data(), s21 = raw.s21data();
    cal.state()->correct(s11, s21);
    const Datapoints apart11 = cal.correct11(raw.s11data());
    const Datapoints apart21 = cal.correct21(raw.s21data());
    for (size_t k = 0; k < s11.size(); ++k) {
        for (const auto& [got, expected] : {std::pair{s11[k], want.s11data()[k]},
                                            {s21[k], want.s21data()[k]},
                                            {apart11[k], want.s11data()[k]},
                                            {apart21[k], want.s21data()[k]}}) {
            EXPECT_EQ(got.freq, expected.freq);
            EXPECT_TRUE(sameBits(got.re, expected.re) && sameBits(got.im, expected.im))
                << k << ": " << got.z() << " instead of " << expected.z();
        }
    }
}
