/*
 * Holds a sweep's range, checks it and turns it into frequencies. Constructors and assignment go
 * through check(), which rests on stepsize(). get_index_range() cuts the range into segments,
 * evenly or by a logarithmic rule chosen by the shared properties record, and get_frequencies()
 * spreads points over each of them. Copies share that record by pointer but get a lock of their
 * own. Apart from lockedCopy(), nothing here takes the lock.
 */
#include "core/Settings/Sweep.hpp"

#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <QMutexLocker>
#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

spdlog::logger& log() {
    static const auto logger = Logging::get("Settings.Sweep");
    return *logger;
}

// num / den rounded to the nearest integer, halves to even, without going through a double.
int64_t roundDivHalfEven(int64_t num, int64_t den) {
    assert(den != 0);
    if (den < 0) {
        num = -num;
        den = -den;
    }
    int64_t q = num / den;
    int64_t r = num % den;
    // For -5 / 2, C++ gives q = -2, r = -1; the correction makes that q = -3, r = 1.
    if (r < 0) { // floor division: 0 <= r < den
        q -= 1;
        r += den;
    }
    // Comparing r with den - r finds the half without doubling r, which could overflow. With q =
    // -3, r = 1 and rest = 1 it is a tie, and the odd q moves up to -2.
    const int64_t rest = den - r;
    if (r > rest || (r == rest && (q & 1) != 0)) {
        q += 1;
    }
    return q;
}

int64_t roundHalfEven(double value) {
    assert(std::isfinite(value));
    return static_cast<int64_t>(std::nearbyint(value)); // default rounding mode: halves to even
}

} // namespace

std::string toString(SweepMode mode) {
    switch (mode) {
    case SweepMode::SINGLE:
        return "SweepMode.SINGLE";
    case SweepMode::CONTINOUS:
        return "SweepMode.CONTINOUS";
    case SweepMode::AVERAGE:
        return "SweepMode.AVERAGE";
    }
    return "SweepMode." + std::to_string(static_cast<int>(mode));
}

Properties::Properties(const QString& name, SweepMode mode, Averages averages, bool logarithmic)
    : name_(std::make_shared<const QString>(name))
    , mode_(mode)
    , averages_(averages)
    , logarithmic_(logarithmic) {}

std::shared_ptr<Properties> Properties::shared_default() {
    // Initialised once, even with several threads; a setter called on this record therefore
    // reaches every sweep that uses the default.
    static const auto record = std::make_shared<Properties>();
    return record;
}

std::shared_ptr<Properties> Properties::snapshot() const {
    return std::make_shared<Properties>(name(), mode(), averages(), logarithmic());
}

std::string Properties::toString() const {
    // Read once, so that count and discard in the text belong to the same pair.
    const Averages avg = averages();
    return "Properties('" + name().toStdString() + "', " + ::toString(mode()) + ", (" +
           std::to_string(avg.count) + ", " + std::to_string(avg.discard) + "), " +
           (logarithmic() ? "True" : "False") + ")";
}

Sweep::Sweep(int64_t start_, int64_t end_, int points_, int segments_,
             std::shared_ptr<Properties> properties_)
    : start(start_)
    , end(end_)
    , points(points_)
    , segments(segments_)
    , properties(properties_ ? std::move(properties_) : Properties::shared_default()) {
    // Logged before the check, so rejected values appear in the log too. toString() follows the
    // properties pointer, which is why null was replaced above.
    log().debug("{}", toString());
    check();
}

Sweep::Sweep(const Sweep& other)
    : Sweep(other.start, other.end, other.points, other.segments, other.properties) {}

Sweep& Sweep::operator=(const Sweep& other) {
    if (this != &other) {
        other.check(); // before anything changes, so a failed assignment leaves this sweep intact
        start = other.start;
        end = other.end;
        points = other.points;
        segments = other.segments;
        properties = other.properties;
    }
    return *this;
}

Sweep Sweep::copy() const {
    return Sweep(start, end, points, segments, properties);
}

