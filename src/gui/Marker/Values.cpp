/*
 * Holds the table of readout kinds that markers can show, and cuts the small window of sweep
 * points that a placed marker keeps. Ids are the link to the rest: a selection is a list of ids,
 * and find_label turns each one back into its caption. Value::store copies points instead of
 * referring to the sweep, so what a marker holds outlives the lists it came from.
 */
#include "gui/Marker/Values.hpp"

#include <algorithm>

namespace Values {

// The ids are lookup keys for Marker's texts, labels and field selections, so a changed id no
// longer matches a selection that holds the old one. Too many rows for the declared size fail to
// compile, but too few leave entries with empty strings at the end.
const std::array<Label, 25> TYPES = {{
    {"actualfreq", "Frequency", "Actual frequency", true},
    {"lambda", "Wavelength", "Wavelength", false},
    {"impedance", "Impedance", "Impedance", true},
    {"admittance", "Admittance", "Admittance", false},
    {"serr", "Series R", "Series R", false},
    {"serlc", "Series X", "Series equivalent L/C", false},
    {"serl", "Series L", "Series equivalent L", true},
    {"serc", "Series C", "Series equivalent C", true},
    {"parr", "Parallel R", "Parallel R", true},
    {"parlc", "Parallel X", "Parallel equivalent L/C", true},
    {"parl", "Parallel L", "Parallel equivalent L", false},
    {"parc", "Parallel C", "Parallel equivalent C", false},
    {"vswr", "VSWR", "VSWR", true},
    {"returnloss", "Return loss", "Return loss", true},
    {"s11mag", "|S11|", "S11 Magnitude", false},
    {"s11q", "Quality factor", "S11 Quality factor", true},
    {"s11z", "S11 |Z|", "S11 Z Magnitude", false},
    {"s11phase", "S11 Phase", "S11 Phase", true},
    {"s11polar", "S11 Polar", "S11 Polar", false},
    {"s11groupdelay", "S11 Group Delay", "S11 Group Delay", false},
    {"s21gain", "S21 Gain", "S21 Gain", true},
    {"s21mag", "|S21|", "S21 Magnitude", false},
    {"s21phase", "S21 Phase", "S21 Phase", true},
    {"s21polar", "S21 Polar", "S21 Polar", false},
    {"s21groupdelay", "S21 Group Delay", "S21 Group Delay", false},
}};

QStringList default_label_ids() {
    QStringList ids;
    for (const Label& label : TYPES) {
        if (label.default_active) {
            ids.append(label.label_id);
        }
    }
    return ids;
}

// Linear search with an exact, case-sensitive match. The pointer refers into TYPES itself, so the
// caller must not delete it.
const Label* find_label(const QString& label_id) {
    const auto it = std::find_if(TYPES.begin(), TYPES.end(),
                                 [&](const Label& label) { return label.label_id == label_id; });
    return it == TYPES.end() ? nullptr : &*it;
}

namespace {
// Clamps the index to the list and repeats the end point where a neighbour is absent, so a list
// that is not empty gives exactly three points. With 5 points, index 4 gives points 3, 4, 4 and
// index 0 gives 0, 0, 1; a single point comes back three times.
Datapoints neighbourhood(const Datapoints& data, size_t index) {
    if (data.empty()) {
        return {};
    }
    const size_t last = data.size() - 1;
    const size_t mid = std::min(index, last);
    const size_t before = mid == 0 ? 0 : mid - 1;
    const size_t after = std::min(mid + 1, last);
    return {data[before], data[mid], data[after]};
}
} // namespace

void Value::store(size_t index, const Datapoints& s11, const Datapoints& s21) {
    s11data = neighbourhood(s11, index);
    s21data = s21.size() == s11.size() ? neighbourhood(s21, index) : Datapoints{};
}

} // namespace Values
