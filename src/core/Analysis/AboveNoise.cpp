#include "core/Analysis/AboveNoise.hpp"

#include "core/Analysis/Searches.hpp"
#include "core/Formatting.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr size_t MIN_VALUES = 5;
constexpr double QUIET_DB = 1.0;
constexpr double QUIET_RATIO = 0.1;
constexpr double MIN_DB = 6.0;
// Median absolute deviation to standard deviation for normal noise.
constexpr double MAD_TO_SIGMA = 1.4826;

double median(std::vector<double> values) {
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1) {
        return *middle;
    }
    const double upper = *middle;
    return (*std::max_element(values.begin(), middle) + upper) / 2;
}

// The noise of one point, from the second differences of neighbours: a smooth response, even a
// steep one, adds little to them, while noise adds its own spread √6 times over.
double scatter(const std::vector<double>& values) {
    std::vector<double> bends;
    bends.reserve(values.size());
    for (size_t i = 1; i + 1 < values.size(); ++i) {
        bends.push_back(std::fabs(values[i + 1] - 2.0 * values[i] + values[i - 1]));
    }
    return bends.empty() ? 0.0 : MAD_TO_SIGMA * median(std::move(bends)) / std::sqrt(6.0);
}

// How far beyond the median the largest of n draws of unit normal noise reaches, with room.
double chanceReach(size_t n) {
    return 1.5 + std::sqrt(2.0 * std::log(static_cast<double>(n)));
}

} // namespace

NoiseScale noise_scale_of(const Readout& readout, ReadoutOptions options) {
    if (readout.id == "returnloss") {
        return options.returnLossPositive ? NoiseScale::InvertedDecibel : NoiseScale::Decibel;
    }
    if (readout.unit == "dB") {
        return NoiseScale::Decibel;
    }
    if (readout.id == "s11mag" || readout.id == "s21mag") {
        return NoiseScale::Amplitude;
    }
    return NoiseScale::Linear;
}

bool stands_above_noise(std::span<const double> values, int index, bool lowest, NoiseScale scale) {
    if (index < 0 || static_cast<size_t>(index) >= values.size() ||
        !std::isfinite(values[static_cast<size_t>(index)])) {
        return true;
    }
    // The judged trace keeps the order of the points, without the ones that have no value.
    std::vector<double> trace;
    trace.reserve(values.size());
    size_t at = 0;
    for (size_t i = 0; i < values.size(); ++i) {
        if (std::isfinite(values[i])) {
            if (i == static_cast<size_t>(index)) {
                at = trace.size();
            }
            trace.push_back(values[i]);
        }
    }
    if (trace.size() < MIN_VALUES) {
        return true;
    }
    // Amplitudes as dB and as linear magnitudes; other quantities as they are.
    std::vector<double> db;
    std::vector<double> amplitude;
    const bool level = scale != NoiseScale::Linear;
    if (level) {
        for (const double v : trace) {
            switch (scale) {
            case NoiseScale::Decibel:
                db.push_back(v);
                amplitude.push_back(std::pow(10.0, v / 20.0));
                break;
            case NoiseScale::InvertedDecibel:
                db.push_back(-v);
                amplitude.push_back(std::pow(10.0, -v / 20.0));
                break;
            default:
                // A zero magnitude as far below any measured one as the doubles allow.
                db.push_back(20.0 * std::log10(std::max(v, 1e-300)));
                amplitude.push_back(v);
                break;
            }
        }
    }
    if (level) {
        if (scatter(db) < QUIET_DB) {
            return true;
        }
    } else if (scatter(trace) < QUIET_RATIO * std::fabs(median(trace))) {
        return true;
    }
    // Towards the lowest amplitude the judgement is linear, towards the highest in dB.
    const bool towardsLowAmplitude = level && (scale == NoiseScale::InvertedDecibel ? !lowest : lowest);
    const std::vector<double>& judged = !level ? trace : towardsLowAmplitude ? amplitude : db;
    const bool low = level ? towardsLowAmplitude : lowest;
    const double middle = median(judged);
    const double distance = low ? middle - judged[at] : judged[at] - middle;
    if (!(distance > chanceReach(judged.size()) * scatter(judged))) {
        return false;
    }
    return !level || std::fabs(db[at] - median(db)) >= MIN_DB;
}

std::string gain_extreme_text(const Datapoints& s21, bool lowest) {
    if (s21.empty()) {
        return {};
    }
    const std::vector<double> gains = gains_of(s21);
    const int k = extreme_index(gains, lowest);
    if (k < 0) {
        return {};
    }
    if (!stands_above_noise(gains, k, lowest, NoiseScale::Decibel)) {
        return std::string(lowest ? NO_VALLEY_TEXT : NO_PEAK_TEXT);
    }
    const Datapoint& p = s21[static_cast<size_t>(k)];
    return format_gain(gains[static_cast<size_t>(k)]) + " @ " + format_frequency(static_cast<double>(p.freq));
}
