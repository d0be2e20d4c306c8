#pragma once
// Base of every chart with a frequency axis: plot geometry, automatic or fixed frequency and
// data axes, linear or logarithmic frequency scale, ticks, context menu and its dialogs,
// wheel and box zoom, panning, marker moves by pointer and keys, band shading and clipped
// plotting. Subclasses supply drawValues, getYPosition and valueAtPosition.
#include "core/Limits/LimitLines.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/ChartScale.hpp"
#include "gui/Charts/CurveRenderer.hpp"
#include "gui/Charts/VectorState.hpp"

#include <QPointF>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMenu;

class FrequencyChart : public Chart {
    Q_OBJECT
public:
    // Placement of a point on the data axis; NaN when it cannot be placed.
    using YFunction = std::function<double(const Datapoint&)>;

    explicit FrequencyChart(const QString& name = {}, QWidget* parent = nullptr);

    void setFixedSpan(bool on);
    // Charts with limits of their own override the refusal rule (and keep the check marks).
    virtual void setFixedValues(bool on);
    void setLogarithmicX(bool on);
    void setMinimumFrequency();
    void setMaximumFrequency();
    void setMinimumValue();
    void setMaximumValue();
    // What the dialogs do with an answer; false when it is dropped.
    bool applyMinimumFrequency(const QString& text);
    bool applyMaximumFrequency(const QString& text);
    bool applyMinimumValue(double value);
    bool applyMaximumValue(double value);
    virtual void resetDisplayLimits();

    double getXPosition(const Datapoint& point) const override;
    int64_t frequencyAtPosition(double x, bool limit = true) const;
    // Values on the data axis at pixel row y: none here, one per axis in subclasses.
    virtual std::vector<double> valueAtPosition(double y) const;
    void zoomTo(int x1, int y1, int x2, int y2) override;

    Chart* copy() const override;

    // The frequency axis drawn last.
    ChartScale::FrequencyAxis frequencyAxis() const;

    // Limit lines on the readout this chart draws, in that readout's unit (set by the window;
    // empty: the chart takes none).
    void setLimitReadout(const QString& id) { limitReadout_ = id; }
    const QString& limitReadout() const { return limitReadout_; }
    void setLimitLines(std::optional<LimitLines> lines);
    const std::optional<LimitLines>& limitLines() const { return limitLines_; }
    // The points of `checked` that failed the last check; marked while that list is shown.
    void setLimitFailures(DataSnapshot checked, std::vector<int> failing);
    const std::vector<int>& limitFailures() const { return limitFailures_; }
    // The pixel row of a value of the limit readout on the data axis drawn last; none off it.
    std::optional<double> limitRow(double value) const;

    enum class LimitAction { Load, Save, Clear };

signals:
    void limitLinesRequested(FrequencyChart* chart, FrequencyChart::LimitAction action);

public:
    int64_t fstart = 0;
    int64_t fstop = 0;
    int64_t minFrequency = 1'000'000;
    int64_t maxFrequency = 100'000'000;
    double minDisplayValue = -1;
    double maxDisplayValue = 1;
    // Integer defaults are written without a decimal point until a dialog or zoom sets them.
    bool minDisplayWhole = true;
    bool maxDisplayWhole = true;
    bool fixedSpan = false;
    bool fixedValues = false;
    bool logarithmicX = false;
    int leftMargin = 30;
    int rightMargin = 20;
    int bottomMargin = 20;
    int topMargin = 30;
    int plotWidth() const { return chartWidth; }
    int plotHeight() const { return chartHeight; }

    // The context menu and its items exist once ensureMenu() has run (at the first right
    // click): a window of many charts starts without building menus nobody has opened.
    void ensureMenu();
    QMenu* menu = nullptr;
    QMenu* frequencyAxisMenu = nullptr;
    QMenu* dataAxisMenu = nullptr;
    QAction* actionReset = nullptr;
    QAction* actionFrequencyAutomatic = nullptr;
    QAction* actionFrequencyFixed = nullptr;
    QAction* actionStart = nullptr;
    QAction* actionStop = nullptr;
    QAction* actionLinear = nullptr;
    QAction* actionLogarithmic = nullptr;
    QAction* actionValueAutomatic = nullptr;
    QAction* actionValueFixed = nullptr;
    QAction* actionMaximum = nullptr;
    QAction* actionMinimum = nullptr;
    // Only on charts whose data axis can be logarithmic.
    QAction* actionLinearY = nullptr;
    QAction* actionLogarithmicY = nullptr;

    // Refreshes the item texts and check marks from the chart's state; charts whose menu
    // has items of their own override it. Only with the menu built.
    virtual void refreshMenu();

protected:
    // Constructor work shared by the subclasses: margins, 250 x 250 plot, sizes and palette.
    // The minimum height is the plot's plus the margins unless one is given.
    void setupGeometry(int left, int plotW = 250, int plotH = 250, int right = 20, int minimumHeight = 0);
    // Items of the chart's own, added to the base menu when it is built.
    virtual void extendMenu() {}
    // After a change of state that the menu shows.
    void refreshMenuIfBuilt();
    // The "Automatic" / "Fixed span" pair of the data axis, added to menu; for charts that
    // build that submenu anew.
    void addValueModeItems(QMenu* menu);
    // The start and stop texts and the check marks of both axes' modes and scales.
    void refreshAxisItems();

