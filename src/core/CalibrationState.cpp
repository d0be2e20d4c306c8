/*
 * Removes a calibration's error terms from measured S11 and S21 points. The constructor turns the
 * terms at each calibration frequency into a start value plus a slope per Hz; each correction then
 * finds the segment of a point's frequency, takes the offset into it in Hz and evaluates the terms
 * there. Sweeps carry the last segment along as a hint instead of searching anew. The load match
 * flag decides whether a joint correction includes the source match and whether a device measured
 * in both directions can be solved at all.
 */
#include "core/CalibrationState.hpp"

#include "core/Errors.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// Complex arithmetic for the hot loops: std::complex checks every product for NaN and calls
// out of line for it, which costs the reversal half its speed. Non-finite values just propagate.
struct Cx {
    double re, im;
};
inline Cx operator+(Cx a, Cx b) {
    return {a.re + b.re, a.im + b.im};
}
inline Cx operator-(Cx a, Cx b) {
    return {a.re - b.re, a.im - b.im};
}
// For example (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i.
inline Cx operator*(Cx a, Cx b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
// conj(z) / |z|^2 without std::complex division's scaling: a zero is to give non-finite values.
inline Cx inverse(Cx z) {
    // For 3 + 4i, n is 1/25 and the result 0.12 - 0.16i. For zero, n is infinite and the products
    // become NaN, which then marks the point.
    const double n = 1.0 / (z.re * z.re + z.im * z.im);
    return {z.re * n, -z.im * n};
}
// A term at o Hz above the start of its segment, with the slope given per Hz.
inline Cx lerp(double base, double baseIm, double slope, double slopeIm, double o) {
    return {base + o * slope, baseIm + o * slopeIm};
}

// Compares frequencies for exact equality, with no tolerance, and names the first differing point
// counted from 1.
void requireSameFrequencies(std::span<const Datapoint> a, std::span<const Datapoint> b, const char* what) {
    if (a.size() != b.size()) {
        throw ValueError(std::string(what) + ": " + std::to_string(a.size()) + " points against " +
                         std::to_string(b.size()) + ".");
    }
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].freq != b[k].freq) {
            throw ValueError(std::string(what) + ": point " + std::to_string(k + 1) + " is at " +
                             std::to_string(a[k].freq) + "Hz against " + std::to_string(b[k].freq) + "Hz.");
        }
    }
}

} // namespace

CalibrationState::CalibrationState(std::vector<int64_t> freqs, const std::vector<ErrorTerms>& terms,
                                   bool loadMatch)
    : freqs_(std::move(freqs))
    , loadMatch_(loadMatch) {
    // freqs was moved from in the initialiser list, so freqs_ is the one to look at from here on.
    // Too few frequencies is reported as ValueError; the mismatches below are mistakes of the
    // caller and throw invalid_argument.
    if (freqs_.size() < 2) {
        throw ValueError("At least two calibration frequencies are needed.");
    }
    if (terms.size() != freqs_.size()) {
        throw std::invalid_argument("CalibrationState: one set of error terms per frequency");
    }
    for (size_t i = 1; i < freqs_.size(); ++i) {
        // Equal neighbours are refused as well: they would make df zero in the slopes below, and
        // the searches need a sorted list.
        if (freqs_[i] <= freqs_[i - 1]) {
            throw std::invalid_argument("CalibrationState: frequencies must ascend");
        }
    }
    const size_t n = freqs_.size();
    seg11_.resize(n);
    seg21_.resize(n);
    seg22_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const ErrorTerms& a = terms[i];
        // The highest frequency's segment is flat: its terms are held above it.
        const ErrorTerms& b = i + 1 < n ? terms[i + 1] : terms[i];
        // At the last frequency a and b are the same terms, so the slopes are 0 and the divisor
        // just has to be nonzero. Elsewhere, with e00 going from 0.1 at 1 MHz to 0.2 at 2 MHz, the
        // slope is 1e-7 per Hz, and 500000 Hz into the segment gives 0.15.
        const double df = i + 1 < n ? static_cast<double>(freqs_[i + 1] - freqs_[i]) : 1.0;
        const auto slope = [df](Complex x, Complex y) { return (y - x) / df; };
        const Complex s00 = slope(a.e00, b.e00), s11 = slope(a.e11, b.e11), sd = slope(a.delta_e, b.delta_e);
        const Complex s30 = slope(a.e30, b.e30), st = slope(a.e10e32, b.e10e32);
        const Complex s22 = slope(a.e22, b.e22);
        // The values are assigned by position: the three start values first, then their slopes in
        // the same order. delta_e is interpolated as a term of its own, not recomputed from the
        // others between frequencies.
        seg11_[i] = {a.e00.real(),     a.e00.imag(),     a.e11.real(), a.e11.imag(),
                     a.delta_e.real(), a.delta_e.imag(), s00.real(),   s00.imag(),
                     s11.real(),       s11.imag(),       sd.real(),    sd.imag()};
        seg21_[i] = {a.e30.real(), a.e30.imag(), a.e10e32.real(), a.e10e32.imag(),
                     s30.real(),   s30.imag(),   st.real(),       st.imag()};
        seg22_[i] = {a.e22.real(), a.e22.imag(), s22.real(), s22.imag()};
    }
}

