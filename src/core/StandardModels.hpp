#pragma once
// Calibration standards by the offset-line model kit makers use: a termination (the short's
// inductance, the open's capacitance, the load's R parallel C in series with L) at the end of
// an offset line of delay, loss and impedance; the through a matched line of delay and loss.
// All values in SI units; the reference impedance is 50 ohm.
#include "core/RFTools.hpp"

#include <array>
#include <optional>

struct OffsetLine {
    double delay = 0.0;        // one way, seconds
    double loss = 0.0;         // ohm per second (kits quote GΩ/s)
    double z0 = REF_IMPEDANCE; // ohm

    friend bool operator==(const OffsetLine&, const OffsetLine&) = default;
};

struct ShortModel {
    std::array<double, 4> L{}; // H, H/Hz, H/Hz², H/Hz³
    OffsetLine offset;
    friend bool operator==(const ShortModel&, const ShortModel&) = default;
};

struct OpenModel {
    std::array<double, 4> C{}; // F, F/Hz, F/Hz², F/Hz³
    OffsetLine offset;
    friend bool operator==(const OpenModel&, const OpenModel&) = default;
};

struct LoadModel {
    double R = REF_IMPEDANCE; // ohm
    double L = 0.0;           // H, in series with R parallel C
    double C = 0.0;           // F, parallel to R
    OffsetLine offset;
    friend bool operator==(const LoadModel&, const LoadModel&) = default;
};

struct ThroughModel {
    double delay = 0.0; // seconds
    double loss = 0.0;  // ohm per second, of a line of the reference impedance
    friend bool operator==(const ThroughModel&, const ThroughModel&) = default;
};

// Which of short, open, load and through (in this order) are described, not ideal.
using DescribedStandards = std::array<bool, 4>;

// The four standards a calibration is computed with; an empty one is ideal (-1, +1, 0, 1).
struct CalStandards {
    std::optional<ShortModel> shortStandard;
    std::optional<OpenModel> openStandard;
    std::optional<LoadModel> loadStandard;
    std::optional<ThroughModel> throughStandard;

    DescribedStandards described() const {
        return {shortStandard.has_value(), openStandard.has_value(), loadStandard.has_value(),
                throughStandard.has_value()};
    }
    friend bool operator==(const CalStandards&, const CalStandards&) = default;
};

// Reflection at frequency f of a termination of reflection gammaT (at 50 ohm) behind the line.
// A lossless line of 50 ohm only turns the phase, exactly as gammaT · exp(-j 4 pi f delay).
Complex offsetReflection(Complex gammaT, const OffsetLine& line, double f);
// The termination's reflection at 50 ohm.
Complex terminationReflection(Complex z);

Complex gammaShort(const ShortModel& model, double f);
// An open whose capacitance is 0 at f is a perfect open (+1) at the end of its line.
Complex gammaOpen(const OpenModel& model, double f);
Complex gammaLoad(const LoadModel& model, double f);
// S21 of the through, exp(-gamma l).
Complex transmissionThrough(const ThroughModel& model, double f);
