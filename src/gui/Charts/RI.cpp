/*
 * Plots the real and the imaginary part of the impedance over frequency, each on its own value
 * axis, with the real labels on the left and the imaginary ones on the right. A paint settles four
 * limits, fixed or automatic, and stores them as a maximum and a span per axis. The row methods
 * and valueAtPosition() work from these stored values, and so does zoomTo(), which turns a dragged
 * area into new fixed limits. setFixedValues() checks the four limits as a set before the fixed
 * mode takes effect.
 */
#include "gui/Charts/RI.hpp"

#include <QAction>
#include <QInputDialog>
#include <QMenu>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {
struct LimitDialog {
    const char* item;
    const char* title;
    const char* prompt;
};

LimitDialog dialogOf(RealImaginaryChart::Limit limit) {
    using L = RealImaginaryChart::Limit;
    switch (limit) {
    case L::MaximumReal:
        return {"Maximum R", "Maximum real value", "Set maximum real value"};
    case L::MinimumReal:
        return {"Minimum R", "Minimum real value", "Set minimum real value"};
    case L::MaximumImag:
        return {"Maximum jX", "Maximum imaginary value", "Set maximum imaginary value"};
    // The last case leaves the switch and shares the final return, so every path returns a value.
    case L::MinimumImag:
        break;
    }
    return {"Minimum jX", "Minimum imaginary value", "Set minimum imaginary value"};
}

// Rounds to the two decimals that the limit dialog also offers.
double rounded2(double value) {
    return ChartScale::roundedText(value, 2).toDouble();
}
} // namespace

RealImaginaryChart::RealImaginaryChart(const QString& name, QWidget* parent)
    : ImpedanceCurvesChart(name, parent) {
    setupImpedanceGeometry(45, 45);
}

void RealImaginaryChart::extendMenu() {
    // Its own data-axis submenu: one pair of limits per axis.
    dataAxisMenu->clear();
    // QMenu::clear() deletes the actions the menu owns, so the base's pointers to its single pair
    // of limits must not be kept.
    actionMaximum = actionMinimum = nullptr;
    addValueModeItems(dataAxisMenu);
    const auto item = [this](Limit which) {
        // The text stays empty here because it contains the current limit; refreshMenu() writes
        // it.
        QAction* action = dataAxisMenu->addAction(QString());
        connect(action, &QAction::triggered, this, [this, which] { askLimit(which); });
        return action;
    };
    dataAxisMenu->addSeparator();
    actionMaximumReal = item(Limit::MaximumReal);
    actionMinimumReal = item(Limit::MinimumReal);
    dataAxisMenu->addSeparator();
    actionMaximumImag = item(Limit::MaximumImag);
    actionMinimumImag = item(Limit::MinimumImag);
}

// Taking the object as a template parameter lets one switch serve both uses: limitText() gets a
// const reference to read, applyLimit() a writable one.
template <typename Self> auto& RealImaginaryChart::limitOf(Self& self, Limit which) {
    switch (which) {
    case Limit::MaximumReal:
        return self.maxDisplayReal;
    case Limit::MinimumReal:
        return self.minDisplayReal;
    case Limit::MaximumImag:
        return self.maxDisplayImag;
    case Limit::MinimumImag:
        break;
    }
    return self.minDisplayImag;
}

QString RealImaginaryChart::limitText(Limit which) const {
    // limitWhole_ is indexed by the enum value, so the order of Limit and the size of that array
    // belong together.
    return QString::fromLatin1(dialogOf(which).item) + " (" +
           displayValueText(limitOf(*this, which), limitWhole_[static_cast<size_t>(which)]) + ")";
}

// With a maximum of 100, a span of 200 and a chart height of 300, a value of 50 lies a quarter of
// the way down, 75 pixels below topMargin. NaN stands for a point that has no row.
double RealImaginaryChart::row(double value, double maximum, double span) const {
    if (!std::isfinite(value)) {
        return std::nan("");
    }
    return topMargin + static_cast<double>(ChartScale::roundEven((maximum - value) / span * chartHeight));
}

