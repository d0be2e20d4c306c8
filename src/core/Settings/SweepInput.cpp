/*
 * Checks the texts of the sweep fields and words the questions asked before an unusual sweep.
 * check() reads Start and Segments first, because together they set the lowest Stop that still
 * leaves 1 Hz per step, then looks at Center and Span. Each failure becomes a message with its
 * field, and the list comes back empty when nothing is wrong. The question functions refuse
 * nothing themselves: they return a text to ask, or nothing when the sweep is within bounds. The
 * functions keep no state between calls.
 */
#include "core/Settings/SweepInput.hpp"

#include "core/CalibrationCoverage.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"

#include <QLocale>
#include <QStringList>
#include <algorithm>

namespace SweepInput {

namespace {

QString hz(int64_t frequency) {
    // A double holds whole numbers exactly up to 2^53, far above MAX_FREQUENCY, so the conversion
    // loses nothing within the allowed range.
    return QString::fromStdString(format_frequency_inputs(static_cast<double>(frequency)));
}

QString allowedRange(int64_t low, int64_t high) {
    return "from " + hz(low) + " to " + hz(high);
}

QString quoted(const QString& text) {
    return "\"" + text.trimmed() + "\"";
}

// The frequency in the text, or a problem naming the field and the allowed range.
std::optional<int64_t> readFrequency(Field field, const QString& text, int64_t low, int64_t high,
                                     std::vector<Problem>& problems) {
    const QString name = fieldName(field);
    // Tested apart from parsing, so an empty field is called empty rather than unreadable.
    if (text.trimmed().isEmpty()) {
        problems.push_back({field, name + " is empty. Type a frequency " + allowedRange(low, high) +
                                       ", for example 1.8M or 1800k."});
        return std::nullopt;
    }
    const int64_t value = parse_frequency(text);
    // A negative result marks unreadable text. Zero goes on to the range test and fails there,
    // since low is at least 1 in both calls.
    if (value < 0) {
        problems.push_back({field, name + ": " + quoted(text) + " is not a frequency. Type one " +
                                       allowedRange(low, high) + ", for example 1.8M or 1800k."});
        return std::nullopt;
    }
    if (value < low || value > high) {
        // Shows the parsed value instead of the typed text, so the user sees how the entry was
        // understood.
        problems.push_back({field, name + ": " + hz(value) + " is outside the allowed range " +
                                       allowedRange(low, high) + "."});
        return std::nullopt;
    }
    return value;
}

} // namespace

QString fieldName(Field field) {
    switch (field) {
    case Field::Start:
        return QStringLiteral("Start");
    case Field::Stop:
        return QStringLiteral("Stop");
    case Field::Center:
        return QStringLiteral("Center");
    case Field::Span:
        return QStringLiteral("Span");
    case Field::Segments:
        return QStringLiteral("Segments");
    }
    return {};
}

std::optional<int> parseSegments(const QString& text) {
    bool ok = false;
    // Accepts any int, so 0 and -5 pass and are left to the caller's range test. Text such as 2.5,
    // or a number too large for int, gives nothing.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::vector<Problem> check(const Texts& texts, int points) {
    std::vector<Problem> problems;

    const std::optional<int64_t> start =
        readFrequency(Field::Start, texts.start, MIN_FREQUENCY, MAX_FREQUENCY, problems);

    const std::optional<int> segments = parseSegments(texts.segments);
    const QString segmentRange = QStringLiteral("from 1 to %1").arg(MAX_SEGMENTS);
    // Kept aside until the end: Segments has to be read before Stop, but its problem belongs last
    // in field order.
    std::optional<Problem> segmentProblem;
    if (!segments) {
        segmentProblem =
            Problem{Field::Segments, "Segments: " + quoted(texts.segments) +
                                         " is not a whole number. Type one " + segmentRange + "."};
    } else if (*segments < 1 || *segments > MAX_SEGMENTS) {
        segmentProblem = Problem{Field::Segments,
                                 QStringLiteral("Segments: %1 is outside the allowed range ").arg(*segments) +
                                     segmentRange + "."};
    }

    // Every step of the sweep must be at least 1 Hz wide.
    const int64_t steps =
        segments && !segmentProblem ? int64_t{*segments} * std::max(points, 1) - 1 : int64_t{0};
    // Start 1000 with 2 segments of 101 points has 201 steps, so Stop must be at least 1201.
    // Without a usable segment count, or with a single point, one hertz above Start is enough;
    // without a readable Start the limit is 2 Hz.
    const int64_t lowestStop = start ? *start + std::max<int64_t>(steps, 1) : MIN_FREQUENCY + 1;
    std::optional<int64_t> stop;
    // Handled apart because readFrequency() would otherwise offer a range whose lower end lies
    // above its upper end.
    if (start && lowestStop > MAX_FREQUENCY) {
        // Start is readable but leaves no room; say so at Stop with the true limits.
        problems.push_back({Field::Stop, "Stop must be above Start by at least 1 Hz per step, which "
                                         "would put it past " +
                                             hz(MAX_FREQUENCY) + ". Lower Start or the number of segments."});
    } else {
        stop = readFrequency(Field::Stop, texts.stop, lowestStop, MAX_FREQUENCY, problems);
    }

    // An empty Center is no problem, and a readable one is not held to the frequency limits here.
    if (!texts.center.trimmed().isEmpty() && parse_frequency(texts.center) < 0) {
        problems.push_back({Field::Center, "Center: " + quoted(texts.center) +
                                               " is not a frequency. Type one such as 14.1M."});
    }
    if (!texts.span.trimmed().isEmpty()) {
        const int64_t span = parse_frequency(texts.span);
        // A center that gives a negative value skips the comparison below. With a center of 1 MHz,
        // a span of 3 MHz would start at -0.5 MHz, so the message offers 2 MHz as the most.
        const int64_t center = parse_frequency(texts.center);
        if (span < 0) {
            problems.push_back(
                {Field::Span, "Span: " + quoted(texts.span) + " is not a frequency. Type one such as 200k."});
        } else if (center >= 0 && span > 2 * center) {
            // Start and Stop follow Center and Span only while the sweep stays above 0 Hz.
            problems.push_back({Field::Span, "Span: " + hz(span) + " around a center of " + hz(center) +
                                                 " would start below 0 Hz. Type a span of at most " +
                                                 hz(2 * center) + "."});
        }
    }
    if (segmentProblem) {
        problems.push_back(*segmentProblem);
    }
    return problems;
}

std::optional<QString> largeSweepQuestion(int segments, int points) {
    // Widened before multiplying: 100,000 segments of 30,000 points make 3,000,000,000, more than
    // a 32-bit int holds.
    const int64_t total = int64_t{segments} * points;
    // The limit itself passes without a question: 990 segments of 101 points make 99,990 and are
    // not asked about, 991 make 100,091 and are.
    if (total <= LARGE_SWEEP_POINTS) {
        return std::nullopt;
    }
    // A fixed locale keeps the digit grouping in step with the English text, whatever the system's
    // language.
    const QLocale english(QLocale::English);
    return "This sweep reads " + english.toString(static_cast<qlonglong>(segments)) + " segments, " +
           english.toString(static_cast<qlonglong>(total)) +
           " points in all. That is far more than usual: it takes a long time and much memory.\n\n"
           "Start it anyway?";
}

QString limitsText(const FrequencyLimits& limits, int points) {
    const QLocale english(QLocale::English);
    return frequencyRangeText(limits.minHz, limits.maxHz) + ", at most " +
           english.toString(limits.maxSegments) + " segments of " + english.toString(points) + " points";
}

std::optional<QString> beyondLimitsQuestion(int64_t start, int64_t stop, int segments,
                                            const FrequencyLimits& limits, const QString& device) {
    // Collects the reasons, so a sweep that breaks both limits gets one question naming both,
    // separated by a blank line.
    QStringList beyond;
    // Both ends are inclusive: a sweep exactly from minHz to maxHz is within range.
    if (start < limits.minHz || stop > limits.maxHz) {
        beyond << "The sweep (" + frequencyRangeText(start, stop) + ") reaches beyond the " + device +
                      "'s range of " + frequencyRangeText(limits.minHz, limits.maxHz) +
                      ": what it reports there is not a measurement to rely on.";
    }
    if (segments > limits.maxSegments) {
        const QLocale english(QLocale::English);
        beyond << "It has " + english.toString(segments) + " segments, more than the " +
                      english.toString(limits.maxSegments) +
                      " of the largest sweep that makes sense on it; it would take very long.";
    }
    if (beyond.isEmpty()) {
        return std::nullopt;
    }
    return beyond.join(QStringLiteral("\n\n")) + "\n\nStart it anyway?";
}

} // namespace SweepInput
