/*
 * Scans value lists by index, works out roll-off figures and turns numbers into short texts. The
 * searches keep no state and report a miss as -1, so a caller has to test the result before
 * indexing with it. Their comparisons are strict, which leaves ties to the order of visiting. Both
 * text functions round through roundedTo, so they agree on halves and on the sign of zero.
 */
#include "core/Analysis/Searches.hpp"

#include "core/Logging.hpp"
#include "core/NumberText.hpp"

#include <cmath>

std::vector<double> gains_of(const Datapoints& data) {
    std::vector<double> gains;
    gains.reserve(data.size());
    for (const Datapoint& p : data) {
        gains.push_back(p.gain());
    }
    return gains;
}

int drop_search(std::span<const double> values, double reference, int start, SearchDirection direction,
                double depth) {
    const int n = static_cast<int>(values.size());
    if (start < 0 || start >= n) {
        return -1;
    }
    if (direction == SearchDirection::Up) {
        for (int i = start; i < n; ++i) {
            // With reference -3 and depth 3, a value of -6 does not qualify and -6.5 does. NaN
            // fails the comparison and is passed over.
            if (reference - values[static_cast<size_t>(i)] > depth) {
                return i;
            }
        }
    } else {
        for (int i = start; i >= 0; --i) {
            if (reference - values[static_cast<size_t>(i)] > depth) {
                return i;
            }
        }
    }
    return -1;
}

int peak_index(std::span<const double> values, int first, int last, SearchDirection direction, double floor) {
    const int n = static_cast<int>(values.size());
    first = std::max(first, 0);
    last = std::min(last, n - 1);
    if (first > last) {
        return -1;
    }
    int found = -1;
    double best = floor;
    const int step = direction == SearchDirection::Up ? 1 : -1;
    const int begin = direction == SearchDirection::Up ? first : last;
    // One step past the last index visited: for 2 to 5 going Down, begin is 5 and end is 1, so 5,
    // 4, 3 and 2 are read.
    const int end = direction == SearchDirection::Up ? last + 1 : first - 1;
    for (int i = begin; i != end; i += step) {
        const double v = values[static_cast<size_t>(i)];
        if (v > best) {
            best = v;
            found = i;
        }
    }
    return found;
}

int extreme_index(std::span<const double> values, bool lowest) {
    int found = -1;
    for (size_t i = 0; i < values.size(); ++i) {
        const double v = values[i];
        // Skipped before it can seed found: comparisons with NaN are false, so a leading NaN would
        // never be replaced.
        if (std::isnan(v)) {
            continue;
        }
        if (found < 0 ||
            (lowest ? v < values[static_cast<size_t>(found)] : v > values[static_cast<size_t>(found)])) {
            found = static_cast<int>(i);
        }
    }
    return found;
}

std::optional<Rolloff> rolloff_between(int64_t f1, double g1, int64_t f2, double g2) {
    if (f1 == f2 || f1 <= 0 || f2 <= 0) {
        return std::nullopt;
    }
    double k = static_cast<double>(f2) / static_cast<double>(f1);
    // Makes the result independent of the order of the two points and keeps the logarithm
    // positive.
    if (k < 1.0) {
        k = 1.0 / k;
    }
    const double attenuation = std::abs(g1 - g2);
    auto log = Logging::get("Analysis");
    log->debug("Measured points: {} Hz and {} Hz", f1, f2);
    log->debug("{:f} dB over {:f} factor", attenuation, k);
    // log10(k) counts decades; dividing it by log10(2) counts octaves. From 1 MHz at -10 dB to 4
    // MHz at -22 dB, 12 dB over 2 octaves gives 6 dB per octave and about 19.9 dB per decade.
    return Rolloff{attenuation / (std::log10(k) / std::log10(2.0)), attenuation / std::log10(k)};
}

namespace {

// A value that rounds to zero reads 0.0, never -0.0.
double roundedTo(double value, int decimals) {
    // Rounds by printing and reading back; a text that does not parse leaves the value unrounded.
    const double rounded = parse_double(fixed_decimals(value, decimals)).value_or(value);
    return rounded == 0.0 ? 0.0 : rounded;
}

} // namespace

std::string one_decimal_text(double value) {
    if (!std::isfinite(value)) {
        return fixed_decimals(value, 1);
    }
    return fixed_decimals(roundedTo(value, 1), 1);
}

std::string up_to_decimals_text(double value, int decimals) {
    if (!std::isfinite(value)) {
        return shortest_double(value);
    }
    return shortest_double(roundedTo(value, decimals));
}
