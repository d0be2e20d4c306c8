/*
 * Computes the reflection and transmission of idealised circuits at a given frequency, and
 * converts their descriptions from and to text. A text goes through parse and parseForward to a
 * factory, which stores a kind and up to three plain numbers whose meaning depends on that kind.
 * The S-parameter queries first pick a side by the reversed flag, then switch on the kind; ladder
 * circuits are built by multiplying one ABCD matrix per element and converting the product.
 * Nothing is cached, so each query works from the stored numbers and the frequency alone.
 */
#include "sim/DutModel.hpp"

#include "core/NumberText.hpp"

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double Z0 = REF_IMPEDANCE;
const Complex J{0.0, 1.0};

double omega(int64_t hz) {
    return 2.0 * std::numbers::pi * static_cast<double>(hz);
}

// An infinite z would give infinity over infinity, which is NaN, so callers must handle an open
// themselves. Example: 100 ohm gives 50 / 150 = 1/3.
Complex gammaOf(Complex z) {
    return (z - Z0) / (z + Z0);
}

// Antenna: a dipole-like series resonance behind a feedline.
constexpr double ANT_R = 62.0;
// Sets the inductor's reactance at resonance to 12 * 62 = 744 ohm; forward11 derives both L and C
// from it.
constexpr double ANT_Q = 12.0;
constexpr double ANT_LINE_M = 5.0;
constexpr double ANT_LINE_VF = 0.66;

// Chain matrix of a two-port; the default is the identity, a plain connection. In a product the
// left factor is the element nearer port 1, and the order matters.
struct Abcd {
    Complex a{1.0}, b{0.0}, c{0.0}, d{1.0};
    Abcd operator*(const Abcd& o) const {
        return {a * o.a + b * o.c, a * o.b + b * o.d, c * o.a + d * o.c, c * o.b + d * o.d};
    }
};

// Takes an admittance, whereas series takes an impedance, so callers invert a shunt element given
// in ohms.
Abcd shunt(Complex y) {
    return {Complex(1.0), Complex(0.0), y, Complex(1.0)};
}
Abcd series(Complex z) {
    return {Complex(1.0), z, Complex(0.0), Complex(1.0)};
}

struct SPair {
    Complex s11, s21;
};

// The short form 2 / den for S21 holds only while the matrix has determinant 1. Products of shunt
// and series elements keep that. The identity gives den = 2, hence S11 = 0 and S21 = 1.
SPair fromAbcd(const Abcd& m) {
    const Complex den = m.a + m.b / Z0 + m.c * Z0 + m.d;
    return {(m.a + m.b / Z0 - m.c * Z0 - m.d) / den, 2.0 / den};
}

// The L pad seen from port 2: its ABCD matrix turned around (A and D swapped).
Complex lpadS22(double rs, double rp) {
    // With rs = 25 and rp = 100 the matrix is A = 1.25, B = 25, C = 0.01, D = 1 and den = 3.25.
    // S11 is then 0.25 / 3.25 = 0.077 and S22 is -0.077.
    const Abcd m = series(rs) * shunt(1.0 / rp);
    const Complex den = m.a + m.b / Z0 + m.c * Z0 + m.d;
    return (m.d + m.b / Z0 - m.c * Z0 - m.a) / den;
}

// Third-order Butterworth prototype (g = 1, 2, 1): shunt, series, shunt.
constexpr double G1 = 1.0, G2 = 2.0, G3 = 1.0;

SPair lowpassAt(double fc, int64_t hz) {
    // At 0 Hz the shunt capacitors are absent and the inductor is a wire, which leaves a through.
    if (hz <= 0) {
        return {0.0, 1.0};
    }
    const double w = omega(hz);
    const double wc = 2.0 * std::numbers::pi * fc;
    // At fc, y1 and y3 are 0.02j and z2 is 100j. The product has A = D = -1, B = 100j and C = 0,
    // so den = -2 + 2j and |S21| = 2 / 2.83 = 0.707.
    const Complex y1 = J * w * (G1 / (Z0 * wc));
    const Complex z2 = J * w * (G2 * Z0 / wc);
    const Complex y3 = J * w * (G3 / (Z0 * wc));
    return fromAbcd(shunt(y1) * series(z2) * shunt(y3));
}

