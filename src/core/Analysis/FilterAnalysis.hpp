#pragma once
// The low-pass, high-pass, band-pass and band-stop analyses over a sweep's S21 gain:
// cut-offs, −6 and −60 dB points, roll-off, and for the band filters centre, bandwidths and Q.
// The analysis forms and the command line share these, so both show the same texts.
#include "core/RFTools.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class FilterKind { LowPass, HighPass, BandPass, BandStop };

// The value fields of the filter forms; low- and high-pass use Result to DbPerDecade.
enum class FilterField {
    Result,
    Cutoff,
    SixDb,
    SixtyDb,
    DbPerOctave,
    DbPerDecade,
    CenterFrequency,
    Span,
    Quality,
    SixDbSpan,
    LowerCutoff,
    LowerSixDb,
    LowerSixtyDb,
    LowerDbPerOctave,
    LowerDbPerDecade,
    UpperCutoff,
    UpperSixDb,
    UpperSixtyDb,
    UpperDbPerOctave,
    UpperDbPerDecade,
};
inline constexpr size_t FILTER_FIELD_COUNT = 20;

// One row of an analysis form, top to bottom.
struct FormRow {
    enum class Kind { Heading, Note, Field, Blank, Section };
    Kind kind = Kind::Blank;
    std::string text; // the caption of a field; the whole text of the other rows
    FilterField field = FilterField::Result;
};

std::vector<FormRow> filter_form(FilterKind kind, std::string_view markerName);

// A marker the analysis moves: 0 is the first marker.
struct MarkerMove {
    int marker = 0;
    int64_t frequency = 0;
    friend bool operator==(const MarkerMove&, const MarkerMove&) = default;
};

// The points found on one slope, as sweep indices; −1 where not found or not reached.
struct FilterSlope {
    int cutoff = -1;
    double cutoffGain = 0.0; // relative to the peak, dB
    int sixDb = -1;
    int tenDb = -1;
    int twentyDb = -1;
    int sixtyDb = -1;
};

struct FilterReport {
    // False when the run stopped early; the Result field then holds the reason, and the
    // fields and moves before that step stay.
    bool complete = false;
    std::array<std::string, FILTER_FIELD_COUNT> fields; // empty: not reached
    std::vector<MarkerMove> moves;                      // in the order they happen
    int peak = -1;                                      // index of the reference point
    double reference = 0.0;                             // its gain, dB
    FilterSlope lower;                                  // high-pass, band-pass, band-stop
    FilterSlope upper;                                  // low-pass, band-pass, band-stop
    double center = 0.0;                                // band filters: geometric centre, Hz
    int64_t bandwidth = 0;                              // band filters: −3 dB width, Hz
    double quality = 0.0;

    const std::string& field(FilterField f) const { return fields[static_cast<size_t>(f)]; }
    std::string& field(FilterField f) { return fields[static_cast<size_t>(f)]; }
};

// markerLocation: index of the first marker's point in the S11 list (−1: not placed);
// markerName: its name, for the message that asks to place it. The point count in the result
// is that of the S11 list.
// A figure is given only when the points that define it were found: a fall past a depth counts
// only when the gain beyond it (towards the stop band) never comes back above half that depth,
// and a cut-off more than 1 dB past −3 dB ends the run with "Insufficient data for analysis.
// Increase segment count." alone, so noise yields a message rather than a Q or a roll-off.
FilterReport analyse_filter(FilterKind kind, const Datapoints& s11, const Datapoints& s21, int markerLocation,
                            std::string_view markerName);
