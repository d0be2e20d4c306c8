#include "core/Deembedding.hpp"

#include "core/Errors.hpp"
#include "core/Formatting.hpp"
#include "core/NumberText.hpp"
#include "core/SITools.hpp"
#include "core/Touchstone.hpp"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

constexpr double TWO_PI = 2.0 * std::numbers::pi;
const Format FMT_TEXT{.max_nr_digits = 6, .space_str = " ", .allow_strip = true};

std::string hzText(double hz) {
    return format_si(hz, "Hz", FMT_TEXT);
}

// 0.05, 1, 75.5: as short as reads back.
std::string plain(double v) {
    std::string text = shortest_double(v);
    if (text.ends_with(".0")) {
        text.resize(text.size() - 2);
    }
    return text;
}

// a / b without the library's guard against overflow (slow, and never needed for values of
// the size of S parameters).
inline Complex quotient(Complex a, Complex b) {
    const double r = 1.0 / (b.real() * b.real() + b.imag() * b.imag());
    return {(a.real() * b.real() + a.imag() * b.imag()) * r, (a.imag() * b.real() - a.real() * b.imag()) * r};
}

// 1 / T(f) of an extension, evaluated per point.
class InverseExtension {
public:
    explicit InverseExtension(const PortExtension& e)
        : active_(!e.isNone())
        , phasePerHz_(TWO_PI * e.delay)
        , dcLoss_(e.dcLoss)
        , lossPerRootHz_(e.loss / std::sqrt(e.lossFrequency)) {}

    bool active() const { return active_; }
    Complex at(double f) const {
        constexpr double nepersPerDb = std::numbers::ln10 / 20.0;
        const double magnitude = std::exp((dcLoss_ + lossPerRootHz_ * std::sqrt(f)) * nepersPerDb);
        const double phase = phasePerHz_ * f;
        return {magnitude * std::cos(phase), magnitude * std::sin(phase)};
    }

private:
    bool active_;
    double phasePerHz_;
    double dcLoss_;
    double lossPerRootHz_;
};

// The network D left when fixture A (its port 2 towards D) is taken off port 1 of C = A then D:
// d11 from c11 alone, Delta = 1 - a22 d11, d21 = c21 Delta / a21,
// d12 = c12 Delta / a12, d22 = c22 - d21 a22 d12 / Delta (= c22 - c21 c12 a22 Delta / (a12 a21)).
// Forward only, d12 and d22 are left alone.
void removeFromPort1(const std::array<Complex, 4>& a, std::array<Complex, 4>& c, bool forwardOnly) {
    const Complex a11 = a[0], a21 = a[1], a12 = a[2], a22 = a[3];
    const Complex transmits = a12 * a21;
    const Complex x = c[0] - a11;
    const Complex d11 = quotient(x, transmits + a22 * x);
    const Complex delta = 1.0 - a22 * d11;
    const Complex inverse = quotient(1.0, transmits);
    const Complex d21 = c[1] * delta * a12 * inverse;
    if (!forwardOnly) {
        const Complex d12 = c[2] * delta * a21 * inverse;
        c[3] -= c[1] * c[2] * a22 * delta * inverse;
        c[2] = d12;
    }
    c[0] = d11;
    c[1] = d21;
}

// The network left when fixture b (its port 1 towards the rest) is taken off port 2 of c, as
// above with the ports exchanged. Forward only, the device's S12 and S22 are 0: S11 stays and
// S21 is divided by b21.
void removeFromPort2(const std::array<Complex, 4>& b, std::array<Complex, 4>& c, bool forwardOnly) {
    const Complex b11 = b[0], b21 = b[1], b12 = b[2], b22 = b[3];
    if (forwardOnly) {
        c[1] = quotient(c[1], b21);
        return;
    }
    const Complex transmits = b12 * b21;
    const Complex x = c[3] - b22;
    const Complex d22 = quotient(x, transmits + b11 * x);
    const Complex delta = 1.0 - d22 * b11;
    const Complex inverse = quotient(1.0, transmits);
    const Complex d12 = c[2] * delta * b21 * inverse;
    const Complex d21 = c[1] * delta * b12 * inverse;
    c[0] -= c[1] * c[2] * b11 * delta * inverse;
    c[1] = d21;
    c[2] = d12;
    c[3] = d22;
}

