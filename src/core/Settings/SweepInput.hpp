#pragma once
// Checks of the sweep range as the user types it: which field is wrong and what it may hold,
// in words a user can act on. The sweep control marks the fields with these problems and
// refuses to start a sweep while any remains.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

struct FrequencyLimits;

namespace SweepInput {

inline constexpr int64_t MIN_FREQUENCY = 1;
inline constexpr int64_t MAX_FREQUENCY = 100'000'000'000; // beyond every supported instrument
inline constexpr int MAX_SEGMENTS = 100'000;
// More points than this is far beyond an ordinary sweep: the user is asked before it starts.
inline constexpr int64_t LARGE_SWEEP_POINTS = 100'000;

enum class Field { Start, Stop, Center, Span, Segments };

// The caption of the field in the sweep control ("Start", "Stop", "Center", "Span", "Segments").
QString fieldName(Field field);

struct Problem {
    Field field;
    QString message;
};

struct Texts {
    QString start;
    QString stop;
    QString center;
    QString span;
    QString segments;
};

// A whole number of segments, or nothing when the text is not one (any range).
std::optional<int> parseSegments(const QString& text);

// At most one problem per field, in field order. points: data points per segment.
std::vector<Problem> check(const Texts& texts, int points);

// The question asked before a sweep of more than LARGE_SWEEP_POINTS points, or nothing.
std::optional<QString> largeSweepQuestion(int segments, int points);

// "10 kHz–1.5 GHz, at most 1,000 segments of 101 points": what the instrument can sweep.
QString limitsText(const FrequencyLimits& limits, int points);
// The question asked before a sweep that reaches beyond the instrument's range or its largest
// sweep (device: its name), or nothing when it stays within.
std::optional<QString> beyondLimitsQuestion(int64_t start, int64_t stop, int segments,
                                            const FrequencyLimits& limits, const QString& device);

} // namespace SweepInput
