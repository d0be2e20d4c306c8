// The de-embedding chain against models of its own: lines of known loss on the ports, fixtures
// cascaded by transfer matrices, the reference impedance changed through the impedance matrix;
// and the inputs it refuses.
#include "core/Deembedding.hpp"

#include "core/Errors.hpp"
#include "core/Touchstone.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace {

// Distorts a synthetic device by known lines, fixtures and reference impedances, then checks that
// applyChain gives the device back. Each network is a function of frequency: lists samples it into
// a sweep, fixtureFile into a fixture, and expectLists compares the corrected sweep with the
// function that is wanted. The distortions are computed here from S4 and M2 alone, so a mistake in
// the chain is not repeated in the expected values. S4 runs S11, S21, S12, S22 while M2 runs row
// by row, so the middle two change places wherever an S matrix is put into an M2.
constexpr double PI = std::numbers::pi;
using S4 = std::array<Complex, 4>; // S11, S21, S12, S22

// A 2 × 2 matrix row by row.
struct M2 {
    Complex a, b, c, d;
    M2 operator*(const M2& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
    // The determinant must not be zero; renormalisedByZ uses this for I − S and Z + z0·I.
    M2 inverse() const {
        const Complex det = a * d - b * c;
        return {d / det, -b / det, -c / det, a / det};
    }
};

// Scattering transfer matrices: [b1 a1] = T [a2 b2], so that cascades multiply.
M2 toT(const S4& s) {
    // Each entry is divided by S21, so the network must transmit forwards. An ideal through, {0,
    // 1, 1, 0}, gives the unit matrix.
    const Complex s11 = s[0], s21 = s[1], s12 = s[2], s22 = s[3];
    return {-(s11 * s22 - s12 * s21) / s21, s11 / s21, -s22 / s21, 1.0 / s21};
}
S4 fromT(const M2& t) {
    // Undoes toT: t.d holds 1 / S21, and in a − b·c / d the S11·S22 terms cancel, which leaves
    // S12.
    const Complex s21 = 1.0 / t.d;
    return {t.b / t.d, s21, t.a - t.b * t.c / t.d, -t.c / t.d};
}
// Port 2 of x is joined to port 1 of y; matrix products do not commute, so swapping the arguments
// describes another circuit.
S4 cascade(const S4& x, const S4& y) {
    return fromT(toT(x) * toT(y));
}

// A non-reciprocal, lossy network whose parameters are linear in frequency (so interpolating
// between its frequencies is exact).
S4 fixtureA(double f) {
    // Frequency in GHz: at 1 GHz S11 is 0.09 − 0.01i.
    const double g = f / 1e9;
    return {Complex(0.08, -0.03) + Complex(0.01, 0.02) * g, Complex(0.85, -0.2) + Complex(-0.1, -0.15) * g,
            Complex(0.7, -0.25) + Complex(-0.05, -0.12) * g, Complex(-0.05, 0.1) + Complex(0.02, -0.01) * g};
}
S4 fixtureB(double f) {
    const double g = f / 1e9;
    return {Complex(-0.1, 0.04) + Complex(0.03, -0.02) * g, Complex(0.6, 0.5) + Complex(-0.2, 0.05) * g,
            Complex(0.75, 0.3) + Complex(-0.1, 0.08) * g, Complex(0.12, 0.02) + Complex(-0.01, 0.03) * g};
}
// The device: a resonant, non-reciprocal two-port.
S4 device(double f) {
    // Over the sweep |S11| rises to 0.7 and |S21| falls to 0.55 at 3 GHz; S21 never reaches zero,
    // which toT needs.
    const double g = f / 1e9;
    return {std::polar(0.4 + 0.1 * g, 3.0 * g), std::polar(0.7 - 0.05 * g, -5.0 * g),
            std::polar(0.2, -4.0 * g + 1.0), std::polar(0.3, 2.0 * g - 0.5)};
}

std::vector<int64_t> sweepFrequencies() {
    std::vector<int64_t> f;
    for (int64_t k = 0; k < 201; ++k) {
        // 50 MHz + 200 · 14.75 MHz is 3 GHz. Every point but this last one falls between the
        // fixtures' 100 MHz steps, so the fixtures have to be interpolated.
        f.push_back(50'000'000 + k * 14'750'000); // 50 MHz to 3 GHz
    }
    return f;
}

// parts is 1 for S11 alone, 2 for S11 and S21, 4 for all; the lists left out stay empty, which is
// how applyChain is given a shorter sweep.
FourParameters lists(const std::vector<int64_t>& freqs, const std::function<S4(double)>& s, int parts) {
    FourParameters out;
    for (const int64_t fi : freqs) {
        const S4 v = s(static_cast<double>(fi));
        out.s11.push_back({fi, v[0].real(), v[0].imag()});
        if (parts >= 2) {
            out.s21.push_back({fi, v[1].real(), v[1].imag()});
        }
        if (parts == 4) {
            out.s12.push_back({fi, v[2].real(), v[2].imag()});
            out.s22.push_back({fi, v[3].real(), v[3].imag()});
        }
    }
    return out;
}

// A fixture file's content: the network at every 100 MHz from 0 to 4 GHz.
std::shared_ptr<const Fixture> fixtureFile(const std::string& name, S4 (*network)(double),
                                           int64_t last = 4'000'000'000) {
    Touchstone ts(QString::fromStdString(name));
    std::array<Datapoints, 4> l;
    // The last frequency is included: up to 4 GHz this makes 41 points, which enclose the whole
    // sweep.
    for (int64_t f = 0; f <= last; f += 100'000'000) {
        const S4 v = network(static_cast<double>(f));
        for (size_t p = 0; p < 4; ++p) {
            l[p].push_back({f, v[p].real(), v[p].imag()});
        }
    }
    ts.setS11data(l[0]);
    ts.setS21data(l[1]);
    ts.setS12data(l[2]);
    ts.setS22data(l[3]);
    return std::make_shared<const Fixture>(name, ts);
}

void expectLists(const FourParameters& got, const std::function<S4(double)>& want, int parts,
                 double tolerance) {
    const std::array<const Datapoints*, 4> l{&got.s11, &got.s21, &got.s12, &got.s22};
    for (size_t p = 0; p < static_cast<size_t>(parts); ++p) {
        for (const Datapoint& d : *l[p]) {
            // The distance in the complex plane catches errors of magnitude and phase alike. A
            // failed ASSERT leaves only this helper, so one wrong list reports its first bad point
            // and the calling test goes on.
            ASSERT_NEAR(std::abs(d.z() - want(static_cast<double>(d.freq))[p]), 0.0, tolerance)
                << "S"
                << (p == 0   ? "11"
                    : p == 1 ? "21"
                    : p == 2 ? "12"
                             : "22")
                << " at " << d.freq;
        }
    }
}

// One way through a line of this delay and loss, as a cable maker would state it.
Complex line(double f, double delay, double dcDb, double db, double at) {
    // The second loss grows with the square root of frequency: 0.05 dB and 0.4 dB at 1 GHz make
    // 0.45 dB there and 0.85 dB at 4 GHz.
    const double attenuationDb = dcDb + db * std::sqrt(f / at);
    return std::pow(10.0, -attenuationDb / 20.0) * std::exp(Complex(0.0, -2.0 * PI * f * delay));
}

// Impedance parameters of a two-port at 50 ohm, and S at another reference from them.
S4 renormalisedByZ(const S4& s, double z0) {
    // Into row order S11, S12, S21, S22; the return statement swaps the middle two back.
    const M2 S{s[0], s[2], s[1], s[3]};
    const M2 I{1.0, 0.0, 0.0, 1.0};
    const auto add = [](const M2& x, const M2& y, double k) {
        return M2{x.a + k * y.a, x.b + k * y.b, x.c + k * y.c, x.d + k * y.d};
    };
    // Z / 50 = (I + S)(I − S)⁻¹, then S' = (Z − z0·I)(Z + z0·I)⁻¹. The factors of each product
    // commute, being built from one matrix, so their order does not matter.
    const M2 zm = add(I, S, 1.0) * add(I, S, -1.0).inverse();
    const M2 z{50.0 * zm.a, 50.0 * zm.b, 50.0 * zm.c, 50.0 * zm.d};
    const M2 r = add(z, I, -z0) * add(z, I, z0).inverse();
    return {r.a, r.c, r.b, r.d};
}

} // namespace

