/*
 * Draws the group delay of a sweep in nanoseconds over frequency. Delays are computed when data or
 * a reference is set, not at each paint, and are stored by the index of their point. Painting
 * first settles minDelay, maxDelay and span, then converts delays to rows with them. The
 * conversions between delay and position read the same fields, so outside a paint they answer for
 * the range painted last.
 */
#include "gui/Charts/GroupDelay.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

GroupDelayChart::GroupDelayChart(const QString& name, QWidget* parent)
    : FrequencyChart(name, parent) {
    minDisplayValue = -180;
    maxDisplayValue = 180;
    setupGeometry(40);
}

// groupDelays works in seconds; the factor turns 2.5e-9 s into 2.5 ns.
std::vector<double> GroupDelayChart::calculateGroupDelay(const Datapoints& points) {
    std::vector<double> delays = groupDelays(points);
    std::transform(delays.begin(), delays.end(), delays.begin(),
                   [](double seconds) { return seconds * 1e9; });
    return delays;
}

void GroupDelayChart::setData(DataSnapshot data) {
    // The delays have to be computed before the snapshot is moved into the base class. A null
    // snapshot leaves them empty.
    groupDelay_ = data ? calculateGroupDelay(*data) : std::vector<double>{};
    FrequencyChart::setData(std::move(data));
}

void GroupDelayChart::setReference(DataSnapshot reference) {
    groupDelayReference_ = reference ? calculateGroupDelay(*reference) : std::vector<double>{};
    FrequencyChart::setReference(std::move(reference));
}

void GroupDelayChart::resetReference() {
    groupDelayReference_.clear();
    FrequencyChart::resetReference();
}

int GroupDelayChart::getYPositionFromDelay(double delay) const {
    return ChartScale::ValueAxis{maxDelay, span, topMargin, chartHeight}.y(delay);
}

// Finds the point by a linear search for an equal one, so the cost grows with the length of the
// lists.
double GroupDelayChart::getYPosition(const Datapoint& point) const {
    for (const auto& [list, delays] :
         {std::pair{&data(), &groupDelay_}, std::pair{&reference(), &groupDelayReference_}}) {
        const auto it = std::find(list->begin(), list->end(), point);
        if (it == list->end()) {
            continue;
        }
        const auto index = static_cast<size_t>(it - list->begin());
        if (index < delays->size() && std::isfinite((*delays)[index])) {
            return getYPositionFromDelay((*delays)[index]);
        }
        // A point found in the data but lacking a finite delay ends the search; it does not take a
        // delay from the reference.
        break;
    }
    return std::nan("");
}

std::vector<double> GroupDelayChart::valueAtPosition(double y) const {
    return {ChartScale::ValueAxis{maxDelay, span, topMargin, chartHeight}.valueAt(y)};
}

void GroupDelayChart::drawChart(QPainter& painter) {
    drawFrame(painter, name_ + " (ns)", 20);
}

// Fills the shared buffer rows_ using the current maxDelay and span. Each call overwrites the
// previous rows, so a curve must be drawn before the rows of the next are made.
void GroupDelayChart::rowsOf(const std::vector<double>& delays) {
    rows_.resize(delays.size());
    for (size_t i = 0; i < delays.size(); ++i) {
        rows_[i] = ChartScale::ValueAxis{maxDelay, span, topMargin, chartHeight}.row(delays[i]);
    }
}

void GroupDelayChart::drawValues(QPainter& painter) {
    if (data().empty() && reference().empty()) {
        return;
    }
    Limits limits = fixedLimits();
    if (!fixedValues) {
        // Without any delay the fixed limits stand in.
        limits = wholeLimitsAround(groupDelay_.empty() ? groupDelayReference_ : groupDelay_).value_or(limits);
    }
    // These fields must be set before the grid and before rowsOf, which scale by them.
    minDelay = limits.minimum;
    maxDelay = limits.maximum;
    span = ChartScale::spanOf(minDelay, maxDelay);
    drawLinearGrid(painter, {maxDelay, span, topMargin, chartHeight}, limits);

    // Bands come after the grid, over its lines.
    prepareFrequencyRange(data(), reference());
    drawBandsIfEnabled(painter);
    drawFrequencyTicks(painter);
    rowsOf(groupDelay_);
    drawData(painter, data(), sweepColor_, rows_);
    forEachOverlay([&](const Datapoints& list, const QColor& color, const QColor&) {
        // The reference is recognised by its address and uses its stored delays; other overlays
        // have theirs calculated anew at every paint.
        rowsOf(&list == &reference() ? groupDelayReference_ : calculateGroupDelay(list));
        drawData(painter, list, color, rows_);
    });
    drawMarkers(painter);
}

Chart* GroupDelayChart::newInstance(const QString& name) const {
    return new GroupDelayChart(name);
}

Chart* GroupDelayChart::copy() const {
    // The cast relies on the base copy having the type that newInstance creates. The stored delays
    // are copied along, so they need no recalculation.
    auto* c = static_cast<GroupDelayChart*>(FrequencyChart::copy());
    c->groupDelay_ = groupDelay_;
    c->groupDelayReference_ = groupDelayReference_;
    return c;
}
