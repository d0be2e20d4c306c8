/*
 * Runs one marker's search over a sweep and words the result, and keeps the search settings in a
 * QSettings store under keys numbered by marker. run_marker_search turns the chosen readout into a
 * trace, limits it to the band and then takes one of two paths: target and zero searches look on
 * both sides of the marker, while extremes and next peaks or valleys have to pass a noise check
 * and may get a bandwidth line. The helpers before it only build text or classify modes. Nothing
 * is kept between runs, so the caller passes in the sweep and the marker's position each time.
 */
#include "gui/Marker/Search.hpp"

#include "core/Analysis/AboveNoise.hpp"
#include "core/Formatting.hpp"
#include "core/NumberText.hpp"

#include <QSettings>
#include <charconv>
#include <cmath>

namespace MarkerSearchKeys {
// These strings are the stored format: load and save both go through them, and a changed spelling
// would make load miss values saved earlier and use the defaults. Marker 2 gets "Marker2Search".
QString mode(int marker) {
    return QStringLiteral("Marker%1Search").arg(marker);
}
QString readout(int marker) {
    return QStringLiteral("Marker%1SearchReadout").arg(marker);
}
QString target(int marker) {
    return QStringLiteral("Marker%1SearchTarget").arg(marker);
}
QString band(int marker) {
    return QStringLiteral("Marker%1SearchBand").arg(marker);
}
QString track(int marker) {
    return QStringLiteral("Marker%1Track").arg(marker);
}
QString bandwidth(int marker) {
    return QStringLiteral("Marker%1Bandwidth").arg(marker);
}
QString drop(int marker) {
    return QStringLiteral("Marker%1BandwidthDrop").arg(marker);
}
} // namespace MarkerSearchKeys

namespace {

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// Six significant digits: a readout for people, not "0.5000000000000004".
QString significant(double value) {
    char buffer[32];
    // to_chars writes no terminating null, so the length comes from the returned end pointer.
    // Large values switch to an exponent: 1234567 becomes "1.23457e+06".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
}

QString withUnit(double value, const Readout& r) {
    const QString number = significant(value);
    return r.unit.empty()
               ? number
               : number + " " + QString::fromUtf8(r.unit.data(), static_cast<qsizetype>(r.unit.size()));
}

QString frequencyText(double hz) {
    return text(format_frequency_space(hz));
}

QString modeCaption(SearchMode mode) {
    switch (mode) {
    case SearchMode::Maximum:
        return QStringLiteral("Max");
    case SearchMode::Minimum:
        return QStringLiteral("Min");
    case SearchMode::Target:
        return QStringLiteral("Target");
    case SearchMode::ZeroCrossing:
        return QStringLiteral("Zero");
    case SearchMode::NextPeak:
        return QStringLiteral("Peak");
    case SearchMode::NextValley:
        return QStringLiteral("Valley");
    }
    return {};
}

// The mode must be set, since it is dereferenced here; run_marker_search has already returned in
// manual mode. The default branch serves Max and Min, which need only some value in range to
// succeed.
QString notFound(const MarkerSearchSettings& s, const Readout& r) {
    const QString name = QString::fromUtf8(r.name.data(), static_cast<qsizetype>(r.name.size()));
    const QString in = s.band ? QStringLiteral(" in the band") : QString();
    switch (*s.mode) {
    case SearchMode::Target:
        return name + " does not reach " + withUnit(s.target, r) + in;
    case SearchMode::ZeroCrossing:
        return name + " does not cross zero" + in;
    case SearchMode::NextPeak:
        return QStringLiteral("No further peak") + in;
    case SearchMode::NextValley:
        return QStringLiteral("No further valley") + in;
    default:
        return name + " has no value to search" + in;
    }
}

// A peak is measured downwards and a valley upwards; crossings have no side to measure from and
// give none.
std::optional<BandwidthSide> bandwidthSide(SearchMode mode) {
    switch (mode) {
    case SearchMode::Maximum:
    case SearchMode::NextPeak:
        return BandwidthSide::BelowMaximum;
    case SearchMode::Minimum:
    case SearchMode::NextValley:
        return BandwidthSide::AboveMinimum;
    default:
        return std::nullopt;
    }
}

QString interpolatedMark(bool interpolated) {
    return interpolated ? QStringLiteral(" (interpolated)") : QString();
}

bool towardsLowest(SearchMode mode) {
    return mode == SearchMode::Minimum || mode == SearchMode::NextValley;
}

// The found extreme against the rest of the band.
bool aboveNoise(const Trace& trace, std::pair<int, int> range, const SearchHit& hit, SearchMode mode,
                NoiseScale scale) {
    // Both ends of the range are included, hence the + 1, and the hit's index is rebased to the
    // band. With lo 10 and hi 14 the span holds five values, and a hit at 12 becomes index 2. The
    // hit must lie inside the range.
    const auto [lo, hi] = range;
    const std::span<const double> band(trace.values.data() + lo, static_cast<size_t>(hi - lo + 1));
    return stands_above_noise(band, hit.index - lo, towardsLowest(mode), scale);
}

QString noiseText(SearchMode mode, bool further) {
    const auto text = towardsLowest(mode) ? NO_VALLEY_TEXT : NO_PEAK_TEXT;
    QString line = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    // The wording comes from the shared constants; the replacement relies on their containing "No
    // " with that capital and space.
    if (further) {
        line.replace(QStringLiteral("No "), QStringLiteral("No further "));
    }
    return line;
}

// "14.0200 MHz below, none above": both sides of the marker.
QString sidesText(const MarkerSearchOutcome& out) {
    const auto side = [](const std::optional<SearchHit>& hit, const char* where) {
        return (hit ? frequencyText(hit->frequency) : QStringLiteral("none")) + " " + where;
    };
    // One mark covers both sides: it appears when either crossing was interpolated.
    const bool interpolated =
        (out.below && out.below->interpolated) || (out.above && out.above->interpolated);
    return side(out.below, "below") + ", " + side(out.above, "above") + interpolatedMark(interpolated);
}

} // namespace

