#pragma once
// The differences between two markers (b minus a), in the readout layout of a marker.
#include "gui/Marker/Widget.hpp"

class DeltaMarker : public Marker {
    Q_OBJECT
public:
    // Given the box parent (the main window's hidden delta box), the readout form waits for
    // ensureForm(), when the box is first shown.
    explicit DeltaMarker(const QString& name = {}, QObject* parent = nullptr, QWidget* boxParent = nullptr);

    void set_markers(Marker* marker_a, Marker* marker_b);
    // Readouts from the neighbourhoods the two markers stored; empty until both have one.
    void updateLabels();

    Marker* markerA() const { return marker_a; }
    Marker* markerB() const { return marker_b; }

private:
    QPointer<Marker> marker_a;
    QPointer<Marker> marker_b;
};
