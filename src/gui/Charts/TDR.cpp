/*
 * Plots the impulse response and the impedance profile of a TDR window against length. The samples
 * stay in the window and are read anew at each paint, so setTdrWindow has to attach one before
 * curves appear. A paint picks an index range and an impedance range, turns them into steps per
 * pixel, and hands these to the grid, the curves and the marks. The same ranges serve the pointer:
 * zoomTo converts pixels into fixed limits, and moveMarker converts a column into a sample index.
 * Values of the distance axis are halved wherever they become a length.
 */
#include "gui/Charts/TDR.hpp"

#include "core/Logging.hpp"
#include "gui/Charts/ChartScale.hpp"
#include "gui/Windows/TDR.hpp"

#include <QAction>
#include <QContextMenuEvent>
#include <QInputDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <tuple>

using ChartScale::roundEven;

namespace {

auto logger() {
    return Logging::get("Charts.TDR");
}

// The accessors return references, so the case without a window needs an empty vector that
// outlives the call.
const std::vector<double>& noValues() {
    static const std::vector<double> empty;
    return empty;
}

// Pixel offsets from values that may be infinite or far outside the widget: none when the
// value is not finite, else truncated toward zero within a range no widget reaches.
std::optional<int> truncatedPixels(double value) {
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    // Clamping comes before the cast because converting a double outside the range of int is
    // undefined. A value of 2.5e9 becomes 10000000, and -3.7 becomes -3.
    return static_cast<int>(std::trunc(std::clamp(value, -1e7, 1e7)));
}

// The first index whose value is at least limit; the count when there is none.
int firstAtLeast(const std::vector<double>& ascending, double limit) {
    return static_cast<int>(std::lower_bound(ascending.begin(), ascending.end(), limit) - ascending.begin());
}

QString limitText(double value, bool whole) {
    return whole ? ChartScale::wholeText(value) : ChartScale::numberText(value);
}

constexpr double DIALOG_MAXIMUM = 2147483647;

} // namespace

TDRChart::TDRChart(const QString& name, QWidget* parent)
    : Chart(name, parent) {
    setContextMenuPolicy(Qt::DefaultContextMenu);
    minChartWidth = 300;
    minChartHeight = 300;
    setMinimumSize(minChartWidth, minChartHeight);
    chartWidth = minChartWidth - leftMargin - rightMargin;
    chartHeight = minChartHeight - topMargin - bottomMargin;
    fillWithBackground();
    buildMenu();
}

void TDRChart::buildMenu() {
    menu = new QMenu(this);
    actionReset = menu->addAction(QStringLiteral("Reset"));
    connect(actionReset, &QAction::triggered, this, [this] { resetDisplayLimits(); });

    QMenu* lengthMenu = menu->addMenu(QStringLiteral("Length axis"));
    // The pair comes back as automatic first, fixed second, and the callback receives true for the
    // fixed choice.
    std::tie(actionLengthAutomatic, actionLengthFixed) =
        addChoicePair(lengthMenu, QStringLiteral("Automatic"), QStringLiteral("Fixed span"), false,
                      [this](bool fixed) { setFixedSpan(fixed); });
    lengthMenu->addSeparator();
    // The four limit items start without text; refreshMenu at the end of this method fills in the
    // current values, so it must run after all of them exist.
    actionStart = lengthMenu->addAction(QString());
    connect(actionStart, &QAction::triggered, this, [this] { setMinimumLength(); });
    actionStop = lengthMenu->addAction(QString());
    connect(actionStop, &QAction::triggered, this, [this] { setMaximumLength(); });

    QMenu* impedanceMenu = menu->addMenu(QStringLiteral("Impedance axis"));
    std::tie(actionImpedanceAutomatic, actionImpedanceFixed) =
        addChoicePair(impedanceMenu, QStringLiteral("Automatic"), QStringLiteral("Fixed"), false,
                      [this](bool fixed) { setFixedValues(fixed); });
    impedanceMenu->addSeparator();
    actionMaximum = impedanceMenu->addAction(QString());
    connect(actionMaximum, &QAction::triggered, this, [this] { setMaximumImpedance(); });
    actionMinimum = impedanceMenu->addAction(QString());
    connect(actionMinimum, &QAction::triggered, this, [this] { setMinimumImpedance(); });
    addBaseActions(menu, false);
    refreshMenu();
}

