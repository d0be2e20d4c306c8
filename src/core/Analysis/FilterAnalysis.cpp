#include "core/Analysis/FilterAnalysis.hpp"

#include "core/Analysis/Searches.hpp"
#include "core/Formatting.hpp"
#include "core/Logging.hpp"

#include <cmath>

namespace {

using Kind = FormRow::Kind;
using F = FilterField;

// The five fields of one slope in a form.
struct SlopeFields {
    F cutoff, sixDb, sixtyDb, perOctave, perDecade;
};
constexpr SlopeFields SINGLE{F::Cutoff, F::SixDb, F::SixtyDb, F::DbPerOctave, F::DbPerDecade};
constexpr SlopeFields LOWER{F::LowerCutoff, F::LowerSixDb, F::LowerSixtyDb, F::LowerDbPerOctave,
                            F::LowerDbPerDecade};
constexpr SlopeFields UPPER{F::UpperCutoff, F::UpperSixDb, F::UpperSixtyDb, F::UpperDbPerOctave,
                            F::UpperDbPerDecade};

const char* const NOT_CALCULATED = "Not calculated";
const char* const INSUFFICIENT = "Insufficient data for analysis. Increase segment count.";
// A cut-off more than this far below the reference lies a sweep step or more past the -3 dB
// point: that point was not found, and nothing built on it is shown.
constexpr double CUTOFF_TOLERANCE = -4.0;

void addSlopeRows(std::vector<FormRow>& rows, const SlopeFields& f) {
    rows.push_back({Kind::Field, "Cutoff frequency:", f.cutoff});
    rows.push_back({Kind::Field, "-6 dB point:", f.sixDb});
    rows.push_back({Kind::Field, "-60 dB point:", f.sixtyDb});
    rows.push_back({Kind::Field, "Roll-off:", f.perOctave});
    rows.push_back({Kind::Field, "Roll-off:", f.perDecade});
}

std::string placeMarkerText(std::string_view markerName) {
    return "Please place " + std::string(markerName) + " in the passband.";
}

std::string frequencyText(double hz) {
    return format_frequency(hz);
}

class FilterRun {
public:
    FilterRun(FilterKind kind, const Datapoints& s11, const Datapoints& s21)
        : kind_(kind)
        , s11_(s11)
        , s21_(s21) {}

    FilterReport run(int p, std::string_view markerName) {
        if (s21_.empty()) {
            return fail("No data to analyse.");
        }
        // A marker beyond the S21 list (a shorter S21 than S11) is as good as not placed.
        if (kind_ != FilterKind::BandStop && (p < 0 || static_cast<size_t>(p) >= s21_.size())) {
            return fail(placeMarkerText(markerName));
        }
        gains_ = gains_of(s21_);
        switch (kind_) {
        case FilterKind::LowPass:
            return edgeFilter(p, SearchDirection::Up);
        case FilterKind::HighPass:
            return edgeFilter(p, SearchDirection::Down);
        case FilterKind::BandPass:
            return bandPass(p);
        case FilterKind::BandStop:
            return bandStop();
        }
        return std::move(report_);
    }

private:
    int64_t freq(int i) const { return s21_[static_cast<size_t>(i)].freq; }
    double gain(int i) const { return gains_[static_cast<size_t>(i)]; }
    int drop(double reference, int start, SearchDirection d, double depth) const {
        return drop_search(gains_, reference, start, d, depth);
    }
    void move(int marker, int64_t frequency) { report_.moves.push_back({marker, frequency}); }
    void set(F f, std::string text) { report_.field(f) = std::move(text); }
    FilterReport fail(std::string text) {
        report_.complete = false;
        set(F::Result, std::move(text));
        return std::move(report_);
    }
    FilterReport complete() {
        report_.complete = true;
        set(F::Result, "Analysis complete (" + std::to_string(s11_.size()) + " points)");
        return std::move(report_);
    }

    // Whether the fall past `depth` found at index is an edge of the response rather than a
    // dip of noise: beyond it, up to bound, the gain never comes back above half the depth.
    bool holds(int index, SearchDirection away, int bound, double depth) const {
        const double ceiling = report_.reference - depth / 2;
        const bool up = away == SearchDirection::Up;
        for (int i = up ? index + 1 : index - 1; up ? i <= bound : i >= bound; i += up ? 1 : -1) {
            if (gain(i) > ceiling) {
                return false;
            }
        }
        return true;
    }
    // A drop search whose point must also hold; -1 otherwise.
    int edge(int start, SearchDirection away, int bound, double depth) const {
        const int i = drop(report_.reference, start, away, depth);
        return i >= 0 && holds(i, away, bound, depth) ? i : -1;
    }
    bool precise(int cutoff, const char* what) const {
        const double below = gain(cutoff) - report_.reference;
        if (below >= CUTOFF_TOLERANCE) {
            return true;
        }
        Logging::get("Analysis")
            ->debug("{} found at {:f} dB - insufficient data points for true -3 dB point.", what, below);
        return false;
    }

