#pragma once
// Sweeps of devices with closed-form responses, and the frequencies where those responses take
// given values, solved from the formulas rather than from the sweep.
#include "core/RFTools.hpp"

#include <cmath>
#include <functional>
#include <numbers>
#include <utility>

namespace analytic {

constexpr double TWO_PI = 2 * std::numbers::pi;

inline Datapoints sweep(int64_t start, int64_t step, int points,
                        const std::function<Complex(double)>& value) {
    Datapoints data;
    for (int i = 0; i < points; ++i) {
        const int64_t f = start + step * i;
        const Complex z = value(static_cast<double>(f));
        data.push_back({f, z.real(), z.imag()});
    }
    return data;
}

inline Complex gammaOf(Complex z) {
    return (z - 50.0) / (z + 50.0);
}

// A series L and C with resistance r.
struct SeriesRlc {
    double r, l, c;

    double reactance(double f) const { return TWO_PI * f * l - 1.0 / (TWO_PI * f * c); }
    double resonance() const { return 1.0 / (TWO_PI * std::sqrt(l * c)); }
    Complex impedance(double f) const { return {r, reactance(f)}; }
    // Where the reactance is x: L C ω² − x C ω − 1 = 0.
    double frequencyOfReactance(double x) const {
        const double omega = (x * c + std::sqrt(x * x * c * c + 4 * l * c)) / (2 * l * c);
        return omega / TWO_PI;
    }
    // As a one-port termination: the reactances where |Γ| = g, lower and upper.
    std::pair<double, double> frequenciesOfReflection(double g) const {
        const double x = std::sqrt((g * g * (r + 50) * (r + 50) - (r - 50) * (r - 50)) / (1 - g * g));
        return {frequencyOfReactance(-x), frequencyOfReactance(x)};
    }
    // In series between two 50 Ω ports: S21 = 100 / (100 + Z).
    Complex s21(double f) const { return 100.0 / (100.0 + impedance(f)); }
    // The frequencies where that S21 is `gain` dB (r = 0).
    std::pair<double, double> frequenciesOfGain(double gain) const {
        const double x = 100.0 * std::sqrt(std::pow(10.0, -gain / 10.0) - 1.0);
        return {frequencyOfReactance(-x), frequencyOfReactance(x)};
    }
};

// A lossless 50 Ω line of length l and velocity factor vf, ending in a load with reflection g.
struct Cable {
    double length, velocity, g;

    // The frequency over which the reflection turns once: vf c / (2 l).
    double period() const { return velocity * static_cast<double>(SPEED_OF_LIGHT) / (2 * length); }
    Complex s11(double f) const { return g * std::exp(Complex(0, -TWO_PI * f / period())); }
};

} // namespace analytic