// S at reference z instead of 50 ohm on both ports: S' = (S - g)(1 - g S)^-1 with the real
// g = (z - 50) / (z + 50) (the power-wave scaling cancels when both ports change alike).
void renormalise(std::array<Complex, 4>& s, double g) {
    const Complex s11 = s[0], s21 = s[1], s12 = s[2], s22 = s[3];
    const Complex det = (1.0 - g * s11) * (1.0 - g * s22) - g * g * s12 * s21;
    const Complex inv = quotient(1.0, det);
    const double k = 1.0 - g * g;
    s[0] = ((s11 - g) * (1.0 - g * s22) + g * s12 * s21) * inv;
    s[1] = k * s21 * inv;
    s[2] = k * s12 * inv;
    s[3] = ((s22 - g) * (1.0 - g * s11) + g * s12 * s21) * inv;
}

inline void checkTransmits(const Fixture& fixture, const std::array<Complex, 4>& s, int64_t f) {
    if (s[1] == Complex(0.0, 0.0) || s[2] == Complex(0.0, 0.0)) [[unlikely]] {
        throw ValueError("the fixture " + fixture.name() + " does not transmit at " +
                         hzText(static_cast<double>(f)) + ": it cannot be removed");
    }
}

void checkAligned(const Datapoints& s11, const Datapoints& other) {
    if (other.empty()) {
        return;
    }
    if (other.size() != s11.size()) {
        throw std::invalid_argument("applyChain: lists of different lengths");
    }
    for (size_t k = 0; k < s11.size(); ++k) {
        if (other[k].freq != s11[k].freq) {
            throw std::invalid_argument("applyChain: lists on different frequencies");
        }
    }
}

} // namespace

// ---- PortExtension ----

Complex PortExtension::transmission(double f) const {
    const double db = dcLoss + loss * std::sqrt(f / lossFrequency);
    return std::polar(std::pow(10.0, -db / 20.0), -TWO_PI * f * delay);
}

double PortExtension::delayOfLength(double metres, double velocityFactor) {
    return metres / (velocityFactor * static_cast<double>(SPEED_OF_LIGHT));
}

std::string PortExtension::text() const {
    std::string out = format_si(delay, "s", FMT_TEXT);
    if (dcLoss != 0.0 || loss != 0.0) {
        out += ", " + plain(dcLoss) + " dB";
    }
    if (loss != 0.0) {
        out += ", " + plain(loss) + " dB at " + hzText(lossFrequency);
    }
    return out;
}

double parseSeconds(std::string_view text) {
    std::string_view t = text;
    while (!t.empty() && t.back() == ' ') {
        t.remove_suffix(1);
    }
    // "us" as typed on keyboards without a micro sign.
    std::string micro;
    if (t.ends_with("us")) {
        micro = std::string(t.substr(0, t.size() - 2)) + "\u00b5s";
        t = micro;
    }
    Value value(0.0, "s");
    const bool withUnit = t.ends_with("s");
    if (!value.tryParse(t) || !std::isfinite(value.value()) || (!withUnit && value.value() != 0.0)) {
        throw ValueError("not a time with its unit, such as 85ps: \"" + std::string(text) + "\"");
    }
    return value.value();
}

PortExtension parsePortExtension(std::string_view spec) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t comma = spec.find(',', start);
        parts.push_back(spec.substr(start, comma == std::string_view::npos ? comma : comma - start));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    if (parts.size() > 3) {
        throw ValueError("more than DELAY,DCLOSS,LOSS@FREQ: \"" + std::string(spec) + "\"");
    }
    const auto decibels = [](std::string_view text, const char* what) {
        std::string_view t = text;
        if (t.ends_with("dB") || t.ends_with("db")) {
            t.remove_suffix(2);
        }
        const auto v = parse_double(t);
        if (!v || !std::isfinite(*v)) {
            throw ValueError(std::string("not a ") + what + " in dB: \"" + std::string(text) + "\"");
        }
        return *v;
    };
    PortExtension e;
    e.delay = parseSeconds(parts[0]);
    if (parts.size() > 1) {
        e.dcLoss = decibels(parts[1], "DC loss");
    }
    if (parts.size() > 2) {
        const size_t at = parts[2].find('@');
        if (at == std::string_view::npos) {
            throw ValueError("not LOSS@FREQ: \"" + std::string(parts[2]) + "\"");
        }
        e.loss = decibels(parts[2].substr(0, at), "loss");
        const int64_t f = parse_frequency(parts[2].substr(at + 1));
        if (f <= 0) {
            throw ValueError("not a frequency above 0: \"" + std::string(parts[2].substr(at + 1)) + "\"");
        }
        e.lossFrequency = static_cast<double>(f);
    }
    return e;
}

