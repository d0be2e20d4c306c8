/*
 * Builds the text of query replies from measured points. The functions keep no state: they read
 * the lists they are given and return a fresh string, with numbers written through appendDouble
 * and appendInteger. The two amplitude queries share one search and differ only in the comparison
 * they pass to it, while the file export is left to the Touchstone class.
 */
#include "TraceReplies.hpp"

#include "core/NumberText.hpp"
#include "core/Touchstone.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace TraceReplies {

namespace {

const std::string NO_VALUE = "NaN,NaN";

void appendDouble(std::string& out, double v) {
    char buf[SHORTEST_DOUBLE_MAX];
    out.append(buf, shortest_double_to(buf, v));
}

void appendInteger(std::string& out, int64_t v) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot run
    // out of room. No terminator is written; r.ptr marks the end.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string pair(int64_t f, double v) {
    std::string out;
    appendInteger(out, f);
    out += ',';
    appendDouble(out, v);
    return out;
}

template <typename Better> std::string extreme(const Datapoints& points, Better better) {
    const Datapoint* best = nullptr;
    double bestMagnitude = 0;
    for (const Datapoint& p : points) {
        const double m = std::abs(p.z());
        // The null test comes first because the starting 0 is no measurement: a search for the
        // minimum would find nothing below it. The comparison must be strict for the first of
        // equal points to stay.
        if (std::isfinite(m) && (best == nullptr || better(m, bestMagnitude))) {
            best = &p;
            bestMagnitude = m;
        }
    }
    // A magnitude of zero has no level in dB.
    const double db = best == nullptr ? 0.0 : 20.0 * std::log10(bestMagnitude);
    if (best == nullptr || !std::isfinite(db)) {
        return NO_VALUE;
    }
    return pair(best->freq, db);
}

} // namespace

std::string data(const Datapoints& points) {
    std::string out;
    // "[" + 20 digits + "," + two numbers + "],"
    out.reserve(points.size() * (4 + 20 + 2 * SHORTEST_DOUBLE_MAX));
    for (const Datapoint& p : points) {
        if (!out.empty()) {
            out += ',';
        }
        out += '[';
        appendInteger(out, p.freq);
        out += ',';
        appendDouble(out, p.re);
        out += ',';
        appendDouble(out, p.im);
        out += ']';
    }
    return out;
}

std::string at(const Datapoints& points, int64_t f) {
    // Emptiness must be tested first, since front() and back() need a point.
    if (points.empty() || f < points.front().freq || f > points.back().freq) {
        return NO_VALUE;
    }
    const auto hi = std::lower_bound(points.begin(), points.end(), f,
                                     [](const Datapoint& p, int64_t freq) { return p.freq < freq; });
    // A list out of order (never so from a sweep) has no place for f.
    if (hi == points.end() || (hi->freq != f && (hi == points.begin() || (hi - 1)->freq >= hi->freq))) {
        return NO_VALUE;
    }
    double re = hi->re;
    double im = hi->im;
    // An exact hit is returned as stored. Otherwise, with points at 100 and 200 Hz and f = 125, t
    // is 0.25, so re values of 0.2 and 0.6 give 0.3.
    if (hi->freq != f) {
        const Datapoint& lo = *(hi - 1);
        const double t = static_cast<double>(f - lo.freq) / static_cast<double>(hi->freq - lo.freq);
        re = lo.re + (hi->re - lo.re) * t;
        im = lo.im + (hi->im - lo.im) * t;
    }
    if (!std::isfinite(re) || !std::isfinite(im)) {
        return NO_VALUE;
    }
    std::string out;
    appendDouble(out, re);
    out += ',';
    appendDouble(out, im);
    return out;
}

std::string maxAmplitude(const Datapoints& points) {
    return extreme(points, [](double m, double best) { return m > best; });
}

std::string minAmplitude(const Datapoints& points) {
    return extreme(points, [](double m, double best) { return m < best; });
}

std::string touchstone(const Datapoints& s11, const Datapoints* s21) {
    Touchstone file{QString()};
    file.setS11data(s11);
    // Only the null pointer selects the 1-port form; an empty S21 list still takes the 2-port
    // path.
    if (s21 == nullptr) {
        return file.saves(1);
    }
    file.setS21data(*s21);
    file.fillZeros("12");
    file.fillZeros("22");
    return file.saves(4);
}

} // namespace TraceReplies
