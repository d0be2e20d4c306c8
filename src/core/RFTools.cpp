/*
 * Converts a measured complex ratio into display figures: phase, gain, standing-wave ratio,
 * impedance, equivalent L and C, and group delay. The Datapoint methods are thin: Q, L and C start
 * from gamma_to_impedance, and L and C then pass through the free conversion functions. Where a
 * formula would divide by zero, several functions answer with an infinity or a marker value, while
 * the Defined variants answer NaN instead. Group delay works on a whole list, from raw phases for
 * one index or unwrapped phases for every point.
 */
#include "RFTools.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

namespace {
constexpr double INF = std::numeric_limits<double>::infinity();
}

double Datapoint::phase() const {
    return std::atan2(im, re);
}

// Amplitude ratio in dB, so 0.1 gives -20. Zero has no logarithm and is answered with -INF.
double Datapoint::gain() const {
    const double mag = std::abs(z());
    return mag > 0 ? 20.0 * std::log10(mag) : -INF;
}

double Datapoint::vswr() const {
    const double mag = std::abs(z());
    if (mag >= 1.0) {
        return INF;
    }
    // The denominator is positive here because |z| is below 1: 0.5 gives 1.5 / 0.5 = 3.
    return (1.0 + mag) / (1.0 - mag);
}

double Datapoint::wavelength() const {
    // A zero frequency never comes from a sweep; an infinite wavelength is the honest answer.
    return freq == 0 ? INF : static_cast<double>(SPEED_OF_LIGHT) / static_cast<double>(freq);
}

Complex Datapoint::impedance(double ref_impedance) const {
    return gamma_to_impedance(z(), ref_impedance);
}

// The quotient is taken as a magnitude, so -1 cannot be a real result and marks an impedance
// without resistance.
double Datapoint::qFactor(double ref_impedance) const {
    const Complex imp = impedance(ref_impedance);
    if (imp.real() == 0.0) {
        return -1.0;
    }
    return std::abs(imp.imag() / imp.real());
}

double Datapoint::capacitiveEquivalent(double ref_impedance) const {
    return impedance_to_capacitance(impedance(ref_impedance), static_cast<double>(freq));
}

double Datapoint::inductiveEquivalent(double ref_impedance) const {
    return impedance_to_inductance(impedance(ref_impedance), static_cast<double>(freq));
}

// A gamma of exactly 1 is an open circuit and would divide by zero. Otherwise this is ref * (1 +
// gamma) / (1 - gamma) with both signs flipped: 0.2 against 50 ohms gives 1.2 / 0.8 * 50 = 75.
Complex gamma_to_impedance(Complex gamma, double ref_impedance) {
    if (gamma == Complex(1.0, 0.0)) {
        return {INF, 0.0};
    }
    return ((-gamma - 1.0) / (gamma - 1.0)) * ref_impedance;
}

// Inverse of gamma_to_impedance: 75 ohms against 50 gives 25 / 125 = 0.2.
Complex reflection_coefficient(Complex z, double ref_impedance) {
    return (z - ref_impedance) / (z + ref_impedance);
}

Complex impedance_to_norm(Complex z, double ref_impedance) {
    return z / ref_impedance;
}

Complex norm_to_impedance(Complex z, double ref_impedance) {
    return z * ref_impedance;
}

// Solves X = -1 / (2πfC) for C, so a positive (inductive) reactance gives a negative capacitance.
// X = -50 at 1 MHz gives about 3.18 nF. Frequency is tested first, so zero frequency wins over
// zero reactance.
double impedance_to_capacitance(Complex z, double freq) {
    if (freq == 0) {
        return -INF;
    }
    if (z.imag() == 0) {
        return INF;
    }
    return -1.0 / (2.0 * std::numbers::pi * freq * z.imag());
}

double impedance_to_inductance(Complex z, double freq) {
    if (freq == 0) {
        return 0.0;
    }
    return z.imag() / (2.0 * std::numbers::pi * freq);
}

// Both parts divide |z|² by the series part: 3 + 4i has s = 25 and gives R = 25/3, X = 25/4. A
// zero part would divide by zero, and its parallel counterpart becomes infinite, meaning that
// branch carries no current.
Complex serial_to_parallel(Complex z) {
    const double re = z.real();
    const double im = z.imag();
    const double s = re * re + im * im;
    if (re == 0 && im == 0) {
        return {INF, INF};
    }
    if (im == 0) {
        return {s / re, INF};
    }
    if (re == 0) {
        return {INF, s / im};
    }
    return {s / re, s / im};
}

