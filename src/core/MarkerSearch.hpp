#pragma once
// Where a marker at a frequency lands on a sweep: the nearest point, with its neighbours'
// frequencies for stepping. Shared by the markers and the command line.
#include "core/RFTools.hpp"

#include <cstdint>

struct MarkerPlace {
    int location = -1;     // index of the point, −1 when off the data
    int64_t next = -1;     // frequency of the point above, −1 for none
    int64_t previous = -1; // frequency of the point below, −1 for none
};

// The first local minimum of the distance wins; exactly between two points the higher one.
// More than half a step below the first or above the last point is off the data.
MarkerPlace find_marker_place(const Datapoints& data, int64_t frequency);