SPair bandpassAt(double f0, double bw, int64_t hz) {
    // The shunt inductors short the input at 0 Hz. Returning here also keeps w = 0 out of the
    // divisions below.
    if (hz <= 0) {
        return {-1.0, 0.0};
    }
    const double w = omega(hz);
    const double w0 = 2.0 * std::numbers::pi * f0;
    const double dw = 2.0 * std::numbers::pi * bw;
    // Returns an admittance. Since l * c = 1 / w0^2, its two terms cancel at f0 and the tank drops
    // out, while the series arm becomes a wire. Elsewhere the prototype's frequency is replaced by
    // (f^2 - f0^2) / (f * bw): with f0 = 6 and bw = 5 this is 1 at f = 9 and -1 at f = 4, the two
    // band edges.
    auto shuntTank = [&](double g) {
        const double c = g / (Z0 * dw);
        const double l = Z0 * dw / (g * w0 * w0);
        return J * w * c + 1.0 / (J * w * l);
    };
    const double ls = G2 * Z0 / dw;
    const double cs = dw / (G2 * Z0 * w0 * w0);
    const Complex z2 = J * w * ls + 1.0 / (J * w * cs);
    return fromAbcd(shunt(shuntTank(G1)) * series(z2) * shunt(shuntTank(G3)));
}

SPair highpassAt(double fc, int64_t hz) {
    // At 0 Hz the series capacitor is open and the first inductor shorts the input; the formulas
    // below would divide by zero.
    if (hz <= 0) {
        return {-1.0, 0.0};
    }
    const double w = omega(hz);
    const double wc = 2.0 * std::numbers::pi * fc;
    // Each reactance of the low-pass prototype mirrored: shunt C -> shunt L, series L -> series C.
    const Complex y1 = 1.0 / (J * w * (Z0 / (G1 * wc)));
    // Equals G2 * Z0 * wc / (jw): at twice the cut-off it is -50j, where the low-pass arm at half
    // the cut-off is +50j.
    const Complex z2 = 1.0 / (J * w * (1.0 / (G2 * Z0 * wc)));
    const Complex y3 = 1.0 / (J * w * (Z0 / (G3 * wc)));
    return fromAbcd(shunt(y1) * series(z2) * shunt(y3));
}

SPair bandstopAt(double f0, double bw, int64_t hz) {
    // At 0 Hz the capacitors in the shunt arms are open and the inductor in the series arm is a
    // wire, so the signal passes.
    if (hz <= 0) {
        return {0.0, 1.0};
    }
    const double w = omega(hz);
    const double w0 = 2.0 * std::numbers::pi * f0;
    const double dw = 2.0 * std::numbers::pi * bw;
    // Shunt arms: series LC that shorts the line at f0.
    auto shuntArm = [&](double g) {
        // The result is an impedance, unlike the admittance of the band-pass tank, so it is
        // inverted before it goes into shunt().
        const double l = Z0 / (g * dw);
        const double c = g * dw / (Z0 * w0 * w0);
        return J * w * l + 1.0 / (J * w * c);
    };
    // Series arm: parallel LC that opens the line at f0.
    const double cp = 1.0 / (G2 * Z0 * dw);
    const double lp = G2 * Z0 * dw / (w0 * w0);
    const Complex yp = J * w * cp + 1.0 / (J * w * lp);
    const Complex z1 = shuntArm(G1);
    const Complex z3 = shuntArm(G3);
    // The test is for exact zero, because it only has to prevent the division by z1 or z3. Where
    // rounding leaves a small remainder at f0, the matrix is used as usual.
    if (z1 == Complex(0.0) || z3 == Complex(0.0)) {
        return {-1.0, 0.0}; // exactly at resonance the arms short the input
    }
    if (yp == Complex(0.0)) {
        return {1.0, 0.0};
    }
    return fromAbcd(shunt(1.0 / z1) * series(1.0 / yp) * shunt(1.0 / z3));
}

