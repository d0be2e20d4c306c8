#pragma once
// The program's own calibration: raw standard measurements per frequency, the three-term
// reflection model and the transmission terms solved from them, correction, and the cal file.
#include "core/CalibrationState.hpp"
#include "core/RFTools.hpp"
#include "core/StandardModels.hpp"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// An offset delay: d's value times exp(-j 2 pi f delay m), m = 2 for a reflection, else 1.
Datapoint correct_delay(const Datapoint& d, double delay, bool reflect = false);

// ThroughReflection is the through's S11, read in the same sweep as its S21 (Through); it has
// no name of its own and goes in only together with its transmission (insertThrough).
enum class CalStandard { Short, Open, Load, Through, Isolation, ThroughReflection };

// One calibration frequency: the measured standards and the error terms computed from them.
struct CalData {
    // Indexed by CalStandard.
    std::array<std::optional<Datapoint>, 6> points;
    int64_t freq = 0;
    // e22 (load match) is measured only with the through's reflection; 0 otherwise.
    Complex e00, e11, delta_e, e30, e10e32, e22;

    std::optional<Datapoint>& operator[](CalStandard s) { return points[static_cast<size_t>(s)]; }
    const std::optional<Datapoint>& operator[](CalStandard s) const { return points[static_cast<size_t>(s)]; }
    // By standard name ("short", ...); another name is std::invalid_argument naming it.
    std::optional<Datapoint>& operator[](std::string_view name);
    const std::optional<Datapoint>& operator[](std::string_view name) const;
    bool has(CalStandard s) const { return (*this)[s].has_value(); }

    // The data line of the cal file (needs short, open and load); the through's reflection
    // follows the ten numbers of a 2-port line.
    std::string text() const;
};

// All calibration frequencies, entries created on first use.
class CalDataSet {
public:
    // A through's transmission alone drops any reflection held at its frequency: the two must
    // come from one sweep. ThroughReflection is std::invalid_argument here.
    void insert(std::string_view name, const Datapoint& dp);
    void insert(CalStandard s, const Datapoint& dp);
    // The through as one sweep reads it; both points at one frequency (std::invalid_argument otherwise).
    void insertThrough(const Datapoint& s11, const Datapoint& s21);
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
    // Complete for two ports, and every through holds its reflection.
    bool completeThroughReflection() const;

private:
    std::map<int64_t, CalData> entries_;
    std::vector<int64_t> order_;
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
    // The standards in SI units; each offset line also has a loss (ohm/s) and an impedance.
    double shortL0 = 0, shortL1 = 0, shortL2 = 0, shortL3 = 0, shortLength = 0;
    double shortLoss = 0, shortZ0 = REF_IMPEDANCE;
    double openC0 = 0, openC1 = 0, openC2 = 0, openC3 = 0, openLength = 0;
    double openLoss = 0, openZ0 = REF_IMPEDANCE;
    double loadR = 50, loadL = 0, loadC = 0, loadLength = 0;
    double loadLoss = 0, loadZ0 = REF_IMPEDANCE;
    double throughLength = 0, throughLoss = 0;
    std::string source = "Manual";
    // When it was made: a loaded file's last change, else when it was first calculated from
    // the standards it holds (new standards clear it). User-interface thread only.
    QDateTime date;

    // Inserts every point of data under the standard name.
    void insert(std::string_view name, const Datapoints& data);
    // The through's S11 and S21 from one sweep, point by point on the same frequencies
    // (ValueError otherwise, nothing inserted). With it the load match of port 1 is measured.
    void insertThrough(const Datapoints& s11, const Datapoints& s21);
    size_t size() const { return dataset_.size(); }
    size_t data_size(std::string_view name) const { return dataset_.size_of(name); }
    const CalDataSet& dataset() const { return dataset_; }

    // Completeness of the current data set (not the one the terms came from). Safe from any thread.
    bool isValid1Port() const { return valid1_.load(); }
    bool isValid2Port() const { return valid2_.load(); }
    // Complete for two ports with every through's reflection: calc_corrections measures the load
    // match, S21 gets the enhanced response, and correction by reversal is possible.
    bool hasThroughReflection() const { return validReflection_.load(); }
    bool isCalculated() const;

    // Solves the error terms of every frequency and publishes the new state as a whole.
    // Throws ValueError with a message for the user.
    void calc_corrections();
    // Interpolators from the data set's current error terms (ValueError with fewer than two
    // frequencies); calc_corrections publishes them.
    std::shared_ptr<const CalibrationState> gen_interpolation() const;
    // The published state, or null when not calculated. Hold it for a whole block of points.
    std::shared_ptr<const CalibrationState> state() const;

    // The standards the members above describe (ideal where the use-ideal flag is set), and
    // the members set from standards.
    CalStandards standards() const;
    void setStandards(const CalStandards& standards);
    // The standards recorded in the file last loaded; none for a file written before files
    // recorded them (or for a calibration not loaded from a file). load and loads leave the
    // members alone: setStandards(*fileStandards()) computes as the file's maker did.
    const std::optional<CalStandards>& fileStandards() const { return fileStandards_; }

    Complex gamma_short(int64_t freq) const;
    Complex gamma_open(int64_t freq) const;
    Complex gamma_load(int64_t freq) const;
    Complex gamma_through(int64_t freq) const;

    // Corrected points (the frequency kept). Without a calculated state they come back raw.
    // S21 alone gets the response model; state()->correct with the same sweep's S11 gives the
    // enhanced response when the calibration holds the through's reflection.
    Datapoint correct11(const Datapoint& dp) const;
    Datapoint correct21(const Datapoint& dp) const;
    Datapoints correct11(const Datapoints& data) const;
    Datapoints correct21(const Datapoints& data) const;

    // The cal file, with the standards() in comment lines that older readers skip. save throws
    // ValueError "Not a valid 1-Port calibration" (nothing written) or IoError (old file
    // intact); load throws IoError when the file cannot be read and ValueError when its
    // standards' lines are damaged (nothing changed then), and otherwise replaces data set,
    // notes, source and fileStandards; the published state stays until the next calc_corrections.
    void save(const QString& filename) const;
    void load(const QString& filename);
    // The file text that save writes.
    std::string saves() const;
    void loads(std::string_view text);

private:
    void updateValidity();
    void publish(std::shared_ptr<const CalibrationState> state);

    CalDataSet dataset_;
    std::optional<CalStandards> fileStandards_;
    std::atomic<bool> valid1_{false};
    std::atomic<bool> valid2_{false};
    std::atomic<bool> validReflection_{false};
    mutable QMutex stateMutex_;
    std::shared_ptr<const CalibrationState> state_;
};

// A cal file read into a calibration of its own, not calculated, whose standards are those the
// file records; a file that records none (written before files recorded them) leaves them ideal,
// and standards empty. Throws as Calibration::load.
struct CalibrationFromFile {
    std::shared_ptr<Calibration> calibration;
    std::optional<CalStandards> standards;
};
CalibrationFromFile readCalibrationFile(const QString& path);
