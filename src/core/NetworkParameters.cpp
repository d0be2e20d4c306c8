#include "core/NetworkParameters.hpp"

#include <cmath>

namespace {

// A 2 × 2 matrix, row by row: a = [1,1], b = [1,2], c = [2,1], d = [2,2].
struct Matrix2 {
    Complex a, b, c, d;
};

Matrix2 fromTouchstone(const std::array<Complex, 4>& v) {
    return {v[0], v[2], v[1], v[3]};
}

std::array<Complex, 4> toTouchstone(const Matrix2& m) {
    return {m.a, m.c, m.b, m.d};
}

Matrix2 operator*(const Matrix2& x, const Matrix2& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

// A singular matrix gives non-finite entries, which the callers' checks see.
Matrix2 inverse(const Matrix2& m) {
    const Complex det = m.a * m.d - m.b * m.c;
    return {m.d / det, -m.b / det, -m.c / det, m.a / det};
}

// (p·M + q·I)(r·M + t·I)⁻¹: the two factors commute, so the order does not matter.
Matrix2 bilinear(const Matrix2& m, Complex p, Complex q, Complex r, Complex t) {
    const Matrix2 num{p * m.a + q, p * m.b, p * m.c, p * m.d + q};
    const Matrix2 den{r * m.a + t, r * m.b, r * m.c, r * m.d + t};
    return num * inverse(den);
}

} // namespace

Complex renormalize_s(Complex s, double from, double to) {
    const double g = (to - from) / (to + from);
    return (s - g) / (1.0 - g * s);
}

std::array<Complex, 4> renormalize_s(const std::array<Complex, 4>& s, double from, double to) {
    const double g = (to - from) / (to + from);
    return toTouchstone(bilinear(fromTouchstone(s), 1.0, -g, -g, 1.0));
}

std::array<Complex, 4> renormalize_s(const std::array<Complex, 4>& s, const std::array<double, 2>& from,
                                     double to) {
    // Power waves at a real reference R: a = (V + R·I) / (2·√R), b = (V − R·I) / (2·√R). Seen
    // from R' instead, each port's waves become a' = k·(a − g·b) and b' = k·(b − g·a) with
    // g = (R' − R) / (R' + R) and k = (R + R') / (2·√(R·R')); so S' = K·(S − G)·(I − G·S)⁻¹·K⁻¹
    // with G and K diagonal. G does not commute with S: the order matters here.
    std::array<double, 2> g{};
    std::array<double, 2> k{};
    for (size_t i = 0; i < 2; ++i) {
        g[i] = (to - from[i]) / (to + from[i]);
        k[i] = (from[i] + to) / (2.0 * std::sqrt(from[i] * to));
    }
    const Matrix2 m = fromTouchstone(s);
    const Matrix2 num{m.a - g[0], m.b, m.c, m.d - g[1]};
    const Matrix2 den{1.0 - g[0] * m.a, -g[0] * m.b, -g[1] * m.c, 1.0 - g[1] * m.d};
    const Matrix2 r = num * inverse(den);
    return toTouchstone({r.a, r.b * (k[0] / k[1]), r.c * (k[1] / k[0]), r.d});
}

Complex z_to_s(Complex z, double z0) {
    return (z - z0) / (z + z0);
}

std::array<Complex, 4> z_to_s(const std::array<Complex, 4>& z, double z0) {
    return toTouchstone(bilinear(fromTouchstone(z), 1.0, -z0, 1.0, z0));
}

Complex y_to_s(Complex y, double z0) {
    return (1.0 - z0 * y) / (1.0 + z0 * y);
}

std::array<Complex, 4> y_to_s(const std::array<Complex, 4>& y, double z0) {
    return toTouchstone(bilinear(fromTouchstone(y), -z0, 1.0, z0, 1.0));
}
