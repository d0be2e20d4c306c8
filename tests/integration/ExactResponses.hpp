#pragma once
// Closed forms of the simulated devices' responses, for checking what the analyses find.
#include <cmath>
#include <utility>

// x where a third-order Butterworth response is `depth` dB down: 1 / (1 + x^6) = 10^(-depth/10).
// A low-pass reaches it at fc x, a high-pass at fc / x.
inline double butterworthX(double depth) {
    return std::pow(std::pow(10.0, depth / 10.0) - 1.0, 1.0 / 6.0);
}

// The two frequencies where a band filter of centre f0 and width bw reaches normalised x:
// f^2 -+ x bw f - f0^2 = 0. A band-pass is `depth` dB down at x = butterworthX(depth), a
// band-stop at x = 1 / butterworthX(depth).
inline std::pair<double, double> bandEdges(double f0, double bw, double x) {
    const double root = std::sqrt(x * x * bw * bw + 4.0 * f0 * f0);
    return {(root - x * bw) / 2.0, (root + x * bw) / 2.0};
}

// Where the simulated antenna's VSWR crosses the limit: R = 62 Ω in series with a reactance
// Q R (f/f0 - f0/f), Q = 12, behind a lossless line that leaves |Γ| alone.
inline std::pair<double, double> antennaEdges(double f0, double limit) {
    const double r = 62.0, q = 12.0;
    const double g = (limit - 1.0) / (limit + 1.0);
    const double xmax = std::sqrt((g * g * (r + 50) * (r + 50) - (r - 50) * (r - 50)) / (1.0 - g * g));
    const double d = xmax / (q * r);
    const double root = std::sqrt(d * d + 4.0);
    return {f0 * (root - d) / 2.0, f0 * (root + d) / 2.0};
}
