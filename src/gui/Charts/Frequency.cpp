/*
 * Runs a chart over frequency: its paint sequence, its context menu, the fixed or automatic
 * ranges, and pointer and key input. The fields fstart and fstop tie it together:
 * prepareFrequencyRange sets them during a paint, and frequencyAxis() hands them to everything
 * that turns frequencies into columns or back, including zooming and marker moves between paints.
 * A drawValues override therefore has to call prepareFrequencyRange before it draws anything
 * placed by frequency. Setters change a field, refresh the menu if it exists and ask for a
 * repaint.
 */
#include "gui/Charts/Frequency.hpp"

#include "core/Formatting.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Charts/CalibratedRange.hpp"
#include "gui/Charts/VectorState.hpp"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>

using ChartScale::numberText;
using ChartScale::roundEven;

FrequencyChart::FrequencyChart(const QString& name, QWidget* parent)
    : Chart(name, parent) {
    // The chart takes keyboard focus when clicked, which lets keyPressEvent receive the arrow
    // keys.
    setFocusPolicy(Qt::ClickFocus);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setupGeometry(leftMargin);
}

// The minimum size is computed from topMargin and bottomMargin as they stand, so a subclass that
// changes those must do so before calling this. With the defaults it is 250 + 30 + 20 = 300 pixels
// both ways.
void FrequencyChart::setupGeometry(int left, int plotW, int plotH, int right, int minimumHeight) {
    leftMargin = left;
    rightMargin = right;
    chartWidth = plotW;
    chartHeight = plotH;
    setMinimumSize(chartWidth + leftMargin + rightMargin,
                   minimumHeight > 0 ? minimumHeight : chartHeight + topMargin + bottomMargin);
    fillWithBackground();
}

// Items created with an empty text, and the initial check marks given as false, are provisional:
// refreshMenu fills them in from the chart's state, and ensureMenu calls it right after building.
void FrequencyChart::buildMenu() {
    menu = new QMenu(this);
    actionReset = menu->addAction(QStringLiteral("Reset"));
    connect(actionReset, &QAction::triggered, this, [this] { resetDisplayLimits(); });

    frequencyAxisMenu = menu->addMenu(QStringLiteral("Frequency axis"));
    std::tie(actionFrequencyAutomatic, actionFrequencyFixed) =
        addChoicePair(frequencyAxisMenu, QStringLiteral("Automatic"), QStringLiteral("Fixed span"), false,
                      [this](bool fixed) { setFixedSpan(fixed); });
    frequencyAxisMenu->addSeparator();
    actionStart = frequencyAxisMenu->addAction(QString());
    connect(actionStart, &QAction::triggered, this, [this] { setMinimumFrequency(); });
    actionStop = frequencyAxisMenu->addAction(QString());
    connect(actionStop, &QAction::triggered, this, [this] { setMaximumFrequency(); });
    frequencyAxisMenu->addSeparator();
    std::tie(actionLinear, actionLogarithmic) =
        addChoicePair(frequencyAxisMenu, QStringLiteral("Linear"), QStringLiteral("Logarithmic"), false,
                      [this](bool logarithmic) { setLogarithmicX(logarithmic); });

    dataAxisMenu = menu->addMenu(QStringLiteral("Data axis"));
    addValueModeItems(dataAxisMenu);
    dataAxisMenu->addSeparator();
    actionMaximum = dataAxisMenu->addAction(QString());
    connect(actionMaximum, &QAction::triggered, this, [this] { setMaximumValue(); });
    actionMinimum = dataAxisMenu->addAction(QString());
    connect(actionMinimum, &QAction::triggered, this, [this] { setMinimumValue(); });
    addLimitItems();
    addBaseActions(menu);
}

// The order matters: buildMenu creates the submenus that extendMenu adds to, and refreshMenu
// dereferences the actions, so it comes last.
void FrequencyChart::ensureMenu() {
    if (menu != nullptr) {
        return;
    }
    buildMenu();
    extendMenu();
    refreshMenu();
}