TEST(Deembedding, LossyPortExtensionsAreRemovedExactly) {
    PortExtension e1{85e-12, 0.05, 0.4, 1e9};
    PortExtension e2{-1.3e-9, 0.2, 1.1, 2.5e9};
    const auto measured = [&](double f) {
        const Complex t1 = line(f, 85e-12, 0.05, 0.4, 1e9), t2 = line(f, -1.3e-9, 0.2, 1.1, 2.5e9);
        const S4 d = device(f);
        // A reflection passes its own port's line twice, a transmission passes each line once.
        // Port 2's negative delay turns the phase forwards.
        return S4{d[0] * t1 * t1, d[1] * t1 * t2, d[2] * t1 * t2, d[3] * t2 * t2};
    };
    DeembeddingChain chain;
    chain.extension = {e1, e2};
    // applyChain works in place, so each size of sweep starts from fresh data.
    for (const int parts : {1, 2, 4}) {
        FourParameters data = lists(sweepFrequencies(), measured, parts);
        applyChain(chain, data);
        expectLists(data, device, parts, 1e-12);
    }
    EXPECT_EQ(e1.text(), "85 ps, 0.05 dB, 0.4 dB at 1 GHz");
    // 0.1 m at 0.7 of the speed of light takes about 476.5 ps.
    EXPECT_NEAR(PortExtension::delayOfLength(0.1, 0.7), 0.1 / (0.7 * 299792458.0), 1e-24);
}

