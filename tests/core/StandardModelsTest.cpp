// The offset-line standards: today's models kept bit for bit where the line is lossless at
// 50 ohm; lossy lines of other impedances against the impedance a line transforms; and a
// calibration with such standards through an error box that recovers the device.
#include "core/StandardModels.hpp"

#include "core/Calibration.hpp"
#include "core/CalibrationStandards.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;
const Complex J{0.0, 1.0};

// The models as the program computed them before offset lines had loss, verbatim.
namespace before {
constexpr double TWO_PI = 2.0 * std::numbers::pi;
Complex reflectionWithDelay(Complex z, double f, double delay) {
    const Complex zn = z / REF_IMPEDANCE;
    return (zn - 1.0) / (zn + 1.0) * std::exp(Complex(0.0, -TWO_PI * 2.0 * f * delay));
}
Complex shortG(const Calibration& c, double f) {
    const double L = c.shortL0 + c.shortL1 * f + c.shortL2 * f * f + c.shortL3 * f * f * f;
    return reflectionWithDelay(Complex(0.0, TWO_PI * f * L), f, c.shortLength);
}
Complex openG(const Calibration& c, double f) {
    const double C = c.openC0 + c.openC1 * f + c.openC2 * f * f + c.openC3 * f * f * f;
    const double d = TWO_PI * f * C;
    if (d == 0.0) {
        return {1.0, 0.0};
    }
    return reflectionWithDelay(Complex(0.0, -1.0 / d), f, c.openLength);
}
Complex loadG(const Calibration& c, double f) {
    return reflectionWithDelay(Complex(c.loadR, TWO_PI * f * c.loadL), f, c.loadLength);
}
Complex throughG(const Calibration& c, double f) {
    return std::exp(Complex(0.0, -TWO_PI * f * c.throughLength));
}
} // namespace before

bool sameBits(Complex a, Complex b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// A line of impedance zc and propagation gl (gamma times length) in front of zt, as the
// telegrapher's equations transform it; the line's constants as kit makers define them.
Complex lineInput(Complex zt, Complex zc, Complex gl) {
    const Complex t = std::tanh(gl);
    return zc * (zt + zc * t) / (zc + zt * t);
}
Complex lineZc(const OffsetLine& l, double f) {
    const double w = 2 * PI * f;
    return l.z0 + (1.0 - J) * l.loss / (2 * w) * std::sqrt(f / 1e9);
}
Complex lineGl(const OffsetLine& l, double f) {
    const double al = l.loss * l.delay / (2 * l.z0) * std::sqrt(f / 1e9);
    return {al, 2 * PI * f * l.delay + al};
}
Complex gammaOf(Complex z) {
    return (z - 50.0) / (z + 50.0);
}

const OffsetLine LOSSY{31.785e-12, 2.36e9, 50.0};
const OffsetLine LOSSY_75{29.243e-12, 2.2e9, 75.0};
const OffsetLine LOSSLESS_OTHER_Z{45e-12, 0.0, 35.0};

} // namespace

