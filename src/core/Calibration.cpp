#include "Calibration.hpp"

#include "Errors.hpp"
#include "Logging.hpp"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("Calibration");
    return log;
}

constexpr double TWO_PI = 2.0 * std::numbers::pi;

size_t standardIndex(std::string_view name) {
    for (size_t i = 0; i < Calibration::CAL_NAMES.size(); ++i) {
        if (Calibration::CAL_NAMES[i] == name) {
            return i;
        }
    }
    throw std::invalid_argument("Invalid calibration standard: " + std::string(name));
}

// Reflection of an impedance at the fixed 50 ohm reference, behind an offset delay counted twice.
Complex reflectionWithDelay(Complex z, double f, double delay) {
    const Complex zn = z / REF_IMPEDANCE;
    return (zn - 1.0) / (zn + 1.0) * std::exp(Complex(0.0, -TWO_PI * 2.0 * f * delay));
}

} // namespace

Datapoint correct_delay(const Datapoint& d, double delay, bool reflect) {
    const double m = reflect ? 2.0 : 1.0;
    const Complex v = d.z() * std::exp(Complex(0.0, -TWO_PI * static_cast<double>(d.freq) * delay * m));
    return {d.freq, v.real(), v.imag()};
}

// ---- CalData, CalDataSet ----

std::optional<Datapoint>& CalData::operator[](std::string_view name) {
    return points[standardIndex(name)];
}

const std::optional<Datapoint>& CalData::operator[](std::string_view name) const {
    return points[standardIndex(name)];
}

void CalDataSet::insert(std::string_view name, const Datapoint& dp) {
    insert(static_cast<CalStandard>(standardIndex(name)), dp);
}

void CalDataSet::insert(CalStandard s, const Datapoint& dp) {
    CalData& entry = get(dp.freq);
    entry.freq = dp.freq;
    entry[s] = dp;
}

std::vector<int64_t> CalDataSet::frequencies() const {
    std::vector<int64_t> out;
    out.reserve(entries_.size());
    for (const auto& [f, entry] : entries_) {
        out.push_back(f);
    }
    return out;
}

CalData& CalDataSet::get(int64_t freq) {
    auto [it, inserted] = entries_.try_emplace(freq);
    if (inserted) {
        it->second.freq = freq;
        order_.push_back(freq);
    }
    return it->second;
}

const CalData* CalDataSet::find(int64_t freq) const {
    const auto it = entries_.find(freq);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::pair<int64_t, CalData*>> CalDataSet::items() {
    std::vector<std::pair<int64_t, CalData*>> out;
    out.reserve(order_.size());
    for (int64_t f : order_) {
        out.emplace_back(f, &entries_.at(f));
    }
    return out;
}

std::vector<const CalData*> CalDataSet::values() const {
    std::vector<const CalData*> out;
    out.reserve(entries_.size());
    for (const auto& [f, entry] : entries_) {
        out.push_back(&entry);
    }
    return out;
}

size_t CalDataSet::size_of(std::string_view name) const {
    return size_of(static_cast<CalStandard>(standardIndex(name)));
}

size_t CalDataSet::size_of(CalStandard s) const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [s](const auto& e) { return e.second.has(s); }));
}

bool CalDataSet::complete1port() const {
    bool nonZero = false;
    for (const auto& [f, entry] : entries_) {
        if (!entry.has(CalStandard::Short) || !entry.has(CalStandard::Open) ||
            !entry.has(CalStandard::Load)) {
            return false;
        }
        nonZero = nonZero || f != 0;
    }
    return nonZero;
}

bool CalDataSet::complete2port() const {
    if (!complete1port()) {
        return false;
    }
    return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) {
        return e.second.has(CalStandard::Through) && e.second.has(CalStandard::Isolation);
    });
}

// ---- CalibrationState ----