// The factor 2 counts the way to the load and back. For 5 m at velocity factor 0.66 the line is a
// quarter wave long near 9.89 MHz, where the reflection turns by 180 degrees. The velocity factor
// must not be 0.
Complex lineRotation(double lengthM, double vf, int64_t hz) {
    const double beta = omega(hz) / (vf * static_cast<double>(SPEED_OF_LIGHT));
    return std::exp(-J * (2.0 * beta * lengthM));
}

Complex seriesRlcGamma(double r, double l, double c, int64_t hz) {
    const double w = omega(hz);
    // A capacitor at 0 Hz is an open, and its term below would divide by zero. Without a
    // capacitor, z is simply r there.
    if (c > 0.0 && w == 0.0) {
        return 1.0;
    }
    Complex z = r + J * w * l;
    if (c > 0.0) {
        z += 1.0 / (J * w * c);
    }
    return gammaOf(z);
}

// A number with an optional SI suffix; no suffix handling beyond one character (or µ).
std::optional<double> parseNumber(std::string_view text) {
    double scale = 1.0;
    // The micro sign is two bytes in UTF-8, so it has to be matched before the switch, which sees
    // only the last byte.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\xC2\xB5") {
        scale = 1e-6;
        text.remove_suffix(2);
    } else if (!text.empty()) {
        switch (text.back()) {
        case 'p':
            scale = 1e-12;
            break;
        case 'n':
            scale = 1e-9;
            break;
        case 'u':
            scale = 1e-6;
            break;
        case 'm':
            scale = 1e-3;
            break;
        case 'k':
            scale = 1e3;
            break;
        case 'M':
            scale = 1e6;
            break;
        case 'G':
            scale = 1e9;
            break;
        default:
            break;
        }
        // No suffix has a scale of 1, so a changed scale means that one was matched. Case matters:
        // 10m is 0.01 and 10M is ten million.
        if (scale != 1.0) {
            text.remove_suffix(1);
        }
    }
    const std::optional<double> v = parse_double(text);
    if (!v || !std::isfinite(*v)) {
        return std::nullopt;
    }
    return *v * scale;
}

std::optional<Complex> parseImpedance(std::string_view text) {
    if (text == "open") {
        // An infinite real part is the mark for an open; forward11 and forwardText test for it
        // with isfinite.
        return Complex(INFINITY, 0.0);
    }
    if (text == "short") {
        return Complex(0.0, 0.0);
    }
    if (!text.empty() && (text.back() == 'j' || text.back() == 'i')) {
        text.remove_suffix(1);
        size_t split = std::string_view::npos;
        // Splits at the last sign that does not belong to an exponent. In "1e+3-25j" the plus
        // follows an e and is passed over, so the parts are 1e+3 and -25. Starting at 1 leaves a
        // leading sign with the real part.
        for (size_t i = 1; i < text.size(); ++i) {
            if ((text[i] == '+' || text[i] == '-') && text[i - 1] != 'e' && text[i - 1] != 'E') {
                split = i;
            }
        }
        // A purely imaginary value needs its real part written out: "0+25j" is accepted, "25j" is
        // not.
        if (split == std::string_view::npos) {
            return std::nullopt;
        }
        const auto re = parseNumber(text.substr(0, split));
        std::string_view imText = text.substr(split);
        if (imText.size() > 1 && imText[0] == '+') {
            imText.remove_prefix(1);
        }
        const auto im = parseNumber(imText);
        if (!re || !im || *re < 0.0) {
            return std::nullopt;
        }
        return Complex(*re, *im);
    }
    const auto re = parseNumber(text);
    if (!re || *re < 0.0) {
        return std::nullopt;
    }
    return Complex(*re, 0.0);
}

// Empty pieces are kept, so "1,,2" yields three and an empty text yields one; callers can rely on
// the count. The views point into text and must not outlive it.
std::vector<std::string_view> splitCommas(std::string_view text) {
    std::vector<std::string_view> out;
    size_t begin = 0;
    while (true) {
        const size_t comma = text.find(',', begin);
        out.push_back(
            text.substr(begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin));
        if (comma == std::string_view::npos) {
            return out;
        }
        begin = comma + 1;
    }
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

} // namespace

DutModel DutModel::open() {
    return {};
}