double RealImaginaryChart::getReYPosition(const Datapoint& point) const {
    return row(point.impedance().real(), max_real, span_real);
}

double RealImaginaryChart::getImYPosition(const Datapoint& point) const {
    return row(point.impedance().imag(), max_imag, span_imag);
}

std::pair<double, double> RealImaginaryChart::getRows(const Datapoint& point) const {
    const Complex z = point.impedance();
    return {row(z.real(), max_real, span_real), row(z.imag(), max_imag, span_imag)};
}

// The inverse of row(), apart from its rounding to whole pixels. The real value comes first and
// the imaginary one second, an order zoomTo() relies on.
std::vector<double> RealImaginaryChart::valueAtPosition(double y) const {
    const double fraction = (y - topMargin) / chartHeight;
    return {max_real - fraction * span_real, max_imag - fraction * span_imag};
}

void RealImaginaryChart::zoomTo(int x1, int y1, int x2, int y2) {
    const auto v1 = valueAtPosition(y1);
    const auto v2 = valueAtPosition(y2);
    // Two equal rows span no value range, so the limits stay as they are and only the base's zoom
    // follows.
    if (v1[0] != v2[0]) {
        minDisplayReal = rounded2(std::min(v1[0], v2[0]));
        maxDisplayReal = rounded2(std::max(v1[0], v2[0]));
        minDisplayImag = rounded2(std::min(v1[1], v2[1]));
        maxDisplayImag = rounded2(std::max(v1[1], v2[1]));
        limitWhole_.fill(false);
        // This has to come after the four limits, because it checks them. Rows at 0.001 and 0.004
        // both round to 0, and such an empty real range leaves the chart in automatic mode.
        setFixedValues(true);
    }
    // Two values per row: the base leaves the data axis alone and zooms the frequency axis.
    ImpedanceCurvesChart::zoomTo(x1, y1, x2, y2);
}

void RealImaginaryChart::setFixedValues(bool on) {
    // Asking for fixed values is refused, and the mode becomes automatic, when the real range is
    // empty or either range is reversed. Equal imaginary limits are let through.
    fixedValues = on && minDisplayReal < maxDisplayReal && minDisplayImag <= maxDisplayImag;
    refreshMenuIfBuilt();
    update();
}

void RealImaginaryChart::refreshMenu() {
    refreshAxisItems();
    // The four items exist only once extendMenu() has run, which is why the setters go through
    // refreshMenuIfBuilt().
    actionMaximumReal->setText(limitText(Limit::MaximumReal));
    actionMinimumReal->setText(limitText(Limit::MinimumReal));
    actionMaximumImag->setText(limitText(Limit::MaximumImag));
    actionMinimumImag->setText(limitText(Limit::MinimumImag));
}

void RealImaginaryChart::askLimit(Limit which) {
    const LimitDialog dialog = dialogOf(which);
    bool ok = false;
    const double value =
        QInputDialog::getDouble(this, QString::fromLatin1(dialog.title), QString::fromLatin1(dialog.prompt),
                                limitOf(*this, which), -2147483647, 2147483647, 2, &ok);
    if (ok) {
        applyLimit(which, value);
    }
}

// Returns false and changes nothing when the value is not finite or, in fixed mode, when it would
// reach or cross the opposite limit: with a minimum of 0, a maximum of -5 is refused. In automatic
// mode any finite value is stored, so that a pair can be entered in either order; setFixedValues()
// checks the result later.
bool RealImaginaryChart::applyLimit(Limit which, double value) {
    if (!std::isfinite(value)) {
        return false;
    }
    if (fixedValues) {
        const bool accepted = [&] {
            switch (which) {
            case Limit::MaximumReal:
                return value > minDisplayReal;
            case Limit::MinimumReal:
                return value < maxDisplayReal;
            case Limit::MaximumImag:
                return value > minDisplayImag;
            case Limit::MinimumImag:
                break;
            }
            return value < maxDisplayImag;
        }();
        if (!accepted) {
            return false;
        }
    }
    limitOf(*this, which) = value;
    // A value entered by hand may have decimals, so its text is no longer that of a whole number.
    limitWhole_[static_cast<size_t>(which)] = false;
    if (fixedValues) {
        update();
    }
    return true;
}