CalibrationState::CalibrationState(std::vector<int64_t> freqs, const std::vector<ErrorTerms>& terms)
    : freqs_(std::move(freqs)) {
    if (freqs_.size() < 2) {
        throw ValueError("At least two calibration frequencies are needed.");
    }
    if (terms.size() != freqs_.size()) {
        throw std::invalid_argument("CalibrationState: one set of error terms per frequency");
    }
    for (size_t i = 1; i < freqs_.size(); ++i) {
        if (freqs_[i] <= freqs_[i - 1]) {
            throw std::invalid_argument("CalibrationState: frequencies must ascend");
        }
    }
    const size_t n = freqs_.size();
    seg11_.resize(n);
    seg21_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        const ErrorTerms& a = terms[i];
        // The highest frequency's segment is flat: its terms are held above it.
        const ErrorTerms& b = i + 1 < n ? terms[i + 1] : terms[i];
        const double df = i + 1 < n ? static_cast<double>(freqs_[i + 1] - freqs_[i]) : 1.0;
        const auto slope = [df](Complex x, Complex y) { return (y - x) / df; };
        const Complex s00 = slope(a.e00, b.e00), s11 = slope(a.e11, b.e11), sd = slope(a.delta_e, b.delta_e);
        const Complex s30 = slope(a.e30, b.e30), st = slope(a.e10e32, b.e10e32);
        seg11_[i] = {a.e00.real(),     a.e00.imag(),     a.e11.real(), a.e11.imag(),
                     a.delta_e.real(), a.delta_e.imag(), s00.real(),   s00.imag(),
                     s11.real(),       s11.imag(),       sd.real(),    sd.imag()};
        seg21_[i] = {a.e30.real(), a.e30.imag(), a.e10e32.real(), a.e10e32.imag(),
                     s30.real(),   s30.imag(),   st.real(),       st.imag()};
    }
}

size_t CalibrationState::segment(int64_t freq) const {
    const auto it = std::upper_bound(freqs_.begin(), freqs_.end(), freq);
    return it == freqs_.begin() ? 0 : static_cast<size_t>(it - freqs_.begin()) - 1;
}

