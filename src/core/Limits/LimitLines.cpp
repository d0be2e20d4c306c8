/*
 * Compares measured traces with upper and lower limit lines and sums the results up in a verdict.
 * check_sweep() fetches the trace for the readout of each set and passes it to check_limits(),
 * which finds the points under each segment, compares them with limit_at() and beyond(), and
 * records the failures. LimitVerdict then derives its answers from those checks on demand. Trace
 * frequencies must be in ascending order, because points are found by binary search.
 */
#include "core/Limits/LimitLines.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numeric>

// f must lie within the segment, as nothing is clamped here. From -1 at 1 MHz to -3 at 30 MHz, the
// limit at 15.5 MHz is t = 14.5 / 29 = 0.5, so -2. A segment of zero width would divide by zero;
// there the stricter of its two values holds, the lower one for an upper limit and the higher one
// for a lower limit.
double limit_at(const LimitSegment& segment, int64_t f, LimitSide side) {
    if (segment.stopFrequency == segment.startFrequency) {
        return side == LimitSide::Upper ? std::min(segment.startValue, segment.stopValue)
                                        : std::max(segment.startValue, segment.stopValue);
    }
    const double t = static_cast<double>(f - segment.startFrequency) /
                     static_cast<double>(segment.stopFrequency - segment.startFrequency);
    // Exact at both ends and on a flat segment, so a point placed on the line is on it.
    return std::lerp(segment.startValue, segment.stopValue, t);
}

namespace {

bool beyond(double value, double limit, double excess) {
    // A missing value counts as a failure; without this test NaN would compare false below and
    // pass.
    if (std::isnan(value)) {
        return true;
    }
    // For an infinite value the relative tolerance would be infinite too, and infinity is not
    // greater than infinity, so only the sign of the excess decides.
    if (!std::isfinite(value)) {
        return excess > 0;
    }
    return excess > LIMIT_RELATIVE_TOLERANCE * std::max(std::abs(value), std::abs(limit));
}

// Worse failures first at one point: a missing value, then the larger excess.
bool earlier(const LimitFailure& a, const LimitFailure& b) {
    if (a.index != b.index) {
        return a.index < b.index;
    }
    // NaN needs its own step: it compares false with every number, which would give std::sort an
    // inconsistent order.
    if (std::isnan(a.excess) != std::isnan(b.excess)) {
        return std::isnan(a.excess);
    }
    return a.excess > b.excess;
}

} // namespace

LimitCheck check_limits(const LimitLines& lines, const Trace& trace) {
    LimitCheck check;
    check.readout = lines.readout;
    if (trace.empty()) {
        check.noData = true;
        return check;
    }
    const auto& f = trace.frequencies;
    std::vector<std::pair<size_t, size_t>> covered; // [begin, end) of each segment
    std::vector<LimitFailure> failures;
    auto visit = [&](const LimitSegment& segment, LimitSide side) {
        // Both ends of a segment belong to it. With points at 1, 2 and 3 MHz, a segment from 1.5
        // to 3 MHz gives begin 1 and end 3, so points 1 and 2. A segment that falls between two
        // points covers none and adds nothing to the checked count.
        const size_t begin =
            static_cast<size_t>(std::lower_bound(f.begin(), f.end(), segment.startFrequency) - f.begin());
        const size_t end =
            static_cast<size_t>(std::upper_bound(f.begin(), f.end(), segment.stopFrequency) - f.begin());
        if (begin >= end) {
            return;
        }
        covered.emplace_back(begin, end);
        for (size_t i = begin; i < end; ++i) {
            const double value = trace.values[i];
            const double limit = limit_at(segment, f[i], side);
            const double excess = side == LimitSide::Upper ? value - limit : limit - value;
            if (beyond(value, limit, excess)) {
                failures.push_back({lines.readout, side, static_cast<int>(i), f[i], value, limit, excess});
            }
        }
    };
    for (const LimitSegment& segment : lines.upper) {
        visit(segment, LimitSide::Upper);
    }
    for (const LimitSegment& segment : lines.lower) {
        visit(segment, LimitSide::Lower);
    }

    // Counts each point once however many segments, upper or lower, cover it. Ranges [0,5) and
    // [3,8) add 5 and then 8 - 5 = 3, together 8; a range [2,4) inside the first adds nothing and
    // leaves reach at 5.
    std::sort(covered.begin(), covered.end());
    size_t reach = 0;
    for (const auto& [begin, end] : covered) {
        const size_t from = std::max(begin, reach);
        if (end > from) {
            check.checked += end - from;
        }
        reach = std::max(reach, end);
    }

    std::sort(failures.begin(), failures.end(), earlier);
    if (!failures.empty()) {
        check.first = failures.front();
    }
    // Sorting has put failures of the same point side by side, so comparing with the last index is
    // enough to list it once.
    for (const LimitFailure& failure : failures) {
        if (check.failing.empty() || check.failing.back() != failure.index) {
            check.failing.push_back(failure.index);
        }
    }
    return check;
}

