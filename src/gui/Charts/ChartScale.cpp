/*
 * Maps frequencies and values to whole pixels and back, and works out the tick positions, rounded
 * ranges and label texts that go around a plot. Frequencies run rightwards from the left edge,
 * while values run downwards from the maximum at the top. The forward mappings pass through
 * roundEven and then toPixel, so distant or undefined input still gives a finite integer; the
 * inverse mappings return unrounded values or rounded frequencies. No state is kept between calls,
 * so an axis must have its limits and size set before it is asked for positions.
 */
#include "gui/Charts/ChartScale.hpp"

#include "core/NumberText.hpp"
#include "core/SITools.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ChartScale {

namespace {
// Pixel coordinates far outside any widget stay finite integers; lines towards them are
// cut at the plot edges, so the exact far position does not matter beyond this.
constexpr double PIXEL_LIMIT = 1 << 28;

// Converting an out-of-range double to int is undefined, so the value is clamped first; NaN would
// pass through the clamp and needs its own test. The limit also leaves room to add an edge offset
// without overflow.
int toPixel(double value) {
    if (std::isnan(value)) {
        return static_cast<int>(-PIXEL_LIMIT);
    }
    return static_cast<int>(std::clamp(value, -PIXEL_LIMIT, PIXEL_LIMIT));
}

// Values below 1 count as 1, so a sweep starting at 0 gets logarithm 0 rather than minus infinity.
double safeLog(double value) {
    return std::log(std::max(value, 1.0));
}
} // namespace

// Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4. NaN
// gives 0, and the limit lies just inside the int64_t range.
int64_t roundEven(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double limit = 9.0e18;
    return static_cast<int64_t>(std::nearbyint(std::clamp(value, -limit, limit)));
}

QString numberText(double value) {
    // Adding 0.0 turns negative zero into plain zero, so no label carries a stray minus sign.
    return QString::fromStdString(shortest_double(value + 0.0));
}

QString wholeText(double value) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e15) {
        return numberText(value);
    }
    return QString::number(roundEven(value));
}

QString roundedText(double value, int decimals) {
    if (!std::isfinite(value)) {
        return numberText(value);
    }
    // Rounds by way of decimal text; if that text cannot be parsed, the unrounded value is used.
    const auto rounded = parse_double(fixed_decimals(value, decimals));
    return numberText(rounded.value_or(value) + 0.0);
}

QString threeDigitLabel(double value, bool whole) {
    if (value == 0) {
        return QStringLiteral("0");
    }
    if (!std::isfinite(value)) {
        return numberText(value);
    }
    // Larger values get fewer decimals: 7.5 gives 2, 47.3 gives 1 and 150 gives 0, while 0.02 is
    // held at 2. Zero and non-finite values have returned earlier, as their logarithm would not
    // fit an int.
    const int digits = std::clamp(static_cast<int>(std::floor(3 - std::log10(std::fabs(value)))), 0, 2);
    if (digits == 0 || (whole && value == std::trunc(value))) {
        return wholeText(value);
    }
    return roundedText(value, digits);
}

int FrequencyAxis::x(int64_t frequency) const {
    if (fstop - fstart <= 0) {
        return widgetWidth / 2;
    }
    double fraction = 0;
    if (logarithmic) {
        const double lo = safeLog(static_cast<double>(fstart));
        const double hi = safeLog(static_cast<double>(fstop));
        // When both ends are at or below 1 their logarithms coincide, and everything lands on the
        // left edge instead of dividing by zero. Otherwise equal ratios take equal widths: from 1
        // MHz to 100 MHz, 10 MHz sits halfway.
        fraction = hi > lo ? (safeLog(static_cast<double>(frequency)) - lo) / (hi - lo) : 0;
    } else {
        fraction = static_cast<double>(frequency - fstart) / static_cast<double>(fstop - fstart);
    }
    return left + toPixel(static_cast<double>(roundEven(width * fraction)));
}

// Inverse of x(). With limit, positions beyond the plot give the nearer end of the sweep; without
// it they extrapolate. An empty sweep gives -1, and a plot without width gives fstart before the
// division is reached.
int64_t FrequencyAxis::frequencyAt(double x, bool limit) const {
    if (fstop - fstart <= 0) {
        return -1;
    }
    const double ax = x - left;
    if (limit && ax < 0) {
        return fstart;
    }
    if ((limit && ax > width) || width <= 0) {
        return width <= 0 ? fstart : fstop;
    }
    if (logarithmic) {
        const double lo = safeLog(static_cast<double>(fstart));
        const double hi = safeLog(static_cast<double>(fstop));
        return roundEven(std::exp(lo + ax * (hi - lo) / width));
    }
    return roundEven(static_cast<double>(fstart) + ax * static_cast<double>(fstop - fstart) / width);
}