size_t CalibrationState::advance(size_t hint, int64_t freq) const {
    if (freq < freqs_[hint]) {
        return segment(freq);
    }
    const size_t last = freqs_.size() - 1;
    // Ascending sweeps move by a segment or two; a far jump falls back to a search.
    for (int steps = 0; steps < 8; ++steps) {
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

ErrorTerms CalibrationState::terms(int64_t freq) const {
    const size_t i = segment(freq);
    const double o = offset(i, freq);
    const Seg11& a = seg11_[i];
    const Seg21& b = seg21_[i];
    return {{a.e00r + o * a.s00r, a.e00i + o * a.s00i},
            {a.e11r + o * a.s11r, a.e11i + o * a.s11i},
            {a.der + o * a.sdr, a.dei + o * a.sdi},
            {b.e30r + o * b.s30r, b.e30i + o * b.s30i},
            {b.etr + o * b.str, b.eti + o * b.sti}};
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
    const double inv = 1.0 / (dr * dr + di * di);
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

Datapoint CalibrationState::correct11(const Datapoint& dp) const {
    Datapoint p = dp;
    const size_t i = segment(p.freq);
    apply11(seg11_[i], offset(i, p.freq), p);
    return p;
}

Datapoint CalibrationState::correct21(const Datapoint& dp) const {
    Datapoint p = dp;
    const size_t i = segment(p.freq);
    apply21(seg21_[i], offset(i, p.freq), p);
    return p;
}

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

// ---- Calibration ----

Calibration::Calibration() = default;

void Calibration::insert(std::string_view name, const Datapoints& data) {
    const auto s = static_cast<CalStandard>(standardIndex(name));
    for (const Datapoint& dp : data) {
        dataset_.insert(s, dp);
    }
    updateValidity();
}

void Calibration::updateValidity() {
    valid1_.store(dataset_.complete1port());
    valid2_.store(dataset_.complete2port());
}

bool Calibration::isCalculated() const {
    return state() != nullptr;
}

std::shared_ptr<const CalibrationState> Calibration::state() const {
    QMutexLocker lock(&stateMutex_);
    return state_;
}

void Calibration::publish(std::shared_ptr<const CalibrationState> state) {
    // The old state is released outside the lock; a sweep may still hold it for its block.
    QMutexLocker lock(&stateMutex_);
    state_.swap(state);
}

Complex Calibration::gamma_short(int64_t freq) const {
    if (useIdealShort) {
        return IDEAL_SHORT;
    }
    logger()->debug("Using short calibration set values.");
    const auto f = static_cast<double>(freq);
    const double L = shortL0 + shortL1 * f + shortL2 * f * f + shortL3 * f * f * f;
    return reflectionWithDelay(Complex(0.0, TWO_PI * f * L), f, shortLength);
}

Complex Calibration::gamma_open(int64_t freq) const {
    if (useIdealOpen) {
        return IDEAL_OPEN;
    }
    logger()->debug("Using open calibration set values.");
    const auto f = static_cast<double>(freq);
    const double C = openC0 + openC1 * f + openC2 * f * f + openC3 * f * f * f;
    const double d = TWO_PI * f * C;
    if (d == 0.0) {
        return IDEAL_OPEN;
    }
    return reflectionWithDelay(Complex(0.0, -1.0 / d), f, openLength);
}

Complex Calibration::gamma_load(int64_t freq) const {
    if (useIdealLoad) {
        return IDEAL_LOAD;
    }
    logger()->debug("Using load calibration set values.");
    const auto f = static_cast<double>(freq);
    return reflectionWithDelay(Complex(loadR, TWO_PI * f * loadL), f, loadLength);
}

Complex Calibration::gamma_through(int64_t freq) const {
    if (useIdealThrough) {
        return {1.0, 0.0};
    }
    logger()->debug("Using through calibration set values.");
    return std::exp(Complex(0.0, -TWO_PI * static_cast<double>(freq) * throughLength));
}

void Calibration::calc_corrections() {
    if (!dataset_.complete1port()) {
        logger()->warn("Tried to calibrate from insufficient data.");
        throw ValueError(
            "All of short, open and load calibration stepsmust be completed for calibration to be "
            "applied.");
    }
    logger()->debug("Calculating calibration for {} points.", size());
    // The data set does not change during the loop, so completeness is the same for each entry.
    const bool twoPort = dataset_.complete2port();
    try {
        for (auto [freq, cal] : dataset_.items()) {
            const Complex g1 = gamma_short(freq), g2 = gamma_open(freq), g3 = gamma_load(freq);
            for (const auto& [g, name] : {std::pair{g1, "short"}, {g2, "open"}, {g3, "load"}}) {
                if (!std::isfinite(g.real()) || !std::isfinite(g.imag())) {
                    throw ValueError(std::string("The ") + name +
                                     " standard has no finite reflection at frequency " +
                                     std::to_string(freq) + "Hz.");
                }
            }
            const Complex m1 = (*cal)[CalStandard::Short]->z();
            const Complex m2 = (*cal)[CalStandard::Open]->z();
            const Complex m3 = (*cal)[CalStandard::Load]->z();
            const Complex den = g1 * (g2 - g3) * m1 + g2 * g3 * m2 - g2 * g3 * m3 - (g2 * m2 - g3 * m3) * g1;
            if (den == Complex(0.0, 0.0)) {
                logger()->error(
                    "Division error - did you use the same measurement for two of short, open and load?");
                throw ValueError("Two of short, open and load returned the same values at frequency " +
                                 std::to_string(freq) + "Hz.");
            }
            cal->e00 = -((g2 * m3 - g3 * m3) * g1 * m2 -
                         (g2 * g3 * m2 - g2 * g3 * m3 - (g3 * m2 - g2 * m3) * g1) * m1) /
                       den;
            cal->e11 = ((g2 - g3) * m1 - g1 * (m2 - m3) + g3 * m2 - g2 * m3) / den;
            cal->delta_e = -((g1 * (m2 - m3) - g2 * m2 + g3 * m3) * m1 + (g2 * m3 - g3 * m3) * m2) / den;
            if (twoPort) {
                const Complex gt = gamma_through(freq);
                cal->e30 = (*cal)[CalStandard::Isolation]->z();
                cal->e10e32 =
                    ((*cal)[CalStandard::Through]->z() / gt - cal->e30) * (1.0 - cal->e11 * cal->e11);
            }
        }
        publish(gen_interpolation());
    } catch (...) {
        // A failed calculation leaves no calibration in effect rather than a stale one.
        publish(nullptr);
        throw;
    }
    logger()->debug("Calibration correctly calculated.");
}

std::shared_ptr<const CalibrationState> Calibration::gen_interpolation() const {
    std::vector<int64_t> freqs;
    std::vector<ErrorTerms> terms;
    freqs.reserve(dataset_.size());
    terms.reserve(dataset_.size());
    for (const CalData* cal : dataset_.values()) {
        freqs.push_back(cal->freq);
        terms.push_back({cal->e00, cal->e11, cal->delta_e, cal->e30, cal->e10e32});
    }
    return std::make_shared<const CalibrationState>(std::move(freqs), terms);
}

Datapoint Calibration::correct11(const Datapoint& dp) const {
    const auto st = state();
    return st ? st->correct11(dp) : dp;
}

Datapoint Calibration::correct21(const Datapoint& dp) const {
    const auto st = state();
    return st ? st->correct21(dp) : dp;
}

Datapoints Calibration::correct11(const Datapoints& data) const {
    Datapoints out = data;
    if (const auto st = state()) {
        st->correct11(out);
    }
    return out;
}

Datapoints Calibration::correct21(const Datapoints& data) const {
    Datapoints out = data;
    if (const auto st = state()) {
        st->correct21(out);
    }
    return out;
}
