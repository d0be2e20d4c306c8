#pragma once
// Pure scale, tick and label rules shared by the charts: number text, the three-digit label,
// frequency and value axes, clipping at the plot edges and wheel zoom rectangles.
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace ChartScale {

// Halves to even, as every chart rounding.
int64_t roundEven(double value);

// Chart number text: shortest form that reads back, with at least one decimal (25.0, -0.25).
QString numberText(double value);
// For values whole by construction (integer defaults, automatic limits): no decimal point.
QString wholeText(double value);
// Rounded to the given decimals (halves to even), then written as chart number text.
QString roundedText(double value, int decimals);
// Three-digit label: 123.4 -> 123, 12.34 -> 12.3, 1.234 -> 1.23, 0.004 -> 0.0, 0 -> 0.
// With whole, a value whole by construction keeps no decimal point (8, not 8.0).
QString threeDigitLabel(double value, bool whole = false);

// The horizontal axis: frequency to pixel and back over a plot left..left+width.
struct FrequencyAxis {
    int64_t fstart = 0;
    int64_t fstop = 0;
    int left = 0;
    int width = 0;
    bool logarithmic = false;
    int widgetWidth = 0;

    int x(int64_t frequency) const;
    // -1 when the range is empty; with limit, positions outside the plot give its ends.
    int64_t frequencyAt(double x, bool limit = true) const;
    // Tick positions after the start label: (x, frequency), the last on the right edge.
    std::vector<std::pair<int, int64_t>> ticks() const;
};

// Single-axis value mapping: maximum at top, maximum - span at top + height.
struct ValueAxis {
    double maximum = 1;
    double span = 1;
    int top = 0;
    int height = 0;

    int y(double value) const;
    // y as a row to plot, NaN (not placed) for a value that is not finite.
    double row(double value) const;
    double valueAt(double y) const;
};

// The span of a data axis; a span of 0 becomes small, so that equal values still draw.
inline double spanOf(double minimum, double maximum, double small = 0.01) {
    const double span = maximum - minimum;
    return span == 0 ? small : span;
}

// Automatic decibel limits: floor and ceiling to whole tens.
std::pair<double, double> roundToTens(double minimum, double maximum);

// Decibel grid: step by span, then the ticks strictly above the minimum.
struct DecibelTicks {
    double step = 1;
    double first = 0;
    int count = 0;
};
double decibelStep(double span);
DecibelTicks decibelTicks(double minimum, double maximum);
// Tick label: one decimal for steps below 1, else a whole number.
QString decibelLabel(double tick, double step);
// Return-loss level of a VSWR value in dB (negative; positive when inverted).
double vswrToDecibel(double vswr, bool inverted);

// The plot rectangle, both ends included.
struct PlotArea {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;

    bool contains(double x, double y) const;
    // Where the line from the inside point (x, y) towards (distantX, distantY) leaves through
    // the top or bottom edge; (x, y) itself when the distant point is only left or right.
    std::pair<double, double> exitPoint(double x, double y, double distantX, double distantY) const;
};

// Band shading: the x range of the shaded rectangle, or none.
std::optional<std::pair<int, int>> bandSpan(int64_t bandStart, int64_t bandEnd, const FrequencyAxis& axis);

// The pixel rectangle a wheel event zooms to (x1, y1, x2, y2), none when the event is ignored.
struct WheelZoom {
    int x1, y1, x2, y2;
};
std::optional<WheelZoom> wheelZoom(const PlotArea& plot, double pointerX, double pointerY, int angleDelta,
                                   bool zoomFrequency, bool zoomValues);

// A value axis over maximum .. maximum - span, linear or logarithmic (VSWR, permeability).
// Logarithmic: -1 (above the plot) for a value that cannot be placed, and valueAt gives -1
// when the range is not positive.
struct LinLogAxis {
    double maximum = 3;
    double span = 2;
    int top = 0;
    int height = 0;
    bool logarithmic = false;

    int y(double value) const;
    double valueAt(double y) const;
};

// Running minimum and maximum of the finite values added, from chosen starting limits.
struct Extent {
    double minimum;
    double maximum;
    bool any = false; // whether a finite value was added

    void add(double value) {
        if (std::isfinite(value)) {
            minimum = std::min(minimum, value);
            maximum = std::max(maximum, value);
            any = true;
        }
    }
};

// Automatic axes of the resistance / reactance chart (ohms), from the extents of R and X:
// R from 0 or its floor up to at least 8; X spans at least 8, small limits near zero snap to
// it, and zero falls on a boundary of eight equal divisions. -30..45 gives -30..50.
struct ImpedanceAxes {
    double rMin, rMax, xMin, xMax;
};
ImpedanceAxes impedanceAxes(double rMin, double rMax, double xMin, double xMax);

// Rounded up to one significant digit, at least whole: 347 -> 400, 8.3 -> 9, 0.5 -> 1.
double roundUpOneDigit(double value);
// Quality-factor label: two decimals below 10, one below 20, else a whole number.
QString qualityLabel(double q);
// SI-prefixed number without unit, at most the given significant digits: 1.5e-12 -> 2p.
QString siLabel(double value, int digits);
// The same for a value in a prefixed unit (µΩ/Hz: prefixExponent -6) whose heading names the
// plain unit: the two prefixes fold into one, so 0.9477 µΩ/Hz reads 947.7n under "Ω / Hz".
QString foldedSiLabel(double value, int prefixExponent, int digits);

} // namespace ChartScale
