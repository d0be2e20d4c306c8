#pragma once
// The marker readouts as numbers: one value per point for every readout id the marker settings
// store that stands for a single number, plus serx (the series reactance). Searches, limit
// checks, the window and the command line all read a quantity through this catalogue.
#include "core/RFTools.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

enum class ReadoutSource { S11, S21 };

// How a readout runs between two neighbouring points, which decides whether a level between
// their values is crossed on the way:
//   Continuous  every value in between, along the straight line a chart draws;
//   Angle       degrees wrapping at ±180, the shorter way round;
//   Reciprocal  a change of sign passes through infinity, never through zero (a capacitance
//               from a reactance, a parallel resistance).
enum class Continuity { Continuous, Angle, Reciprocal };

struct Readout {
    std::string_view id;
    std::string_view name; // the readout box's caption
    std::string_view unit; // "dB", "Ω", "°", "s", "H", "F", "m"; empty for a ratio
    ReadoutSource source;
    Continuity continuity;
    bool needsNeighbours; // group delay: a point alone has none
};

// The readouts with one number per point, in the marker table's order, serx last.
std::span<const Readout> numeric_readouts();

// A numeric readout by id; nullptr for ids without a single number (actualfreq, impedance,
// admittance, serlc, parlc, s11polar, s21polar) and for unknown ids.
const Readout* find_readout(std::string_view id);

// Whether id is a marker readout at all, numeric or not.
bool is_marker_readout(std::string_view id);

struct ReadoutOptions {
    // The display option that shows return loss as a positive number.
    bool returnLossPositive = false;
};

// The readout at one frequency from the S11 and S21 point there (the one the readout does not
// read is ignored); empty for group delay, which needs the neighbours (see readout_trace).
// VSWR is infinite from a reflection of magnitude 1 on, as the analyses read it.
std::optional<double> readout(const Readout& r, const Datapoint& s11, const Datapoint& s21,
                              ReadoutOptions options = {});

// The same by id; empty also for an id without a single number.
std::optional<double> readout(std::string_view id, const Datapoint& s11, const Datapoint& s21,
                              ReadoutOptions options = {});

// One readout over a sweep; NaN where a point has no value.
struct Trace {
    const Readout* readout = nullptr;
    std::vector<int64_t> frequencies;
    std::vector<double> values;

    size_t size() const { return values.size(); }
    bool empty() const { return values.empty(); }
};

// The readout at every point of its list (S11 or S21). Empty when that list is; group delay
// needs two points or more.
Trace readout_trace(const Readout& r, const Datapoints& s11, const Datapoints& s21,
                    ReadoutOptions options = {});

// The traces of one sweep, each readout computed once, when first asked for: what the markers'
// searches and the limit checks after a sweep share. The lists must outlive it.
class SweepReadouts {
public:
    SweepReadouts(const Datapoints& s11, const Datapoints& s21, ReadoutOptions options = {});
    const Trace& trace(const Readout& r);

private:
    const Datapoints& s11_;
    const Datapoints& s21_;
    ReadoutOptions options_;
    std::vector<std::optional<Trace>> traces_; // by catalogue position
};