void TDRChart::refreshMenu() {
    actionStart->setText("Start (" + limitText(minDisplayLength, minLengthWhole_) + ")");
    actionStop->setText("Stop (" + limitText(maxDisplayLength, maxLengthWhole_) + ")");
    actionMaximum->setText("Maximum (" + limitText(maxImpedance, maxImpedanceWhole_) + ")");
    actionMinimum->setText("Minimum (" + limitText(minImpedance, minImpedanceWhole_) + ")");
    // The marks show the modes in force, also after a zoom or "Reset" changed them.
    actionLengthFixed->setChecked(fixedSpan);
    actionLengthAutomatic->setChecked(!fixedSpan);
    actionImpedanceFixed->setChecked(fixedValues);
    actionImpedanceAutomatic->setChecked(!fixedValues);
}

void TDRChart::contextMenuEvent(QContextMenuEvent* event) {
    // Zooming, "Reset" and the limit setters change the state without touching the menu, so texts
    // and marks are brought up to date just before it opens.
    refreshMenu();
    menu->exec(event->globalPos());
}

void TDRChart::setTdrWindow(TDRWindow* window) {
    // The previous window's signal is cut first; otherwise it would go on repainting this chart
    // after the switch. A null window detaches the chart and leaves no connection.
    disconnect(updatedConnection_);
    tdrWindow_ = window;
    if (window != nullptr) {
        updatedConnection_ = connect(window, &TDRWindow::updated, this, qOverload<>(&QWidget::update));
    }
    update();
}

TDRWindow* TDRChart::tdrWindow() const {
    return tdrWindow_;
}

const std::vector<double>& TDRChart::td() const {
    return tdrWindow_ ? tdrWindow_->td() : noValues();
}

const std::vector<double>& TDRChart::impedances() const {
    return tdrWindow_ ? tdrWindow_->step_response_Z() : noValues();
}

const std::vector<double>& TDRChart::distances() const {
    return tdrWindow_ ? tdrWindow_->distance_axis() : noValues();
}

// Returns both axes to automatic and restores the starting limits. The whole flags are set again
// as well, so the menu writes 100 and 1000 as whole numbers until a dialog or a zoom supplies new
// values.
void TDRChart::resetDisplayLimits() {
    fixedSpan = false;
    minDisplayLength = 0;
    maxDisplayLength = 100;
    fixedValues = false;
    minImpedance = 0;
    maxImpedance = 1000;
    minLengthWhole_ = maxLengthWhole_ = minImpedanceWhole_ = maxImpedanceWhole_ = true;
    update();
}

void TDRChart::setFixedSpan(bool on) {
    fixedSpan = on;
    update();
}

void TDRChart::setFixedValues(bool on) {
    fixedValues = on;
    update();
}

void TDRChart::setMinimumLength() {
    bool ok = false;
    // Cancelling leaves ok false and the limit unchanged. The dialog only bounds the number
    // itself; the comparison with the stop length is made in applyMinimumLength.
    const double value = QInputDialog::getDouble(this, QStringLiteral("Start length (m)"),
                                                 QStringLiteral("Set start length (m)"), minDisplayLength, 0,
                                                 DIALOG_MAXIMUM, 1, &ok);
    if (ok) {
        applyMinimumLength(value);
    }
}

void TDRChart::setMaximumLength() {
    bool ok = false;
    const double value = QInputDialog::getDouble(this, QStringLiteral("Stop length (m)"),
                                                 QStringLiteral("Set stop length (m)"), maxDisplayLength, 0.1,
                                                 DIALOG_MAXIMUM, 1, &ok);
    if (ok) {
        applyMaximumLength(value);
    }
}