void RealImaginaryChart::drawChart(QPainter& painter) {
    drawImpedanceHeading(painter, QStringLiteral(" (\u2126)"));
}

void RealImaginaryChart::drawValues(QPainter& painter) {
    if (!prepareFrequencyRange(data(), reference())) {
        return;
    }
    drawBandsIfEnabled(painter);
    ChartScale::ImpedanceAxes axes{minDisplayReal, maxDisplayReal, minDisplayImag, maxDisplayImag};
    if (!fixedValues) {
        ChartScale::Extent r{1000, 0};
        ChartScale::Extent x{1000, -1000};
        forRangePoints([&](const Datapoint& p) {
            const Complex z = p.impedance();
            r.add(z.real());
            x.add(z.imag());
        });
        // Without finite values the fixed limits stand in.
        if (r.any && x.any) {
            axes = ChartScale::impedanceAxes(r.minimum, r.maximum, x.minimum, x.maximum);
        }
    }
    // Stored before any drawing, since the grid labels and the rows of both curves are computed
    // from these four members.
    max_real = axes.rMax;
    max_imag = axes.xMax;
    span_real = ChartScale::spanOf(axes.rMin, axes.rMax);
    span_imag = ChartScale::spanOf(axes.xMin, axes.xMax);

    const int n = chartHeight / 50;
    // A label wider than the right margin (a large font) ends at the chart's edge.
    const auto rightLabel = [this, &painter](const QString& text) {
        return std::min(leftMargin + chartWidth + 8,
                        width() - 2 - painter.fontMetrics().horizontalAdvance(text));
    };
    const auto drawRight = [&painter, &rightLabel](int y, const QString& text) {
        painter.drawText(rightLabel(text), y, text);
    };
    for (int i = 0; i < n; ++i) {
        const int y =
            topMargin + static_cast<int>(ChartScale::roundEven(static_cast<double>(i) * chartHeight / n));
        drawWideGridLine(painter, y);
        painter.setPen(textColor_);
        // Both label columns share the grid line: with n = 4, a real range of 0 to 100 reads 100,
        // 75, 50 and 25 downwards. The two minimums follow after the loop, at the bottom edge.
        painter.drawText(3, y + 4, ChartScale::roundedText(max_real - i * span_real / n, 1));
        drawRight(y + 4, ChartScale::roundedText(max_imag - i * span_imag / n, 1));
    }
    painter.setPen(textColor_);
    painter.drawText(3, topMargin + chartHeight, ChartScale::roundedText(axes.rMin, 1));
    drawRight(topMargin + chartHeight, ChartScale::roundedText(axes.xMin, 1));
    drawFrequencyTicks(painter);
    drawCurves(painter);
}

Chart* RealImaginaryChart::newInstance(const QString& name) const {
    return new RealImaginaryChart(name);
}

Chart* RealImaginaryChart::copy() const {
    auto* c = static_cast<RealImaginaryChart*>(ImpedanceCurvesChart::copy());
    // The base copy does not know these limits. They are assigned directly rather than through
    // applyLimit(), which could refuse one of them against a limit not yet copied.
    c->minDisplayReal = minDisplayReal;
    c->maxDisplayReal = maxDisplayReal;
    c->minDisplayImag = minDisplayImag;
    c->maxDisplayImag = maxDisplayImag;
    c->limitWhole_ = limitWhole_;
    // The base copied the mode before these limits were there.
    c->setFixedValues(fixedValues);
    return c;
}
