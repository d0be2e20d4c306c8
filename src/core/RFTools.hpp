#pragma once
// The measurement point and the RF conversions every display and file relies on.
#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

using Complex = std::complex<double>;

inline constexpr int64_t SPEED_OF_LIGHT = 299792458; // m/s
inline constexpr double REF_IMPEDANCE = 50.0;

// One frequency and one linear complex ratio (S11: reflection coefficient, S21: transmission).
struct Datapoint {
    int64_t freq = 0;
    double re = 0.0;
    double im = 0.0;

    Complex z() const { return {re, im}; }
    double phase() const;
    double gain() const;
    // (1 + |z|) / (1 − |z|); +∞ from |z| = 1 on, where no standing-wave ratio of a passive
    // load exists (total reflection, or uncalibrated and active readings past it).
    double vswr() const;
    double wavelength() const;
    Complex impedance(double ref_impedance = REF_IMPEDANCE) const;
    double qFactor(double ref_impedance = REF_IMPEDANCE) const;
    double capacitiveEquivalent(double ref_impedance = REF_IMPEDANCE) const;
    double inductiveEquivalent(double ref_impedance = REF_IMPEDANCE) const;

    friend bool operator==(const Datapoint&, const Datapoint&) = default;
};

using Datapoints = std::vector<Datapoint>;
// A whole sweep handed between threads: replaced as a unit, never changed in place.
using DataSnapshot = std::shared_ptr<const Datapoints>;

Complex gamma_to_impedance(Complex gamma, double ref_impedance = REF_IMPEDANCE);
Complex reflection_coefficient(Complex z, double ref_impedance = REF_IMPEDANCE);
Complex impedance_to_norm(Complex z, double ref_impedance = REF_IMPEDANCE);
Complex norm_to_impedance(Complex z, double ref_impedance = REF_IMPEDANCE);
double impedance_to_capacitance(Complex z, double freq);
double impedance_to_inductance(Complex z, double freq);
// Parallel equivalent of a series impedance, packed as (R parallel, X parallel).
Complex serial_to_parallel(Complex z);
Complex parallel_to_serial(Complex z);

// Figures as the readouts show them, NaN where the point does not define one (shown as a dash):
// the phase of an exact zero; the series capacitance at zero reactance, where C has no bound;
// the parallel-equivalent L and C of a series impedance without reactance, which has none in
// parallel either. z is a series impedance in ohms, freq in Hz.
namespace Defined {
double phase(const Datapoint& p);
double seriesCapacitance(Complex z, double freq);
double parallelInductance(Complex z, double freq);
double parallelCapacitance(Complex z, double freq);
} // namespace Defined

// Group delay in seconds at index, from the unwrapped-free phase difference of the neighbours.
double groupDelay(const Datapoints& data, size_t index);

// The phases of the list in radians, made continuous: a step between neighbours larger than π
// in magnitude is replaced by the equal angle within −π … π (a step of exactly ±π stays).
std::vector<double> unwrapPhases(const Datapoints& data);

// Group delay in seconds at every point, from the unwrapped phase and the same neighbours as
// groupDelay. Empty for fewer than two points; NaN where the neighbours share a frequency,
// since no delay follows from them there.
std::vector<double> groupDelays(const Datapoints& data);

// S21 corrected for an attenuator of att dB in the path. att <= 0 hands back the same list.
DataSnapshot corr_att_data(const DataSnapshot& data, double att);