void TDRChart::setMinimumImpedance() {
    bool ok = false;
    // The dialog accepts 0 and above with one decimal; whether the answer fits below the maximum
    // is decided in applyMinimumImpedance.
    const double value = QInputDialog::getDouble(this, QStringLiteral("Minimum impedance (\u2126)"),
                                                 QStringLiteral("Set minimum impedance (\u2126)"),
                                                 minImpedance, 0, DIALOG_MAXIMUM, 1, &ok);
    if (ok) {
        applyMinimumImpedance(value);
    }
}

void TDRChart::setMaximumImpedance() {
    bool ok = false;
    const double value = QInputDialog::getDouble(this, QStringLiteral("Maximum impedance (\u2126)"),
                                                 QStringLiteral("Set maximum impedance (\u2126)"),
                                                 maxImpedance, 0.1, DIALOG_MAXIMUM, 1, &ok);
    if (ok) {
        applyMaximumImpedance(value);
    }
}

// Returns whether the value was taken. The comparison with the stop length counts only while the
// span is fixed: with a stop of 100, a start of 150 is taken in automatic mode and refused in
// fixed mode, where 100 itself is refused too.
bool TDRChart::applyMinimumLength(double value) {
    const bool accepted = std::isfinite(value) && value >= 0 && (!fixedSpan || value < maxDisplayLength);
    if (accepted) {
        minDisplayLength = value;
        minLengthWhole_ = false;
    }
    // In automatic mode the limits do not affect the picture, so a repaint is needed only for a
    // fixed span.
    if (fixedSpan) {
        update();
    }
    return accepted;
}

// The stop length has a floor of 0.1, the same one drawnRange applies, and in fixed mode it must
// lie strictly above the start. A refused value leaves the limit and its whole flag as they were.
bool TDRChart::applyMaximumLength(double value) {
    const bool accepted = std::isfinite(value) && value >= 0.1 && (!fixedSpan || value > minDisplayLength);
    if (accepted) {
        maxDisplayLength = value;
        maxLengthWhole_ = false;
    }
    if (fixedSpan) {
        update();
    }
    return accepted;
}

// Follows the rule for the start length: finite, not negative, and strictly below the maximum
// while the impedance axis is fixed.
bool TDRChart::applyMinimumImpedance(double value) {
    const bool accepted = std::isfinite(value) && value >= 0 && (!fixedValues || value < maxImpedance);
    if (accepted) {
        minImpedance = value;
        minImpedanceWhole_ = false;
    }
    if (fixedValues) {
        update();
    }
    return accepted;
}

// The floor of 0.1 matches the one in impedanceRange, so an accepted maximum is also the one
// drawn.
bool TDRChart::applyMaximumImpedance(double value) {
    const bool accepted = std::isfinite(value) && value >= 0.1 && (!fixedValues || value > minImpedance);
    if (accepted) {
        maxImpedance = value;
        maxImpedanceWhole_ = false;
    }
    if (fixedValues) {
        update();
    }
    return accepted;
}

// Both edges of the plot count as inside. Points that fail this test are left out of the curves,
// since no clipping is set on the painter.
bool TDRChart::isPlotable(double x, double y) const {
    return x >= leftMargin && x <= width() - rightMargin && y >= topMargin && y <= height() - bottomMargin;
}

TDRChart::ImpedanceRange TDRChart::impedanceRange() const {
    if (fixedValues) {
        return {std::max(0.0, minImpedance), std::max(0.1, maxImpedance)};
    }
    const std::vector<double>& z = impedances();
    if (z.empty()) {
        return {0, 1000};
    }
    const auto [low, high] = std::minmax_element(z.begin(), z.end());
    // Automatic limits leave 5 percent of room on each side and stay within 0 and 1000 ohms: a
    // profile from 42 to 100 is shown from 40 to 105.
    return {std::max(0.0, *low / 1.05), std::min(1000.0, *high * 1.05)};
}

double TDRChart::valueAtPosition(double y) const {
    if (td().empty()) {
        return 0;
    }
    const double low = fixedValues ? minImpedance : impedanceRange().zmin;
    const double high = fixedValues ? maxImpedance : impedanceRange().zmax;
    // Counts pixels upwards from the bottom axis. With 0 to 1000 ohms over a chartHeight of 250, a
    // point 50 pixels above the axis gives 200.
    return low + (high - low) / chartHeight * (height() - y - bottomMargin);
}