DutModel DutModel::shortCircuit() {
    DutModel m;
    m.kind_ = Kind::Short;
    return m;
}

DutModel DutModel::load(double ohms) {
    DutModel m;
    m.kind_ = Kind::Load;
    m.a_ = ohms;
    return m;
}

DutModel DutModel::through() {
    DutModel m;
    m.kind_ = Kind::Through;
    return m;
}

DutModel DutModel::seriesRlc(double r, double l, double c) {
    DutModel m;
    m.kind_ = Kind::SeriesRlc;
    m.a_ = r;
    m.b_ = l;
    m.c_ = c;
    return m;
}

// Shares only the storage with seriesRlc. A zero means something else here: forward11 leaves that
// branch out instead of treating it as a wire.
DutModel DutModel::parallelRlc(double r, double l, double c) {
    DutModel m = seriesRlc(r, l, c);
    m.kind_ = Kind::ParallelRlc;
    return m;
}

DutModel DutModel::lowpass(double fc) {
    DutModel m;
    m.kind_ = Kind::Lowpass;
    m.a_ = fc;
    return m;
}

DutModel DutModel::bandpass(double f0, double bw) {
    DutModel m;
    m.kind_ = Kind::Bandpass;
    m.a_ = f0;
    m.b_ = bw;
    return m;
}

DutModel DutModel::highpass(double fc) {
    DutModel m = lowpass(fc);
    m.kind_ = Kind::Highpass;
    return m;
}

DutModel DutModel::bandstop(double f0, double bw) {
    DutModel m = bandpass(f0, bw);
    m.kind_ = Kind::Bandstop;
    return m;
}

// The factories store their arguments unchecked; the ranges are enforced in parseForward. Code
// that calls this directly must pass a velocity factor above 0, because lineRotation divides by
// it.
DutModel DutModel::cable(double lengthM, double velocityFactor, Complex zload) {
    DutModel m;
    m.kind_ = Kind::Cable;
    m.a_ = lengthM;
    m.b_ = velocityFactor;
    m.zload_ = zload;
    return m;
}

DutModel DutModel::antenna(double resonanceHz) {
    DutModel m;
    m.kind_ = Kind::Antenna;
    m.a_ = resonanceHz;
    return m;
}

DutModel DutModel::lpad(double seriesOhms, double shuntOhms) {
    DutModel m;
    m.kind_ = Kind::LPad;
    m.a_ = seriesOhms;
    m.b_ = shuntOhms;
    return m;
}

// Flips the flag on a copy and leaves the parameters alone; s11 and s22 do the swapping when they
// are asked.
DutModel DutModel::reversed() const {
    DutModel m = *this;
    m.reversed_ = !reversed_;
    return m;
}

Complex DutModel::s11(int64_t hz) const {
    return reversed_ ? forward22(hz) : forward11(hz);
}

Complex DutModel::s22(int64_t hz) const {
    return reversed_ ? forward11(hz) : forward22(hz);
}

// Every model is reciprocal: turning it around leaves the transmission as it is.
Complex DutModel::s21(int64_t hz) const {
    return forward21(hz);
}

Complex DutModel::s12(int64_t hz) const {
    return forward21(hz);
}

// The L pad is the one kind whose two sides differ. Another asymmetric kind would need its own
// case here, or it would report its S11 at both ports.
Complex DutModel::forward22(int64_t hz) const {
    return kind_ == Kind::LPad ? lpadS22(a_, b_) : forward11(hz);
}