    // Cut-off field text: frequency and the gain below the peak.
    void showCutoff(F field, FilterSlope& slope, int index) {
        slope.cutoff = index;
        slope.cutoffGain = gain(index) - report_.reference;
        set(field, frequencyText(static_cast<double>(freq(index))) + " (" +
                       one_decimal_text(slope.cutoffGain) + " dB)");
    }

    // −6 dB, −60 dB and roll-off figures of one slope, searching away from the pass band as far
    // as bound. False (with the message as result) when the −6 dB point is not in the sweep.
    bool slopeFigures(FilterSlope& slope, SearchDirection d, int bound, const SlopeFields& f,
                      const char* notFound) {
        const int c = slope.cutoff;
        slope.sixDb = edge(c, d, bound, 6.0);
        if (slope.sixDb < 0) {
            set(F::Result, notFound);
            return false;
        }
        set(f.sixDb, frequencyText(static_cast<double>(freq(slope.sixDb))));
        slope.tenDb = edge(c, d, bound, 10.0);
        slope.twentyDb = edge(c, d, bound, 20.0);
        slope.sixtyDb = edge(slope.sixDb, d, bound, 60.0);
        const int t10 = slope.tenDb;
        const int t20 = slope.twentyDb;
        // Index 0 is taken as not found for measured figures (the sweep's first point says
        // nothing of where the slope crossed the depth); the extrapolation may still use it.
        if (slope.sixtyDb > 0) {
            set(f.sixtyDb, frequencyText(static_cast<double>(freq(slope.sixtyDb))));
        } else if (t10 >= 0 && t20 >= 0 && freq(t10) > 0 && freq(t20) > 0) {
            const auto f10 = static_cast<double>(freq(t10));
            const auto f20 = static_cast<double>(freq(t20));
            const double f60 = f10 * std::pow(10.0, 5.0 * (std::log10(f20) - std::log10(f10)));
            set(f.sixtyDb, frequencyText(f60) + " (derived)");
        } else {
            set(f.sixtyDb, NOT_CALCULATED);
        }
        std::optional<Rolloff> rolloff;
        if (t10 > 0 && t20 > 0 && t10 != t20) {
            rolloff = rolloff_between(freq(t10), gain(t10), freq(t20), gain(t20));
        }
        if (rolloff) {
            set(f.perOctave, up_to_decimals_text(rolloff->perOctave, 3) + " dB / octave");
            set(f.perDecade, up_to_decimals_text(rolloff->perDecade, 3) + " dB / decade");
        } else {
            set(f.perOctave, NOT_CALCULATED);
            set(f.perDecade, NOT_CALCULATED);
        }
        return true;
    }

    // Low-pass (slope upwards) and high-pass (slope downwards).
    FilterReport edgeFilter(int p, SearchDirection away) {
        const int last = static_cast<int>(gains_.size()) - 1;
        const int i0 = drop(gain(p), p, away, 3.0);
        if (i0 < 0) {
            return fail("Cutoff location not found.");
        }
        // The best point on the pass-band side of the first cut-off: lowest index among equal
        // maxima for a low-pass, highest for a high-pass.
        int peak = away == SearchDirection::Up
                       ? peak_index(gains_, 0, i0 - 1, SearchDirection::Up, gain(i0))
                       : peak_index(gains_, i0 + 1, last, SearchDirection::Down, gain(i0));
        if (peak < 0) {
            peak = p; // only with incomparable (NaN) gains around the marker
        }
        report_.peak = peak;
        report_.reference = gain(peak);
        move(0, freq(peak));
        const int bound = away == SearchDirection::Up ? last : 0;
        const int c = edge(peak, away, bound, 3.0);
        if (c < 0) {
            return fail("Cutoff location not found.");
        }
        if (!precise(c, "Cutoff frequency")) {
            return fail(INSUFFICIENT);
        }
        FilterSlope& slope = away == SearchDirection::Up ? report_.upper : report_.lower;
        showCutoff(F::Cutoff, slope, c);
        move(1, freq(c));
        if (!slopeFigures(slope, away, bound, SINGLE, "6 dB location not found.")) {
            return std::move(report_);
        }
        return complete();
    }

    // Shared by band-pass and band-stop once the reference and both cut-offs are known; the
    // bounds end each side's search away from the pass band.
    FilterReport bandFigures(int l, int u, SearchDirection lowerAway, int lowerBound,
                             SearchDirection upperAway, int upperBound) {
        if (!precise(l, "Lower cutoff frequency") || !precise(u, "Upper cutoff frequency")) {
            return fail(INSUFFICIENT);
        }
        showCutoff(F::LowerCutoff, report_.lower, l);
        move(1, freq(l));
        showCutoff(F::UpperCutoff, report_.upper, u);
        move(2, freq(u));

        const int64_t fl = freq(l);
        const int64_t fu = freq(u);
        report_.bandwidth = fu - fl;
        report_.center = std::sqrt(static_cast<double>(fl) * static_cast<double>(fu));
        set(F::Span, frequencyText(static_cast<double>(report_.bandwidth)));
        set(F::CenterFrequency, frequencyText(report_.center));
        if (report_.bandwidth > 0) {
            report_.quality = report_.center / static_cast<double>(report_.bandwidth);
            set(F::Quality, up_to_decimals_text(report_.quality, 2));
        } else {
            set(F::Quality, NOT_CALCULATED);
        }
        move(0, static_cast<int64_t>(std::nearbyint(report_.center)));

        if (!slopeFigures(report_.lower, lowerAway, lowerBound, LOWER, "Lower 6 dB location not found.") ||
            !slopeFigures(report_.upper, upperAway, upperBound, UPPER, "Upper 6 dB location not found.")) {
            return std::move(report_);
        }
        set(F::SixDbSpan,
            frequencyText(static_cast<double>(freq(report_.upper.sixDb) - freq(report_.lower.sixDb))));
        return complete();
    }