// Maps a pixel column to a length linearly between the ends of the axis. With limit set, columns
// outside the plot return the nearer end; without it the line is extended, so a column left of the
// axis can give a value below the start. Without samples the result is 0.
double TDRChart::lengthAtPosition(double x, bool limit) const {
    const std::vector<double>& d = distances();
    if (td().empty() || d.empty()) {
        return 0;
    }
    const double a = x - leftMargin;
    const double lo = fixedSpan ? minDisplayLength : 0.0;
    const double hi =
        fixedSpan ? maxDisplayLength : d[std::min(static_cast<size_t>(automaticEnd()), d.size() - 1)] / 2;
    if (limit && a < 0) {
        return lo;
    }
    if (limit && a > chartWidth) {
        return hi;
    }
    return lo + a * (hi - lo) / chartWidth;
}

int TDRChart::automaticEnd() const {
    const int count = static_cast<int>(distances().size());
    // Half of the samples, rounded up, is the usual view. With 1600 samples that is 800; a length
    // found at index 1000 extends the end to 1000 + 100 = 1100, one at 700 leaves it at 800, and
    // one at 1580 stops at the count of 1600.
    const int half = (count + 1) / 2;
    if (!tdrWindow_ || tdrWindow_->result().estimate.kind != TDR::LengthEstimate::Kind::Length) {
        return half;
    }
    // A length reported in the second half stays in view, with room for its label.
    const int peak = static_cast<int>(tdrWindow_->result().peak);
    return std::max(half, std::min(count, peak + count / 16));
}

TDRChart::IndexRange TDRChart::drawnRange() const {
    const std::vector<double>& d = distances();
    const int count = static_cast<int>(d.size());
    if (!fixedSpan) {
        const int imax = automaticEnd();
        // The end index is exclusive and xStep is samples per pixel: 800 samples over 400 pixels
        // give 2.
        return {0, imax, static_cast<double>(imax) / chartWidth};
    }
    // Limits are lengths while the axis holds twice the length, so they are doubled before the
    // search: a stop of 10 m looks for the first entry of at least 20. The binary search needs the
    // axis in ascending order.
    int imax = firstAtLeast(d, 2 * std::max(0.1, maxDisplayLength));
    int imin = firstAtLeast(d, 2 * minDisplayLength);
    // Limits that fall between the same two samples would make xStep zero, and columnOf divides by
    // it. The range grows by one sample at the end, or at the start when the end has no room. With
    // a single sample imin can become -1, which drawCurves and lengthLabel clamp.
    if (imax == imin) {
        if (imax < count - 1) {
            ++imax;
        } else {
            --imin;
        }
    }
    return {imin, imax, static_cast<double>(imax - imin) / chartWidth};
}

std::optional<int> TDRChart::columnOf(int i, const IndexRange& range) const {
    // The reverse of the sampling step: with xStep 2, the sample 100 places after imin lands 50
    // pixels right of the axis. A quotient that is not finite yields no column, and callers skip
    // the sample.
    const auto offset = truncatedPixels((i - range.imin) / range.xStep);
    if (!offset) {
        return std::nullopt;
    }
    return leftMargin + *offset;
}

QString TDRChart::lengthLabel(int i, int decimals) const {
    const std::vector<double>& d = distances();
    // Grid labels may ask for an index just outside the data, so it is pulled to the nearest
    // sample. The axis must not be empty, as there would be no sample to fall back on.
    const auto index = static_cast<size_t>(std::clamp(i, 0, static_cast<int>(d.size()) - 1));
    return ChartScale::roundedText(d[index] / 2, decimals) + "m";
}