std::vector<std::pair<int, int64_t>> FrequencyAxis::ticks() const {
    std::vector<std::pair<int, int64_t>> result;
    // One tick per full 100 pixels, none on a narrower plot. The left edge gets no tick and the
    // last one falls on the right edge: a width of 450 gives offsets 112, 225, 338 and 450.
    const int n = width / 100;
    for (int i = 1; i <= n; ++i) {
        const int tx = left + static_cast<int>(roundEven(static_cast<double>(i) * width / n));
        int64_t f = 0;
        if (logarithmic) {
            const double lo = safeLog(static_cast<double>(fstart));
            const double hi = safeLog(static_cast<double>(fstop));
            f = roundEven(std::exp(lo + i * (hi - lo) / n));
        } else {
            f = roundEven(static_cast<double>(fstart) + i * static_cast<double>(fstop - fstart) / n);
        }
        result.emplace_back(tx, f);
    }
    return result;
}

int ValueAxis::y(double value) const {
    return top + toPixel(static_cast<double>(roundEven((maximum - value) / span * height)));
}

// y() would place NaN on the top row, because roundEven turns it into 0. Passing NaN on lets the
// caller tell that the point has no row.
double ValueAxis::row(double value) const {
    return std::isfinite(value) ? y(value) : std::numeric_limits<double>::quiet_NaN();
}

double ValueAxis::valueAt(double y) const {
    return maximum - (y - top) / height * span;
}

// Widens outwards, so -47 to 3 becomes -50 to 10. Limits already on the same multiple of ten stay
// equal and leave an empty range.
std::pair<double, double> roundToTens(double minimum, double maximum) {
    return {10 * std::floor(minimum / 10), 10 * std::ceil(maximum / 10)};
}

double decibelStep(double span) {
    if (span >= 50) {
        return 10;
    }
    if (span >= 20) {
        return 5;
    }
    if (span >= 10) {
        return 2;
    }
    if (span >= 5) {
        return 1;
    }
    if (span >= 2) {
        return 0.5;
    }
    return 0.1;
}

DecibelTicks decibelTicks(double minimum, double maximum) {
    DecibelTicks t;
    const double span = maximum - minimum;
    t.step = decibelStep(span);
    // The small allowance keeps a quotient that falls just short of a whole number from losing a
    // tick.
    t.count = static_cast<int>(std::floor(span / t.step + 1e-9));
    // Multiples of the step are found in units of the step, so 0.1 steps do not drift.
    double k = std::ceil(minimum / t.step - 1e-9);
    // A multiple lying on the minimum is skipped, so the first tick is above the bottom edge: -50
    // to 0 in steps of 10 starts at -40 and has 5 ticks, ending at 0.
    if (std::fabs(k * t.step - minimum) <= t.step * 1e-9) {
        k += 1;
    }
    t.first = k * t.step;
    return t;
}

QString decibelLabel(double tick, double step) {
    return step < 1 ? roundedText(tick, 1) : wholeText(tick);
}

// A VSWR of 2 gives 20·log10(1/3), about -9.5 dB, or +9.5 when inverted. Exactly 1 gives an
// infinite level, so callers need to handle a non-finite result.
double vswrToDecibel(double vswr, bool inverted) {
    const double level = 20 * std::log10((vswr - 1) / (vswr + 1));
    return inverted ? -level : level;
}

bool PlotArea::contains(double x, double y) const {
    return x >= left && x <= left + width && y >= top && y <= top + height;
}

// Finds where the line from (x, y) to a distant point crosses the top or bottom edge; the sides
// are not tested. From (10, 50) towards (30, -50) with the top at 0, the crossing is (20, 0). A
// distant point level with the plot returns the start.
std::pair<double, double> PlotArea::exitPoint(double x, double y, double distantX, double distantY) const {
    double edge = 0;
    if (distantY < top) {
        edge = top;
    } else if (distantY > top + height) {
        edge = top + height;
    } else {
        return {x, y};
    }
    const double dx = distantX - x;
    const double dy = distantY - y;
    const double ne = -dy * width;
    if (ne == 0) {
        return {x, y};
    }
    const double np = -dy * (x - left) + dx * (y - edge);
    return {left + np / ne * width, edge};
}

std::optional<std::pair<int, int>> bandSpan(int64_t bandStart, int64_t bandEnd, const FrequencyAxis& axis) {
    // The comparisons are strict, so a band end exactly on a sweep limit counts as outside and the
    // span runs to the plot's edge instead.
    const bool startInside = bandStart > axis.fstart && bandStart < axis.fstop;
    const bool endInside = bandEnd > axis.fstart && bandEnd < axis.fstop;
    if (startInside && endInside) {
        return std::pair{axis.x(bandStart), axis.x(bandEnd)};
    }
    if (startInside) {
        return std::pair{axis.x(bandStart), axis.left + axis.width};
    }
    if (endInside) {
        return std::pair{axis.left + 1, axis.x(bandEnd)};
    }
    return std::nullopt;
}

