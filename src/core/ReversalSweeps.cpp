/*
 * Collects the two passes of a reversal measurement and hands them to CalibrationState once both
 * are there. The state is not stored but follows from which lists are empty, so setForward must
 * come before setReversed, and a new forward pass discards the reversed one.
 */
#include "core/ReversalSweeps.hpp"

#include "core/Errors.hpp"

#include <algorithm>

namespace {

bool sameFrequencies(const Datapoints& a, const Datapoints& b) {
    // The four-iterator form also returns false when the lengths differ.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Datapoint& x, const Datapoint& y) { return x.freq == y.freq; });
}

} // namespace

ReversalSweeps::Holds ReversalSweeps::holds() const {
    if (forward11_.empty()) {
        return Holds::Nothing;
    }
    return reversed11_.empty() ? Holds::Forward : Holds::Both;
}

void ReversalSweeps::setForward(Datapoints s11, Datapoints s21) {
    if (s11.empty() || !sameFrequencies(s11, s21)) {
        throw ValueError("The forward sweep needs S11 and S21 of the same points.");
    }
    // Moved in only after the check, so a rejected sweep leaves the old data intact.
    forward11_ = std::move(s11);
    forward21_ = std::move(s21);
    reversed11_.clear();
    reversed21_.clear();
}

void ReversalSweeps::setReversed(Datapoints s11, Datapoints s21) {
    if (forward11_.empty()) {
        throw ValueError("Measure the device forward first, then turned around.");
    }
    if (!sameFrequencies(s11, s21) || !sameFrequencies(s11, forward11_)) {
        throw ValueError("The reversed sweep is not on the forward sweep's frequencies: sweep both over the "
                         "same range and points.");
    }
    // The pass is known to be non-empty here, since it matches a non-empty forward pass; holds()
    // relies on that.
    reversed11_ = std::move(s11);
    reversed21_ = std::move(s21);
}

void ReversalSweeps::clear() {
    forward11_.clear();
    forward21_.clear();
    reversed11_.clear();
    reversed21_.clear();
}

FourParameters ReversalSweeps::correct(const CalibrationState& state) const {
    if (holds() != Holds::Both) {
        throw ValueError("Both sweeps are needed: the device forward and turned around.");
    }
    return state.correctReversed(forward11_, forward21_, reversed11_, reversed21_);
}