TEST(Deembedding, FixturesOnBothPortsAreRemovedAsScikitRfCascadesThem) {
    DeembeddingChain chain;
    chain.fixture1 = fixtureFile("a.s2p", fixtureA);
    chain.fixture2 = fixtureFile("b.s2p", fixtureB);
    // Fixture 1 has its port 2 at the device and fixture 2 its port 1. As both are non-reciprocal,
    // a fixture turned round or taken off the wrong side would show.
    const auto measured = [](double f) { return cascade(cascade(fixtureA(f), device(f)), fixtureB(f)); };
    FourParameters full = lists(sweepFrequencies(), measured, 4);
    applyChain(chain, full);
    expectLists(full, device, 4, 1e-9);

    // A sweep forward only: the device's S12 and S22 taken as 0, which this one's are.
    const auto forward = [](double f) {
        S4 d = device(f);
        // With both at zero nothing returns from the device's port 2, and the measured S21 is
        // a21·d21·b21 / (1 − a22·d11). The two measured lists then suffice for the two unknowns
        // d11 and d21.
        d[2] = d[3] = 0.0;
        return d;
    };
    FourParameters partial = lists(
        sweepFrequencies(), [&](double f) { return cascade(cascade(fixtureA(f), forward(f)), fixtureB(f)); },
        2);
    applyChain(chain, partial);
    // The lists that were not measured must stay empty instead of being filled with the assumed
    // zeros.
    EXPECT_TRUE(partial.s12.empty() && partial.s22.empty());
    expectLists(partial, forward, 2, 1e-9);

    // A 1-port sweep: port 1's fixture only.
    FourParameters onePort = lists(
        sweepFrequencies(),
        [](double f) {
            const S4 a = fixtureA(f);
            const Complex g = device(f)[0];
            // The input reflection of fixture 1 ended by g. The chain still holds fixture 2, which
            // must have no effect here.
            return S4{a[0] + a[2] * a[1] * g / (1.0 - a[3] * g), 0.0, 0.0, 0.0};
        },
        1);
    applyChain(chain, onePort);
    expectLists(onePort, device, 1, 1e-9);
}

TEST(Deembedding, RenormalisationIsTheImpedanceMatrixDefinition) {
    DeembeddingChain chain;
    chain.referenceImpedance = 75.0;
    FourParameters data = lists(sweepFrequencies(), device, 4);
    applyChain(chain, data);
    expectLists(
        data, [](double f) { return renormalisedByZ(device(f), 75.0); }, 4, 1e-12);

    // Not the S11 of the two-port result: there port 2's reference changes as well and mixes in
    // the other parameters.
    FourParameters onePort = lists(sweepFrequencies(), device, 1);
    applyChain(chain, onePort);
    expectLists(
        onePort,
        [](double f) {
            const Complex g = device(f)[0];
            // By way of the impedance: g = 0 is 50 ohm, which becomes (50 − 75) / (50 + 75) =
            // −0.2.
            const Complex z = 50.0 * (1.0 + g) / (1.0 - g);
            return S4{(z - 75.0) / (z + 75.0), 0.0, 0.0, 0.0};
        },
        1, 1e-12);
}

