#include "core/Corrections.hpp"

#include "core/Calibration.hpp"

Corrections Corrections::of(double offsetDelay, const std::shared_ptr<Calibration>& calibration) {
    Corrections c;
    c.offsetDelay = offsetDelay;
    if (calibration) {
        c.state = calibration->state();
        c.correct11 = c.state && calibration->isValid1Port();
        c.correct21 = c.state && calibration->isValid2Port();
    }
    return c;
}

void applyOffsetDelay(double offsetDelay, Datapoints& s11, Datapoints& s21) {
    if (offsetDelay == 0.0) {
        return;
    }
    for (Datapoint& p : s11) {
        p = correct_delay(p, offsetDelay, true);
    }
    for (Datapoint& p : s21) {
        p = correct_delay(p, offsetDelay);
    }
}

void applyCorrections(const Corrections& corrections, Datapoints& s11, Datapoints& s21) {
    applyOffsetDelay(corrections.offsetDelay, s11, s21);
    // With the through's reflection measured, S21 is corrected for the source match with the
    // same sweep's corrected S11 (the enhanced response); without it, as before.
    if (corrections.correct11 && corrections.correct21 && corrections.state->hasLoadMatch() &&
        s11.size() == s21.size()) {
        corrections.state->correct(s11, s21);
        return;
    }
    if (corrections.correct11) {
        corrections.state->correct11(s11);
    }
    if (corrections.correct21) {
        corrections.state->correct21(s21);
    }
}
