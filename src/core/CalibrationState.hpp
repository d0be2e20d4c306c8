#pragma once
// A calculated calibration: the error terms interpolated over frequency, and the corrections
// that use them. Immutable once built, so the sweep thread can correct with it while the user
// interface builds the next one.
#include "core/RFTools.hpp"

#include <span>
#include <vector>

// The error terms at one frequency. Port 0: directivity e00, source match e11, and
// delta_e = e00 e11 - e10e01 with the reflection tracking e10e01. Port 1: leakage e30,
// transmission tracking e10e32, load match e22. Without the through's reflection e22 is unknown
// (0 here) and e10e32 takes the load match to equal the source match.
struct ErrorTerms {
    Complex e00, e11, delta_e, e30, e10e32, e22;
};

// The four S-parameters of a two-port, each list on the same frequencies.
struct FourParameters {
    Datapoints s11, s21, s12, s22;
};

class CalibrationState {
public:
    // freqs strictly ascending, at least two (ValueError otherwise), one terms entry each.
    // loadMatch: e22 and e10e32 come from the through's reflection and transmission.
    CalibrationState(std::vector<int64_t> freqs, const std::vector<ErrorTerms>& terms,
                     bool loadMatch = false);

    size_t size() const { return freqs_.size(); }
    const std::vector<int64_t>& frequencies() const { return freqs_; }
    int64_t minFreq() const { return freqs_.front(); }
    int64_t maxFreq() const { return freqs_.back(); }
    bool hasLoadMatch() const { return loadMatch_; }
    // Terms at f: linear between calibration frequencies, held beyond the ends.
    ErrorTerms terms(int64_t freq) const;

    Datapoint correct11(const Datapoint& dp) const;
    // (m - e30) / e10e32, the response model.
    Datapoint correct21(const Datapoint& dp) const;
    // In place; any order, fastest in ascending frequency (one moving segment index).
    void correct11(std::span<Datapoint> points) const;
    void correct21(std::span<Datapoint> points) const;

    // Both lists of one sweep in place, s11[k] and s21[k] at the same frequency
    // (std::invalid_argument otherwise). With a measured load match, S21 is the enhanced
    // response: (m - e30) / e10e32 (1 - e11 S11) with the point's corrected S11, exact for any
    // device when the load match is zero. Without it, the same as correct11 and correct21.
    void correct(std::span<Datapoint> s11, std::span<Datapoint> s21) const;

    // Full two-port correction from two sweeps of one device: forward, and turned around
    // (its port 2 on port 0). The same error terms serve both directions, so the result is
    // exact for any load match. The four lists must share their frequencies point by point;
    // ValueError with the reason otherwise, or without a measured load match.
    FourParameters correctReversed(std::span<const Datapoint> forward11, std::span<const Datapoint> forward21,
                                   std::span<const Datapoint> reversed11,
                                   std::span<const Datapoint> reversed21) const;
    // The same into out, whose lists are resized (kept capacity makes repeated calls allocation-free).
    void correctReversed(std::span<const Datapoint> forward11, std::span<const Datapoint> forward21,
                         std::span<const Datapoint> reversed11, std::span<const Datapoint> reversed21,
                         FourParameters& out) const;

private:
    // Per segment [f_i, f_i+1): the terms at f_i and their change per Hz. The last segment
    // holds the terms of the highest frequency with zero slope.
    struct Seg11 {
        double e00r, e00i, e11r, e11i, der, dei;
        double s00r, s00i, s11r, s11i, sdr, sdi;
    };
    struct Seg21 {
        double e30r, e30i, etr, eti;
        double s30r, s30i, str, sti;
    };
    struct Seg22 {
        double e22r, e22i, s22r, s22i;
    };
    static void apply11(const Seg11& s, double offset, Datapoint& p);
    static void apply21(const Seg21& s, double offset, Datapoint& p);
    void applyEnhanced(size_t seg, double offset, Datapoint& p11, Datapoint& p21) const;
    size_t segment(int64_t freq) const;
    // Moves hint to the segment of freq: forward by steps for ascending input, by search otherwise.
    size_t advance(size_t hint, int64_t freq) const;
    double offset(size_t seg, int64_t freq) const;

    std::vector<int64_t> freqs_;
    std::vector<Seg11> seg11_;
    std::vector<Seg21> seg21_;
    std::vector<Seg22> seg22_;
    bool loadMatch_ = false;
};
