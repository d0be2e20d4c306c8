#pragma once
// Readout kinds of a marker and the neighbourhood a placed marker keeps of both sweeps.
#include "core/RFTools.hpp"

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

namespace Values {

struct Label {
    QString label_id;
    QString name;        // row caption in the readout box
    QString description; // text in the marker settings list
    bool default_active;
};

// Fixed order: the order of the settings list and the table order that selections follow.
extern const std::array<Label, 25> TYPES;

// The ids whose default is active, in table order.
QStringList default_label_ids();

// The table entry for an id, or nullptr for an id the table does not know.
const Label* find_label(const QString& label_id);

// A marker's frequency and, once placed, three consecutive points of each list with the
// marker's point in the middle (ends repeat the end point). The point's frequency is the
// middle point's; the marker's own frequency need not be a point's.
struct Value {
    int64_t freq = 0;
    Datapoints s11data;
    Datapoints s21data;

    // Keeps the neighbourhood of index. S21 is kept only when it matches S11 point for point;
    // otherwise its neighbourhood would describe other frequencies.
    void store(size_t index, const Datapoints& s11, const Datapoints& s21);
};

} // namespace Values