    FilterReport bandPass(int p) {
        const double r0 = gain(p);
        const int l0 = drop(r0, p, SearchDirection::Down, 3.0);
        if (l0 < 0) {
            return fail("Lower cutoff location not found.");
        }
        const int u0 = drop(r0, p, SearchDirection::Up, 3.0);
        if (u0 < 0) {
            return fail("Upper cutoff location not found.");
        }
        int peak = peak_index(gains_, l0, u0 - 1, SearchDirection::Up, gain(l0));
        if (peak < 0) {
            peak = p;
        }
        report_.peak = peak;
        report_.reference = gain(peak);
        const int last = static_cast<int>(gains_.size()) - 1;
        const int l = edge(peak, SearchDirection::Down, 0, 3.0);
        if (l < 0) {
            return fail("Lower cutoff location not found.");
        }
        const int u = edge(peak, SearchDirection::Up, last, 3.0);
        if (u < 0) {
            return fail("Upper cutoff location not found.");
        }
        return bandFigures(l, u, SearchDirection::Down, 0, SearchDirection::Up, last);
    }

    FilterReport bandStop() {
        const int last = static_cast<int>(gains_.size()) - 1;
        int peak = peak_index(gains_, 0, last, SearchDirection::Up, -INFINITY);
        if (peak < 0) {
            peak = 0;
        }
        report_.peak = peak;
        report_.reference = gain(peak);
        const int l = drop(report_.reference, 0, SearchDirection::Up, 3.0);
        if (l < 0) {
            return fail("Lower cutoff location not found.");
        }
        const int u = drop(report_.reference, last, SearchDirection::Down, 3.0);
        // One point alone below −3 dB has no pair of cut-offs around it; and between them the
        // stop band must stay down.
        if (u <= l) {
            return fail("Upper cutoff location not found.");
        }
        if (!holds(l, SearchDirection::Up, u, 3.0)) {
            return fail("Lower cutoff location not found.");
        }
        // Each slope runs into the stop band as far as its deepest point.
        const int notch = extreme_index(
            std::span<const double>(gains_).subspan(static_cast<size_t>(l), static_cast<size_t>(u - l + 1)),
            true);
        const int deepest = notch < 0 ? l : l + notch;
        return bandFigures(l, u, SearchDirection::Up, deepest, SearchDirection::Down, deepest);
    }

    FilterKind kind_;
    const Datapoints& s11_;
    const Datapoints& s21_;
    std::vector<double> gains_;
    FilterReport report_;
};

} // namespace

std::vector<FormRow> filter_form(FilterKind kind, std::string_view markerName) {
    static const char* const headings[] = {"Low pass filter analysis", "High pass filter analysis",
                                           "Band pass filter analysis", "Band stop filter analysis"};
    std::vector<FormRow> rows;
    rows.push_back({Kind::Heading, headings[static_cast<int>(kind)]});
    if (kind != FilterKind::BandStop) {
        rows.push_back({Kind::Note, "Please place " + std::string(markerName) + " in the filter passband."});
    }
    rows.push_back({Kind::Field, "Result:", F::Result});
    if (kind == FilterKind::LowPass || kind == FilterKind::HighPass) {
        addSlopeRows(rows, SINGLE);
        return rows;
    }
    rows.push_back({Kind::Blank, ""});
    rows.push_back({Kind::Field, "Center frequency:", F::CenterFrequency});
    rows.push_back({Kind::Field, "Bandwidth (-3 dB):", F::Span});
    rows.push_back({Kind::Field, "Quality factor:", F::Quality});
    rows.push_back({Kind::Field, "Bandwidth (-6 dB):", F::SixDbSpan});
    rows.push_back({Kind::Blank, ""});
    rows.push_back({Kind::Section, "Lower side:"});
    addSlopeRows(rows, LOWER);
    rows.push_back({Kind::Blank, ""});
    rows.push_back({Kind::Section, "Upper side:"});
    addSlopeRows(rows, UPPER);
    return rows;
}

FilterReport analyse_filter(FilterKind kind, const Datapoints& s11, const Datapoints& s21, int markerLocation,
                            std::string_view markerName) {
    return FilterRun(kind, s11, s21).run(markerLocation, markerName);
}
