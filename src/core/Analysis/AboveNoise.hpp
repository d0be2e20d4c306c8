#pragma once
// Whether the highest or lowest value of a measured trace belongs to the response or to the
// noise: a trace of noise has an extreme too, and a figure read from it means nothing.
#include "core/Markers/Readouts.hpp"
#include "core/RFTools.hpp"

#include <span>
#include <string>
#include <string_view>

// How a trace's values relate to the measured amplitude: Decibel is 20·log10 of it (gain,
// return loss), InvertedDecibel its negative (return loss shown positive), Amplitude the
// magnitude itself; Linear is any other quantity.
enum class NoiseScale { Linear, Decibel, InvertedDecibel, Amplitude };

// The scale of a marker readout: return loss and gains in dB, the magnitudes as amplitudes.
NoiseScale noise_scale_of(const Readout& readout, ReadoutOptions options = {});

inline constexpr std::string_view NO_PEAK_TEXT = "No peak above the noise";
inline constexpr std::string_view NO_VALLEY_TEXT = "No valley below the noise";

// The extreme at index (the highest value, or the lowest when lowest) is a figure of the
// response when either
//  - the trace is quiet: its point-to-point scatter (a robust estimate from the second
//    differences of neighbouring points, which a smooth response hardly has) is under 1 dB, or
//    under a tenth of the median's size for other quantities; or
//  - the extreme stands out: it lies beyond the median of the trace by more than the largest
//    excursion that many points of that scatter reach by chance, and, for a level in dB, by at
//    least 6 dB.
// An amplitude is judged in dB towards its highest value and linearly towards its lowest, so
// that the deep, random dips which noise shows in dB count for what they are. Non-finite
// values take no part; with fewer than five values there is nothing to judge against and the
// extreme counts.
bool stands_above_noise(std::span<const double> values, int index, bool lowest, NoiseScale scale);

// A summary of the main window: "−3.010 dB @ 14.0740MHz" for the highest (lowest) S21 gain, or
// the noise text; empty for an empty list.
std::string gain_extreme_text(const Datapoints& s21, bool lowest);
