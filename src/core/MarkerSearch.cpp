#include "core/MarkerSearch.hpp"

#include <cstdlib>

MarkerPlace find_marker_place(const Datapoints& data, int64_t frequency) {
    MarkerPlace place;
    if (data.empty()) {
        return place;
    }
    const size_t n = data.size();
    const int64_t f = frequency;
    // A single point has no step: only its own frequency lies on the data.
    const int64_t lowStep = n > 1 ? data[1].freq - data[0].freq : 0;
    const int64_t highStep = n > 1 ? data[n - 1].freq - data[n - 2].freq : 0;
    if (static_cast<double>(f) + static_cast<double>(lowStep) / 2 < static_cast<double>(data[0].freq) ||
        static_cast<double>(f) - static_cast<double>(highStep) / 2 > static_cast<double>(data[n - 1].freq)) {
        return place;
    }
    int64_t best = data[n - 1].freq;
    for (size_t i = 0; i < n; ++i) {
        const int64_t distance = std::llabs(data[i].freq - f);
        if (distance <= best) {
            best = distance;
            continue;
        }
        place.location = static_cast<int>(i) - 1;
        place.next = data[i].freq;
        if (i >= 2) {
            place.previous = data[i - 2].freq;
        }
        return place;
    }
    place.location = static_cast<int>(n) - 1;
    if (n >= 2) {
        place.previous = data[n - 2].freq;
    }
    return place;
}