size_t CalibrationState::segment(int64_t freq) const {
    // upper_bound finds the first frequency above freq, and the segment starts one before it. With
    // 10, 20, 30: 20 gives 1, 35 gives 2, and 5 gives 0 because there is nothing before the first.
    const auto it = std::upper_bound(freqs_.begin(), freqs_.end(), freq);
    return it == freqs_.begin() ? 0 : static_cast<size_t>(it - freqs_.begin()) - 1;
}

// Gives the same result as segment(freq) for any valid hint; the hint affects speed, not the
// answer. It must be an index into freqs_, for which 0 will do at the start of a sweep.
size_t CalibrationState::advance(size_t hint, int64_t freq) const {
    // The walk below goes upwards only, so a frequency before the hint needs the search.
    if (freq < freqs_[hint]) {
        return segment(freq);
    }
    const size_t last = freqs_.size() - 1;
    // Ascending sweeps move by a segment or two; a far jump falls back to a search.
    for (int steps = 0; steps < 8; ++steps) {
        // At this point freqs_[hint] is not above freq, so the segment is right once the next one
        // starts later. The test for the last index comes first, since hint + 1 would be past the
        // end there.
        if (hint == last || freqs_[hint + 1] > freq) {
            return hint;
        }
        ++hint;
    }
    return segment(freq);
}

double CalibrationState::offset(size_t seg, int64_t freq) const {
    // Below the lowest frequency the first terms are held.
    return freq > freqs_[seg] ? static_cast<double>(freq - freqs_[seg]) : 0.0;
}

// At a calibration frequency the offset is 0 and the start values come back unchanged. The braces
// fill ErrorTerms by position: e00, e11, delta_e, e30, e10e32, e22.
ErrorTerms CalibrationState::terms(int64_t freq) const {
    const size_t i = segment(freq);
    const double o = offset(i, freq);
    const Seg11& a = seg11_[i];
    const Seg21& b = seg21_[i];
    const Seg22& c = seg22_[i];
    return {{a.e00r + o * a.s00r, a.e00i + o * a.s00i}, {a.e11r + o * a.s11r, a.e11i + o * a.s11i},
            {a.der + o * a.sdr, a.dei + o * a.sdi},     {b.e30r + o * b.s30r, b.e30i + o * b.s30i},
            {b.etr + o * b.str, b.eti + o * b.sti},     {c.e22r + o * c.s22r, c.e22i + o * c.s22i}};
}

// (m - e00) / (m e11 - delta_e), written out: std::complex division guards against
// overflow at several times the cost, and a zero denominator is to give non-finite values.
inline void CalibrationState::apply11(const Seg11& s, double o, Datapoint& p) {
    const double e00r = s.e00r + o * s.s00r, e00i = s.e00i + o * s.s00i;
    const double e11r = s.e11r + o * s.s11r, e11i = s.e11i + o * s.s11i;
    const double der = s.der + o * s.sdr, dei = s.dei + o * s.sdi;
    const double nr = p.re - e00r, ni = p.im - e00i;
    const double dr = p.re * e11r - p.im * e11i - der;
    const double di = p.re * e11i + p.im * e11r - dei;
    // The quotient is formed as numerator times conjugate denominator over the squared magnitude.
    // With m = 0.5, e00 = 0.1, e11 = 0.2 and delta_e = -0.7 it is 0.4 / (0.1 + 0.7) = 0.5.
    const double inv = 1.0 / (dr * dr + di * di);
    // p.re can be overwritten first because nr, ni, dr and di already hold all that p.im needs.
    p.re = (nr * dr + ni * di) * inv;
    p.im = (ni * dr - nr * di) * inv;
}