MarkerSearchSettings MarkerSearchSettings::load(QSettings& settings, int marker) {
    MarkerSearchSettings s;
    // Only the mode is taken from this text; the target that may come with it is ignored in favour
    // of the target's own key.
    const QString mode = settings.value(MarkerSearchKeys::mode(marker)).toString();
    if (const auto parsed = parse_search_mode(mode.toStdString())) {
        s.mode = parsed->first;
    }
    const QString readout = settings.value(MarkerSearchKeys::readout(marker)).toString();
    if (find_readout(readout.toStdString()) != nullptr) {
        s.readout = readout;
    }
    // Infinity and NaN are refused as well as malformed text, so a search is not started for a
    // level that cannot be compared.
    if (const auto target =
            parse_double(settings.value(MarkerSearchKeys::target(marker)).toString().toStdString());
        target && std::isfinite(*target)) {
        s.target = *target;
    }
    s.band = parse_band(settings.value(MarkerSearchKeys::band(marker)).toString().toStdString());
    s.track = settings.value(MarkerSearchKeys::track(marker), false).toBool();
    s.bandwidth = settings.value(MarkerSearchKeys::bandwidth(marker), false).toBool();
    // Zero and negative drops are refused too, because the drop is a distance from the extreme
    // whose direction follows from the mode.
    if (const auto drop =
            parse_double(settings.value(MarkerSearchKeys::drop(marker)).toString().toStdString());
        drop && std::isfinite(*drop) && *drop > 0) {
        s.drop = *drop;
    }
    return s;
}

void MarkerSearchSettings::save(QSettings& settings, int marker) const {
    // The band is left out of the spec because it is stored under its own key.
    settings.setValue(MarkerSearchKeys::mode(marker),
                      mode ? text(search_mode_text(SearchSpec{*mode, target, std::nullopt}))
                           : QStringLiteral("manual"));
    settings.setValue(MarkerSearchKeys::readout(marker), readout);
    settings.setValue(MarkerSearchKeys::target(marker), text(shortest_double(target)));
    settings.setValue(MarkerSearchKeys::band(marker), band ? text(band_text(*band)) : QString());
    settings.setValue(MarkerSearchKeys::track(marker), track);
    settings.setValue(MarkerSearchKeys::bandwidth(marker), bandwidth);
    settings.setValue(MarkerSearchKeys::drop(marker), text(shortest_double(drop)));
}

bool bandwidth_applies(const Readout& readout) {
    return readout.unit == "dB";
}

