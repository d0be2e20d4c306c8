// The simulated instrument's error box: the one-path model's values, the cables in front of
// the ports, the typed terms, and a device swapped between reads over the pseudo-terminal.
#include "sim/ErrorBox.hpp"

#include "PtyClient.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <sstream>

namespace {

void expectNear(Complex got, Complex want, double tol = 1e-13) {
    EXPECT_NEAR(got.real(), want.real(), tol);
    EXPECT_NEAR(got.imag(), want.imag(), tol);
}

// Gives the six terms distinct complex values, so a term left out, swapped or conjugated changes
// the result. The cable delays keep their defaults; a test that needs them sets them.
ErrorBox knownBox() {
    ErrorBox box;
    box.directivity = {0.04, 0.03};
    box.sourceMatch = {0.12, -0.08};
    box.reflectionTracking = {0.85, -0.3};
    box.isolation = {0.001, 0.0005};
    box.transmissionTracking = {0.7, 0.4};
    box.loadMatch = {-0.05, 0.09};
    return box;
}

// A delayed wave lags, hence the minus sign: 27 MHz and 6 ns make 0.162 of a turn, about -58
// degrees.
Complex turn(int64_t hz, double seconds) {
    return std::exp(Complex(0.0, -2.0 * std::numbers::pi * static_cast<double>(hz) * seconds));
}

// Returns the points of a reply without echo and prompt. The prompt ends in no newline, so the
// last getline hands it over and the loop stops there. The '\r' that getline leaves is cut off so
// that lines compare equal to formatted points.
std::vector<std::string> dataLines(PtyClient& port, const char* which) {
    std::istringstream in(port.command(which));
    std::vector<std::string> lines;
    std::string line;
    std::getline(in, line); // echo
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.rfind("ch> ", 0) == 0) {
            break;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace

// With S21 and S12 zero the load match cancels out, and only directivity, reflection tracking and
// source match act on g. The second reading then holds nothing but the isolation.
TEST(ErrorBox, OnePortDevicesReadThroughTheThreeTermModel) {
    const ErrorBox box = knownBox();
    const int64_t f = 12'345'678;
    for (const DutModel& dut : {DutModel::open(), DutModel::shortCircuit(), DutModel::load(75),
                                DutModel::seriesRlc(20, 1e-6, 100e-12), DutModel::antenna()}) {
        const Complex g = dut.s11(f);
        const auto [s11, s21] = box.measure(dut, f);
        // Port 1's load match does not reach a device that transmits nothing.
        expectNear(s11, box.directivity + box.reflectionTracking * g / (1.0 - box.sourceMatch * g));
        expectNear(s21, box.isolation);
    }
}

TEST(ErrorBox, TwoPortDevicesSeeBothMatches) {
    const ErrorBox box = knownBox();
    const int64_t f = 5'000'000;
    const Complex e11 = box.sourceMatch, e22 = box.loadMatch;
    // A through: S11 = S22 = 0, S21 = S12 = 1.
    const auto [t11, t21] = box.measure(DutModel::through(), f);
    // Follows from the full formula used for the filter below: delta = 0 - 1 = -1 and d = 1 - e11
    // e22, which leaves e22 as the numerator of the reflection.
    expectNear(t21, box.isolation + box.transmissionTracking / (1.0 - e11 * e22));
    // Port 0 sees port 1's match through it.
    expectNear(t11, box.directivity + box.reflectionTracking * e22 / (1.0 - e11 * e22));
    // A filter: the full one-path formula with S22 = S11 and S12 = S21.
    const DutModel lp = DutModel::lowpass(6e6);
    const Complex s11 = lp.s11(f), s21 = lp.s21(f);
    // This is S11 S22 - S21 S12, written with two values because the filter is symmetric and
    // reciprocal.
    const Complex delta = s11 * s11 - s21 * s21;
    const Complex d = 1.0 - e11 * s11 - e22 * s11 + e11 * e22 * delta;
    const auto [m11, m21] = box.measure(lp, f);
    expectNear(m11, box.directivity + box.reflectionTracking * (s11 - e22 * delta) / d);
    expectNear(m21, box.isolation + box.transmissionTracking * s21 / d);
}

// An L pad shows port 0 its own side: turned around, port 0 reads its S22 and port 1's load
// match works on its S11.
TEST(ErrorBox, TurnedDeviceShowsItsOtherSide) {
    const ErrorBox box = knownBox();
    const int64_t f = 5'000'000;
    const Complex e11 = box.sourceMatch, e22 = box.loadMatch;
    const DutModel pad = DutModel::lpad(30, 100);
    const Complex s11 = pad.s11(f), s22 = pad.s22(f), s21 = pad.s21(f);
    // One formula for both ways round: in is the reflection facing port 0, out the one facing port
    // 1. A single s21 serves both since the pad is reciprocal, so only the two reflections trade
    // places.
    const auto oneWay = [&](Complex in, Complex out) {
        const Complex delta = in * out - s21 * s21;
        const Complex d = 1.0 - e11 * in - e22 * out + e11 * e22 * delta;
        return std::pair{box.directivity + box.reflectionTracking * (in - e22 * delta) / d,
                         box.isolation + box.transmissionTracking * s21 / d};
    };
    const auto [f11, f21] = box.measure(pad, f);
    const auto [r11, r21] = box.measure(pad.reversed(), f);
    expectNear(f11, oneWay(s11, s22).first);
    expectNear(f21, oneWay(s11, s22).second);
    expectNear(r11, oneWay(s22, s11).first);
    expectNear(r21, oneWay(s22, s11).second);
    // Keeps the test from passing if turning did nothing: S11 is 0.118 and S22 is -0.059, and
    // their distance of 0.176 times a tracking of 0.90 leaves about 0.16.
    EXPECT_GT(std::abs(r11 - f11), 0.1);
}

// A reflection passes the cable of port 0 out and back, 2 * 3 = 6 ns; a transmission passes each
// cable once, 3 + 5 = 8 ns. The other terms stay ideal, so only the phase changes.
TEST(ErrorBox, CablesTurnThePhaseByTheirDelay) {
    ErrorBox box;
    box.port0Delay = 3e-9;
    box.port1Delay = 5e-9;
    for (int64_t f : {1'000'000LL, 27'000'000LL, 433'920'000LL}) {
        expectNear(box.measure(DutModel::open(), f).first, turn(f, 6e-9)); // there and back
        expectNear(box.measure(DutModel::shortCircuit(), f).first, -turn(f, 6e-9));
        expectNear(box.measure(DutModel::through(), f).second, turn(f, 8e-9));
    }
    EXPECT_FALSE(box.isIdeal());
    EXPECT_TRUE(ErrorBox().isIdeal());
    EXPECT_FALSE(ErrorBox::realistic().isIdeal());
}

TEST(ErrorBox, RealisticBoxLooksLikeABridgeWithCables) {
    const ErrorBox box = ErrorBox::realistic();
    const auto db = [](Complex v) { return 20.0 * std::log10(std::abs(v)); };
    EXPECT_NEAR(db(box.directivity), -32.0, 1e-9);
    EXPECT_NEAR(db(box.sourceMatch), -18.0, 1e-9);
    EXPECT_NEAR(db(box.loadMatch), -20.0, 1e-9);
    EXPECT_NEAR(db(box.isolation), -75.0, 1e-9);
    // Its readings stay inside what the sweep task accepts as plausible.
    for (int64_t f = 1'000'000; f <= 900'000'000; f += 7'000'000) {
        for (const DutModel& dut : {DutModel::open(), DutModel::shortCircuit(), DutModel::through()}) {
            const auto [s11, s21] = box.measure(dut, f);
            // The source match of -18 dB is 0.126 and can lift a full reflection by a factor of up
            // to 1 / (1 - 0.126) = 1.14, so the bound has to lie above 1.
            EXPECT_LT(std::abs(s11), 1.2);
            EXPECT_LT(std::abs(s21), 1.2);
        }
    }
}

TEST(ErrorBox, TermTexts) {
    struct Case {
        const char* text;
        bool ok;
        Complex value;
    };
    // The sign of an exponent must not split real from imaginary part: "1e-3-2e-4i" is 0.001 -
    // 0.0002i. In the dB form -20dB is 10^(-20/20) = 0.1, and the angle after @ is in degrees. A
    // bare j, an @ without an angle and values that are not finite are refused.
    const Case cases[] = {
        {"0.05", true, {0.05, 0.0}},
        {"-0.5", true, {-0.5, 0.0}},
        {"0.05+0.02j", true, {0.05, 0.02}},
        {"0.05-0.02j", true, {0.05, -0.02}},
        {"-1e-3+2.5e-4j", true, {-1e-3, 2.5e-4}},
        {"1e-3-2e-4i", true, {1e-3, -2e-4}},
        {"-20dB", true, {0.1, 0.0}},
        {"-20dB@90", true, {0.0, 0.1}},
        {"0dB@-180", true, {-1.0, 0.0}},
        {"", false, {}},
        {"j", false, {}},
        {"0.1+j", false, {}},
        {"-20dB@", false, {}},
        {"-20dB90", false, {}},
        {"dB", false, {}},
        {"inf", false, {}},
        {"0.1+nanj", false, {}},
        {"abc", false, {}},
    };
    for (const Case& c : cases) {
        const auto v = ErrorBox::parseTerm(c.text);
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        if (v) {
            expectNear(*v, c.value, 1e-15);
        }
    }
}

TEST(ErrorBox, SwappedDeviceIsReadFromTheNextMeasurement) {
    SimOptions options;
    options.kind = SimKind::NanoVNA_H;
    options.dut = DutModel::open();
    options.errorBox = knownBox();
    options.errorBox.port0Delay = 2e-9;
    options.errorBox.port1Delay = 2e-9;
    SimulatedInstrument sim(options);
    PtyClient port(sim.portPath());
    // command() returns at the prompt, so the sweep is set before the first data command is sent.
    port.command("sweep 1000000 30000000 21");
    const auto freqs = SimulatedInstrument::sweepFrequencies(1000000, 30000000, 21);
    // Compares the text from the port with the box's own result put through the same formatting,
    // so no tolerance is needed. Both replies are read up to the prompt, so a later setDut() falls
    // between two measurements. A failed ASSERT leaves only the lambda, not the test.
    const auto expectRead = [&](const DutModel& dut) {
        const auto s11 = dataLines(port, "data 0");
        const auto s21 = dataLines(port, "data 1");
        ASSERT_EQ(s11.size(), freqs.size());
        ASSERT_EQ(s21.size(), freqs.size());
        for (size_t i = 0; i < freqs.size(); ++i) {
            const auto [m11, m21] = options.errorBox.measure(dut, freqs[i]);
            EXPECT_EQ(s11[i], SimulatedInstrument::formatPoint(options.kind, m11)) << dut.text();
            EXPECT_EQ(s21[i], SimulatedInstrument::formatPoint(options.kind, m21)) << dut.text();
        }
    };
    expectRead(DutModel::open());
    for (const DutModel& dut : {DutModel::shortCircuit(), DutModel::load(), DutModel::through(),
                                DutModel::lowpass(10e6), DutModel::lpad(30, 100)}) {
        sim.setDut(dut);
        EXPECT_EQ(sim.dut().text(), dut.text());
        expectRead(dut);
    }
    // The user turns the device around.
    sim.setDut(sim.dut().reversed());
    EXPECT_EQ(sim.dut().text(), "lpad:30.0,100.0 reversed");
    expectRead(DutModel::lpad(30, 100).reversed());
    EXPECT_EQ(sim.options().dut.text(), "open"); // the device connected at start
}