    virtual void drawChart(QPainter& painter);
    virtual void drawValues(QPainter& painter);
    // The frame: heading at (3, 15), the vertical axis from axisTop down, the horizontal axis
    // and the sweep title.
    void drawFrame(QPainter& painter, const QString& title, int axisTop);
    void drawFrequencyTicks(QPainter& painter);
    void drawBands(QPainter& painter, int64_t start, int64_t stop);
    void drawData(QPainter& painter, std::span<const Datapoint> points, const QColor& color,
                  const YFunction& y = {});
    // As drawData, with the rows already computed: ys[i] for points[i], NaN where not placed.
    void drawData(QPainter& painter, std::span<const Datapoint> points, const QColor& color,
                  std::span<const double> ys);
    // Glyphs of the placed markers on points (the data by default); with onlyInside, only
    // those inside the plot.
    void drawMarkers(QPainter& painter, const Datapoints* points = nullptr, const YFunction& y = {},
                     bool onlyInside = true);
    bool isPlotable(double x, double y) const;
    QPointF getPlotable(double x, double y, double distantx, double distanty) const;

    // Common steps of drawValues: the frequency range from the fixed span or the lists, and
    // bands when the model is enabled. False when there is nothing to draw.
    bool prepareFrequencyRange(const Datapoints& primary, const Datapoints& fallback);
    void drawBandsIfEnabled(QPainter& painter);
    // Horizontal grid line at y and the top line with the limit labels.
    void drawGridLine(QPainter& painter, int y);
    void drawTopLineAndLimits(QPainter& painter, const QString& maxLabel, const QString& minLabel,
                              int maxLabelDrop = 4);
    // Calls add with every data point and with every reference point within fstart .. fstop:
    // the points an automatic data-axis range takes in.
    template <typename Add> void forRangePoints(Add&& add) const {
        clearVectorUpperState();
        for (const Datapoint& p : data()) {
            add(p);
        }
        for (const Datapoint& p : reference()) {
            if (p.freq >= fstart && p.freq <= fstop) {
                add(p);
            }
        }
    }
    // A separator and a "Linear" / "Logarithmic" pair (one exclusive group) at the end of the
    // data-axis submenu, kept as actionLinearY and actionLogarithmicY: choosing one calls
    // setLogarithmic, and the check marks follow isLogarithmic.
    void addDataScaleItems(const std::function<void(bool)>& setLogarithmic,
                           const std::function<bool()>& isLogarithmic);
    // The data-axis limits of one paint and whether their labels are whole numbers.
    struct Limits {
        double minimum;
        double maximum;
        bool minWhole = true;
        bool maxWhole = true;
    };
    Limits fixedLimits() const {
        return {minDisplayValue, maxDisplayValue, minDisplayWhole, maxDisplayWhole};
    }
    // Whole-unit limits around the finite values: the lowest rounded down, the highest up;
    // none without a finite value.
    static std::optional<Limits> wholeLimitsAround(std::span<const double> values);
    // The grid of a linear data axis: n = chartHeight / 60 ticks from the minimum, each but
    // those on a limit labelled by the three-digit rule with unit; then the top line and the
    // limit labels.
    void drawLinearGrid(QPainter& painter, const ChartScale::ValueAxis& axis, const Limits& limits,
                        const QString& unit = {});
    // A legend entry: short 2-pixel lines at y in the opaque forms of two curve colours.
    void drawLegendPair(QPainter& painter, int y, int firstX, const QColor& first, int secondX,
                        const QColor& second);
    // The points within fstart .. fstop, valid until the next call.
    std::span<const Datapoint> withinSpan(const Datapoints& points);
    QString displayValueText(double value, bool whole) const;

    std::optional<QMargins> plotMargins() const override;
    void moveMarker(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

    Chart* newInstance(const QString& name) const override;

    // Whether the note on data outside the range applies (the chart's own lists).
    virtual bool dataOutsideSpan() const;

    // Chart units per unit of the limit readout (ns per s on a group delay chart).
    virtual double limitScale() const { return 1.0; }
    void drawLimitLines(QPainter& painter);

private:
    void buildMenu();
    void addLimitItems();
    std::function<bool()> dataScaleLogarithmic_;
    void drawPositions(QPainter& painter, const QColor& color);

    QString limitReadout_;
    std::optional<LimitLines> limitLines_;
    DataSnapshot limitChecked_;
    std::vector<int> limitFailures_;
    QMenu* limitMenu_ = nullptr;

    CurveRenderer renderer_;
    std::vector<QPointF> positions_;
    Datapoints inSpan_;
};