// State can change before the first right click, for instance through zoomTo or copy. The action
// pointers are still null then, and refreshMenu would dereference them.
void FrequencyChart::refreshMenuIfBuilt() {
    if (menu != nullptr) {
        refreshMenu();
    }
}

void FrequencyChart::addValueModeItems(QMenu* target) {
    std::tie(actionValueAutomatic, actionValueFixed) =
        addChoicePair(target, QStringLiteral("Automatic"), QStringLiteral("Fixed span"), fixedValues,
                      [this](bool fixed) { setFixedValues(fixed); });
}

// Needs dataAxisMenu, so it belongs in extendMenu or later. The stored isLogarithmic also tells
// refreshAxisItems that the two actions exist; it is called again at each refresh, so whatever it
// captures must live as long as the chart.
void FrequencyChart::addDataScaleItems(const std::function<void(bool)>& setLogarithmic,
                                       const std::function<bool()>& isLogarithmic) {
    dataAxisMenu->addSeparator();
    std::tie(actionLinearY, actionLogarithmicY) =
        addChoicePair(dataAxisMenu, QStringLiteral("Linear"), QStringLiteral("Logarithmic"), isLogarithmic(),
                      setLogarithmic);
    dataScaleLogarithmic_ = isLogarithmic;
}

QString FrequencyChart::displayValueText(double value, bool whole) const {
    return whole ? ChartScale::wholeText(value) : numberText(value);
}

void FrequencyChart::refreshMenu() {
    refreshAxisItems();
    actionMinimum->setText("Minimum (" + displayValueText(minDisplayValue, minDisplayWhole) + ")");
    actionMaximum->setText("Maximum (" + displayValueText(maxDisplayValue, maxDisplayWhole) + ")");
}

void FrequencyChart::refreshAxisItems() {
    actionStart->setText("Start (" + shortenFrequency(minFrequency) + ")");
    actionStop->setText("Stop (" + shortenFrequency(maxFrequency) + ")");
    actionFrequencyFixed->setChecked(fixedSpan);
    actionFrequencyAutomatic->setChecked(!fixedSpan);
    actionValueFixed->setChecked(fixedValues);
    actionValueAutomatic->setChecked(!fixedValues);
    actionLogarithmic->setChecked(logarithmicX);
    actionLinear->setChecked(!logarithmicX);
    // An empty function means that the chart has no choice of data scale and both Y actions are
    // null.
    if (dataScaleLogarithmic_) {
        const bool logarithmicY = dataScaleLogarithmic_();
        actionLogarithmicY->setChecked(logarithmicY);
        actionLinearY->setChecked(!logarithmicY);
    }
}

void FrequencyChart::contextMenuEvent(QContextMenuEvent* event) {
    ensureMenu();
    // Refreshed at every opening because the apply functions change limits without touching the
    // menu texts.
    refreshMenu();
    if (limitMenu_ != nullptr) {
        for (QAction* action : limitMenu_->actions()) {
            // Actions whose data is true make sense only while limit lines are set, so they are
            // greyed out otherwise.
            if (action->data().toBool()) {
                action->setEnabled(limitLines_.has_value());
            }
        }
    }
    menu->exec(event->globalPos());
}

// Fixed mode is refused unless start lies below stop: with 5 MHz to 1 MHz the chart goes
// automatic, whatever was asked. The menu refresh then moves the check mark back from the item
// just clicked.
void FrequencyChart::setFixedSpan(bool on) {
    fixedSpan = on && minFrequency < maxFrequency;
    refreshMenuIfBuilt();
    update();
}

// Same rule as setFixedSpan, for the data axis: equal or reversed limits leave it automatic.
void FrequencyChart::setFixedValues(bool on) {
    fixedValues = on && minDisplayValue < maxDisplayValue;
    refreshMenuIfBuilt();
    update();
}

void FrequencyChart::setLogarithmicX(bool on) {
    logarithmicX = on;
    refreshMenuIfBuilt();
    update();
}

