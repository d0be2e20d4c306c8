#pragma once
// A numbered marker's own search: what it looks for (mode, readout, target, band), whether it
// follows every completed sweep, and the bandwidth readout around its hit. Kept per marker in
// the settings store beside the marker's colour.
#include "core/MarkerSearch.hpp"
#include "core/RFTools.hpp"

#include <QString>
#include <optional>

class QSettings;

struct MarkerSearchSettings {
    std::optional<SearchMode> mode; // none: manual, the marker stays where it is put
    QString readout = QStringLiteral("vswr");
    double target = 0.0;
    std::optional<FrequencyBand> band;
    bool track = false;
    bool bandwidth = false;
    double drop = 3.0; // dB below a maximum, above a minimum

    // Malformed or absent values fall back to the defaults above, one by one.
    static MarkerSearchSettings load(QSettings& settings, int marker);
    void save(QSettings& settings, int marker) const;
    friend bool operator==(const MarkerSearchSettings&, const MarkerSearchSettings&) = default;
};

// The settings keys of marker n ("Marker1Search", ...).
namespace MarkerSearchKeys {
QString mode(int marker);
QString readout(int marker);
QString target(int marker);
QString band(int marker);
QString track(int marker);
QString bandwidth(int marker);
QString drop(int marker);
} // namespace MarkerSearchKeys

struct MarkerSearchOutcome {
    std::optional<SearchHit> hit; // where the marker goes; none in manual mode or when not found
    // A target or zero search: the nearest crossings at or below the marker and above it.
    std::optional<SearchHit> below;
    std::optional<SearchHit> above;
    std::optional<Bandwidth> bandwidth;
    QString text;        // the hit (or why there is none) and the bandwidth, for the marker's box
    bool failed = false; // nothing found, or the search could not run
};

// Whether a drop below a maximum (above a minimum) means a bandwidth: for a level in dB.
bool bandwidth_applies(const Readout& readout);

// The search on one sweep. A next peak or valley starts beyond `from` (the marker's frequency,
// or none), upwards. A target or zero search looks for the nearest crossing on either side of
// `marker` (the marker's frequency; without one, from the band's low end upwards) and moves to
// the nearer. A maximum, minimum, peak or valley counts only when it stands above the noise
// (stands_above_noise over the band); a next peak or valley search passes over those that do
// not. The bandwidth needs a maximum or minimum to hang from: it is taken below a maximum or
// peak, above a minimum or valley, on readouts in dB only.
MarkerSearchOutcome run_marker_search(const MarkerSearchSettings& settings, const Datapoints& s11,
                                      const Datapoints& s21, std::optional<double> from,
                                      bool returnLossPositive, std::optional<double> marker = std::nullopt);