// (m - e30) / e10e32
inline void CalibrationState::apply21(const Seg21& s, double o, Datapoint& p) {
    const double e30r = s.e30r + o * s.s30r, e30i = s.e30i + o * s.s30i;
    const double etr = s.etr + o * s.str, eti = s.eti + o * s.sti;
    const double nr = p.re - e30r, ni = p.im - e30i;
    const double inv = 1.0 / (etr * etr + eti * eti);
    p.re = (nr * etr + ni * eti) * inv;
    p.im = (ni * etr - nr * eti) * inv;
}

// The device sees the source match through its own input: the receiver read
// e10e32 S21 / (1 - e11 S11) when the load match is zero.
inline void CalibrationState::applyEnhanced(size_t seg, double o, Datapoint& p11, Datapoint& p21) const {
    const Seg11& s = seg11_[seg];
    // S11 has to be corrected first: the factor below needs the device's own reflection, not the
    // measured one.
    apply11(s, o, p11);
    apply21(seg21_[seg], o, p21);
    const Cx e11 = lerp(s.e11r, s.e11i, s.s11r, s.s11i, o);
    // Undoes the division in the model above. With e11 = 0.2 and S11 = 0.5 the factor is 1 - 0.1 =
    // 0.9.
    const Cx v = Cx{p21.re, p21.im} * (Cx{1.0, 0.0} - e11 * Cx{p11.re, p11.im});
    p21.re = v.re;
    p21.im = v.im;
}

Datapoint CalibrationState::correct11(const Datapoint& dp) const {
    Datapoint p = dp;
    const size_t i = segment(p.freq);
    apply11(seg11_[i], offset(i, p.freq), p);
    return p;
}

// Without the S11 of the same point the source match cannot be taken out, so this is the plain
// correction even when the load match is known; correct() can then give a different S21.
Datapoint CalibrationState::correct21(const Datapoint& dp) const {
    Datapoint p = dp;
    const size_t i = segment(p.freq);
    apply21(seg21_[i], offset(i, p.freq), p);
    return p;
}

// Corrects in place. The sweep need not ascend: a step down or a far jump makes advance search,
// which costs time but gives the same segment.
void CalibrationState::correct11(std::span<Datapoint> points) const {
    size_t i = 0;
    for (Datapoint& p : points) {
        i = advance(i, p.freq);
        apply11(seg11_[i], offset(i, p.freq), p);
    }
}

void CalibrationState::correct21(std::span<Datapoint> points) const {
    size_t i = 0;
    for (Datapoint& p : points) {
        i = advance(i, p.freq);
        apply21(seg21_[i], offset(i, p.freq), p);
    }
}

void CalibrationState::correct(std::span<Datapoint> s11, std::span<Datapoint> s21) const {
    // Tested before any point is changed, because the loop indexes both spans by the length of
    // S11.
    if (s11.size() != s21.size()) {
        throw std::invalid_argument("CalibrationState::correct: S11 and S21 differ in length");
    }
    size_t i = 0;
    for (size_t k = 0; k < s11.size(); ++k) {
        Datapoint& p11 = s11[k];
        Datapoint& p21 = s21[k];
        if (p11.freq != p21.freq) {
            throw std::invalid_argument("CalibrationState::correct: S11 and S21 differ in frequency");
        }
        i = advance(i, p11.freq);
        const double o = offset(i, p11.freq);
        // Both branches share one segment and offset, which is why the two points must have the
        // same frequency.
        if (loadMatch_) {
            applyEnhanced(i, o, p11, p21);
        } else {
            apply11(seg11_[i], o, p11);
            apply21(seg21_[i], o, p21);
        }
    }
}

FourParameters CalibrationState::correctReversed(std::span<const Datapoint> forward11,
                                                 std::span<const Datapoint> forward21,
                                                 std::span<const Datapoint> reversed11,
                                                 std::span<const Datapoint> reversed21) const {
    // Convenience form that returns new lists; the overload below writes into lists the caller can
    // reuse from sweep to sweep.
    FourParameters out;
    correctReversed(forward11, forward21, reversed11, reversed21, out);
    return out;
}