void FrequencyChart::setMinimumFrequency() {
    bool ok = false;
    // The current limit is offered as plain digits; the answer is text, so that parse_frequency
    // decides which notations are accepted.
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Start frequency"), QStringLiteral("Set start frequency"),
                              QLineEdit::Normal, QString::number(minFrequency), &ok);
    if (ok) {
        applyMinimumFrequency(text);
    }
}

void FrequencyChart::setMaximumFrequency() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Stop frequency"), QStringLiteral("Set stop frequency"),
                              QLineEdit::Normal, QString::number(maxFrequency), &ok);
    if (ok) {
        applyMaximumFrequency(text);
    }
}

void FrequencyChart::setMinimumValue() {
    bool ok = false;
    const double value =
        QInputDialog::getDouble(this, QStringLiteral("Minimum value"), QStringLiteral("Set minimum value"),
                                minDisplayValue, -2147483647, 2147483647, 3, &ok);
    if (ok) {
        applyMinimumValue(value);
    }
}

void FrequencyChart::setMaximumValue() {
    bool ok = false;
    const double value =
        QInputDialog::getDouble(this, QStringLiteral("Maximum value"), QStringLiteral("Set maximum value"),
                                maxDisplayValue, -2147483647, 2147483647, 3, &ok);
    if (ok) {
        applyMaximumValue(value);
    }
}

// The order of start and stop is checked only in fixed mode. In automatic mode both can be typed
// in either order, even if they cross for a while, and setFixedSpan checks the pair when it is
// switched on. A refused answer leaves the old limit in place.
bool FrequencyChart::applyMinimumFrequency(const QString& text) {
    const int64_t f = parse_frequency(text);
    if (f <= 0 || (fixedSpan && f >= maxFrequency)) {
        return false;
    }
    minFrequency = f;
    // In automatic mode the limit is not on screen, so no repaint is needed.
    if (fixedSpan) {
        update();
    }
    return true;
}

bool FrequencyChart::applyMaximumFrequency(const QString& text) {
    const int64_t f = parse_frequency(text);
    if (f <= 0 || (fixedSpan && f <= minFrequency)) {
        return false;
    }
    maxFrequency = f;
    if (fixedSpan) {
        update();
    }
    return true;
}

// NaN has to be refused explicitly, since every ordered comparison with it is false and it would
// pass the test against the maximum. As with frequencies, crossing limits are refused only in
// fixed mode.
bool FrequencyChart::applyMinimumValue(double value) {
    if (!std::isfinite(value) || (fixedValues && value >= maxDisplayValue)) {
        return false;
    }
    minDisplayValue = value;
    // A value that was entered is shown by numberText from now on, even if it happens to be whole.
    minDisplayWhole = false;
    if (fixedValues) {
        update();
    }
    return true;
}

bool FrequencyChart::applyMaximumValue(double value) {
    if (!std::isfinite(value) || (fixedValues && value <= minDisplayValue)) {
        return false;
    }
    maxDisplayValue = value;
    maxDisplayWhole = false;
    if (fixedValues) {
        update();
    }
    return true;
}

// Only the modes go back to their defaults. The typed limits stay, so switching to a fixed span
// again brings them back.
void FrequencyChart::resetDisplayLimits() {
    fixedValues = false;
    fixedSpan = false;
    logarithmicX = false;
    refreshMenuIfBuilt();
    update();
}

// Built anew at each call from the range of the last paint but the current margins, width and
// scale. Before the first prepareFrequencyRange both ends are 0.
ChartScale::FrequencyAxis FrequencyChart::frequencyAxis() const {
    return {fstart, fstop, leftMargin, chartWidth, logarithmicX, width()};
}

double FrequencyChart::getXPosition(const Datapoint& point) const {
    return frequencyAxis().x(point.freq);
}

int64_t FrequencyChart::frequencyAtPosition(double x, bool limit) const {
    return frequencyAxis().frequencyAt(x, limit);
}

// An empty list makes zoomTo leave the data axis alone.
std::vector<double> FrequencyChart::valueAtPosition(double) const {
    return {};
}