std::optional<WheelZoom> wheelZoom(const PlotArea& plot, double pointerX, double pointerY, int angleDelta,
                                   bool zoomFrequency, bool zoomValues) {
    if (angleDelta == 0 || plot.width <= 0 || plot.height <= 0) {
        return std::nullopt;
    }
    const double rx = std::max(0.0, pointerX - plot.left) / plot.width;
    const double ry = std::max(0.0, pointerY - plot.top) / plot.height;
    const bool in = angleDelta > 0;
    const double r = std::abs(angleDelta) / 120.0;
    // A tenth off when zooming in and a ninth on when zooming out cancel each other: 1000 pixels
    // become 900, and 900 plus 100 is 1000 again.
    const double divisor = in ? 10 : 9;
    const double zx = zoomFrequency ? r * plot.width / divisor : 0;
    const double zy = zoomValues ? r * plot.height / divisor : 0;
    const double sign = in ? 1 : -1;
    const auto trunc = [](double v) { return toPixel(std::trunc(v)); };
    // The change is shared out by the pointer's position, which keeps the value under it in place.
    // At a quarter of a 1000-pixel width, one notch in moves the left side by 25 and the right by
    // 75. Zooming out gives corners outside the plot.
    return WheelZoom{trunc(plot.left + sign * rx * zx), trunc(plot.top + sign * ry * zy),
                     trunc(plot.left + plot.width - sign * (1 - rx) * zx),
                     trunc(plot.top + plot.height - sign * (1 - ry) * zy)};
}

int LinLogAxis::y(double value) const {
    if (!logarithmic) {
        return top + toPixel(static_cast<double>(roundEven((maximum - value) / span * height)));
    }
    const double low = maximum - span;
    // A logarithmic axis needs both limits and the value above zero; otherwise -1 stands for no
    // position.
    if (maximum > 0 && low > 0 && value > 0) {
        const double fraction = (std::log(maximum) - std::log(value)) / (std::log(maximum) - std::log(low));
        return top + toPixel(static_cast<double>(roundEven(fraction * height)));
    }
    return -1;
}

double LinLogAxis::valueAt(double y) const {
    if (!logarithmic) {
        return maximum - (y - top) / height * span;
    }
    const double low = maximum - span;
    if (maximum <= 0 || low <= 0) {
        return -1;
    }
    return std::exp(std::log(maximum) - (y - top) * (std::log(maximum) - std::log(low)) / height);
}

ImpedanceAxes impedanceAxes(double rMin, double rMax, double xMin, double xMax) {
    ImpedanceAxes a{std::max(0.0, std::floor(rMin)), std::max(8.0, std::ceil(rMax)), std::floor(xMin),
                    std::ceil(xMax)};
    if (a.xMax - a.xMin < 8) {
        const double missing = 8 - (a.xMax - a.xMin);
        // Limits are whole by now, so an odd shortfall is split unevenly to reach exactly 8: -1 to
        // 2 lacks 5 and becomes -3 to 5.
        a.xMax += std::ceil(missing / 2);
        a.xMin -= std::floor(missing / 2);
    }
    if (a.xMax > -2 && a.xMax < 0) {
        a.xMax = 0;
    }
    if (a.xMin > 0 && a.xMin < 2) {
        a.xMin = 0;
    }
    const double span = a.xMax - a.xMin;
    // Stretches one limit so that zero falls on one of the eight divisions. For -35 to 45 the step
    // is 10 and k is 3, so three divisions cover 35 and the other five reach about 58.3. The two
    // earlier branches guarantee that k is at least 1.
    if (span > 8 && a.xMin < 0 && a.xMax > 0) {
        const double step = span / 8;
        if (a.xMax < step) {
            a.xMax = -a.xMin / 7;
        } else if (-a.xMin < step) {
            a.xMin = -a.xMax / 7;
        } else {
            const double k = std::floor(-a.xMin / step);
            a.xMax = (8 - k) * (-a.xMin / k);
        }
    }
    return a;
}

double roundUpOneDigit(double value) {
    if (!(value > 0) || !std::isfinite(value)) {
        return value;
    }
    // The scale never drops below 1, so 234 becomes 300 but 0.3 becomes 1.
    const double scale = std::pow(10.0, std::max(0.0, std::floor(std::log10(value))));
    return std::ceil(value / scale) * scale;
}

QString qualityLabel(double q) {
    if (q < 10) {
        return roundedText(q, 2);
    }
    if (q < 20) {
        return roundedText(q, 1);
    }
    return wholeText(q);
}

QString siLabel(double value, int digits) {
    return QString::fromStdString(Value(value, {}, Format{.max_nr_digits = digits}).toString());
}

QString foldedSiLabel(double value, int prefixExponent, int digits) {
    // Undoes the scaling before formatting: 4.7 with exponent -9 is passed on as 4.7e-9.
    return siLabel(value * std::pow(10.0, prefixExponent), digits);
}

} // namespace ChartScale