// all_of() is true for an empty list, so a verdict without checks has to be ruled out separately.
bool LimitVerdict::passed() const {
    return !checks.empty() &&
           std::all_of(checks.begin(), checks.end(), [](const LimitCheck& c) { return c.passed(); });
}

std::optional<LimitFailure> LimitVerdict::firstFailure() const {
    // Sets without a failure last; min_element keeps the earlier set on a tie.
    const auto it =
        std::min_element(checks.begin(), checks.end(), [](const LimitCheck& a, const LimitCheck& b) {
            if (!a.first || !b.first) {
                return a.first.has_value() && !b.first.has_value();
            }
            return a.first->frequency < b.first->frequency;
        });
    // If no set has a failure, the element found holds an empty optional, and that is returned.
    return it == checks.end() ? std::nullopt : it->first;
}

size_t LimitVerdict::checkedPoints() const {
    return std::accumulate(checks.begin(), checks.end(), size_t(0),
                           [](size_t n, const LimitCheck& c) { return n + c.checked; });
}

std::string LimitVerdict::summary() const {
    if (passed()) {
        return text();
    }
    const size_t failing = failingPoints();
    // Not passed, yet no failing point: for example a verdict without any checks.
    if (failing == 0) {
        return std::string(text()) + " (nothing checked)";
    }
    return std::string(text()) + " (" + std::to_string(failing) + (failing == 1 ? " point)" : " points)");
}

// Adds up per set, so a point that fails in two sets counts as two; checkedPoints() counts the
// same way.
size_t LimitVerdict::failingPoints() const {
    return std::accumulate(checks.begin(), checks.end(), size_t(0),
                           [](size_t n, const LimitCheck& c) { return n + c.failing.size(); });
}

LimitVerdict check_sweep(const std::vector<LimitLines>& sets, SweepReadouts& readouts) {
    LimitVerdict verdict;
    verdict.checks.reserve(sets.size());
    for (const LimitLines& lines : sets) {
        const Readout* r = find_readout(lines.readout);
        assert(r != nullptr);
        // With assertions compiled out, an unknown readout still gets an entry marked noData, so
        // the checks stay one per set and in the order of the sets.
        if (r == nullptr) {
            LimitCheck unknown;
            unknown.readout = lines.readout;
            unknown.noData = true;
            verdict.checks.push_back(std::move(unknown));
            continue;
        }
        verdict.checks.push_back(check_limits(lines, readouts.trace(*r)));
    }
    return verdict;
}

LimitVerdict check_sweep(const std::vector<LimitLines>& sets, const Datapoints& s11, const Datapoints& s21,
                         ReadoutOptions options) {
    SweepReadouts readouts(s11, s21, options);
    return check_sweep(sets, readouts);
}