// The corners may come in any order. Both axes are handled separately, so a box with no height
// still zooms the frequencies. Since update() only schedules a paint, the frequency step still
// reads the axis on which the box was drawn, even after setFixedValues.
void FrequencyChart::zoomTo(int x1, int y1, int x2, int y2) {
    const auto v1 = valueAtPosition(y1);
    const auto v2 = valueAtPosition(y2);
    // Only a chart with exactly one value per row has a data range that minDisplayValue and
    // maxDisplayValue can describe.
    if (v1.size() == 1 && v2.size() == 1 && v1[0] != v2[0]) {
        const auto round3 = [](double v) { return ChartScale::roundedText(v, 3).toDouble(); };
        minDisplayValue = round3(std::min(v1[0], v2[0]));
        maxDisplayValue = round3(std::max(v1[0], v2[0]));
        minDisplayWhole = maxDisplayWhole = false;
        // Called after the limits are stored, because it compares them before it turns fixed mode
        // on.
        setFixedValues(true);
    }
    // Kept at 1 or above, in line with the dialogs, which refuse zero and negative frequencies.
    const int64_t f1 = std::max<int64_t>(1, frequencyAtPosition(x1, false));
    const int64_t f2 = std::max<int64_t>(1, frequencyAtPosition(x2, false));
    if (f1 != f2) {
        minFrequency = std::min(f1, f2);
        maxFrequency = std::max(f1, f2);
        setFixedSpan(true);
    }
    update();
}

void FrequencyChart::drawChart(QPainter& painter) {
    drawFrame(painter, name_, topMargin - 5);
}

// The axes run 5 pixels past the plot, below and to the left, where they meet the tick marks of
// the same length.
void FrequencyChart::drawFrame(QPainter& painter, const QString& title, int axisTop) {
    painter.setPen(textColor_);
    drawHeading(painter, QPointF(3, 15), title);
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin, axisTop, leftMargin, topMargin + chartHeight + 5);
    painter.drawLine(leftMargin - 5, topMargin + chartHeight, leftMargin + chartWidth,
                     topMargin + chartHeight);
    drawTitle(painter);
}

// The base has no data axis to draw on; subclasses paint their curves here.
void FrequencyChart::drawValues(QPainter&) {}

void FrequencyChart::drawFrequencyTicks(QPainter& painter) {
    const int labelY = topMargin + chartHeight + 15;
    painter.setPen(textColor_);
    // The start of the range is labelled on its own; the loop handles the columns given by
    // ticks().
    painter.drawText(leftMargin - 20, labelY, shortenFrequency(fstart));
    for (const auto& [x, f] : frequencyAxis().ticks()) {
        painter.setPen(foregroundColor_);
        painter.drawLine(x, topMargin, x, topMargin + chartHeight + 5);
        painter.setPen(textColor_);
        // The last label ends at the chart's edge rather than beyond it.
        const QString text = shortenFrequency(f);
        // In a chart 300 pixels wide, a label 40 pixels wide for a tick at 280 starts at min(260,
        // 258) = 258.
        painter.drawText(std::min(x - 20, width() - 2 - painter.fontMetrics().horizontalAdvance(text)),
                         labelY, text);
    }
}

// The range is a parameter so that a subclass can shade for other ends than fstart and fstop;
// margins, width and scale still come from the chart's own axis.
void FrequencyChart::drawBands(QPainter& painter, int64_t start, int64_t stop) {
    if (bands_ == nullptr) {
        return;
    }
    ChartScale::FrequencyAxis axis = frequencyAxis();
    axis.fstart = start;
    axis.fstop = stop;
    painter.setBrush(bands_->color());
    painter.setPen(QPen(Qt::transparent));
    for (const Band& band : bands_->bands()) {
        if (const auto span = ChartScale::bandSpan(band.start, band.end, axis)) {
            painter.drawRect(span->first, topMargin, span->second - span->first, chartHeight);
        }
    }
    // Without this reset, shapes drawn later with the same painter would be filled in the band
    // colour.
    painter.setBrush(Qt::NoBrush);
}

