/*
 * Plots the phase in degrees, either wrapped or unwrapped into a continuous curve. Unwrapping
 * works on a whole list, so the angles of the sweep and of the reference are cached with the
 * snapshot they came from, and angle() looks single points up there. Each paint fixes the angle
 * range first, since the grid and the rows depend on it, then fills rows_ for one list and draws
 * that list before the next one overwrites the buffer.
 */
#include "gui/Charts/Phase.hpp"

#include "gui/Charts/VectorState.hpp"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double DEGREES_PER_RADIAN = 180 / std::numbers::pi;

const QString& degreeSign() {
    static const QString sign(QChar(0x00B0));
    return sign;
}

// A missing snapshot reads as an empty list; the static object keeps the returned reference valid
// after the call.
const Datapoints& listOf(const DataSnapshot& snapshot) {
    static const Datapoints empty;
    return snapshot ? *snapshot : empty;
}
} // namespace

PhaseChart::PhaseChart(const QString& name, QWidget* parent)
    : FrequencyChart(name, parent) {
    minDisplayValue = -180;
    maxDisplayValue = 180;
    setupGeometry(40);
}

void PhaseChart::extendMenu() {
    dataAxisMenu->addSeparator();
    actionUnwrap = dataAxisMenu->addAction(QStringLiteral("Unwrap"));
    actionUnwrap->setCheckable(true);
    connect(actionUnwrap, &QAction::triggered, this, [this](bool checked) { setUnwrap(checked); });
}

void PhaseChart::refreshMenu() {
    FrequencyChart::refreshMenu();
    actionUnwrap->setChecked(unwrap_);
}

void PhaseChart::setUnwrap(bool on) {
    unwrap_ = on;
    refreshMenuIfBuilt();
    update();
}

std::vector<double> PhaseChart::unwrappedDegrees(const Datapoints& points) {
    std::vector<double> degrees = unwrapPhases(points);
    std::transform(degrees.begin(), degrees.end(), degrees.begin(),
                   [](double radians) { return radians * DEGREES_PER_RADIAN; });
    return degrees;
}

// Sweep and reference need separate caches, because drawValues() holds references to both results
// at once. A further call with another list on the same cache replaces the angles behind an
// earlier reference.
const std::vector<double>& PhaseChart::unwrapped(const DataSnapshot& list, Unwrapped& cache) const {
    if (cache.source != list) {
        cache.source = list;
        cache.degrees = unwrappedDegrees(listOf(list));
    }
    return cache.degrees;
}

double PhaseChart::angle(const Datapoint& point) const {
    if (unwrap_) {
        for (const auto& [list, cache] :
             {std::pair{&data_, &unwrappedData_}, std::pair{&reference_, &unwrappedReference_}}) {
            const Datapoints& points = listOf(*list);
            // The angles are in the order of the points, so the position found here is also the
            // index of the angle. This is a linear search per point; rowsOf() indexes the angles
            // directly instead.
            const auto it = std::find(points.begin(), points.end(), point);
            if (it != points.end()) {
                return unwrapped(*list, *cache)[static_cast<size_t>(it - points.begin())];
            }
        }
    }
    return point.phase() * DEGREES_PER_RADIAN;
}

double PhaseChart::getYPosition(const Datapoint& point) const {
    return ChartScale::ValueAxis{maxAngle, span, topMargin, chartHeight}.row(angle(point));
}

std::vector<double> PhaseChart::valueAtPosition(double y) const {
    return {ChartScale::ValueAxis{maxAngle, span, topMargin, chartHeight}.valueAt(y)};
}

// Fills rows_ with one row per point. Null angles mean the points' own wrapped phase; otherwise
// the vector must hold an angle for every point, in the same order.
void PhaseChart::rowsOf(const Datapoints& points, const std::vector<double>* angles) {
    const ChartScale::ValueAxis axis{maxAngle, span, topMargin, chartHeight};
    rows_.resize(points.size());
    clearVectorUpperState();
    for (size_t i = 0; i < points.size(); ++i) {
        const double a = angles != nullptr ? (*angles)[i] : points[i].phase() * DEGREES_PER_RADIAN;
        rows_[i] = axis.row(a);
    }
}

void PhaseChart::drawValues(QPainter& painter) {
    const Datapoints& points = data();
    const Datapoints& ref = reference();
    if (points.empty() && ref.empty()) {
        return;
    }
    const std::vector<double>* dataAngles = nullptr;
    const std::vector<double>* referenceAngles = nullptr;
    if (unwrap_) {
        dataAngles = &unwrapped(data_, unwrappedData_);
        referenceAngles = &unwrapped(reference_, unwrappedReference_);
    }
    Limits limits = fixedValues ? fixedLimits() : Limits{-180, 180};
    if (!fixedValues && unwrap_) {
        // The sweep alone sets the automatic range, and the reference does so only when there is
        // no sweep. Both pointers are set here because unwrap_ is on; -180 to 180 remains when no
        // limits can be found.
        limits = wholeLimitsAround(points.empty() ? *referenceAngles : *dataAngles).value_or(limits);
    }
    minAngle = limits.minimum;
    maxAngle = limits.maximum;
    span = ChartScale::spanOf(minAngle, maxAngle);
    drawLinearGrid(painter, {maxAngle, span, topMargin, chartHeight}, limits, degreeSign());

    // Bands come after the grid, over its lines.
    prepareFrequencyRange(points, ref);
    drawBandsIfEnabled(painter);
    drawFrequencyTicks(painter);
    rowsOf(points, dataAngles);
    drawData(painter, points, sweepColor_, rows_);
    forEachOverlay([&](const Datapoints& list, const QColor& color, const QColor&) {
        // The reference is recognised by its address and reuses its cached angles. Other overlays
        // have no cache and are unwrapped on each paint.
        if (&list == &ref) {
            rowsOf(list, referenceAngles);
        } else {
            const std::vector<double> angles = unwrap_ ? unwrappedDegrees(list) : std::vector<double>{};
            rowsOf(list, unwrap_ ? &angles : nullptr);
        }
        drawData(painter, list, color, rows_);
    });
    drawMarkers(painter);
}

Chart* PhaseChart::newInstance(const QString& name) const {
    return new PhaseChart(name);
}

Chart* PhaseChart::copy() const {
    auto* c = static_cast<PhaseChart*>(FrequencyChart::copy());
    // The base knows nothing of the unwrap mode, so it is carried over here.
    c->setUnwrap(unwrap_);
    return c;
}
