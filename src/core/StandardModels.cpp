#include "core/StandardModels.hpp"

#include <cmath>
#include <numbers>

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
// The frequency at which kits quote the skin-effect loss.
constexpr double LOSS_REFERENCE_HZ = 1e9;

// The line's one-way propagation gamma·l = alpha l + j(omega tau + alpha l): the skin-effect
// loss adds as much phase as attenuation.
Complex propagation(double delay, double loss, double z0, double f) {
    const double al = loss * delay * std::sqrt(f / LOSS_REFERENCE_HZ) / (2.0 * z0);
    return {al, TWO_PI * f * delay + al};
}

} // namespace

Complex terminationReflection(Complex z) {
    const Complex zn = z / REF_IMPEDANCE;
    return (zn - 1.0) / (zn + 1.0);
}

Complex offsetReflection(Complex gammaT, const OffsetLine& line, double f) {
    if (line.loss == 0.0 && line.z0 == REF_IMPEDANCE) {
        return gammaT * std::exp(Complex(0.0, -TWO_PI * 2.0 * f * line.delay));
    }
    constexpr double zr = REF_IMPEDANCE;
    if (f == 0.0) {
        if (line.loss == 0.0) {
            return gammaT; // a line of no length at DC, whatever its impedance
        }
        // Towards DC the line's impedance grows as 1/sqrt(f) while its loss shrinks as
        // sqrt(f); their ratio r stays and gives the limit.
        const double r =
            line.loss * line.loss * line.delay / (4.0 * line.z0 * zr * TWO_PI * LOSS_REFERENCE_HZ);
        return (r * (1.0 - gammaT) + gammaT) / (r * (1.0 - gammaT) + 1.0);
    }
    const double w = TWO_PI * f;
    const Complex zc =
        line.loss == 0.0
            ? Complex(line.z0)
            : line.z0 + Complex(1.0, -1.0) * (line.loss * std::sqrt(f / LOSS_REFERENCE_HZ) / (2.0 * w));
    const Complex g1 = (zc - zr) / (zc + zr);
    const Complex e = std::exp(-2.0 * propagation(line.delay, line.loss, line.z0, f));
    return (g1 * (1.0 - e - g1 * gammaT) + e * gammaT) / (1.0 - g1 * (e * g1 + gammaT * (1.0 - e)));
}

Complex gammaShort(const ShortModel& m, double f) {
    const double L = m.L[0] + m.L[1] * f + m.L[2] * f * f + m.L[3] * f * f * f;
    return offsetReflection(terminationReflection(Complex(0.0, TWO_PI * f * L)), m.offset, f);
}

Complex gammaOpen(const OpenModel& m, double f) {
    const double C = m.C[0] + m.C[1] * f + m.C[2] * f * f + m.C[3] * f * f * f;
    const double d = TWO_PI * f * C;
    const Complex gammaT = d == 0.0 ? Complex(1.0, 0.0) : terminationReflection(Complex(0.0, -1.0 / d));
    return offsetReflection(gammaT, m.offset, f);
}

Complex gammaLoad(const LoadModel& m, double f) {
    const double w = TWO_PI * f;
    const Complex z =
        m.C == 0.0 ? Complex(m.R, w * m.L) : Complex(0.0, w * m.L) + m.R / Complex(1.0, w * m.R * m.C);
    return offsetReflection(terminationReflection(z), m.offset, f);
}

Complex transmissionThrough(const ThroughModel& m, double f) {
    if (m.loss == 0.0) {
        return std::exp(Complex(0.0, -TWO_PI * f * m.delay));
    }
    return std::exp(-propagation(m.delay, m.loss, REF_IMPEDANCE, f));
}