void TDRChart::zoomTo(int x1, int y1, int x2, int y2) {
    logger()->debug("Zoom to (x,y) by (x,y): ({}, {}) by ({}, {})", x1, y1, x2, y2);
    // Both ends are read before any limit changes, because valueAtPosition depends on the limits
    // in force. Sorting them afterwards lets the box be dragged in either direction.
    const double z1 = valueAtPosition(y1);
    const double z2 = valueAtPosition(y2);
    // A box without height leaves the impedance axis alone; the length axis below is treated
    // likewise, so a purely horizontal drag fixes only the lengths.
    if (z1 != z2) {
        const auto round3 = [](double v) { return ChartScale::roundedText(v, 3).toDouble(); };
        minImpedance = round3(std::min(z1, z2));
        maxImpedance = round3(std::max(z1, z2));
        minImpedanceWhole_ = maxImpedanceWhole_ = false;
        fixedValues = true;
    }
    // Columns are not held to the plot here, so a drag past the right edge extends the range; only
    // lengths below 0 are cut off.
    const double l1 = std::max(0.0, lengthAtPosition(x1, false));
    const double l2 = std::max(0.0, lengthAtPosition(x2, false));
    if (l1 != l2) {
        minDisplayLength = std::min(l1, l2);
        maxDisplayLength = std::max(l1, l2);
        minLengthWhole_ = maxLengthWhole_ = false;
        fixedSpan = true;
    }
    update();
}

void TDRChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor_);
    painter.setPen(textColor_);
    drawLegendHeading(painter);
    painter.setPen(foregroundColor_);
    painter.drawLine(leftMargin - 5, height() - bottomMargin, width() - rightMargin, height() - bottomMargin);
    painter.drawLine(leftMargin, topMargin - 5, leftMargin, height() - bottomMargin + 5);
    drawTitle(painter);

    const std::vector<double>& values = td();
    // Curves and labels use one index for both vectors, so nothing is drawn unless their sizes
    // agree.
    if (!values.empty() && distances().size() == values.size()) {
        const IndexRange range = drawnRange();
        const ImpedanceRange z = impedanceRange();
        // The highest impulse of all samples sets the scale, so zooming along the length does not
        // change it. The factor leaves headroom: a peak of 0.5 over 250 pixels gives 0.0022 per
        // pixel and reaches 227 pixels up.
        const double tdStep = *std::max_element(values.begin(), values.end()) * 1.1 / chartHeight;
        const double zStep = (z.zmax - z.zmin) / chartHeight;
        drawGrid(painter, range, z, zStep);
        drawCurves(painter, range, z, tdStep, zStep);
        // The strongest reflection is labelled with its distance only when that is a length.
        const TDR::Result& result = tdrWindow_->result();
        if (result.estimate.kind == TDR::LengthEstimate::Kind::Length) {
            const Marker* first = markers().isEmpty() ? nullptr : markers().front();
            drawIndexMark(painter, static_cast<int>(result.peak), range, tdStep,
                          first != nullptr ? first->color() : textColor_);
        }
        // The value -1 means that no position has been chosen. An index left over from a longer
        // sweep is clamped in drawIndexMark.
        if (markerLocation != -1) {
            drawIndexMark(painter, markerLocation, range, tdStep, textColor_);
        }
    }
    drawDragBox(painter);
}

void TDRChart::drawLegendHeading(QPainter& painter) const {
    // Two curves share the plot and the numbered axis is the impedance's: the heading names
    // each in its colour, and with it the axis's unit (lengths carry "m"). A narrow chart gets
    // the short names, and the narrowest the axis's unit alone.
    const QString note = displayNote_.isEmpty() ? QString() : QStringLiteral(" \u00b7 ") + displayNote_;
    const QString forms[][2] = {
        {QStringLiteral("impedance (\u2126)"), QStringLiteral("impulse (relative)")},
        {QStringLiteral("Z (\u2126)"), QStringLiteral("impulse")},
    };
    const QFontMetricsF metrics(painter.font(), painter.device());
    const double room = width() - 4.0;
    double x = 3;
    const auto draw = [&](const QString& text, const QColor& color) {
        painter.setPen(color);
        painter.drawText(QPointF(x, 15), text);
        x += metrics.horizontalAdvance(text);
    };
    bool drawn = false;
    for (const auto& [impedance, impulse] : forms) {
        const QString head = name_ + QStringLiteral(": ");
        const QString comma = QStringLiteral(", ");
        // The longer names are tried first, and a form is used only if it fits whole, note
        // included; two pixels or so of slack remain at the edge.
        if (x + metrics.horizontalAdvance(head + impedance + comma + impulse + note) <= room) {
            draw(head, textColor_);
            draw(impedance, secondarySweepColor_);
            draw(comma, textColor_);
            draw(impulse, sweepColor_);
            drawn = true;
            break;
        }
    }
    if (!drawn) {
        draw(name_ + QStringLiteral(" (\u2126)"), textColor_);
    }
    if (!note.isEmpty()) {
        draw(note, textColor_);
    }
    headingEnd_ = x;
    painter.setPen(textColor_);
}

