// Time gating against sweeps of known reflections: a gate around one of two recovers it over
// the middle of the band, a bandstop gate the other; the refusals.
#include "core/TimeGate.hpp"

#include "core/Errors.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;

// 100 MHz to 3 GHz in 1001 points: the response repeats every 345 ns.
constexpr int64_t F0 = 100'000'000;
constexpr int64_t STEP = 2'900'000;
constexpr size_t POINTS = 1001;

// A connector's reflection at 2 ns and a lossy cable's far end at 9 ns (round trip).
Complex near(double f) {
    return std::polar(0.5, -2 * PI * f * 2e-9);
}
Complex far(double f) {
    return -0.3 * std::exp(-0.15 * std::sqrt(f / 1e9)) * std::polar(1.0, -2 * PI * f * 9e-9);
}

Datapoints sweep(const std::function<Complex(double)>& s) {
    Datapoints out;
    for (size_t k = 0; k < POINTS; ++k) {
        const int64_t f = F0 + static_cast<int64_t>(k) * STEP;
        const Complex v = s(static_cast<double>(f));
        out.push_back({f, v.real(), v.imag()});
    }
    return out;
}

// The largest error over the middle 80 % of the band.
double middleError(const Datapoints& got, const std::function<Complex(double)>& want) {
    double worst = 0.0;
    for (size_t k = POINTS / 10; k < POINTS - POINTS / 10; ++k) {
        worst = std::max(worst, std::abs(got[k].z() - want(static_cast<double>(got[k].freq))));
    }
    return worst;
}

} // namespace

TEST(TimeGate, AGateAroundOneOfTwoReflectionsRecoversItAndBandstopTheOther) {
    const Datapoints both = sweep([](double f) { return near(f) + far(f); });
    for (const TimeGate::Window window :
         {TimeGate::Window::Kaiser, TimeGate::Window::Hann, TimeGate::Window::Hamming,
          TimeGate::Window::Blackman, TimeGate::Window::Rectangular}) {
        const char* name = TimeGate::windowName(window);
        TimeGate::Gate gate{0.5e-9, 5e-9, false, window};
        const Datapoints kept = TimeGate::gate(both, gate);
        ASSERT_EQ(kept.size(), POINTS);
        EXPECT_EQ(kept[7].freq, both[7].freq);
        // The rectangular window's sidelobes carry a share of each reflection into the other's
        // time; the tapered windows keep that below the goal.
        const double goal = window == TimeGate::Window::Rectangular ? 0.1 : 0.02;
        EXPECT_LT(middleError(kept, near), goal) << name;
        gate.bandstop = true;
        const Datapoints removed = TimeGate::gate(both, gate);
        EXPECT_LT(middleError(removed, far), goal) << name;
        // What the bandstop gate removes is what the bandpass gate keeps.
        for (size_t k = 0; k < POINTS; ++k) {
            ASSERT_NEAR(std::abs(kept[k].z() + removed[k].z() - both[k].z()), 0.0, 1e-12);
        }
    }
    // The far end alone, by a gate around it.
    EXPECT_LT(middleError(TimeGate::gate(both, {6e-9, 12e-9}), far), 0.02);
}

TEST(TimeGate, AReflectionAtTheGatesCentreComesBackWholeToTheBandEdges) {
    // The normalisation undoes the window and the gate's own loss at every point.
    const Datapoints alone = sweep(near);
    TimeGate::Gating gating;
    Datapoints out;
    for (const TimeGate::Window window : {TimeGate::Window::Kaiser, TimeGate::Window::Blackman}) {
        gating.apply(alone, {1e-9, 3e-9, false, window}, out);
        for (size_t k = 0; k < POINTS; ++k) {
            ASSERT_NEAR(std::abs(out[k].z() - alone[k].z()), 0.0, 1e-9) << k;
        }
        // The kept workspace gives the same again.
        Datapoints again;
        gating.apply(alone, {1e-9, 3e-9, false, window}, again);
        EXPECT_EQ(again, out);
    }
}

TEST(TimeGate, RefusesWhatCannotBeGated) {
    const Datapoints data = sweep(near);
    const double range = TimeGate::timeRange(data);
    EXPECT_NEAR(range, 1.0 / STEP, 1e-18);
    const std::pair<TimeGate::Gate, const char*> gates[] = {
        {{5e-9, 2e-9}, "the gate's stop (2 ns) is not after its start (5 ns)"},
        {{5e-9, 5e-9}, "is not after its start"},
        {{-1e-9, 2e-9},
         "the gate from -1 ns to 2 ns lies outside the time range of the data, 0 s to 344.8 ns"},
        {{1e-9, 400e-9}, "lies outside the time range"},
    };
    for (const auto& [gate, message] : gates) {
        try {
            TimeGate::gate(data, gate);
            ADD_FAILURE() << message;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
    Datapoints uneven = data;
    uneven[500].freq += STEP / 3;
    EXPECT_THROW(TimeGate::gate(uneven, {1e-9, 3e-9}), ValueError);
    EXPECT_THROW(TimeGate::gate(Datapoints(data.begin(), data.begin() + 7), {1e-9, 3e-9}), ValueError);
    Datapoints broken = data;
    broken[3].re = NAN;
    EXPECT_THROW(TimeGate::gate(broken, {1e-9, 3e-9}), ValueError);
    // Whole-hertz rounding of segment frequencies is not unevenness.
    Datapoints rounded = data;
    rounded[400].freq += 1;
    EXPECT_NO_THROW(TimeGate::gate(rounded, {1e-9, 3e-9}));

    EXPECT_EQ(TimeGate::windowNamed("Kaiser"), TimeGate::Window::Kaiser);
    EXPECT_EQ(TimeGate::windowNamed("blackman"), TimeGate::Window::Blackman);
    EXPECT_FALSE(TimeGate::windowNamed("gauss").has_value());
    EXPECT_EQ(TimeGate::windowNames(), "kaiser, hann, hamming, blackman, rectangular");
    EXPECT_NEAR(TimeGate::timeOfDistance(1.0, 0.66), 2.0 / (0.66 * 299792458.0), 1e-21);
}