void CalibrationState::correctReversed(std::span<const Datapoint> forward11,
                                       std::span<const Datapoint> forward21,
                                       std::span<const Datapoint> reversed11,
                                       std::span<const Datapoint> reversed21, FourParameters& out) const {
    if (!loadMatch_) {
        throw ValueError("The calibration holds no reflection of the through, so the load match of port 1 is "
                         "unknown. Calibrate the through again with its S11 (a 2-port sweep or .s2p file) to "
                         "correct by reversal.");
    }
    // Three comparisons put all four lists on one grid: each S21 against its S11, then the two S11
    // lists against each other. They run before out is resized, so a refusal leaves the earlier
    // results as they were.
    requireSameFrequencies(forward11, forward21, "S11 and S21 of the forward sweep differ");
    requireSameFrequencies(reversed11, reversed21, "S11 and S21 of the reversed sweep differ");
    requireSameFrequencies(forward11, reversed11,
                           "The reversed sweep is not on the forward sweep's frequencies");
    const size_t n = forward11.size();
    for (Datapoints* list : {&out.s11, &out.s21, &out.s12, &out.s22}) {
        list->resize(n);
    }
    // With N11 = (m11 - e00) / e10e01, N21 = (m21 - e30) / e10e32 and N12, N22 the same of the
    // reversed sweep, the device is the solution of the two one-path models. Everything below
    // is multiplied through by e10e01^2 e10e32^2, which leaves one reciprocal per point.
    size_t i = 0;
    for (size_t k = 0; k < n; ++k) {
        const int64_t f = forward11[k].freq;
        i = advance(i, f);
        const double o = offset(i, f);
        const Seg11& s = seg11_[i];
        const Seg21& x = seg21_[i];
        const Seg22& y = seg22_[i];
        const Cx e00 = lerp(s.e00r, s.e00i, s.s00r, s.s00i, o);
        const Cx e11 = lerp(s.e11r, s.e11i, s.s11r, s.s11i, o);
        const Cx de = lerp(s.der, s.dei, s.sdr, s.sdi, o);
        const Cx e30 = lerp(x.e30r, x.e30i, x.s30r, x.s30i, o);
        const Cx t = lerp(x.etr, x.eti, x.str, x.sti, o);
        const Cx e22 = lerp(y.e22r, y.e22i, y.s22r, y.s22i, o);
        // Recovered from delta_e = e00 e11 - e10e01, as the product is not stored separately.
        const Cx r = e00 * e11 - de; // e10e01

        // The measured values less directivity or leakage, not yet divided by their tracking: a /
        // r is N11, b / r is N22, c / t is N21 and d / t is N12.
        const Cx a = Cx{forward11[k].re, forward11[k].im} - e00;
        const Cx b = Cx{reversed11[k].re, reversed11[k].im} - e00;
        const Cx c = Cx{forward21[k].re, forward21[k].im} - e30;
        const Cx d = Cx{reversed21[k].re, reversed21[k].im} - e30;
        const Cx t2 = t * t;
        // rat is r t^2 (1 + e11 N11), and rbt the same with N22.
        const Cx rat = (r + e11 * a) * t2;
        const Cx rbt = (r + e11 * b) * t2;
        // k2 is r^2 t^2 e22 N21 N12, the part of a reflection that comes from the signal passing
        // through and back off the load match.
        const Cx k2 = e22 * (c * d) * (r * r);
        // The common denominator r^2 t^2 ((1 + e11 N11)(1 + e11 N22) - e22^2 N21 N12); k2 already
        // holds one e22 and gets the second here. If it is zero, the point turns out non-finite.
        const Cx inv = inverse((r + e11 * a) * rbt - e22 * k2);
        const Cx rti = r * t * inv;
        const Cx mismatch = e11 - e22;
        // The factor r^2 t^2 cancels here. Without any mismatch, e11 = e22 = 0, what remains is a
        // / r: a = 0.2 and r = 0.8 give 0.25.
        const Cx v11 = (a * rbt - k2) * inv;
        const Cx v22 = (b * rat - k2) * inv;
        // Each transmission is adjusted by the reflection at the opposite port: S21 uses b from
        // the reversed sweep, S12 uses a from the forward one. When e11 equals e22 the mismatch is
        // 0 and the bracket is just r.
        const Cx v21 = c * rti * (r + b * mismatch);
        const Cx v12 = d * rti * (r + a * mismatch);
        // The forward frequency serves all four results, since the checks above made the sweeps
        // agree exactly.
        out.s11[k] = {f, v11.re, v11.im};
        out.s21[k] = {f, v21.re, v21.im};
        out.s12[k] = {f, v12.re, v12.im};
        out.s22[k] = {f, v22.re, v22.im};
    }
}