Sweep Sweep::lockedCopy() const {
    // The mutex is not recursive: a caller that already holds it would deadlock here and must use
    // copy().
    QMutexLocker locker(&lock);
    return copy();
}

bool operator==(const Sweep& a, const Sweep& b) {
    return a.start == b.start && a.end == b.end && a.points == b.points && a.segments == b.segments &&
           a.properties == b.properties;
}

int64_t Sweep::stepsize() const {
    // Widened before multiplying, so large counts do not overflow int. The defaults give
    // 26,400,000 / 100 = 264,000 Hz; one point in one segment gives divisor 0.
    const int64_t divisor = int64_t{points} * segments - 1;
    return divisor == 0 ? 0 : roundDivHalfEven(span(), divisor);
}

void Sweep::check() const {
    // The counts are tested before stepsize() uses them. An end below start gives a negative step
    // and fails; with 101 points in one segment a span of 50 Hz rounds to 0 and fails, while 51 Hz
    // rounds to 1 and passes.
    if (segments > 0 && points > 0 && start > 0 && end > 0 && stepsize() >= 1) {
        return;
    }
    throw ValueError("Illegal sweep settings: " + toString());
}

std::pair<int64_t, int64_t> Sweep::get_index_range(int index) const {
    assert(index >= 0 && index < segments);
    int64_t segmentStart = 0;
    int64_t segmentEnd = 0;
    if (!properties->logarithmic()) {
        // Neighbouring segments lie one step apart and share no point: 1000 to 1900 Hz with 2
        // segments of 5 points has step 100 and gives 1000 to 1400 and 1500 to 1900.
        const int64_t step = stepsize();
        segmentStart = start + int64_t{index} * points * step;
        segmentEnd = segmentStart + int64_t{points - 1} * step;
    } else {
        // Widths grow toward high frequencies; factor(0) is 0 and factor(segments) exactly 1,
        // so the segments tile [start, end] without gaps.
        const double total = std::log(double(segments) + 1.0);
        // With 3 segments the factors are 0, 0.2075, 0.5 and 1, so the segments take about 21, 29
        // and 50 percent of the span.
        const auto factor = [&](int k) {
            const int clamped = std::clamp(k, 0, segments);
            return 1.0 - std::log(double(segments) + 1.0 - clamped) / total;
        };
        const double spanHz = double(span());
        segmentStart = roundHalfEven(double(start) + spanHz * factor(index));
        segmentEnd = roundHalfEven(double(start) + spanHz * factor(index + 1));
    }
    log().debug("get_index_range({}) -> ({}, {})", index, segmentStart, segmentEnd);
    return {segmentStart, segmentEnd};
}

std::vector<int64_t> Sweep::get_frequencies() const {
    std::vector<int64_t> frequencies;
    // The fields are public and can change without check(); zero points would divide by zero
    // below.
    if (points <= 0 || segments <= 0) {
        return frequencies;
    }
    frequencies.reserve(size_t(points) * size_t(segments));
    for (int index = 0; index < segments; ++index) {
        const auto [segmentStart, segmentEnd] = get_index_range(index);
        // The step is width / points (not points − 1), so the values stop one step short of
        // the segment end. Split width = whole × points + part so k × part stays in range.
        const int64_t width = segmentEnd - segmentStart;
        // Width 10 with 3 points gives whole 3 and part 1, so the offsets are 0, 3 and 6 +
        // round(2/3) = 7. For a negative width, part is brought back into 0 to points - 1.
        int64_t whole = width / points;
        int64_t part = width % points;
        if (part < 0) {
            whole -= 1;
            part += points;
        }
        for (int k = 0; k < points; ++k) {
            frequencies.push_back(segmentStart + int64_t{k} * whole +
                                  roundDivHalfEven(int64_t{k} * part, points));
        }
    }
    return frequencies;
}

std::string Sweep::toString() const {
    return "Sweep(" + std::to_string(start) + ", " + std::to_string(end) + ", " + std::to_string(points) +
           ", " + std::to_string(segments) + ", " + properties->toString() + ")";
}