PortExtension measurePortExtension(const Datapoints& s11, ReflectStandard standard, double lossFrequency) {
    if (s11.size() < 2 || s11.front().freq == s11.back().freq) {
        throw ValueError("measuring a port extension needs a sweep of at least two frequencies");
    }
    const double sign = standard == ReflectStandard::Open ? 1.0 : -1.0;
    const size_t n = s11.size();
    std::vector<double> f(n), phase(n), db(n);
    for (size_t k = 0; k < n; ++k) {
        const Complex t2 = s11[k].z() * sign; // T², the standard being ±1
        if (!std::isfinite(t2.real()) || !std::isfinite(t2.imag()) || t2 == Complex(0.0, 0.0)) {
            throw ValueError("measuring a port extension needs finite, non-zero reflections");
        }
        f[k] = static_cast<double>(s11[k].freq);
        phase[k] = std::arg(t2);
        db[k] = -10.0 * std::log10(std::abs(t2)); // one way
    }
    for (size_t k = 1; k < n; ++k) {
        phase[k] = phase[k - 1] + std::remainder(phase[k] - phase[k - 1], TWO_PI);
    }
    // Least squares of y = a + b x.
    const auto line = [n](const std::vector<double>& x, const std::vector<double>& y) {
        double sx = 0, sy = 0;
        for (size_t k = 0; k < n; ++k) {
            sx += x[k];
            sy += y[k];
        }
        const double mx = sx / static_cast<double>(n), my = sy / static_cast<double>(n);
        double sxx = 0, sxy = 0;
        for (size_t k = 0; k < n; ++k) {
            sxx += (x[k] - mx) * (x[k] - mx);
            sxy += (x[k] - mx) * (y[k] - my);
        }
        const double b = sxx == 0.0 ? 0.0 : sxy / sxx;
        return std::pair{my - b * mx, b};
    };
    // The unwrapped phase starts wherever the first point lies; the line through 0 Hz places
    // the whole turns, then the delay is the slope of the line through the origin.
    const double turns = std::nearbyint(line(f, phase).first / TWO_PI);
    double sfp = 0, sff = 0;
    for (size_t k = 0; k < n; ++k) {
        sfp += f[k] * (phase[k] - turns * TWO_PI);
        sff += f[k] * f[k];
    }
    PortExtension e;
    e.delay = -sfp / sff / (2.0 * TWO_PI);
    e.lossFrequency = lossFrequency;
    std::vector<double> root(n);
    for (size_t k = 0; k < n; ++k) {
        root[k] = std::sqrt(f[k] / lossFrequency);
    }
    const auto [dc, perRoot] = line(root, db);
    e.dcLoss = dc;
    e.loss = perRoot;
    return e;
}

// ---- Fixture ----

Fixture::Fixture(std::string name, const Touchstone& ts)
    : name_(std::move(name)) {
    if (ts.s21data().empty()) {
        throw ValueError("the fixture " + name_ + " is a 1-port file; a fixture is a 2-port network (.s2p)");
    }
    const Datapoints& s11 = ts.s11data();
    if (s11.size() < 2) {
        throw ValueError("the fixture " + name_ + " holds fewer than two frequencies");
    }
    freqs_.reserve(s11.size());
    s_.reserve(s11.size());
    for (size_t k = 0; k < s11.size(); ++k) {
        if (k > 0 && s11[k].freq <= s11[k - 1].freq) {
            throw ValueError("the fixture " + name_ + " has the frequency " +
                             hzText(static_cast<double>(s11[k].freq)) + " twice");
        }
        freqs_.push_back(s11[k].freq);
        s_.push_back({s11[k].z(), ts.s21data()[k].z(), ts.s12data()[k].z(), ts.s22data()[k].z()});
    }
}