void FrequencyChart::drawBandsIfEnabled(QPainter& painter) {
    if (bands_ != nullptr && bands_->enabled()) {
        drawBands(painter, fstart, fstop);
    }
    // Beyond the calibrated range the calibration holds the terms of its nearest end: what is
    // drawn there is not truly corrected.
    if (const auto range = calibratedRange(this); range && fstop > fstart) {
        const ChartScale::FrequencyAxis axis = frequencyAxis();
        // A light amber wash, seen on light and dark backgrounds and apart from the band colour.
        painter.setBrush(QColor(255, 150, 0, 48));
        painter.setPen(QPen(Qt::transparent));
        for (const auto& [from, to] :
             {FrequencyRange{fstart, range->first}, FrequencyRange{range->second, fstop}}) {
            // Skips a side on which the view ends within the calibrated range. A view of 1 to 900
            // MHz with a calibration of 50 to 600 MHz has two stretches, 1 to 50 and 600 to 900;
            // one of 100 to 500 MHz has none.
            if (to <= from) {
                continue;
            }
            if (const auto span = ChartScale::bandSpan(from, to, axis)) {
                painter.drawRect(span->first, topMargin, span->second - span->first, chartHeight);
            }
        }
        painter.setBrush(Qt::NoBrush);
    }
}

// With nothing to show it returns false and leaves the previous fstart and fstop standing. The
// fallback counts only when the primary list is empty: the two ranges are not merged.
bool FrequencyChart::prepareFrequencyRange(const Datapoints& primary, const Datapoints& fallback) {
    if (primary.empty() && fallback.empty()) {
        return false;
    }
    if (fixedSpan) {
        fstart = minFrequency;
        fstop = maxFrequency;
    } else {
        const Datapoints& source = primary.empty() ? fallback : primary;
        // Taking the ends of the list relies on points sorted by rising frequency.
        fstart = source.front().freq;
        fstop = source.back().freq;
    }
    return true;
}

void FrequencyChart::drawGridLine(QPainter& painter, int y) {
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin - 5, y, leftMargin + chartWidth, y);
}

void FrequencyChart::drawTopLineAndLimits(QPainter& painter, const QString& maxLabel, const QString& minLabel,
                                          int maxLabelDrop) {
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin - 5, topMargin, leftMargin + chartWidth, topMargin);
    painter.setPen(textColor_);
    painter.drawText(3, topMargin + maxLabelDrop, maxLabel);
    painter.drawText(3, topMargin + chartHeight, minLabel);
}

// Values of 1.2 and 3.7 give limits of 1 and 4. Values that are all exactly 3 give 3 and 3, so the
// caller has to cope with a span of zero.
std::optional<FrequencyChart::Limits> FrequencyChart::wholeLimitsAround(std::span<const double> values) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    ChartScale::Extent extent{inf, -inf};
    for (double v : values) {
        extent.add(v);
    }
    if (!extent.any) {
        return std::nullopt;
    }
    return Limits{std::floor(extent.minimum), std::ceil(extent.maximum)};
}

void FrequencyChart::drawLinearGrid(QPainter& painter, const ChartScale::ValueAxis& axis,
                                    const Limits& limits, const QString& unit) {
    const int n = chartHeight / 60;
    for (int i = 0; i < n; ++i) {
        const double value = limits.minimum + axis.span * i / n;
        if (value == limits.minimum || value == limits.maximum) {
            continue;
        }
        const int y = axis.y(value);
        painter.setPen(textColor_);
        painter.drawText(3, y + 3, ChartScale::threeDigitLabel(value) + unit);
        drawGridLine(painter, y);
    }
    drawTopLineAndLimits(painter, displayValueText(limits.maximum, limits.maxWhole) + unit,
                         displayValueText(limits.minimum, limits.minWhole) + unit, 5);
}

// The result points into inSpan_, so a second call overwrites the first one's points; finish with
// one list before asking for another. Both ends of the range are included.
std::span<const Datapoint> FrequencyChart::withinSpan(const Datapoints& points) {
    inSpan_.clear();
    std::copy_if(points.begin(), points.end(), std::back_inserter(inSpan_),
                 [this](const Datapoint& p) { return p.freq >= fstart && p.freq <= fstop; });
    return inSpan_;
}