void TDRChart::drawGrid(QPainter& painter, const IndexRange& range, const ImpedanceRange& z, double zStep) {
    const int labelY = topMargin + chartHeight + 15;
    const int columns = (width() - leftMargin) / 100;
    for (int i = 0; i < columns; ++i) {
        const int x =
            leftMargin + static_cast<int>(roundEven(static_cast<double>((i + 1) * chartWidth) / columns));
        painter.setPen(foregroundColor_);
        painter.drawLine(x, topMargin, x, topMargin + chartHeight);
        const auto offset = truncatedPixels((x - leftMargin) * range.xStep).value_or(0);
        painter.setPen(textColor_);
        // The last label ends at the chart's edge rather than beyond it.
        const QString text = lengthLabel(range.imin + offset - 1, 1);
        painter.drawText(std::min(x - 15, width() - 2 - painter.fontMetrics().horizontalAdvance(text)),
                         labelY, text);
    }
    painter.drawText(leftMargin - 10, labelY, lengthLabel(range.imin, 1));

    const int rows = chartHeight / 60;
    // A plot lower than 60 pixels has no rows, and the spacing would divide by zero.
    if (rows > 0) {
        const double spacing = static_cast<double>(chartHeight) / rows;
        for (int i = 0; i < rows; ++i) {
            const int y = topMargin + static_cast<int>(std::trunc(i * spacing));
            painter.setPen(foregroundColor_);
            painter.drawLine(leftMargin, y, leftMargin + chartWidth, y);
            painter.setPen(textColor_);
            // The top label goes just under the heading rather than into it.
            const QFontMetrics metrics = painter.fontMetrics();
            painter.drawText(3, std::max(y + 3, 15 + metrics.descent() + metrics.ascent()),
                             ChartScale::roundedText(z.zmax - zStep * i * spacing, 1));
        }
    }
    painter.drawText(3, topMargin + chartHeight + 3,
                     z.zmin == 0 ? QStringLiteral("0") : ChartScale::roundedText(z.zmin, 1));
}

void TDRChart::drawCurves(QPainter& painter, const IndexRange& range, const ImpedanceRange& z, double tdStep,
                          double zStep) {
    const std::vector<double>& values = td();
    const std::vector<double>& profile = impedances();
    const int bottom = topMargin + chartHeight;
    // drawnRange can start at -1 and a fixed span can lie beyond the data, so both ends are held
    // to valid indexes before the loop reads samples.
    const int first = std::max(range.imin, 0);
    const int last = std::min(range.imax, static_cast<int>(values.size()));
    impulsePoints_.clear();
    impedancePoints_.clear();
    const auto add = [this](std::vector<QPoint>& points, int x, int y) {
        // Thousands of samples share a column; each distinct pixel is drawn once.
        if (isPlotable(x, y) && (points.empty() || points.back() != QPoint(x, y))) {
            points.emplace_back(x, y);
        }
    };
    for (int i = first; i < last; ++i) {
        const auto x = columnOf(i, range);
        if (!x) {
            continue;
        }
        // When no sample is positive there is no usable scale, and the impulse curve is drawn flat
        // on the bottom axis.
        const auto impulse = tdStep > 0 ? truncatedPixels(values[static_cast<size_t>(i)] / tdStep) : 0;
        if (impulse) {
            add(impulsePoints_, *x, bottom - *impulse);
        }
        // An impedance range without positive height would divide by zero or turn the curve over,
        // so the profile is left out then. It may also be shorter than the impulse response, hence
        // the size check.
        if (zStep > 0 && static_cast<size_t>(i) < profile.size()) {
            if (const auto level = truncatedPixels((profile[static_cast<size_t>(i)] - z.zmin) / zStep)) {
                add(impedancePoints_, *x, bottom - *level);
            }
        }
    }
    painter.setPen(QPen(sweepColor_, pointSize_));
    painter.drawPoints(impulsePoints_.data(), static_cast<int>(impulsePoints_.size()));
    painter.setPen(QPen(secondarySweepColor_, pointSize_));
    painter.drawPoints(impedancePoints_.data(), static_cast<int>(impedancePoints_.size()));
}

