#pragma once
// The searches every analysis is built from, over a sweep's values by index.
#include "core/RFTools.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class SearchDirection { Up, Down };

// S21 gain in dB of every point (−∞ for a zero ratio), computed once per run.
std::vector<double> gains_of(const Datapoints& data);

// The first index i, visiting from start (itself first) towards higher or lower indices, with
// reference − gains[i] > depth (strictly); −1 when none qualifies or start is outside.
int drop_search(std::span<const double> values, double reference, int start, SearchDirection direction,
                double depth);

// The largest value over [first, last] (inclusive) visited in the given direction, counted
// only when strictly greater than floor and than every value visited before it: ties go to
// the index met first. −1 when nothing exceeds floor.
int peak_index(std::span<const double> values, int first, int last, SearchDirection direction, double floor);

// Index of the smallest (lowest = true) or largest value, the first among equals; −1 when
// values is empty or holds nothing comparable (NaN only).
int extreme_index(std::span<const double> values, bool lowest);

struct Rolloff {
    double perOctave = 0.0;
    double perDecade = 0.0;
};

// Roll-off between two points from their gain difference and frequency ratio; empty when the
// frequencies are equal or not positive (no finite figure).
std::optional<Rolloff> rolloff_between(int64_t f1, double g1, int64_t f2, double g2);

// Number texts of the analysis forms: rounded to one decimal with exactly one printed
// (−3.2, −12.0); rounded to at most `decimals` and printed in shortest form with at least one
// decimal (12.5, 12.0, 12.57). Halves to even on the exact binary value; what rounds to zero
// reads 0.0, without a sign.
std::string one_decimal_text(double value);
std::string up_to_decimals_text(double value, int decimals);
