// Extremes of noise against extremes of a response: seeded noise at the level of an open port 2,
// a band-pass filter on that noise floor, a flat amplifier, and the texts the window shows.
#include "core/Analysis/AboveNoise.hpp"

#include "core/Analysis/PeakSearch.hpp"
#include "core/Analysis/Searches.hpp"
#include "core/Formatting.hpp"

#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// n points from 1 MHz in 1 MHz steps with S = response(i) + complex normal noise of sigma.
Datapoints measured(size_t n, const std::function<Complex(size_t)>& response, double sigma, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    Datapoints d;
    for (size_t i = 0; i < n; ++i) {
        const Complex v = response(i) + Complex(noise(rng), noise(rng));
        d.push_back({static_cast<int64_t>(i + 1) * 1'000'000, v.real(), v.imag()});
    }
    return d;
}

Complex nothing(size_t) {
    return {0.0, 0.0};
}

// A band-pass response peaking at point `centre`, 4 points wide at -3 dB.
std::function<Complex(size_t)> bandPass(size_t centre, double peak) {
    return [=](size_t i) {
        const double x = (static_cast<double>(i) - static_cast<double>(centre)) / 2.0;
        return Complex(peak / (1.0 + x * x), 0.0);
    };
}

std::vector<double> magnitudes(const Datapoints& d) {
    std::vector<double> m;
    for (const Datapoint& p : d) {
        m.push_back(std::abs(p.z()));
    }
    return m;
}

bool judged(const std::vector<double>& values, bool lowest, NoiseScale scale) {
    return stands_above_noise(values, extreme_index(values, lowest), lowest, scale);
}

TEST(AboveNoise, NoiseHasNoPeakAndAResponseHas) {
    // Many seeds and lengths: a figure from noise must not slip through now and then.
    for (const size_t n : {101u, 1001u, 10001u}) {
        for (unsigned seed = 1; seed <= (n > 5000 ? 3u : 20u); ++seed) {
            const Datapoints noise = measured(n, nothing, 3e-3, seed);
            const std::vector<double> gains = gains_of(noise);
            const std::vector<double> amplitudes = magnitudes(noise);
            const std::string where = std::to_string(n) + " points, seed " + std::to_string(seed);
            EXPECT_FALSE(judged(gains, false, NoiseScale::Decibel)) << "highest, " << where;
            EXPECT_FALSE(judged(gains, true, NoiseScale::Decibel)) << "lowest, " << where;
            EXPECT_FALSE(judged(amplitudes, false, NoiseScale::Amplitude)) << "highest |S21|, " << where;
            EXPECT_FALSE(judged(amplitudes, true, NoiseScale::Amplitude)) << "lowest |S21|, " << where;
            // Return loss shown positive: its highest value is the lowest amplitude.
            std::vector<double> inverted;
            for (const double g : gains) {
                inverted.push_back(-g);
            }
            EXPECT_FALSE(judged(inverted, false, NoiseScale::InvertedDecibel)) << "inverted, " << where;
            // The phase of noise turns at random: its extremes are no figures either.
            std::vector<double> phases;
            for (const Datapoint& p : noise) {
                phases.push_back(std::arg(p.z()) * 180.0 / 3.141592653589793);
            }
            EXPECT_FALSE(judged(phases, false, NoiseScale::Linear)) << "phase, " << where;
        }
    }

    for (unsigned seed = 1; seed <= 20; ++seed) {
        // A filter 40 dB above the floor peaks above the noise; its lowest point is noise.
        const Datapoints filter = measured(101, bandPass(60, 0.3), 3e-3, seed);
        const std::vector<double> gains = gains_of(filter);
        EXPECT_TRUE(judged(gains, false, NoiseScale::Decibel)) << seed;
        EXPECT_FALSE(judged(gains, true, NoiseScale::Decibel)) << seed;
        // A peak hardly above the largest of the noise is no peak.
        const Datapoints weak = measured(101, bandPass(60, 6e-3), 3e-3, seed);
        EXPECT_FALSE(judged(gains_of(weak), false, NoiseScale::Decibel)) << seed;
        // A notch deep below a clean pass band is a valley, in dB and as an amplitude.
        const auto notch = [](size_t i) {
            const double x = (static_cast<double>(i) - 30.0) / 3.0;
            return Complex(1.0 - 0.999 / (1.0 + x * x), 0.0);
        };
        const Datapoints stop = measured(101, notch, 1e-4, seed);
        EXPECT_TRUE(judged(gains_of(stop), true, NoiseScale::Decibel)) << seed;
        EXPECT_TRUE(judged(magnitudes(stop), true, NoiseScale::Amplitude)) << seed;
    }
}