TEST(StandardModels, LosslessFiftyOhmLinesKeepTheEarlierResultsBitForBit) {
    struct Kit {
        double L[4], shortDelay, C[4], openDelay, R, loadL, loadDelay, throughDelay;
    };
    const Kit kits[] = {
        {{12e-12, 3e-21, -2e-30, 1e-39},
         21e-12,
         {48e-15, -4e-24, 2e-33, 1e-42},
         33e-12,
         49.2,
         0.4e-9,
         8e-12,
         75e-12},
        {{2.0765e-12, -108.54e-24, 2.1705e-31, -0.01e-42},
         31.785e-12,
         {49.433e-15, -310.13e-27, 23.168e-36, -0.15966e-45},
         29.243e-12,
         50.0,
         0.0,
         0.0,
         -12.5e-12},
        {{0, 0, 0, 0}, 0.0, {50e-15, 0, 0, 0}, 0.0, 50.0, 0.0, 0.0, 0.0},
    };
    const double freqs[] = {0.0, 1e3, 1.5e6, 137.25e6, 999999999.0, 3e9, 6.1e9};
    for (const Kit& k : kits) {
        Calibration cal;
        cal.useIdealShort = cal.useIdealOpen = cal.useIdealLoad = cal.useIdealThrough = false;
        cal.shortL0 = k.L[0], cal.shortL1 = k.L[1], cal.shortL2 = k.L[2], cal.shortL3 = k.L[3];
        cal.shortLength = k.shortDelay;
        cal.openC0 = k.C[0], cal.openC1 = k.C[1], cal.openC2 = k.C[2], cal.openC3 = k.C[3];
        cal.openLength = k.openDelay;
        cal.loadR = k.R, cal.loadL = k.loadL, cal.loadLength = k.loadDelay;
        cal.throughLength = k.throughDelay;
        for (const double f : freqs) {
            const auto fi = static_cast<int64_t>(f);
            const auto fd = static_cast<double>(fi);
            EXPECT_TRUE(sameBits(cal.gamma_short(fi), before::shortG(cal, fd))) << f;
            EXPECT_TRUE(sameBits(cal.gamma_open(fi), before::openG(cal, fd))) << f;
            EXPECT_TRUE(sameBits(cal.gamma_load(fi), before::loadG(cal, fd))) << f;
            EXPECT_TRUE(sameBits(cal.gamma_through(fi), before::throughG(cal, fd))) << f;
        }
    }
}

TEST(StandardModels, LossyLinesOfAnyImpedanceTransformTheTermination) {
    const ShortModel shortModel{{2.0765e-12, -108.54e-24, 2.1705e-31, -0.01e-42}, LOSSY};
    const OpenModel openModel{{49.433e-15, -310.13e-27, 23.168e-36, -0.15966e-45}, LOSSY_75};
    const OpenModel perfectOpen{{0, 0, 0, 0}, LOSSY};
    const LoadModel loadModel{50.5, 20e-12, 5e-15, {10e-12, 1e9, 49.0}};
    const LoadModel otherLine{47.0, 0.0, 0.0, LOSSLESS_OTHER_Z};
    for (const double f : {1e5, 3e6, 250e6, 1e9, 4.5e9, 8.5e9}) {
        const double w = 2 * PI * f;
        const auto expect = [f](Complex got, Complex zt, const OffsetLine& line) {
            const Complex want = gammaOf(lineInput(zt, lineZc(line, f), lineGl(line, f)));
            EXPECT_NEAR(std::abs(got - want), 0.0, 1e-13) << f;
        };
        const double l =
            shortModel.L[0] + shortModel.L[1] * f + shortModel.L[2] * f * f + shortModel.L[3] * f * f * f;
        expect(gammaShort(shortModel, f), J * w * l, LOSSY);
        const double c =
            openModel.C[0] + openModel.C[1] * f + openModel.C[2] * f * f + openModel.C[3] * f * f * f;
        expect(gammaOpen(openModel, f), 1.0 / (J * w * c), LOSSY_75);
        // An open of no capacitance: the line's input impedance is Zc / tanh(gl).
        const Complex open = gammaOf(lineZc(LOSSY, f) / std::tanh(lineGl(LOSSY, f)));
        EXPECT_NEAR(std::abs(gammaOpen(perfectOpen, f) - open), 0.0, 1e-13) << f;
        // R parallel C, in series with L.
        expect(gammaLoad(loadModel, f), J * w * 20e-12 + 1.0 / (1.0 / 50.5 + J * w * 5e-15),
               loadModel.offset);
        expect(gammaLoad(otherLine, f), 47.0, LOSSLESS_OTHER_Z);
        // A matched lossy line transmits exp(-gl), whose attenuation in dB grows with sqrt(f).
        const Complex s21 = transmissionThrough({40e-12, 3e9}, f);
        const double alpha = 3e9 * 40e-12 / 100.0 * std::sqrt(f / 1e9);
        EXPECT_NEAR(std::abs(s21 - std::exp(-Complex(alpha, w * 40e-12 + alpha))), 0.0, 1e-15) << f;
    }
}