void FrequencyChart::drawLegendPair(QPainter& painter, int y, int firstX, const QColor& first, int secondX,
                                    const QColor& second) {
    // Curve colours may be translucent, which would make such short lines hard to see.
    const auto opaque = [](QColor color) {
        color.setAlpha(255);
        return color;
    };
    painter.setPen(QPen(opaque(first), 2));
    painter.drawLine(firstX, y, firstX + 5, y);
    painter.setPen(QPen(opaque(second), 2));
    painter.drawLine(secondX, y, secondX + 5, y);
}

// NaN is tested first because it marks a point that cannot be placed.
bool FrequencyChart::isPlotable(double x, double y) const {
    return !std::isnan(x) && !std::isnan(y) && plotArea().contains(x, y);
}

// The first point has to be the one inside the plot and the distant one outside, as in
// CurveWalk::walk; the result is where the line between them leaves.
QPointF FrequencyChart::getPlotable(double x, double y, double distantx, double distanty) const {
    const auto [px, py] = plotArea().exitPoint(x, y, distantx, distanty);
    return {px, py};
}

// An empty y falls back on the virtual getYPosition. A NaN row is kept in positions_ rather than
// dropped, so the renderer leaves a gap there instead of joining the neighbours.
void FrequencyChart::drawData(QPainter& painter, std::span<const Datapoint> points, const QColor& color,
                              const YFunction& y) {
    positions_.resize(points.size());
    const ChartScale::FrequencyAxis axis = frequencyAxis();
    // Cleared before any row is computed, as forRangePoints does before its own pass.
    clearVectorUpperState();
    for (size_t i = 0; i < points.size(); ++i) {
        const Datapoint& p = points[i];
        positions_[i] = QPointF(axis.x(p.freq), y ? y(p) : getYPosition(p));
    }
    drawPositions(painter, color);
}

void FrequencyChart::drawData(QPainter& painter, std::span<const Datapoint> points, const QColor& color,
                              std::span<const double> ys) {
    // The shorter list decides, so points without a row, or rows without a point, are ignored.
    positions_.resize(std::min(points.size(), ys.size()));
    const ChartScale::FrequencyAxis axis = frequencyAxis();
    clearVectorUpperState();
    for (size_t i = 0; i < positions_.size(); ++i) {
        positions_[i] = QPointF(axis.x(points[i].freq), ys[i]);
    }
    drawPositions(painter, color);
}

void FrequencyChart::drawPositions(QPainter& painter, const QColor& color) {
    renderer_.draw(painter, plotArea(), {color, pointSize_, lineThickness_, drawLines_}, positions_);
}

void FrequencyChart::drawMarkers(QPainter& painter, const Datapoints* points, const YFunction& y,
                                 bool onlyInside) {
    const Datapoints& list = points != nullptr ? *points : data();
    int number = 0;
    for (Marker* marker : markers()) {
        // Counted before the checks, so that a marker keeps its number when others ahead of it are
        // not drawn.
        ++number;
        // The location is an index into the list drawn, which can be shorter than the one the
        // marker was placed on; a negative one means no place.
        if (marker == nullptr || marker->location < 0 ||
            static_cast<size_t>(marker->location) >= list.size()) {
            continue;
        }
        const Datapoint& p = list[static_cast<size_t>(marker->location)];
        const double x = getXPosition(p);
        const double py = y ? y(p) : getYPosition(p);
        // Even with onlyInside off, NaN is filtered out: converting it to int below would be
        // undefined.
        if (onlyInside ? isPlotable(x, py) : !std::isnan(x) && !std::isnan(py)) {
            drawMarker(static_cast<int>(x), static_cast<int>(py), painter, marker->color(), number);
        }
    }
}