TEST(Deembedding, TheWholeChainRunsExtensionsThenFixturesThenTheReference) {
    DeembeddingChain chain;
    chain.extension[0] = {120e-12, 0.1, 0.3, 1e9};
    chain.extension[1] = {40e-12, 0.0, 0.0, 1e9};
    chain.fixture1 = fixtureFile("a.s2p", fixtureA);
    chain.fixture2 = fixtureFile("b.s2p", fixtureB);
    chain.referenceImpedance = 75.0;
    const auto measured = [](double f) {
        const S4 inner = cascade(cascade(fixtureA(f), device(f)), fixtureB(f));
        const Complex t1 = line(f, 120e-12, 0.1, 0.3, 1e9), t2 = line(f, 40e-12, 0, 0, 1e9);
        // The lines lie outside the fixtures, so they have to come off first; the fixtures are
        // cascaded at the original reference, so renormalising has to come last.
        return S4{inner[0] * t1 * t1, inner[1] * t1 * t2, inner[2] * t1 * t2, inner[3] * t2 * t2};
    };
    FourParameters data = lists(sweepFrequencies(), measured, 4);
    applyChain(chain, data);
    expectLists(
        data, [](double f) { return renormalisedByZ(device(f), 75.0); }, 4, 1e-9);
    // Steps appear in the order they are applied, and port 2's zero losses are left out.
    EXPECT_EQ(chain.text(), "port 1 extension 120 ps, 0.1 dB, 0.3 dB at 1 GHz; port 2 extension 40 ps; "
                            "fixture a.s2p on port 1; fixture b.s2p on port 2; renormalised to 75 \u2126");

    DeembeddingChain same = chain;
    same.fixture1 = fixtureFile("a.s2p", fixtureA); // another copy of the same file
    // The two fixture pointers differ, so equality has to compare what they point to.
    EXPECT_TRUE(same == chain);
    same.extension[1].delay = 41e-12;
    EXPECT_FALSE(same == chain);
    EXPECT_TRUE(DeembeddingChain{}.isIdentity());
    EXPECT_EQ(DeembeddingChain{}.text(), "");
}