TEST(StandardModels, AtDcTheLossyLineTendsToItsLimit) {
    // The line's impedance grows without bound towards DC while its loss vanishes; the value at
    // 0 Hz is where the values just above it are heading.
    const OffsetLine line{500e-12, 8e9, 50.0};
    const Complex zt{20.0, 0.0};
    const Complex at0 = offsetReflection(gammaOf(zt), line, 0.0);
    EXPECT_TRUE(std::isfinite(at0.real()) && std::isfinite(at0.imag()));
    const Complex near0 = offsetReflection(gammaOf(zt), line, 1e-7);
    EXPECT_NEAR(std::abs(at0 - near0), 0.0, 1e-6);
    EXPECT_GT(std::abs(at0 - gammaOf(zt)), 1e-4); // the limit is not the bare termination
    EXPECT_EQ(offsetReflection(gammaOf(zt), LOSSLESS_OTHER_Z, 0.0), gammaOf(zt));
}

namespace {

// Reflection error box of port 0, linear in frequency, and the transmission terms.
struct Box {
    Complex e00(double f) const { return Complex(0.05, -0.02) + Complex(3e-11, 1e-11) * f; }
    Complex e11(double f) const { return Complex(0.1, 0.15) + Complex(-5e-11, 8e-11) * f; }
    Complex de(double f) const { return Complex(-0.7, 0.2) + Complex(1e-10, -2e-10) * f; }
    Complex e30(double f) const { return Complex(0.001, -0.002) + Complex(-5e-13, 1e-12) * f; }
    Complex et(double f) const { return Complex(0.6, -0.3) + Complex(-2e-10, 1e-10) * f; }
    Complex reflect(double f, Complex g) const { return (e00(f) - de(f) * g) / (1.0 - e11(f) * g); }
};

} // namespace

