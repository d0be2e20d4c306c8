#pragma once
// The corrections a measured point goes through before anyone sees it: the offset delay,
// then the program's calibration where it is valid. Taken as one snapshot, so that every
// point of a list is corrected the same way.
#include "core/RFTools.hpp"

#include <memory>

class Calibration;
class CalibrationState;

struct Corrections {
    double offsetDelay = 0.0; // seconds
    std::shared_ptr<const CalibrationState> state; // null: not calculated
    bool correct11 = false;
    bool correct21 = false;

    // The calibration's published state and validity as they are now.
    static Corrections of(double offsetDelay, const std::shared_ptr<Calibration>& calibration);

    friend bool operator==(const Corrections&, const Corrections&) = default;
};

// The offset delay alone, as the calibration's standards are captured.
void applyOffsetDelay(double offsetDelay, Datapoints& s11, Datapoints& s21);
// Offset delay, then calibration, in place.
void applyCorrections(const Corrections& corrections, Datapoints& s11, Datapoints& s21);