// A return without a hit sets failed and a text saying why. Once there is a hit, a bandwidth that
// cannot be found only changes the text: failed stays false and the marker can still move.
MarkerSearchOutcome run_marker_search(const MarkerSearchSettings& settings, const Datapoints& s11,
                                      const Datapoints& s21, std::optional<double> from,
                                      bool returnLossPositive, std::optional<double> marker) {
    MarkerSearchOutcome out;
    if (!settings.mode) {
        out.failed = true;
        out.text = QStringLiteral("Manual: choose what to search for (Max, Min, ...)");
        return out;
    }
    const Readout* r = find_readout(settings.readout.toStdString());
    if (r == nullptr) {
        out.failed = true;
        out.text = QStringLiteral("Unknown readout ") + settings.readout;
        return out;
    }
    // An S21 readout needs one S21 point for each S11 point. With 101 S11 points and 50 S21 points
    // the search stops with the S21 message, while an empty S11 is reported as a missing sweep
    // whichever readout is chosen.
    if (s11.empty() || (r->source == ReadoutSource::S21 && s21.size() != s11.size())) {
        out.failed = true;
        out.text = r->source == ReadoutSource::S21 && !s11.empty() ? QStringLiteral("No S21 data to search")
                                                                   : QStringLiteral("No sweep to search");
        return out;
    }
    // The same return loss sign goes to the trace and to the noise scale below, so that both
    // describe the same values.
    const Trace trace = readout_trace(*r, s11, s21, ReadoutOptions{returnLossPositive});
    const auto range = band_indices(trace, settings.band);
    if (!range) {
        out.failed = true;
        out.text = trace.empty() ? QStringLiteral("Too few points to search")
                                 : QStringLiteral("No point of the sweep lies in the band");
        return out;
    }
    const SearchSpec spec{*settings.mode, settings.target, settings.band};
    const NoiseScale scale = noise_scale_of(*r, ReadoutOptions{returnLossPositive});
    if (spec.mode == SearchMode::Target || spec.mode == SearchMode::ZeroCrossing) {
        // A marker sitting on a crossing finds it again below itself (its frequency is the
        // crossing's, rounded to the hertz).
        if (marker) {
            // For example, a crossing at 14020000.4 Hz puts the marker at 14020000. Searching down
            // from there would miss the crossing, but from 14020001 it is found as the one below.
            // The upward search starts at the same place, so the crossing is not reported on both
            // sides.
            out.below = search_trace(trace, spec, SearchStart{*marker + 1.0, SearchDirection::Down});
            out.above = search_trace(trace, spec, SearchStart{*marker + 1.0, SearchDirection::Up});
        } else {
            out.above = search_trace(trace, spec);
        }
        if (!out.below && !out.above) {
            out.failed = true;
            out.text = notFound(settings, *r);
            return out;
        }
        // A missing side counts as infinitely far, so the other one wins. With the marker at 14.10
        // MHz and crossings at 14.02 and 14.30, the distances are 0.08 and 0.20 and the lower is
        // taken; a tie goes to the upper. Without a marker only the upper can exist, at distance
        // zero.
        const auto distance = [&](const std::optional<SearchHit>& hit) {
            return hit ? std::fabs(hit->frequency - marker.value_or(hit->frequency)) : INFINITY;
        };
        out.hit = distance(out.below) < distance(out.above) ? out.below : out.above;
        const double level = spec.mode == SearchMode::Target ? settings.target : 0.0;
        out.text = modeCaption(spec.mode) + " " + withUnit(level, *r) + ": " + sidesText(out);
        return out;
    }
    std::optional<SearchStart> start;
    // A maximum or minimum ignores the marker's position and looks at the whole band.
    if (from && (spec.mode == SearchMode::NextPeak || spec.mode == SearchMode::NextValley)) {
        start = SearchStart{*from, SearchDirection::Up};
    }
    out.hit = search_trace(trace, spec, start);
    bool skipped = false;
    // Every further search starts upwards from the rejected hit, so the loop moves through the
    // trace until a hit stands out or none is left. A maximum or minimum has no successor to try,
    // so one rejection ends it.
    while (out.hit && !aboveNoise(trace, *range, *out.hit, spec.mode, scale)) {
        skipped = true;
        if (spec.mode != SearchMode::NextPeak && spec.mode != SearchMode::NextValley) {
            out.hit.reset();
            break;
        }
        // The next one beyond it may stand out where this one does not.
        out.hit = search_trace(trace, spec, SearchStart{out.hit->frequency, SearchDirection::Up});
    }
    if (!out.hit) {
        out.failed = true;
        const bool next = spec.mode == SearchMode::NextPeak || spec.mode == SearchMode::NextValley;
        // Having skipped something means there were candidates lost in the noise, which is a
        // different message from finding none.
        out.text = skipped ? noiseText(spec.mode, next) : notFound(settings, *r);
        // notFound adds this suffix itself, so only the noise text needs it here.
        if (skipped && settings.band) {
            out.text += QStringLiteral(" in the band");
        }
        return out;
    }
    out.text = modeCaption(spec.mode) + ": " + withUnit(out.hit->value, *r) + " at " +
               frequencyText(out.hit->frequency) + interpolatedMark(out.hit->interpolated);
    if (!settings.bandwidth || !bandwidth_applies(*r)) {
        return out;
    }
    const auto side = bandwidthSide(spec.mode);
    if (!side) {
        out.text += QStringLiteral("\nBandwidth: needs Max, Min, Next peak or Next valley");
        return out;
    }
    // The edges are sought around the hit's sample index in the full trace, with the band as a
    // limit, so a peak close to the band's end may lack an edge on that side.
    Bandwidth bw = bandwidth_around(trace, out.hit->index, settings.drop, *side, settings.band);
    const QString caption = QStringLiteral("\nBW ") + withUnit(settings.drop, *r) + ": ";
    // out.bandwidth stays empty unless both edges exist, because span, centre and Q need the two
    // of them. When both are missing, only the lower is named.
    if (!bw.complete()) {
        out.text += caption +
                    (!bw.lower ? QStringLiteral("no lower edge") : QStringLiteral("no upper edge")) +
                    (settings.band ? QStringLiteral(" in the band") : QString());
        return out;
    }
    out.text += caption + frequencyText(bw.span()) +
                interpolatedMark(bw.lower->interpolated || bw.upper->interpolated) + "\nCentre " +
                frequencyText(bw.centre()) + ", Q " + significant(bw.q());
    out.bandwidth = bw;
    return out;
}
