// Limit lines on a frequency chart: the menu that loads, saves and clears them, the lines
// themselves and the points that failed the last check.
#include "gui/Charts/Frequency.hpp"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

const QColor LIMIT_COLOR(220, 30, 30);

} // namespace

// Adds no submenu while limitReadout_ is empty. The items carry out nothing themselves: each emits
// limitLinesRequested with its action, and the lines reach the chart through setLimitLines.
void FrequencyChart::addLimitItems() {
    if (limitReadout_.isEmpty()) {
        return;
    }
    limitMenu_ = menu->addMenu(QStringLiteral("Limit lines"));
    const auto item = [this](const QString& text, LimitAction action, bool needsLines) {
        QAction* a = limitMenu_->addAction(text);
        // Marks the items that act on lines the chart has.
        a->setData(needsLines);
        // The action is captured by value because the parameters of item are gone by the time the
        // entry is triggered. With the chart as context object, the connection ends when the chart
        // is destroyed.
        connect(a, &QAction::triggered, this, [this, action] { emit limitLinesRequested(this, action); });
    };
    item(QStringLiteral("Load ..."), LimitAction::Load, false);
    item(QStringLiteral("Save ..."), LimitAction::Save, true);
    item(QStringLiteral("Clear"), LimitAction::Clear, true);
}

// An empty optional clears the lines. The result of the last check goes with them, since circles
// around failed points mean nothing without limits.
void FrequencyChart::setLimitLines(std::optional<LimitLines> lines) {
    limitLines_ = std::move(lines);
    if (!limitLines_) {
        limitChecked_.reset();
        limitFailures_.clear();
    }
    update();
}

// The failing numbers are indexes into the checked list. That list is kept beside them so that
// drawLimitLines can tell whether they still fit the data on display.
void FrequencyChart::setLimitFailures(DataSnapshot checked, std::vector<int> failing) {
    limitChecked_ = std::move(checked);
    limitFailures_ = std::move(failing);
    update();
}

// Takes a value in readout units and returns its fractional row, or nothing when it lies outside
// the visible axis. limitScale converts to axis units first: on the group delay chart 5e-9 s
// becomes 5 ns.
std::optional<double> FrequencyChart::limitRow(double value) const {
    // Every family maps values to rows its own way (linear, logarithmic, units); the inverse
    // it offers, valueAtPosition, is monotonic over the plot, so bisection finds the row.
    const auto at = [this](double y) {
        const std::vector<double> v = valueAtPosition(y);
        return v.empty() ? std::nan("") : v.front();
    };
    const double target = value * limitScale();
    double lo = topMargin;
    double hi = topMargin + chartHeight;
    const double top = at(lo);
    const double bottom = at(hi);
    // Bisection needs two finite, different ends with the target between them. The test for equal
    // ends rules out an axis without a direction.
    if (!std::isfinite(target) || !std::isfinite(top) || !std::isfinite(bottom) || top == bottom ||
        target < std::min(top, bottom) || target > std::max(top, bottom)) {
        return std::nullopt;
    }
    const bool falling = top > bottom;
    // Each pass halves the interval, so a plot 250 rows high gets below 1e-6 after 28 passes; 60
    // is only a cap.
    for (int i = 0; i < 60 && hi - lo > 1e-6; ++i) {
        const double mid = (lo + hi) / 2;
        // Works for axes running either way. With 10 at the top and -80 at the bottom, the middle
        // row holds -35; for a target of -50 that is still too high, so the search goes on in the
        // lower half.
        if ((at(mid) > target) == falling) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return (lo + hi) / 2;
}

void FrequencyChart::drawLimitLines(QPainter& painter) {
    if (!limitLines_ || data().empty()) {
        return;
    }
    painter.save();
    // The extra pixel keeps the last column and the bottom row inside the clip.
    painter.setClipRect(leftMargin, topMargin, chartWidth + 1, chartHeight + 1);
    QPen pen(LIMIT_COLOR, std::max(1, lineThickness_));
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const double left = leftMargin;
    const double right = leftMargin + chartWidth;
    for (const auto& [segments, side] : {std::pair{&limitLines_->upper, LimitSide::Upper},
                                         std::pair{&limitLines_->lower, LimitSide::Lower}}) {
        for (const LimitSegment& segment : *segments) {
            const double x1 = getXPosition({segment.startFrequency, 0, 0});
            const double x2 = getXPosition({segment.stopFrequency, 0, 0});
            // A segment at a single frequency is a vertical line, which sampling along x could not
            // draw. It appears only if both of its values are on the axis.
            if (segment.startFrequency == segment.stopFrequency) {
                const auto y1 = limitRow(segment.startValue);
                const auto y2 = limitRow(segment.stopValue);
                if (y1 && y2 && x1 >= left && x1 <= right) {
                    painter.drawLine(QPointF(x1, *y1), QPointF(x1, *y2));
                }
                continue;
            }
            // Sampled pixel by pixel: straight in frequency is not straight on a logarithmic
            // axis, nor in rows on a logarithmic data axis.
            QPainterPath path;
            bool drawing = false;
            const int from = static_cast<int>(std::ceil(std::max(x1, left)));
            const int to = static_cast<int>(std::floor(std::min(x2, right)));
            // Runs one step past the last whole column so that a fractional end is reached: from
            // 10.3 to 14.6 the samples are 11, 12, 13, 14 and 14.6. The break at the end of the
            // body avoids a repeated point when the end is a whole column.
            for (int x = from; x <= to + 1; ++x) {
                const double px = std::min<double>(x, std::min(x2, right));
                // Converting a pixel back to a frequency can land slightly beyond the segment, so
                // the result is held to its ends. std::clamp requires that the start is not above
                // the stop.
                const int64_t f =
                    std::clamp(frequencyAtPosition(px, false), segment.startFrequency, segment.stopFrequency);
                const auto y = limitRow(limit_at(segment, f, side));
                // A value off the axis interrupts the stroke. The next one that fits starts with
                // moveTo, so no line bridges the gap.
                if (!y) {
                    drawing = false;
                    continue;
                }
                if (drawing) {
                    path.lineTo(px, *y);
                } else {
                    path.moveTo(px, *y);
                    drawing = true;
                }
                if (px >= std::min(x2, right)) {
                    break;
                }
            }
            painter.drawPath(path);
        }
    }
    // The indexes are used only while the current snapshot equals the checked one; after a new
    // sweep they would mark the wrong points.
    if (limitChecked_ && limitChecked_ == dataSnapshot()) {
        painter.setPen(QPen(LIMIT_COLOR, 2));
        const auto& points = data();
        for (const int i : limitFailures_) {
            if (i < 0 || static_cast<size_t>(i) >= points.size()) {
                continue;
            }
            const Datapoint& p = points[static_cast<size_t>(i)];
            // The row can be NaN, for example for a point without group delay, and such a point
            // gets no circle.
            const double y = getYPosition(p);
            if (p.freq < fstart || p.freq > fstop || !std::isfinite(y)) {
                continue;
            }
            painter.drawEllipse(QPointF(getXPosition(p), y), 4.0, 4.0);
        }
    }
    painter.restore();
}
