#pragma once
// The program's own calibration: raw standard measurements per frequency, the three-term
// reflection and two-term transmission error model, correction, and the cal file.
#include "core/RFTools.hpp"

#include <QMutex>
#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An offset delay: d's value times exp(-j 2 pi f delay m), m = 2 for a reflection, else 1.
Datapoint correct_delay(const Datapoint& d, double delay, bool reflect = false);

enum class CalStandard { Short, Open, Load, Through, Isolation };

// One calibration frequency: the measured standards and the error terms computed from them.
struct CalData {
    // Indexed by CalStandard.
    std::array<std::optional<Datapoint>, 5> points;
    int64_t freq = 0;
    Complex e00, e11, delta_e, e30, e10e32;

    std::optional<Datapoint>& operator[](CalStandard s) { return points[static_cast<size_t>(s)]; }
    const std::optional<Datapoint>& operator[](CalStandard s) const { return points[static_cast<size_t>(s)]; }
    // By standard name ("short", ...); another name is std::invalid_argument naming it.
    std::optional<Datapoint>& operator[](std::string_view name);
    const std::optional<Datapoint>& operator[](std::string_view name) const;
    bool has(CalStandard s) const { return (*this)[s].has_value(); }

    // The data line of the cal file (needs short, open and load).
    std::string text() const;
};

// All calibration frequencies, entries created on first use.
class CalDataSet {
public:
    void insert(std::string_view name, const Datapoint& dp);
    void insert(CalStandard s, const Datapoint& dp);
    std::vector<int64_t> frequencies() const;
    // The entry of freq, created empty when there is none.
    CalData& get(int64_t freq);
    const CalData* find(int64_t freq) const;
    // (frequency, entry) in the order frequencies were first inserted.
    std::vector<std::pair<int64_t, CalData*>> items();
    std::vector<const CalData*> values() const;
    size_t size() const { return entries_.size(); }
    size_t size_of(std::string_view name) const;
    size_t size_of(CalStandard s) const;
    bool complete1port() const;
    bool complete2port() const;

private:
    std::map<int64_t, CalData> entries_;
    std::vector<int64_t> order_;
};

// The five error terms at one frequency.
struct ErrorTerms {
    Complex e00, e11, delta_e, e30, e10e32;
};

// A calculated calibration: error terms interpolated over frequency. Immutable once built,
// so the sweep thread can correct with it while the user interface builds the next one.
class CalibrationState {
public:
    // freqs strictly ascending, at least two (ValueError otherwise), one terms entry each.
    CalibrationState(std::vector<int64_t> freqs, const std::vector<ErrorTerms>& terms);

    size_t size() const { return freqs_.size(); }
    int64_t minFreq() const { return freqs_.front(); }
    int64_t maxFreq() const { return freqs_.back(); }
    // Terms at f: linear between calibration frequencies, held beyond the ends.
    ErrorTerms terms(int64_t freq) const;

    Datapoint correct11(const Datapoint& dp) const;
    Datapoint correct21(const Datapoint& dp) const;
    // In place; any order, fastest in ascending frequency (one moving segment index).
    void correct11(std::span<Datapoint> points) const;
    void correct21(std::span<Datapoint> points) const;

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
    static void apply11(const Seg11& s, double offset, Datapoint& p);
    static void apply21(const Seg21& s, double offset, Datapoint& p);
    size_t segment(int64_t freq) const;
    // Moves hint to the segment of freq: forward by steps for ascending input, by search otherwise.
    size_t advance(size_t hint, int64_t freq) const;
    double offset(size_t seg, int64_t freq) const;

    std::vector<int64_t> freqs_;
    std::vector<Seg11> seg11_;
    std::vector<Seg21> seg21_;
};

class Calibration {
public:
    static constexpr std::array<std::string_view, 5> CAL_NAMES{"short", "open", "load", "through",
                                                               "isolation"};
    static constexpr Complex IDEAL_SHORT{-1.0, 0.0};
    static constexpr Complex IDEAL_OPEN{1.0, 0.0};
    static constexpr Complex IDEAL_LOAD{0.0, 0.0};

    Calibration();
    Calibration(const Calibration&) = delete;
    Calibration& operator=(const Calibration&) = delete;

    std::vector<std::string> notes;
    bool useIdealShort = true;
    bool useIdealOpen = true;
    bool useIdealLoad = true;
    bool useIdealThrough = true;
    double shortL0 = 0, shortL1 = 0, shortL2 = 0, shortL3 = 0, shortLength = 0;
    double openC0 = 0, openC1 = 0, openC2 = 0, openC3 = 0, openLength = 0;
    double loadR = 50, loadL = 0, loadLength = 0;
    double throughLength = 0;
    std::string source = "Manual";

    // Inserts every point of data under the standard name.
    void insert(std::string_view name, const Datapoints& data);
    size_t size() const { return dataset_.size(); }
    size_t data_size(std::string_view name) const { return dataset_.size_of(name); }
    const CalDataSet& dataset() const { return dataset_; }

    // Completeness of the current data set (not the one the terms came from). Safe from any thread.
    bool isValid1Port() const { return valid1_.load(); }
    bool isValid2Port() const { return valid2_.load(); }
    bool isCalculated() const;

    // Solves the error terms of every frequency and publishes the new state as a whole.
    // Throws ValueError with a message for the user.
    void calc_corrections();
    // Interpolators from the data set's current error terms (ValueError with fewer than two
    // frequencies); calc_corrections publishes them.
    std::shared_ptr<const CalibrationState> gen_interpolation() const;
    // The published state, or null when not calculated. Hold it for a whole block of points.
    std::shared_ptr<const CalibrationState> state() const;

    Complex gamma_short(int64_t freq) const;
    Complex gamma_open(int64_t freq) const;
    Complex gamma_load(int64_t freq) const;
    Complex gamma_through(int64_t freq) const;

    // Corrected points (the frequency kept). Without a calculated state they come back raw.
    Datapoint correct11(const Datapoint& dp) const;
    Datapoint correct21(const Datapoint& dp) const;
    Datapoints correct11(const Datapoints& data) const;
    Datapoints correct21(const Datapoints& data) const;

    // The cal file. save throws ValueError "Not a valid 1-Port calibration" (nothing written)
    // or IoError (old file intact); load throws IoError when the file cannot be read, and
    // otherwise replaces data set, notes and source; the published state stays until the next
    // calc_corrections.
    void save(const QString& filename) const;
    void load(const QString& filename);
    // The file text that save writes.
    std::string saves() const;
    void loads(std::string_view text);

private:
    void updateValidity();
    void publish(std::shared_ptr<const CalibrationState> state);

    CalDataSet dataset_;
    std::atomic<bool> valid1_{false};
    std::atomic<bool> valid2_{false};
    mutable QMutex stateMutex_;
    std::shared_ptr<const CalibrationState> state_;
};
