/*
 * Turns a sweep into one list of numbers for the chosen quantity, picks its highest or lowest
 * entry and words the result for display. peak_search gets the list from peak_series, so an index
 * in the list is also an index into the sweep it was read from, which is how the frequency is
 * found. An extreme that does not stand out of the noise still carries its index, frequency and
 * value, but gets the noise text in place of a formatted frequency.
 */
#include "core/Analysis/PeakSearch.hpp"

#include "core/Analysis/AboveNoise.hpp"
#include "core/Analysis/Searches.hpp"
#include "core/Formatting.hpp"

#include <cmath>

std::vector<double> peak_series(const Datapoints& s11, const Datapoints& s21, PeakSource source) {
    const Datapoints& data = source == PeakSource::S21Gain ? s21 : s11;
    std::vector<double> values;
    values.reserve(data.size());
    for (const Datapoint& p : data) {
        switch (source) {
        case PeakSource::Vswr:
            values.push_back(p.vswr());
            break;
        case PeakSource::Resistance:
            values.push_back(p.impedance().real());
            break;
        case PeakSource::Reactance:
            values.push_back(p.impedance().imag());
            break;
        case PeakSource::S21Gain:
            values.push_back(p.gain());
            break;
        }
    }
    return values;
}

std::optional<PeakResult> peak_search(const Datapoints& s11, const Datapoints& s21, PeakSource source,
                                      bool lowest) {
    const std::vector<double> values = peak_series(s11, s21, source);
    const int k = extreme_index(values, lowest);
    // Negative for an empty list or one of NaN only, so NaN never reaches the number formatting
    // below.
    if (k < 0) {
        return std::nullopt;
    }
    // Both lists share their frequencies; the source's own list always has point k.
    const Datapoints& data = source == PeakSource::S21Gain ? s21 : s11;
    PeakResult result;
    result.index = k;
    result.frequency = data[static_cast<size_t>(k)].freq;
    result.value = values[static_cast<size_t>(k)];
    result.aboveNoise = stands_above_noise(
        values, k, lowest, source == PeakSource::S21Gain ? NoiseScale::Decibel : NoiseScale::Linear);
    if (!result.aboveNoise) {
        result.frequencyText = lowest ? NO_VALLEY_TEXT : NO_PEAK_TEXT;
        return result;
    }
    result.frequencyText = format_frequency(static_cast<double>(result.frequency));
    // Indexed by the numeric value of source, so the order must follow PeakSource: S21Gain is 3
    // and gets " dB".
    static const char* const suffixes[] = {"", " \u2126", " \u2126", " dB"};
    const std::string number = std::isinf(result.value) ? (result.value > 0 ? "\u221e" : "-\u221e")
                                                        : up_to_decimals_text(result.value, 3);
    result.valueText = number + suffixes[static_cast<int>(source)];
    return result;
}
