/*
 * Collects raw readings of the calibration standards per frequency, solves the error terms from
 * them and applies the result to measured points. Readings go into the data set through insert and
 * insertThrough; calc_corrections then solves each frequency in place and publishes a separate,
 * read-only copy of the terms. The correct methods work from that published copy alone, so new
 * readings change nothing until the next calc_corrections. The mutex guards just the pointer to
 * the copy, while the validity flags are atomics refreshed after each insertion. The data set
 * itself has no lock.
 */
#include "Calibration.hpp"

#include "Errors.hpp"
#include "Logging.hpp"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    // Fetched on the first call and kept for later ones, so nothing is looked up during static
    // initialisation.
    static const auto log = Logging::get("Calibration");
    return log;
}

constexpr double TWO_PI = 2.0 * std::numbers::pi;

// Callers cast the result to CalStandard, so CAL_NAMES must keep the order of the enumerators:
// "load" is at 2, the value of CalStandard::Load. ThroughReflection has the value 5, beyond the
// five names, and can't be reached by name.
size_t standardIndex(std::string_view name) {
    for (size_t i = 0; i < Calibration::CAL_NAMES.size(); ++i) {
        if (Calibration::CAL_NAMES[i] == name) {
            return i;
        }
    }
    throw std::invalid_argument("Invalid calibration standard: " + std::string(name));
}

// Leakage, load match and transmission tracking from the isolation and the through, whose
// model is a matched line of transmission gt. With the through connected, port 0 reads
// e00 + e10e01 e22 gt^2 / (1 - e11 e22 gt^2), so the one-port correction of that reading is
// e22 gt^2; port 1 reads e30 + e10e32 gt / (1 - e11 e22 gt^2).
void solveTransmission(CalData& cal, Complex gt) {
    // The readings are dereferenced unchecked: through, its reflection and isolation must be
    // present, and e00, e11 and delta_e must already be solved for this frequency.
    const Complex m = cal[CalStandard::ThroughReflection]->z();
    // The value is e22 gt^2, not yet e22. With e00 = 0, e11 = 0, delta_e = -1 and gt = 1, a
    // reading of 0.1 gives 0.1 / (0 + 1) = 0.1, and e22 is 0.1 as well.
    const Complex reflection = (m - cal.e00) / (m * cal.e11 - cal.delta_e);
    cal.e30 = cal[CalStandard::Isolation]->z();
    cal.e22 = reflection / (gt * gt);
    cal.e10e32 = (cal[CalStandard::Through]->z() - cal.e30) * (1.0 - cal.e11 * reflection) / gt;
}

} // namespace

Datapoint correct_delay(const Datapoint& d, double delay, bool reflect) {
    // A reflected wave runs through the line twice. At 250 MHz a delay of 1 ns turns a
    // transmission by -90 degrees and a reflection by -180; the magnitude stays the same.
    const double m = reflect ? 2.0 : 1.0;
    const Complex v = d.z() * std::exp(Complex(0.0, -TWO_PI * static_cast<double>(d.freq) * delay * m));
    return {d.freq, v.real(), v.imag()};
}

// ---- CalData, CalDataSet ----

std::optional<Datapoint>& CalData::operator[](std::string_view name) {
    return points[standardIndex(name)];
}

const std::optional<Datapoint>& CalData::operator[](std::string_view name) const {
    return points[standardIndex(name)];
}

void CalDataSet::insert(std::string_view name, const Datapoint& dp) {
    insert(static_cast<CalStandard>(standardIndex(name)), dp);
}

// Stores one reading, replacing an earlier one of the same standard at that frequency. The error
// terms already in the entry are left as they are until the next calculation.
void CalDataSet::insert(CalStandard s, const Datapoint& dp) {
    if (s == CalStandard::ThroughReflection) {
        throw std::invalid_argument("The through's reflection goes in with its transmission (insertThrough)");
    }
    CalData& entry = get(dp.freq);
    entry.freq = dp.freq;
    entry[s] = dp;
    if (s == CalStandard::Through) {
        entry[CalStandard::ThroughReflection].reset();
    }
}

void CalDataSet::insertThrough(const Datapoint& s11, const Datapoint& s21) {
    if (s11.freq != s21.freq) {
        throw std::invalid_argument("insertThrough: S11 and S21 at different frequencies");
    }
    // Must come first: inserting the transmission resets the reflection at this frequency, so the
    // other order would throw away the S11 just stored.
    insert(CalStandard::Through, s21);
    get(s11.freq)[CalStandard::ThroughReflection] = s11;
}

std::vector<int64_t> CalDataSet::frequencies() const {
    std::vector<int64_t> out;
    out.reserve(entries_.size());
    // The map is sorted by key, so the list is in ascending order, unlike items().
    for (const auto& [f, entry] : entries_) {
        out.push_back(f);
    }
    return out;
}