Fixture Fixture::read(const QString& path) {
    Touchstone ts(path);
    ts.load();
    const std::string name = QFileInfo(path).fileName().toStdString();
    if (const auto& error = ts.readError()) {
        if (error->line == 0) {
            throw IoError("cannot read the fixture " + path.toStdString() + ": " + error->message);
        }
        throw ValueError("cannot read the fixture " + path.toStdString() + ", " + error->text());
    }
    return Fixture(name, ts);
}

std::array<Complex, 4> Fixture::at(int64_t f) const {
    size_t hint = 0;
    return at(f, hint);
}

std::array<Complex, 4> Fixture::at(int64_t f, size_t& hint) const {
    // The segment [i, i + 1) holding f: a step or two from the last one for ascending sweeps.
    const size_t n = freqs_.size();
    const auto search = [this, f](size_t from) {
        const auto it = std::upper_bound(freqs_.begin() + static_cast<std::ptrdiff_t>(from), freqs_.end(), f);
        return it == freqs_.begin() ? size_t{0} : static_cast<size_t>(it - freqs_.begin()) - 1;
    };
    size_t i = std::min(hint, n - 1);
    if (freqs_[i] > f) {
        i = search(0);
    } else {
        for (int steps = 0; i + 1 < n && freqs_[i + 1] <= f; ++steps, ++i) {
            if (steps == 8) {
                i = search(i);
                break;
            }
        }
    }
    hint = i;
    if (f <= freqs_[i] || i + 1 >= freqs_.size()) {
        return s_[i]; // at a frequency of the file, or held beyond its ends
    }
    const double t = static_cast<double>(f - freqs_[i]) / static_cast<double>(freqs_[i + 1] - freqs_[i]);
    std::array<Complex, 4> out;
    for (size_t p = 0; p < 4; ++p) {
        out[p] = s_[i][p] + t * (s_[i + 1][p] - s_[i][p]);
    }
    return out;
}

// ---- DeembeddingChain ----

bool DeembeddingChain::isIdentity() const {
    return extension[0].isNone() && extension[1].isNone() && !fixture1 && !fixture2 &&
           referenceImpedance == REF_IMPEDANCE;
}

std::string DeembeddingChain::rangeProblem(int64_t first, int64_t last) const {
    for (const auto& [fixture, port] : {std::pair{fixture1.get(), 1}, std::pair{fixture2.get(), 2}}) {
        if (fixture && !fixture->covers(first, last)) {
            return "the fixture on port " + std::to_string(port) + " (" + fixture->name() + ") covers " +
                   hzText(static_cast<double>(fixture->minFreq())) + " to " +
                   hzText(static_cast<double>(fixture->maxFreq())) + ", not the sweep's " +
                   hzText(static_cast<double>(first)) + " to " + hzText(static_cast<double>(last));
        }
    }
    return {};
}

std::string DeembeddingChain::text() const {
    std::vector<std::string> steps;
    for (size_t p = 0; p < 2; ++p) {
        if (!extension[p].isNone()) {
            steps.push_back("port " + std::to_string(p + 1) + " extension " + extension[p].text());
        }
    }
    if (fixture1) {
        steps.push_back("fixture " + fixture1->name() + " on port 1");
    }
    if (fixture2) {
        steps.push_back("fixture " + fixture2->name() + " on port 2");
    }
    if (referenceImpedance != REF_IMPEDANCE) {
        steps.push_back("renormalised to " + plain(referenceImpedance) + " \u2126");
    }
    std::string out;
    for (const std::string& step : steps) {
        out += (out.empty() ? "" : "; ") + step;
    }
    return out;
}