Complex DutModel::forward11(int64_t hz) const {
    switch (kind_) {
    case Kind::Open:
        return 1.0;
    case Kind::Short:
        return -1.0;
    case Kind::Load:
        return (a_ - Z0) / (a_ + Z0);
    case Kind::Through:
        return 0.0;
    case Kind::SeriesRlc:
        return seriesRlcGamma(a_, b_, c_, hz);
    case Kind::ParallelRlc: {
        const double w = omega(hz);
        // An inductor at 0 Hz shorts the other branches, and its term below would divide by zero.
        if (b_ > 0.0 && w == 0.0) {
            return -1.0;
        }
        Complex y = J * w * c_;
        if (a_ > 0.0) {
            y += 1.0 / a_;
        }
        if (b_ > 0.0) {
            y += 1.0 / (J * w * b_);
        }
        // Working with admittance lets the case without any branch come out as an open: y = 0
        // gives 1. A lone 25 ohm resistor has y = 0.04 and gives (1 - 2) / (1 + 2) = -1/3.
        return (1.0 - Z0 * y) / (1.0 + Z0 * y);
    }
    case Kind::Lowpass:
        return lowpassAt(a_, hz).s11;
    case Kind::Bandpass:
        return bandpassAt(a_, b_, hz).s11;
    case Kind::Highpass:
        return highpassAt(a_, hz).s11;
    case Kind::Bandstop:
        return bandstopAt(a_, b_, hz).s11;
    case Kind::Cable: {
        const Complex g = std::isfinite(zload_.real()) ? gammaOf(zload_) : Complex(1.0);
        return g * lineRotation(a_, b_, hz);
    }
    case Kind::Antenna: {
        const double w0 = 2.0 * std::numbers::pi * a_;
        // L follows from the Q and C from the resonance. At 14.2 MHz that makes about 8.34 uH and
        // 15.1 pF. Their reactances cancel there, leaving 62 ohm and a reflection of 12 / 112 =
        // 0.107 in magnitude, which the line only rotates.
        const double l = ANT_Q * ANT_R / w0;
        const double c = 1.0 / (w0 * w0 * l);
        return seriesRlcGamma(ANT_R, l, c, hz) * lineRotation(ANT_LINE_M, ANT_LINE_VF, hz);
    }
    case Kind::LPad:
        // The pad is purely resistive, so hz plays no part. The shunt value b_ is inverted and
        // must not be 0.
        return fromAbcd(series(a_) * shunt(1.0 / b_)).s11;
    }
    return 1.0;
}

Complex DutModel::forward21(int64_t hz) const {
    switch (kind_) {
    case Kind::Through:
        return 1.0;
    case Kind::Lowpass:
        return lowpassAt(a_, hz).s21;
    case Kind::Bandpass:
        return bandpassAt(a_, b_, hz).s21;
    case Kind::Highpass:
        return highpassAt(a_, hz).s21;
    case Kind::Bandstop:
        return bandstopAt(a_, b_, hz).s21;
    case Kind::LPad:
        return fromAbcd(series(a_) * shunt(1.0 / b_)).s21;
    // Covers the one-port kinds. A new two-port kind without a case above would silently transmit
    // nothing.
    default:
        return 0.0;
    }
}

std::optional<DutModel> DutModel::parse(std::string_view text) {
    text = trim(text);
    constexpr std::string_view REVERSED = " reversed";
    // The suffix has to go before the fields are split, or it would stick to the last number. Only
    // one is removed, so a text with two of them is rejected.
    if (text.size() > REVERSED.size() && text.substr(text.size() - REVERSED.size()) == REVERSED) {
        const auto model = parseForward(text.substr(0, text.size() - REVERSED.size()));
        return model ? std::optional(model->reversed()) : std::nullopt;
    }
    return parseForward(text);
}