// The one place where an entry is created. It adds to entries_ and order_ together, so both hold
// the same frequencies, each once, and the at() in items() always finds its key.
CalData& CalDataSet::get(int64_t freq) {
    auto [it, inserted] = entries_.try_emplace(freq);
    if (inserted) {
        it->second.freq = freq;
        order_.push_back(freq);
    }
    return it->second;
}

// Unlike get, a lookup here adds no entry. That matters because an empty entry would make the
// whole set incomplete.
const CalData* CalDataSet::find(int64_t freq) const {
    const auto it = entries_.find(freq);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<std::pair<int64_t, CalData*>> CalDataSet::items() {
    std::vector<std::pair<int64_t, CalData*>> out;
    out.reserve(order_.size());
    for (int64_t f : order_) {
        // Map nodes do not move when others are added, so these pointers stay good while the data
        // set lives and is not replaced.
        out.emplace_back(f, &entries_.at(f));
    }
    return out;
}

std::vector<const CalData*> CalDataSet::values() const {
    std::vector<const CalData*> out;
    out.reserve(entries_.size());
    for (const auto& [f, entry] : entries_) {
        out.push_back(&entry);
    }
    return out;
}

size_t CalDataSet::size_of(std::string_view name) const {
    return size_of(static_cast<CalStandard>(standardIndex(name)));
}

size_t CalDataSet::size_of(CalStandard s) const {
    return static_cast<size_t>(
        std::count_if(entries_.begin(), entries_.end(), [s](const auto& e) { return e.second.has(s); }));
}

// One entry without short, open or load fails the whole set, so standards swept on different
// frequency grids do not add up to a complete one. At least one frequency other than 0 Hz is
// needed, which also rules out an empty set.
bool CalDataSet::complete1port() const {
    bool nonZero = false;
    for (const auto& [f, entry] : entries_) {
        if (!entry.has(CalStandard::Short) || !entry.has(CalStandard::Open) ||
            !entry.has(CalStandard::Load)) {
            return false;
        }
        nonZero = nonZero || f != 0;
    }
    return nonZero;
}

bool CalDataSet::complete2port() const {
    // Tested first because all_of is true for an empty range.
    if (!complete1port()) {
        return false;
    }
    return std::all_of(entries_.begin(), entries_.end(), [](const auto& e) {
        return e.second.has(CalStandard::Through) && e.second.has(CalStandard::Isolation);
    });
}

bool CalDataSet::completeThroughReflection() const {
    return complete2port() && std::all_of(entries_.begin(), entries_.end(), [](const auto& e) {
               return e.second.has(CalStandard::ThroughReflection);
           });
}

// ---- Calibration ----

Calibration::Calibration() = default;

void Calibration::insert(std::string_view name, const Datapoints& data) {
    // The name is resolved before the loop, so an unknown one throws with nothing inserted, even
    // when data is empty.
    const auto s = static_cast<CalStandard>(standardIndex(name));
    for (const Datapoint& dp : data) {
        dataset_.insert(s, dp);
    }
    // The old date belonged to the previous standards; clearing it lets calc_corrections stamp a
    // new one.
    date = {};
    updateValidity();
}

void Calibration::insertThrough(const Datapoints& s11, const Datapoints& s21) {
    if (s11.size() != s21.size()) {
        throw ValueError("The through's S11 and S21 differ in length: " + std::to_string(s11.size()) +
                         " and " + std::to_string(s21.size()) + " points.");
    }
    // A full pass of checks before the first insertion, so a mismatch at a late point leaves the
    // data set untouched. The message counts points from 1.
    for (size_t k = 0; k < s11.size(); ++k) {
        if (s11[k].freq != s21[k].freq) {
            throw ValueError("The through's S11 and S21 are not on the same frequencies (point " +
                             std::to_string(k + 1) + ").");
        }
    }
    for (size_t k = 0; k < s11.size(); ++k) {
        dataset_.insertThrough(s11[k], s21[k]);
    }
    date = {};
    updateValidity();
}

// Has to run after each change of dataset_. Other threads read the stored flags instead of walking
// the map, which may be changing at that moment.
void Calibration::updateValidity() {
    valid1_.store(dataset_.complete1port());
    valid2_.store(dataset_.complete2port());
    validReflection_.store(dataset_.completeThroughReflection());
}

bool Calibration::isCalculated() const {
    return state() != nullptr;
}

std::shared_ptr<const CalibrationState> Calibration::state() const {
    // Only the pointer is copied under the lock. The caller's copy keeps the state alive even if
    // another one is published meanwhile.
    QMutexLocker lock(&stateMutex_);
    return state_;
}

void Calibration::publish(std::shared_ptr<const CalibrationState> state) {
    // The old state is released outside the lock; a sweep may still hold it for its block.
    QMutexLocker lock(&stateMutex_);
    // The swap leaves the old pointer in the parameter, which is destroyed after the lock, so
    // freeing a large state does not hold up readers.
    state_.swap(state);
}

// An ideal standard becomes an empty optional, whatever numbers its members hold. The Length
// members are passed on as delays, not distances.
CalStandards Calibration::standards() const {
    CalStandards s;
    if (!useIdealShort) {
        s.shortStandard = ShortModel{{shortL0, shortL1, shortL2, shortL3}, {shortLength, shortLoss, shortZ0}};
    }
    if (!useIdealOpen) {
        s.openStandard = OpenModel{{openC0, openC1, openC2, openC3}, {openLength, openLoss, openZ0}};
    }
    if (!useIdealLoad) {
        s.loadStandard = LoadModel{loadR, loadL, loadC, {loadLength, loadLoss, loadZ0}};
    }
    if (!useIdealThrough) {
        s.throughStandard = ThroughModel{throughLength, throughLoss};
    }
    return s;
}

// The reverse of standards(). An empty optional only sets the ideal flag; the numbers of that
// standard stay, so clearing the flag later brings them back into use.
void Calibration::setStandards(const CalStandards& s) {
    useIdealShort = !s.shortStandard;
    if (const auto& m = s.shortStandard) {
        shortL0 = m->L[0], shortL1 = m->L[1], shortL2 = m->L[2], shortL3 = m->L[3];
        shortLength = m->offset.delay, shortLoss = m->offset.loss, shortZ0 = m->offset.z0;
    }
    useIdealOpen = !s.openStandard;
    if (const auto& m = s.openStandard) {
        openC0 = m->C[0], openC1 = m->C[1], openC2 = m->C[2], openC3 = m->C[3];
        openLength = m->offset.delay, openLoss = m->offset.loss, openZ0 = m->offset.z0;
    }
    useIdealLoad = !s.loadStandard;
    if (const auto& m = s.loadStandard) {
        loadR = m->R, loadL = m->L, loadC = m->C;
        loadLength = m->offset.delay, loadLoss = m->offset.loss, loadZ0 = m->offset.z0;
    }
    useIdealThrough = !s.throughStandard;
    if (const auto& m = s.throughStandard) {
        throughLength = m->delay, throughLoss = m->loss;
    }
}

Complex Calibration::gamma_short(int64_t freq) const {
    if (useIdealShort) {
        return IDEAL_SHORT;
    }
    logger()->debug("Using short calibration set values.");
    // standards() fills this optional exactly when the ideal flag is off, so after the return
    // above it holds a value. The open, load and through versions rely on the same rule.
    return gammaShort(*standards().shortStandard, static_cast<double>(freq));
}

Complex Calibration::gamma_open(int64_t freq) const {
    if (useIdealOpen) {
        return IDEAL_OPEN;
    }
    logger()->debug("Using open calibration set values.");
    return gammaOpen(*standards().openStandard, static_cast<double>(freq));
}

Complex Calibration::gamma_load(int64_t freq) const {
    if (useIdealLoad) {
        return IDEAL_LOAD;
    }
    logger()->debug("Using load calibration set values.");
    return gammaLoad(*standards().loadStandard, static_cast<double>(freq));
}

Complex Calibration::gamma_through(int64_t freq) const {
    if (useIdealThrough) {
        // A transmission, not a reflection: 1 means no loss and no delay.
        return {1.0, 0.0};
    }
    logger()->debug("Using through calibration set values.");
    return transmissionThrough(*standards().throughStandard, static_cast<double>(freq));
}

void Calibration::calc_corrections() {
    // This check stands before the try, so incomplete data throws and leaves the published state
    // in effect, whereas a failure inside the try clears it.
    if (!dataset_.complete1port()) {
        logger()->warn("Tried to calibrate from insufficient data.");
        throw ValueError(
            "All of short, open and load calibration stepsmust be completed for calibration to be "
            "applied.");
    }
    logger()->debug("Calculating calibration for {} points.", size());
    // The data set does not change during the loop, so completeness is the same for each entry.
    const bool twoPort = dataset_.complete2port();
    const bool loadMatch = dataset_.completeThroughReflection();
    try {
        for (auto [freq, cal] : dataset_.items()) {
            const Complex g1 = gamma_short(freq), g2 = gamma_open(freq), g3 = gamma_load(freq);
            for (const auto& [g, name] : {std::pair{g1, "short"}, {g2, "open"}, {g3, "load"}}) {
                // Checked here because a NaN would slip past the zero test on den: NaN compares
                // unequal to zero.
                if (!std::isfinite(g.real()) || !std::isfinite(g.imag())) {
                    throw ValueError(std::string("The ") + name +
                                     " standard has no finite reflection at frequency " +
                                     std::to_string(freq) + "Hz.");
                }
            }
            // Completeness was established above for every entry, so these optionals hold values.
            const Complex m1 = (*cal)[CalStandard::Short]->z();
            const Complex m2 = (*cal)[CalStandard::Open]->z();
            const Complex m3 = (*cal)[CalStandard::Load]->z();
            // Each standard gives one linear equation, e00 + g m e11 - g delta_e = m, and den is
            // the common divisor of the three solutions. For ideal standards it reduces to m2 -
            // m1, which is zero when short and open read the same.
            const Complex den = g1 * (g2 - g3) * m1 + g2 * g3 * m2 - g2 * g3 * m3 - (g2 * m2 - g3 * m3) * g1;
            if (den == Complex(0.0, 0.0)) {
                logger()->error(
                    "Division error - did you use the same measurement for two of short, open and load?");
                throw ValueError("Two of short, open and load returned the same values at frequency " +
                                 std::to_string(freq) + "Hz.");
            }
            // With ideal standards e00 comes out as the load reading. Readings of -0.9, 1.1 and
            // 0.1 for short, open and load give den = 2, e00 = 0.1, e11 = 0 and delta_e = -1.
            cal->e00 = -((g2 * m3 - g3 * m3) * g1 * m2 -
                         (g2 * g3 * m2 - g2 * g3 * m3 - (g3 * m2 - g2 * m3) * g1) * m1) /
                       den;
            cal->e11 = ((g2 - g3) * m1 - g1 * (m2 - m3) + g3 * m2 - g2 * m3) / den;
            cal->delta_e = -((g1 * (m2 - m3) - g2 * m2 + g3 * m3) * m1 + (g2 * m3 - g3 * m3) * m2) / den;
            if (loadMatch) {
                // Called only now because it uses the three reflection terms just solved.
                solveTransmission(*cal, gamma_through(freq));
                continue;
            }
            // Reset on purpose: an earlier calculation with the through's reflection may have left
            // a value in this entry.
            cal->e22 = 0.0; // not measured
            if (twoPort) {
                const Complex gt = gamma_through(freq);
                cal->e30 = (*cal)[CalStandard::Isolation]->z();
                cal->e10e32 =
                    ((*cal)[CalStandard::Through]->z() / gt - cal->e30) * (1.0 - cal->e11 * cal->e11);
            }
        }
        // Reached only when every frequency is solved, so readers never see a partly calculated
        // set. Building the interpolators can throw too, and then the handler below applies.
        publish(gen_interpolation());
        // A date already set, such as that of a loaded file, survives a recalculation.
        if (!date.isValid()) {
            date = QDateTime::currentDateTime();
        }
    } catch (...) {
        // A failed calculation leaves no calibration in effect rather than a stale one.
        publish(nullptr);
        // Passed on unchanged, so the caller still gets the message for the user.
        throw;
    }
    logger()->debug("Calibration correctly calculated.");
}

std::shared_ptr<const CalibrationState> Calibration::gen_interpolation() const {
    std::vector<int64_t> freqs;
    std::vector<ErrorTerms> terms;
    freqs.reserve(dataset_.size());
    terms.reserve(dataset_.size());
    // values() runs in ascending frequency, so freqs is sorted, and entry i of terms belongs to
    // entry i of freqs. The terms are copied, which keeps the state apart from later changes to
    // the data set.
    for (const CalData* cal : dataset_.values()) {
        freqs.push_back(cal->freq);
        terms.push_back({cal->e00, cal->e11, cal->delta_e, cal->e30, cal->e10e32, cal->e22});
    }
    return std::make_shared<const CalibrationState>(std::move(freqs), terms,
                                                    dataset_.completeThroughReflection());
}

Datapoint Calibration::correct11(const Datapoint& dp) const {
    // Taken once and then both tested and used, so a state cleared in between can't turn into a
    // null access.
    const auto st = state();
    return st ? st->correct11(dp) : dp;
}

Datapoint Calibration::correct21(const Datapoint& dp) const {
    const auto st = state();
    return st ? st->correct21(dp) : dp;
}

Datapoints Calibration::correct11(const Datapoints& data) const {
    Datapoints out = data;
    // One state serves the whole list, so a calculation finishing midway can't mix old and new
    // terms in one result.
    if (const auto st = state()) {
        st->correct11(out);
    }
    return out;
}

Datapoints Calibration::correct21(const Datapoints& data) const {
    Datapoints out = data;
    if (const auto st = state()) {
        st->correct21(out);
    }
    return out;
}
