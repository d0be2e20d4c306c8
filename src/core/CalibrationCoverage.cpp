/*
 * Turns a calibration and the frequencies of a sweep into a status: a kind, a short text, a longer
 * detail and a window title. Both overloads of calibrationStatus end in the span version, which
 * tests its cases one after another and returns at the first that fits, so a later case relies on
 * the earlier ones being ruled out. The texts name frequencies through formatters that choose a
 * unit by magnitude and their decimals by a resolution. That resolution comes from
 * sweepResolution, the typical spacing of the frequencies concerned.
 */
#include "core/CalibrationCoverage.hpp"

#include "core/Calibration.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

struct Prefix {
    double scale;
    const char* unit;
};

// Goes from the largest unit down and takes the first whose scale the magnitude reaches: 999999 Hz
// misses 1e6 and becomes kHz. Zero reaches none of them and falls through to Hz.
Prefix prefixOf(int64_t hz) {
    static constexpr std::array<Prefix, 4> prefixes{{{1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}, {1.0, "Hz"}}};
    for (const Prefix& p : prefixes) {
        if (static_cast<double>(std::llabs(hz)) >= p.scale) {
            return p;
        }
    }
    return prefixes.back();
}

// For 30000068 Hz in MHz at a resolution of 30000 Hz, the step is 0.03 MHz, -log10 gives about
// 1.52, rounded up to 2 decimals; "30.00" is then trimmed to "30".
QString number(int64_t hz, const Prefix& p, double resolution) {
    const double value = static_cast<double>(hz) / p.scale;
    // Written as a negation so that a NaN resolution takes this branch too, as zero and negative
    // ones do.
    if (!(resolution > 0)) {
        // Up to 10 significant digits keep a frequency in Hz exact below 10 GHz.
        return QString::number(value, 'g', 10);
    }
    // The decimals that the resolution needs in this unit, and no more.
    const double places = std::ceil(-std::log10(resolution / p.scale) - 1e-9);
    // The 1e-9 taken off above keeps an exact power of ten from gaining a decimal through rounding
    // error: 1 kHz in MHz needs 3, not 4. A step coarser than the unit gives a negative count,
    // which the clamp raises to 0 before the cast.
    const int decimals = static_cast<int>(std::clamp(places, 0.0, 9.0));
    QString text = QString::number(value, 'f', decimals);
    // Without a decimal point the trailing zeros belong to the integer part: "100" must not shrink
    // to "1".
    if (text.contains('.')) {
        while (text.endsWith('0')) {
            text.chop(1);
        }
        if (text.endsWith('.')) {
            text.chop(1);
        }
    }
    return text == QStringLiteral("-0") ? QStringLiteral("0") : text;
}

// How the status names where a calibration came from.
QString sourceText(const std::string& source) {
    if (source == "Calibration assistant") {
        return QStringLiteral("assistant");
    }
    if (source == "Manual") {
        return QStringLiteral("manual");
    }
    // Other sources appear unchanged, such as the file name that Calibration::load stores.
    return QString::fromStdString(source);
}

} // namespace

QString frequencyRangeText(int64_t low, int64_t high, double resolution) {
    const Prefix lp = prefixOf(low);
    const Prefix hp = prefixOf(high);
    // Ends in the same unit share one at the end of the text; otherwise each carries its own, as
    // in 500 kHz–30 MHz.
    if (lp.scale == hp.scale) {
        return number(low, lp, resolution) + QStringLiteral("\u2013") + number(high, hp, resolution) + " " +
               hp.unit;
    }
    return number(low, lp, resolution) + " " + lp.unit + QStringLiteral("\u2013") +
           number(high, hp, resolution) + " " + hp.unit;
}

QString frequencyText(int64_t hz, double resolution) {
    const Prefix p = prefixOf(hz);
    return number(hz, p, resolution) + " " + p.unit;
}

double sweepResolution(std::span<const int64_t> frequencies) {
    std::vector<double> steps;
    for (size_t i = 1; i < frequencies.size(); ++i) {
        // Repeated frequencies and backward jumps are no steps; counting them would pull the
        // median towards zero or below.
        if (frequencies[i] > frequencies[i - 1]) {
            steps.push_back(static_cast<double>(frequencies[i] - frequencies[i - 1]));
        }
    }
    if (steps.empty()) {
        return 0.0;
    }
    // With an even count this is the upper of the two middle steps: 10, 20, 30 and 40 give 30. The
    // median keeps a single large gap from setting the resolution.
    const auto middle = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), middle, steps.end());
    return *middle;
}