std::optional<DutModel> DutModel::parseForward(std::string_view text) {
    text = trim(text);
    const size_t colon = text.find(':');
    const std::string_view name = text.substr(0, colon);
    std::vector<std::optional<double>> nums;
    std::vector<std::string_view> raw;
    if (colon != std::string_view::npos) {
        raw = splitCommas(text.substr(colon + 1));
        for (auto& r : raw) {
            r = trim(r);
            // A field that is not a number stays as an empty entry instead of failing at once,
            // because the load of a cable may be a word or a complex value.
            nums.push_back(parseNumber(r));
        }
    }
    // True only for the exact number of fields, each a valid number and not negative. Conditions
    // must call it before they dereference nums.
    auto all = [&](size_t count) {
        if (nums.size() != count) {
            return false;
        }
        for (const auto& n : nums) {
            if (!n || *n < 0.0) {
                return false;
            }
        }
        return true;
    };
    // Kinds without parameters also require that there is no colon, so "open:5" is rejected.
    if (name == "open" && colon == std::string_view::npos) {
        return open();
    }
    if (name == "short" && colon == std::string_view::npos) {
        return shortCircuit();
    }
    if ((name == "thru" || name == "through") && colon == std::string_view::npos) {
        return through();
    }
    if (name == "antenna") {
        if (colon == std::string_view::npos) {
            return antenna();
        }
        if (all(1) && *nums[0] > 0.0) {
            return antenna(*nums[0]);
        }
        return std::nullopt;
    }
    if (name == "load") {
        if (colon == std::string_view::npos) {
            return load();
        }
        if (all(1)) {
            return load(*nums[0]);
        }
        return std::nullopt;
    }
    if ((name == "rlc" || name == "prlc") && all(3)) {
        return name == "rlc" ? seriesRlc(*nums[0], *nums[1], *nums[2])
                             : parallelRlc(*nums[0], *nums[1], *nums[2]);
    }
    // A cut-off of 0 passes all() but would be a divisor in the ladder formulas, hence the extra
    // test.
    if (name == "lowpass" && all(1) && *nums[0] > 0.0) {
        return lowpass(*nums[0]);
    }
    if (name == "highpass" && all(1) && *nums[0] > 0.0) {
        return highpass(*nums[0]);
    }
    if (name == "bandpass" && all(2) && *nums[0] > 0.0 && *nums[1] > 0.0) {
        return bandpass(*nums[0], *nums[1]);
    }
    if (name == "bandstop" && all(2) && *nums[0] > 0.0 && *nums[1] > 0.0) {
        return bandstop(*nums[0], *nums[1]);
    }
    if (name == "lpad" && all(2) && *nums[1] > 0.0) {
        return lpad(*nums[0], *nums[1]);
    }
    // all(3) would refuse loads such as "open" or "50+25j", so only the first two fields are
    // checked as numbers and the third goes to parseImpedance as text.
    if (name == "cable" && raw.size() == 3 && nums[0] && nums[1] && *nums[0] >= 0.0 && *nums[1] > 0.0 &&
        *nums[1] <= 1.0) {
        if (const auto z = parseImpedance(raw[2])) {
            return cable(*nums[0], *nums[1], *z);
        }
    }
    return std::nullopt;
}

std::string DutModel::text() const {
    return reversed_ ? forwardText() + " reversed" : forwardText();
}

std::string DutModel::forwardText() const {
    // Numbers are written without SI suffixes, so the text can differ from the one parsed while
    // describing the same device.
    auto n = [](double v) { return shortest_double(v); };
    switch (kind_) {
    case Kind::Open:
        return "open";
    case Kind::Short:
        return "short";
    case Kind::Load:
        return "load:" + n(a_);
    case Kind::Through:
        return "thru";
    case Kind::SeriesRlc:
        return "rlc:" + n(a_) + "," + n(b_) + "," + n(c_);
    case Kind::ParallelRlc:
        return "prlc:" + n(a_) + "," + n(b_) + "," + n(c_);
    case Kind::Lowpass:
        return "lowpass:" + n(a_);
    case Kind::Bandpass:
        return "bandpass:" + n(a_) + "," + n(b_);
    case Kind::Highpass:
        return "highpass:" + n(a_);
    case Kind::Bandstop:
        return "bandstop:" + n(a_) + "," + n(b_);
    case Kind::Cable: {
        std::string z;
        if (!std::isfinite(zload_.real())) {
            z = "open";
        } else if (zload_.imag() == 0.0) {
            // A short ends up here as well and is written as 0, which reads back as the same
            // impedance.
            z = n(zload_.real());
        } else {
            // A negative imaginary part brings its own minus sign; otherwise the plus must be
            // added, as parseImpedance needs a sign to split at.
            z = n(zload_.real()) + (zload_.imag() < 0 ? "" : "+") + n(zload_.imag()) + "j";
        }
        return "cable:" + n(a_) + "," + n(b_) + "," + z;
    }
    case Kind::Antenna:
        return a_ == DEFAULT_ANTENNA_HZ ? "antenna" : "antenna:" + n(a_);
    case Kind::LPad:
        return "lpad:" + n(a_) + "," + n(b_);
    }
    return "open";
}
