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
    double drop = 3.0; // in the readout's unit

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
    std::optional<Bandwidth> bandwidth;
    QString text;        // the hit (or why there is none) and the bandwidth, for the marker's box
    bool failed = false; // nothing found, or the search could not run
};

// The search on one sweep. A next peak or valley starts beyond `from` (the marker's frequency,
// or none), upwards. The bandwidth needs a maximum or minimum to hang from: it is taken below a
// maximum or peak, above a minimum or valley.
MarkerSearchOutcome run_marker_search(const MarkerSearchSettings& settings, const Datapoints& s11,
                                      const Datapoints& s21, std::optional<double> from,
                                      bool returnLossPositive);
