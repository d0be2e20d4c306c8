#pragma once
// The two sweeps of a full two-port measurement by reversal, as a window collects them: the
// forward pass is kept while the user turns the device around, then the reversed pass joins it.
// Each pass is the raw S11 and S21 of one completed sweep, never parts of two.
#include "core/CalibrationState.hpp"

class ReversalSweeps {
public:
    enum class Holds { Nothing, Forward, Both };

    Holds holds() const;
    // A new measurement: this forward pass, and no reversed one. ValueError (nothing changes)
    // when it is empty or its S11 and S21 are not on the same frequencies.
    void setForward(Datapoints s11, Datapoints s21);
    // ValueError (nothing changes) without a forward pass, or when this pass is not on the
    // forward pass's frequencies.
    void setReversed(Datapoints s11, Datapoints s21);
    void clear();

    const Datapoints& forward11() const { return forward11_; }
    const Datapoints& forward21() const { return forward21_; }
    const Datapoints& reversed11() const { return reversed11_; }
    const Datapoints& reversed21() const { return reversed21_; }

    // All four S-parameters; ValueError unless both passes are held, or as
    // CalibrationState::correctReversed.
    FourParameters correct(const CalibrationState& state) const;

private:
    Datapoints forward11_, forward21_, reversed11_, reversed21_;
};