TEST(AboveNoise, QuietTracesAndTooFewPointsCount) {
    // A flat amplifier: no extreme stands out, but nothing in it is noise either.
    const Datapoints amplifier = measured(
        201, [](size_t) { return Complex(10.0, 0.0); }, 1e-3, 7);
    const std::vector<double> gains = gains_of(amplifier);
    EXPECT_TRUE(judged(gains, false, NoiseScale::Decibel));
    EXPECT_TRUE(judged(gains, true, NoiseScale::Decibel));
    // A smooth quantity far from zero, and a smooth one through zero (a reactance).
    std::vector<double> vswr;
    std::vector<double> reactance;
    for (int i = 0; i < 101; ++i) {
        vswr.push_back(1.5 + 0.001 * i);
        reactance.push_back(-50.0 + i);
    }
    EXPECT_TRUE(judged(vswr, true, NoiseScale::Linear));
    EXPECT_TRUE(judged(reactance, false, NoiseScale::Linear));
    // Four values leave nothing to judge against; values that are not finite take no part.
    EXPECT_TRUE(stands_above_noise(std::vector<double>{-60, -52, -70, -58}, 1, false, NoiseScale::Decibel));
    std::vector<double> withGaps = gains_of(measured(101, nothing, 3e-3, 3));
    withGaps[10] = NAN;
    withGaps[11] = -INFINITY;
    EXPECT_FALSE(judged(withGaps, false, NoiseScale::Decibel));
    EXPECT_TRUE(stands_above_noise(withGaps, 11, true, NoiseScale::Decibel)); // no value: nothing to judge
    EXPECT_TRUE(stands_above_noise(withGaps, -1, true, NoiseScale::Decibel));
}

TEST(AboveNoise, SummaryAndPeakSearchTexts) {
    const Datapoints noise = measured(101, nothing, 3e-3, 11);
    const Datapoints filter = measured(101, bandPass(60, 0.3), 3e-3, 11);
    EXPECT_EQ(gain_extreme_text(noise, false), "No peak above the noise");
    EXPECT_EQ(gain_extreme_text(noise, true), "No valley below the noise");
    EXPECT_EQ(gain_extreme_text({}, false), "");
    const std::vector<double> gains = gains_of(filter);
    const auto top = static_cast<size_t>(extreme_index(gains, false));
    EXPECT_EQ(gain_extreme_text(filter, false),
              format_gain(gains[top]) + " @ " + format_frequency(static_cast<double>(filter[top].freq)));

    // The peak search on S21 of a 1-port measurement reports noise as such, and no marker place.
    const Datapoints s11 = measured(
        101, [](size_t) { return Complex(0.2, 0.1); }, 1e-4, 5);
    auto peak = peak_search(s11, noise, PeakSource::S21Gain, false);
    ASSERT_TRUE(peak);
    EXPECT_FALSE(peak->aboveNoise);
    EXPECT_EQ(peak->frequencyText, "No peak above the noise");
    EXPECT_EQ(peak->valueText, "");
    peak = peak_search(s11, filter, PeakSource::S21Gain, false);
    ASSERT_TRUE(peak);
    EXPECT_TRUE(peak->aboveNoise);
    EXPECT_EQ(peak->frequency, filter[top].freq);
    // The quiet S11 gives its figures as before.
    peak = peak_search(s11, noise, PeakSource::Vswr, true);
    ASSERT_TRUE(peak);
    EXPECT_TRUE(peak->aboveNoise);
}

} // namespace