// The argument is the packed pair (R parallel, X parallel), not a complex impedance: (25/3, 25/4)
// gives back 3 + 4i.
Complex parallel_to_serial(Complex z) {
    const double re = z.real();
    const double im = z.imag();
    const double s = re * re + im * im;
    return {re * im * im / s, re * re * im / s};
}

namespace Defined {

namespace {
constexpr double NONE = std::numeric_limits<double>::quiet_NaN();

// Gate for the conversions below. A nonzero series reactance also keeps serial_to_parallel out of
// the branches that return an infinite X.
bool hasReactance(Complex z, double freq) {
    return freq != 0 && z.imag() != 0 && std::isfinite(z.imag());
}
} // namespace

double phase(const Datapoint& p) {
    return p.re == 0.0 && p.im == 0.0 ? NONE : p.phase();
}

double seriesCapacitance(Complex z, double freq) {
    return hasReactance(z, freq) ? impedance_to_capacitance(z, freq) : NONE;
}

double parallelInductance(Complex z, double freq) {
    return hasReactance(z, freq) ? impedance_to_inductance(serial_to_parallel(z), freq) : NONE;
}

double parallelCapacitance(Complex z, double freq) {
    return hasReactance(z, freq) ? impedance_to_capacitance(serial_to_parallel(z), freq) : NONE;
}

} // namespace Defined

namespace {
// -Δφ / 2π / Δf between the clamped neighbours of index; NaN when they share a frequency.
template <typename PhaseAt> double delayAt(const Datapoints& data, size_t index, PhaseAt phaseAt) {
    // An empty list would wrap this to a huge index, so callers must rule it out first.
    const size_t last = data.size() - 1;
    // Clamping makes the difference one-sided at both ends of the list and two points wide
    // elsewhere.
    const size_t i0 = index == 0 ? 0 : std::min(index - 1, last);
    const size_t i1 = std::min(index + 1, last);
    const auto df = static_cast<double>(data[i1].freq - data[i0].freq);
    if (df == 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // A phase falling by 0.2π over 1 MHz gives 0.1 / 1e6 = 100 ns.
    return -(phaseAt(i1) - phaseAt(i0)) / (2.0 * std::numbers::pi) / df;
}
} // namespace

// Uses the raw phases of the two neighbours and turns an undefined delay into 0, whereas
// groupDelays keeps the NaN.
double groupDelay(const Datapoints& data, size_t index) {
    assert(!data.empty());
    const double delay = delayAt(data, index, [&data](size_t i) { return data[i].phase(); });
    return std::isnan(delay) ? 0.0 : delay;
}

std::vector<double> unwrapPhases(const Datapoints& data) {
    constexpr double pi = std::numbers::pi;
    std::vector<double> out;
    out.reserve(data.size());
    double correction = 0;
    double previous = 0;
    for (size_t i = 0; i < data.size(); ++i) {
        const double phase = data[i].phase();
        if (i > 0) {
            const double step = phase - previous;
            if (std::fabs(step) > pi) {
                // The equal angle in -π … π; a step that lands on -π from above counts as +π.
                double wrapped = std::fmod(step + pi, 2 * pi);
                // fmod keeps the sign of its dividend, so a negative remainder is moved up into 0
                // … 2π before π is taken off.
                if (wrapped < 0) {
                    wrapped += 2 * pi;
                }
                wrapped -= pi;
                if (wrapped == -pi && step > 0) {
                    wrapped = pi;
                }
                // The correction accumulates over the list. From 3.0 to -3.0 the step is -6.0 and
                // wraps to 0.283, so 6.283 is added and the output goes on to 3.283.
                correction += wrapped - step;
            }
        }
        // Steps are measured between raw phases; storing the corrected one would count earlier
        // corrections twice.
        previous = phase;
        out.push_back(phase + correction);
    }
    return out;
}

std::vector<double> groupDelays(const Datapoints& data) {
    if (data.size() < 2) {
        return {};
    }
    const std::vector<double> phases = unwrapPhases(data);
    std::vector<double> out(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        out[i] = delayAt(data, i, [&phases](size_t k) { return phases[k]; });
    }
    return out;
}

DataSnapshot corr_att_data(const DataSnapshot& data, double att) {
    if (att <= 0 || !data) {
        return data;
    }
    // att is in dB of amplitude, hence the 20: a 20 dB attenuator scales both parts by 10. The
    // result goes into a new list because the snapshot is shared.
    const double k = std::pow(10.0, att / 20.0);
    auto out = std::make_shared<Datapoints>();
    out->reserve(data->size());
    for (const Datapoint& p : *data) {
        out->push_back({p.freq, p.re * k, p.im * k});
    }
    return out;
}
