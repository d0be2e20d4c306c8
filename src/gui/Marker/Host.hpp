#pragma once
// What the marker panel and the marker settings window need from the window that owns the
// markers (the main window implements it; tests use a small stand-in).
#include "gui/Marker/Widget.hpp"

#include <QList>

class QSettings;
class DeltaMarker;

class MarkerHost {
public:
    virtual ~MarkerHost() = default;

    // The application settings store (INI, shared with the rest of the program).
    virtual QSettings& markerSettings() = 0;
    // The numbered markers in order.
    virtual const QList<Marker*>& markerList() const = 0;
    virtual DeltaMarker* deltaMarker() = 0;
    // Takes a new numbered marker and owns it from then on: appends it to the list and
    // answers its updated signal.
    virtual void addMarker(Marker* marker) = 0;
    // The widget the numbered markers' readout boxes go in, if it exists yet.
    virtual QWidget* markerReadoutParent() { return nullptr; }
    // The column of marker readouts.
    virtual bool isMarkerDataVisible() const = 0;
    virtual void setMarkerDataVisible(bool visible) = 0;
    // The delta marker's readout box.
    virtual void setDeltaMarkerVisible(bool visible) = 0;
};