// True only if the data and any reference lie wholly to one side of the range; a single
// overlapping list suppresses the note. The emptiness tests must come first, since front() and
// back() need a point. It relies on lists sorted by frequency.
bool FrequencyChart::dataOutsideSpan() const {
    const auto outside = [this](const Datapoints& list) {
        return list.front().freq > fstop || list.back().freq < fstart;
    };
    return !data().empty() && outside(data()) && (reference().empty() || outside(reference()));
}

void FrequencyChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawChart(painter);
    // Has to run before dataOutsideSpan, which compares the lists with the range that a subclass
    // settles here.
    drawValues(painter);
    drawLimitLines(painter);
    if (dataOutsideSpan()) {
        painter.setPen(textColor_);
        painter.setBackground(backgroundColor_);
        // The background is filled behind the text to keep it readable over grid and bands, then
        // switched back so that later drawing is unaffected.
        painter.setBackgroundMode(Qt::OpaqueMode);
        painter.drawText(leftMargin + chartWidth / 2 - 70, topMargin + chartHeight / 2 - 20,
                         QStringLiteral("Data outside frequency span"));
        painter.setBackgroundMode(Qt::TransparentMode);
    }
    // Comes last so that the box lies on top of everything else.
    drawDragBox(painter);
}

std::optional<QMargins> FrequencyChart::plotMargins() const {
    return QMargins(leftMargin, topMargin, rightMargin, bottomMargin);
}

void FrequencyChart::moveMarker(QMouseEvent* event) {
    const int64_t f = frequencyAtPosition(event->position().toPoint().x(), true);
    // With the limit on, -1 stands for a position that has no frequency. Ignoring the event lets
    // the parent widget have it.
    if (f == -1) {
        event->ignore();
        return;
    }
    event->accept();
    if (Marker* marker = getActiveMarker()) {
        const QString text = QString::number(f);
        marker->setFrequency(text);
        // The input field is updated as well, so that it shows the same frequency as the marker.
        if (marker->frequencyInput) {
            marker->frequencyInput->setText(text);
        }
    }
}

// Arrow keys are turned into steps of the active marker's input field, which does the actual
// moving: Left and Down become Down, Right and Up become Up. Without such a field, or with a
// modifier held, the base class handles the key.
void FrequencyChart::keyPressEvent(QKeyEvent* event) {
    Marker* marker = getActiveMarker();
    const int key = event->key();
    const bool arrow =
        key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
    if (marker == nullptr || !marker->frequencyInput || event->modifiers() != Qt::NoModifier) {
        Chart::keyPressEvent(event);
        return;
    }
    if (!arrow) {
        return;
    }
    const int forwarded = (key == Qt::Key_Left || key == Qt::Key_Down) ? Qt::Key_Down : Qt::Key_Up;
    // A new event is sent because the field is given only Up or Down; sendEvent delivers it at
    // once, so the event may live on the stack.
    QKeyEvent step(QEvent::KeyPress, forwarded, Qt::NoModifier);
    QApplication::sendEvent(marker->frequencyInput, &step);
    event->accept();
}

Chart* FrequencyChart::newInstance(const QString& name) const {
    return new FrequencyChart(name);
}

// The cast is unchecked: whatever a subclass returns from newInstance should itself be a
// FrequencyChart.
Chart* FrequencyChart::copy() const {
    auto* c = static_cast<FrequencyChart*>(Chart::copy());
    c->fstart = fstart;
    c->fstop = fstop;
    c->minFrequency = minFrequency;
    c->maxFrequency = maxFrequency;
    c->minDisplayValue = minDisplayValue;
    c->maxDisplayValue = maxDisplayValue;
    c->minDisplayWhole = minDisplayWhole;
    c->maxDisplayWhole = maxDisplayWhole;
    c->setPointSize(pointSize_);
    c->setLineThickness(lineThickness_);
    // The setters come after the limits are copied, because they compare them; called earlier,
    // they would judge the new chart's defaults instead.
    c->setFixedSpan(fixedSpan);
    c->setFixedValues(fixedValues);
    c->setLogarithmicX(logarithmicX);
    // The limit lines go along, but not the failed points of the last check.
    c->limitReadout_ = limitReadout_;
    c->limitLines_ = limitLines_;
    return c;
}