void TDRChart::drawIndexMark(QPainter& painter, int index, const IndexRange& range, double tdStep,
                             const QColor& color) {
    const std::vector<double>& values = td();
    // The index can come from an earlier, longer sweep; the nearest existing sample is marked
    // instead.
    const int i = std::clamp(index, 0, static_cast<int>(values.size()) - 1);
    const auto x = columnOf(i, range);
    // The same scale and the same fallback as in drawCurves keep the circle on the impulse curve.
    const auto level = tdStep > 0 ? truncatedPixels(values[static_cast<size_t>(i)] / tdStep) : 0;
    if (!x || !level) {
        return;
    }
    const int y = topMargin + chartHeight - *level;
    painter.setPen(QPen(color, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPoint(*x, y), 2, 2);
    painter.setPen(textColor_);
    painter.drawText(*x - 10, y - 5, lengthLabel(i, 2));
}

std::optional<QMargins> TDRChart::plotMargins() const {
    return QMargins(leftMargin, topMargin, rightMargin, bottomMargin);
}

bool TDRChart::hasValues() const {
    return !td().empty();
}

void TDRChart::moveMarker(QMouseEvent* event) {
    const int a = event->position().toPoint().x() - leftMargin;
    if (a < 0 || a > chartWidth) {
        // An ignored event is passed on by Qt to the parent widget.
        event->ignore();
        return;
    }
    event->accept();
    const std::vector<double>& d = distances();
    if (td().empty() || d.empty()) {
        return;
    }
    const int count = static_cast<int>(d.size());
    int location = 0;
    if (fixedSpan) {
        const int imax = firstAtLeast(d, 2 * maxDisplayLength);
        const int imin = firstAtLeast(d, 2 * minDisplayLength);
        // The column is interpolated between indexes, not lengths: with imin 100, imax 300 and a
        // chartWidth of 200, column 50 gives sample 150.
        location = imin + static_cast<int>(roundEven(a * static_cast<double>(imax - imin) / chartWidth));
    } else {
        location = static_cast<int>(roundEven(a * static_cast<double>(automaticEnd()) / chartWidth));
    }
    // A fixed span may reach past the last sample; the marker stays on the samples.
    markerLocation = std::clamp(location, 0, count - 1);
    update();
}

Chart* TDRChart::newInstance(const QString& name) const {
    return new TDRChart(name);
}

Chart* TDRChart::copy() const {
    // The cast needs Chart::copy to hand back a TDRChart, the type newInstance creates.
    auto* c = static_cast<TDRChart*>(Chart::copy());
    c->minDisplayLength = minDisplayLength;
    c->maxDisplayLength = maxDisplayLength;
    c->fixedSpan = fixedSpan;
    c->minImpedance = minImpedance;
    c->maxImpedance = maxImpedance;
    c->fixedValues = fixedValues;
    c->minLengthWhole_ = minLengthWhole_;
    c->maxLengthWhole_ = maxLengthWhole_;
    c->minImpedanceWhole_ = minImpedanceWhole_;
    c->maxImpedanceWhole_ = maxImpedanceWhole_;
    // Both charts share one window. Going through the setter gives the copy its own connection, so
    // it repaints on updates as well.
    c->setTdrWindow(tdrWindow_);
    // The copy's menu was built in its constructor from the starting limits, so it is refreshed
    // once the copied ones are in place.
    c->refreshMenu();
    return c;
}
