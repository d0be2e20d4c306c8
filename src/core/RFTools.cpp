#include "RFTools.hpp"

#include <cassert>
#include <cmath>
#include <limits>
#include <numbers>

namespace {
constexpr double INF = std::numeric_limits<double>::infinity();
}

double Datapoint::phase() const { return std::atan2(im, re); }

double Datapoint::gain() const {
    const double mag = std::abs(z());
    return mag > 0 ? 20.0 * std::log10(mag) : -INF;
}

double Datapoint::vswr() const {
    const double mag = std::abs(z());
    if (mag == 1.0) {
        return 1.0;
    }
    return (1.0 + mag) / (1.0 - mag);
}

double Datapoint::wavelength() const {
    // A zero frequency never comes from a sweep; an infinite wavelength is the honest answer.
    return freq == 0 ? INF : static_cast<double>(SPEED_OF_LIGHT) / static_cast<double>(freq);
}

Complex Datapoint::impedance(double ref_impedance) const { return gamma_to_impedance(z(), ref_impedance); }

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

Complex gamma_to_impedance(Complex gamma, double ref_impedance) {
    if (gamma == Complex(1.0, 0.0)) {
        return {INF, 0.0};
    }
    return ((-gamma - 1.0) / (gamma - 1.0)) * ref_impedance;
}

Complex reflection_coefficient(Complex z, double ref_impedance) {
    return (z - ref_impedance) / (z + ref_impedance);
}

Complex impedance_to_norm(Complex z, double ref_impedance) { return z / ref_impedance; }

Complex norm_to_impedance(Complex z, double ref_impedance) { return z * ref_impedance; }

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

Complex parallel_to_serial(Complex z) {
    const double re = z.real();
    const double im = z.imag();
    const double s = re * re + im * im;
    return {re * im * im / s, re * re * im / s};
}

double groupDelay(const Datapoints& data, size_t index) {
    assert(!data.empty());
    const size_t last = data.size() - 1;
    const size_t i0 = index == 0 ? 0 : std::min(index - 1, last);
    const size_t i1 = std::min(index + 1, last);
    const double dphi = data[i1].phase() - data[i0].phase();
    const auto df = static_cast<double>(data[i1].freq - data[i0].freq);
    if (df == 0) {
        return 0.0;
    }
    return -dphi / (2.0 * std::numbers::pi) / df;
}

DataSnapshot corr_att_data(const DataSnapshot& data, double att) {
    if (att <= 0 || !data) {
        return data;
    }
    const double k = std::pow(10.0, att / 20.0);
    auto out = std::make_shared<Datapoints>();
    out->reserve(data->size());
    for (const Datapoint& p : *data) {
        out->push_back({p.freq, p.re * k, p.im * k});
    }
    return out;
}