TEST(Deembedding, RefusesSweepsBeyondAFixtureAndFixturesOfOnePort) {
    DeembeddingChain chain;
    // Ends at 2 GHz while the sweep runs to 3 GHz; the chain refuses this instead of
    // extrapolating.
    chain.fixture2 = fixtureFile("short.s2p", fixtureB, 2'000'000'000);
    FourParameters data = lists(sweepFrequencies(), device, 4);
    const FourParameters before = data;
    try {
        applyChain(chain, data);
        ADD_FAILURE() << "beyond the fixture";
    } catch (const ValueError& e) {
        EXPECT_STREQ(
            e.what(),
            "the fixture on port 2 (short.s2p) covers 0 Hz to 2 GHz, not the sweep's 50 MHz to 3 GHz");
    }
    // The refusal must leave the caller's sweep as it was.
    EXPECT_EQ(data.s11, before.s11);
    // A 1-port sweep does not use port 2's fixture.
    FourParameters onePort = lists(sweepFrequencies(), device, 1);
    applyChain(chain, onePort);
    EXPECT_EQ(onePort.s11, before.s11);

    Touchstone oneFile(QStringLiteral("one.s1p"));
    // Only S11 is set, and a fixture needs all four parameters to be removed.
    oneFile.setS11data({{1, 0.1, 0.0}, {2, 0.2, 0.0}});
    EXPECT_THROW(Fixture("one.s1p", oneFile), ValueError);
    EXPECT_THROW(Fixture::read(QStringLiteral("/nonexistent/fixture.s2p")), IoError);

    // Where a fixture transmits nothing it cannot be removed: here from 2 GHz on.
    DeembeddingChain open;
    // S21 is a divisor in the transfer matrix. The 133 points up to 1.997 GHz could still be
    // corrected; 2.01175 GHz is the first with no transmission, so a chain that wrote as it went
    // would leave the sweep half changed.
    open.fixture1 = fixtureFile("open.s2p", [](double f) { return S4{0.1, f < 2e9 ? 0.9 : 0.0, 0.9, 0.1}; });
    FourParameters d = lists(sweepFrequencies(), device, 2);
    EXPECT_THROW(applyChain(open, d), ValueError);
    EXPECT_EQ(d.s21, lists(sweepFrequencies(), device, 2).s21); // untouched
    DeembeddingChain negative;
    negative.referenceImpedance = -75.0;
    EXPECT_THROW(applyChain(negative, d), ValueError);
}

TEST(Deembedding, ExtensionSpecsAndTimes) {
    struct Case {
        const char* spec;
        PortExtension want;
    };
    // Fields are delay, constant loss, then loss@frequency. Losses left out are 0 and the
    // frequency is then 1 GHz; the units dB and Hz are optional, but a delay other than 0 needs
    // its unit.
    const Case good[] = {
        {"85ps", {85e-12, 0, 0, 1e9}},
        {"85ps,0.05", {85e-12, 0.05, 0, 1e9}},
        {"85ps,0.05,0.4@1G", {85e-12, 0.05, 0.4, 1e9}},
        {"-1.2ns,0.1dB,2dB@2.5GHz", {-1.2e-9, 0.1, 2, 2.5e9}},
        {"0,0,0.3@500M", {0, 0, 0.3, 500e6}},
    };
    for (const Case& c : good) {
        EXPECT_EQ(parsePortExtension(c.spec), c.want) << c.spec;
    }
    // Refused are a missing unit, an empty or non-numeric field, a loss without its frequency, a
    // frequency of 0 and a fourth field.
    for (const char* bad :
         {"85", "85ps,", "85ps,x", "85ps,0.1,0.4", "85ps,0.1,0.4@0", "85ps,0.1,0.4@1G,2", "fast"}) {
        EXPECT_THROW(parsePortExtension(bad), ValueError) << bad;
    }
    EXPECT_DOUBLE_EQ(parseSeconds("7ns"), 7e-9);
    EXPECT_DOUBLE_EQ(parseSeconds("7 ns"), 7e-9);
    EXPECT_DOUBLE_EQ(parseSeconds("2us"), 2e-6);
    EXPECT_DOUBLE_EQ(parseSeconds("2\u00b5s"), 2e-6);
    EXPECT_EQ(parseSeconds("0"), 0.0);
    EXPECT_THROW(parseSeconds("7"), ValueError);
}

TEST(Deembedding, MeasuringAnOpenOrShortGivesPort1sExtension) {
    const PortExtension truth{1.3e-9, 0.15, 0.6, 1e9};
    for (const auto standard : {ReflectStandard::Open, ReflectStandard::Short}) {
        // The two standards differ by half a turn, so the wrong one would put a constant phase
        // into the result.
        const double gamma = standard == ReflectStandard::Open ? 1.0 : -1.0;
        Datapoints s11;
        // From 1 GHz up: the phase has turned many times before the first point.
        for (int64_t f = 1'000'000'000; f <= 3'000'000'000; f += 5'000'000) {
            // There and back at 1 GHz is 2 · 1.3 = 2.6 turns, but only 0.013 turns from one point
            // to the next, so the slope of the phase gives the delay without ambiguity.
            const Complex t = line(static_cast<double>(f), 1.3e-9, 0.15, 0.6, 1e9);
            const Complex v = gamma * t * t;
            s11.push_back({f, v.real(), v.imag()});
        }
        const PortExtension e = measurePortExtension(s11, standard, 1e9);
        EXPECT_NEAR(e.delay, truth.delay, 1e-18);
        EXPECT_NEAR(e.dcLoss, truth.dcLoss, 1e-9);
        EXPECT_NEAR(e.loss, truth.loss, 1e-9);
        EXPECT_EQ(e.lossFrequency, 1e9);
        // The measured extension removes the line from the sweep it came from.
        DeembeddingChain chain;
        chain.extension[0] = e;
        FourParameters data{s11, {}, {}, {}};
        applyChain(chain, data);
        for (const Datapoint& p : data.s11) {
            // Stricter than the check on the delay above: 1e-18 s of error would turn the round
            // trip by about 3.8e-8 rad at 3 GHz.
            ASSERT_NEAR(std::abs(p.z() - gamma), 0.0, 1e-8) << p.freq;
        }
    }
    // One point gives no slope, hence no delay.
    EXPECT_THROW(measurePortExtension({{1000, 1, 0}}, ReflectStandard::Open), ValueError);
    // A reflection of zero has neither a phase nor a finite loss in dB.
    EXPECT_THROW(measurePortExtension({{1000, 1, 0}, {2000, 0, 0}}, ReflectStandard::Open), ValueError);
}