TEST(StandardModels, LossyStandardsMeasuredThroughAnErrorBoxAreRecovered) {
    // The kit as its maker quotes it, in the window's units.
    StandardTexts texts = defaultStandardTexts();
    const auto set = [&texts](StandardParam p, const char* t) { texts[static_cast<size_t>(p)] = t; };
    using P = StandardParam;
    set(P::ShortL0, "2.0765"), set(P::ShortL1, "-108.54"), set(P::ShortL2, "2.1705"),
        set(P::ShortL3, "-0.01");
    set(P::ShortDelay, "31.785"), set(P::ShortLoss, "2.36");
    set(P::OpenC0, "49.433"), set(P::OpenC1, "-310.13"), set(P::OpenC2, "23.168"), set(P::OpenC3, "-0.15966");
    set(P::OpenDelay, "29.243"), set(P::OpenLoss, "2.2"), set(P::OpenZ0, "75");
    set(P::LoadR, "50.5"), set(P::LoadL, "20"), set(P::LoadC, "5"), set(P::LoadDelay, "10"),
        set(P::LoadLoss, "1"), set(P::LoadZ0, "49");
    set(P::ThroughDelay, "40"), set(P::ThroughLoss, "3");

    // What the standards are, by the test's own line model.
    const auto shortG = [](double f) {
        const double l = 2.0765e-12 - 108.54e-24 * f + 2.1705e-33 * f * f - 0.01e-42 * f * f * f;
        return gammaOf(lineInput(J * 2.0 * PI * f * l, lineZc(LOSSY, f), lineGl(LOSSY, f)));
    };
    const auto openG = [](double f) {
        const double c = 49.433e-15 - 310.13e-27 * f + 23.168e-36 * f * f - 0.15966e-45 * f * f * f;
        return gammaOf(lineInput(1.0 / (J * 2.0 * PI * f * c), lineZc(LOSSY_75, f), lineGl(LOSSY_75, f)));
    };
    const auto loadG = [](double f) {
        const OffsetLine line{10e-12, 1e9, 49.0};
        const Complex z = J * 2.0 * PI * f * 20e-12 + 1.0 / (1.0 / 50.5 + J * 2.0 * PI * f * 5e-15);
        return gammaOf(lineInput(z, lineZc(line, f), lineGl(line, f)));
    };
    const auto throughG = [](double f) {
        const double alpha = 3e9 * 40e-12 / 100.0 * std::sqrt(f / 1e9);
        return std::exp(-Complex(alpha, 2.0 * PI * f * 40e-12 + alpha));
    };
    // Port 1's load match, seen by the through's reflection.
    const auto e22 = [](double f) { return Complex(-0.08, 0.05) + Complex(2e-11, -1e-11) * f; };
    const Box box;
    const CalStandards kit = describedStandards(texts, {true, true, true, true});
    std::vector<int64_t> freqs;
    for (int64_t f = 10'000'000; f <= 6'000'000'000; f += 99'800'000) {
        freqs.push_back(f);
    }
    const auto point = [](int64_t f, Complex v) { return Datapoint{f, v.real(), v.imag()}; };
    // The response model (the through alone) takes the load match to be the source match and
    // subtracts the isolation after removing the through: exact for a box like that and no
    // leakage. With the through's reflection every term is measured.
    for (const bool loadMatch : {false, true}) {
        const auto leak = [&box, loadMatch](double f) { return loadMatch ? box.e30(f) : Complex(0.0); };
        Calibration cal;
        cal.setStandards(kit);
        Datapoints s, o, l, iso, t11, t21;
        for (const int64_t fi : freqs) {
            const auto f = static_cast<double>(fi);
            s.push_back(point(fi, box.reflect(f, shortG(f))));
            o.push_back(point(fi, box.reflect(f, openG(f))));
            l.push_back(point(fi, box.reflect(f, loadG(f))));
            iso.push_back(point(fi, leak(f)));
            const Complex gt = throughG(f);
            // What port 0 sees through the through: the load match behind the line; the response
            // model's box has that equal to the source match.
            const Complex seen = loadMatch ? e22(f) * gt * gt : box.e11(f);
            t11.push_back(point(fi, box.reflect(f, seen)));
            t21.push_back(point(fi, leak(f) + box.et(f) * gt / (1.0 - box.e11(f) * seen)));
        }
        cal.insert("short", s);
        cal.insert("open", o);
        cal.insert("load", l);
        cal.insert("isolation", iso);
        if (loadMatch) {
            cal.insertThrough(t11, t21);
        } else {
            cal.insert("through", t21);
        }
        cal.calc_corrections();
        for (const int64_t fi : freqs) {
            const auto f = static_cast<double>(fi);
            // A device that does not transmit backwards and is matched at port 2.
            const Complex dut11 = std::polar(0.6 - f * 2e-11, f * 7e-10);
            const Complex dut21 = std::polar(0.8 - f * 3e-11, -f * 5e-10);
            Datapoints m11{point(fi, box.reflect(f, dut11))};
            Datapoints m21{point(fi, leak(f) + box.et(f) * dut21 / (1.0 - box.e11(f) * dut11))};
            cal.state()->correct(m11, m21);
            EXPECT_NEAR(std::abs(m11[0].z() - dut11), 0.0, 1e-9) << fi;
            if (loadMatch) {
                EXPECT_NEAR(std::abs(m21[0].z() - dut21), 0.0, 1e-9) << fi;
            } else {
                const Datapoint c21 = cal.correct21(point(fi, box.et(f) * dut21));
                EXPECT_NEAR(std::abs(c21.z() - dut21), 0.0, 1e-9) << fi;
            }
            // Each standard corrected is itself.
            EXPECT_NEAR(std::abs(cal.correct11(point(fi, box.reflect(f, openG(f)))).z() - openG(f)), 0.0,
                        1e-9);
        }
    }
}