double sweepResolution(const Datapoints& sweep) {
    std::vector<int64_t> frequencies;
    frequencies.reserve(sweep.size());
    for (const Datapoint& p : sweep) {
        frequencies.push_back(p.freq);
    }
    return sweepResolution(frequencies);
}

CalibrationStatus calibrationStatus(const Calibration& cal, const Datapoints& sweep) {
    std::vector<int64_t> freqs;
    freqs.reserve(sweep.size());
    for (const Datapoint& p : sweep) {
        freqs.push_back(p.freq);
    }
    return calibrationStatus(cal, freqs);
}

// Range, ports and the first sentence of the detail are filled in before the kind is decided, so
// the invalid results carry them as well.
CalibrationStatus calibrationStatus(const Calibration& cal, std::span<const int64_t> sweep) {
    CalibrationStatus status;
    const auto state = cal.state();
    // The kind keeps its default Off, and titleText stays empty.
    if (!state) {
        status.text = QStringLiteral("off");
        status.detail = QStringLiteral("Sweeps are shown as the instrument measures them.");
        return status;
    }
    const std::vector<int64_t>& calFreqs = state->frequencies();
    // Needs a non-empty, ascending list of calibration frequencies; the binary search below
    // depends on the same order.
    const int64_t low = calFreqs.front();
    const int64_t high = calFreqs.back();
    status.range = std::pair{low, high};
    status.ports = cal.isValid2Port() ? 2 : 1;
    const QString range = frequencyRangeText(low, high, sweepResolution(calFreqs));
    QString about = QString::number(status.ports) + "-port, " + sourceText(cal.source);
    if (cal.date.isValid()) {
        about += ", " + cal.date.toString(QStringLiteral("yyyy-MM-dd hh:mm"));
    }
    status.detail = QStringLiteral("Calibrated %1 at %2 frequencies.").arg(range).arg(calFreqs.size());

    if (!cal.isValid1Port()) {
        // Standards captured after the calculation at other frequencies: the sweep leaves the
        // data uncorrected until the calibration is applied again.
        status.kind = CalibrationStatus::Kind::Invalid;
        status.text = "invalid: standards changed since it was applied (" + about + ")";
        status.detail += QStringLiteral(
            " Standards captured since then do not cover every frequency, so sweeps are not corrected; "
            "apply the calibration again or reset it.");
        status.titleText = QStringLiteral("Calibration: invalid");
        return status;
    }

    size_t inside = 0;
    bool between = false;
    for (const int64_t f : sweep) {
        // Both ends of the calibrated range count as inside.
        if (f < low || f > high) {
            ++status.pointsOutside;
            continue;
        }
        ++inside;
        // Once one point between calibration frequencies is found, the search is skipped for the
        // rest.
        between = between || !std::binary_search(calFreqs.begin(), calFreqs.end(), f);
    }

    // An empty sweep also has inside == 0; without the first test it would be called invalid, and
    // front() and back() below would have nothing to read.
    if (!sweep.empty() && inside == 0) {
        status.kind = CalibrationStatus::Kind::Invalid;
        status.text = "invalid for this sweep: calibrated " + range + " only (" + about + ")";
        status.detail += " The sweep (" +
                         frequencyRangeText(sweep.front(), sweep.back(), sweepResolution(sweep)) +
                         ") lies wholly outside it: its points are corrected with the terms of the "
                         "nearest calibrated frequency, which do not hold there.";
        status.titleText = QStringLiteral("Calibration: invalid for this sweep");
        return status;
    }
    // Comes before the interpolation test, so it wins when both hold: with 27–30 MHz calibrated, a
    // sweep of 26, 28 and 31 MHz has two points outside, whether or not 28 is a calibration
    // frequency.
    if (status.pointsOutside > 0) {
        status.kind = CalibrationStatus::Kind::PartlyOutside;
        status.text = "partly outside the calibrated " + range + " (" + about + ")";
        status.detail +=
            QStringLiteral(" %1 of %2 points of the sweep lie outside it and are not truly corrected.")
                .arg(status.pointsOutside)
                .arg(sweep.size());
        status.titleText = "Calibration: partly outside " + range;
        return status;
    }
    if (between) {
        status.kind = CalibrationStatus::Kind::Interpolated;
        status.text = "interpolated (" + about + ")";
        status.detail +=
            QStringLiteral(" The sweep's frequencies lie between them: the error terms are interpolated.");
        status.titleText = QStringLiteral("Calibration: interpolated");
        return status;
    }
    // Reached when each sweep point is itself a calibration frequency, or when the sweep is empty.
    status.kind = CalibrationStatus::Kind::On;
    status.text = "on (" + about + ")";
    status.titleText = QStringLiteral("Calibration: on");
    return status;
}