bool operator==(const DeembeddingChain& a, const DeembeddingChain& b) {
    const auto same = [](const std::shared_ptr<const Fixture>& x, const std::shared_ptr<const Fixture>& y) {
        return x == y || (x && y && *x == *y);
    };
    return a.extension == b.extension && same(a.fixture1, b.fixture1) && same(a.fixture2, b.fixture2) &&
           a.referenceImpedance == b.referenceImpedance;
}

void applyChain(const DeembeddingChain& chain, FourParameters& data) {
    Datapoints& s11 = data.s11;
    checkAligned(s11, data.s21);
    checkAligned(s11, data.s12);
    checkAligned(s11, data.s22);
    if (chain.isIdentity() || s11.empty()) {
        return;
    }
    if (!(chain.referenceImpedance > 0.0) || !std::isfinite(chain.referenceImpedance)) {
        throw ValueError("the reference impedance must be above 0 ohm");
    }
    for (const PortExtension& e : chain.extension) {
        if (!(e.lossFrequency > 0.0) || !std::isfinite(e.lossFrequency) || !std::isfinite(e.delay) ||
            !std::isfinite(e.dcLoss) || !std::isfinite(e.loss)) {
            throw ValueError("a port extension needs finite values and a loss frequency above 0 Hz");
        }
    }
    const bool twoPort = !data.s21.empty();
    const bool full = twoPort && !data.s12.empty() && !data.s22.empty();
    const bool forwardOnly = twoPort && !full;
    const auto [lo, hi] = std::minmax_element(
        s11.begin(), s11.end(), [](const Datapoint& a, const Datapoint& b) { return a.freq < b.freq; });
    DeembeddingChain used = chain;
    if (!twoPort) {
        used.extension[1] = {};
        used.fixture2.reset();
    }
    if (const std::string problem = used.rangeProblem(lo->freq, hi->freq); !problem.empty()) {
        throw ValueError(problem);
    }
    // Every check before the first value changes.
    for (const Fixture* fixture : {used.fixture1.get(), used.fixture2.get()}) {
        size_t hint = 0;
        for (size_t k = 0; fixture != nullptr && k < s11.size(); ++k) {
            checkTransmits(*fixture, fixture->at(s11[k].freq, hint), s11[k].freq);
        }
    }
    const InverseExtension ext1(used.extension[0]);
    const InverseExtension ext2(used.extension[1]);
    const double z = used.referenceImpedance;
    const double g = (z - REF_IMPEDANCE) / (z + REF_IMPEDANCE);
    size_t hint1 = 0, hint2 = 0;
    for (size_t k = 0; k < s11.size(); ++k) {
        const int64_t freq = s11[k].freq;
        const auto f = static_cast<double>(freq);
        std::array<Complex, 4> s{s11[k].z(), twoPort ? data.s21[k].z() : Complex(),
                                 full ? data.s12[k].z() : Complex(), full ? data.s22[k].z() : Complex()};
        if (ext1.active() || ext2.active()) {
            const Complex i1 = ext1.active() ? ext1.at(f) : Complex(1.0);
            const Complex i2 = ext2.active() ? ext2.at(f) : Complex(1.0);
            s[0] *= i1 * i1;
            s[1] *= i1 * i2;
            s[2] *= i1 * i2;
            s[3] *= i2 * i2;
        }
        if (used.fixture1) {
            const auto a = used.fixture1->at(freq, hint1);
            if (twoPort) {
                removeFromPort1(a, s, forwardOnly);
            } else {
                const Complex x = s[0] - a[0];
                s[0] = quotient(x, a[2] * a[1] + a[3] * x);
            }
        }
        if (used.fixture2) {
            const auto b = used.fixture2->at(freq, hint2);
            removeFromPort2(b, s, forwardOnly);
        }
        if (z != REF_IMPEDANCE) {
            if (twoPort) {
                renormalise(s, g);
            } else {
                s[0] = quotient(s[0] - g, 1.0 - g * s[0]);
            }
        }
        s11[k] = {freq, s[0].real(), s[0].imag()};
        if (twoPort) {
            data.s21[k] = {freq, s[1].real(), s[1].imag()};
        }
        if (full) {
            data.s12[k] = {freq, s[2].real(), s[2].imag()};
            data.s22[k] = {freq, s[3].real(), s[3].imag()};
        }
    }
}
