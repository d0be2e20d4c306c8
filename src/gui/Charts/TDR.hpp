#pragma once
// The TDR chart: impulse-response magnitude and impedance profile against one-way distance,
// the strongest reflection marked, a mouse marker that reads off a distance, zoom and pan on
// both axes. It draws the arrays of a TDR window and none of the chart's own data.
#include "gui/Charts/Chart.hpp"

#include <QPointer>
#include <optional>
#include <vector>

class QAction;
class QMenu;
class TDRWindow;

class TDRChart : public Chart {
    Q_OBJECT
public:
    explicit TDRChart(const QString& name = {}, QWidget* parent = nullptr);

    // The window whose results are drawn; the chart repaints on its updated signal.
    void setTdrWindow(TDRWindow* window);
    TDRWindow* tdrWindow() const;

    void resetDisplayLimits();
    void setFixedSpan(bool on);
    void setFixedValues(bool on);
    // The menu's dialogs, and what they do with an answer (false when it is dropped).
    void setMinimumLength();
    void setMaximumLength();
    void setMinimumImpedance();
    void setMaximumImpedance();
    bool applyMinimumLength(double value);
    bool applyMaximumLength(double value);
    bool applyMinimumImpedance(double value);
    bool applyMaximumImpedance(double value);

    bool isPlotable(double x, double y) const;
    // Impedance at widget row y; 0 without results.
    double valueAtPosition(double y) const;
    // One-way length at widget column x; 0 without results. With limit, columns left or
    // right of the plot give the ends of the axis.
    double lengthAtPosition(double x, bool limit = true) const;
    void zoomTo(int x1, int y1, int x2, int y2) override;

    Chart* copy() const override;
    // Refreshes the four value texts and the check marks as the menu shows them.
    void refreshMenu();

    double minDisplayLength = 0;
    double maxDisplayLength = 50;
    bool fixedSpan = false;
    double minImpedance = 0;
    double maxImpedance = 1000;
    bool fixedValues = false;
    // Index into td of the mouse marker, -1 for none.
    int markerLocation = -1;

    static constexpr int leftMargin = 30;
    static constexpr int rightMargin = 20;
    static constexpr int topMargin = 20;
    static constexpr int bottomMargin = 25;
    int plotWidth() const { return chartWidth; }
    int plotHeight() const { return chartHeight; }

    QMenu* menu = nullptr;
    QAction* actionReset = nullptr;
    QAction* actionLengthAutomatic = nullptr;
    QAction* actionLengthFixed = nullptr;
    QAction* actionStart = nullptr;
    QAction* actionStop = nullptr;
    QAction* actionImpedanceAutomatic = nullptr;
    QAction* actionImpedanceFixed = nullptr;
    QAction* actionMaximum = nullptr;
    QAction* actionMinimum = nullptr;

protected:
    std::optional<QMargins> plotMargins() const override;
    bool hasValues() const override;
    void moveMarker(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    Chart* newInstance(const QString& name) const override;

private:
    struct IndexRange {
        int imin = 0;
        int imax = 0;
        double xStep = 1; // indices per pixel
    };
    struct ImpedanceRange {
        double zmin = 0;
        double zmax = 1000;
    };

    void buildMenu();
    const std::vector<double>& td() const;
    const std::vector<double>& impedances() const;
    const std::vector<double>& distances() const;
    // Where the automatic length axis ends: the first half of the samples, farther when the
    // cable length lies beyond it.
    int automaticEnd() const;
    IndexRange drawnRange() const;
    ImpedanceRange impedanceRange() const;
    // Column of sample i, or none when it cannot be placed.
    std::optional<int> columnOf(int i, const IndexRange& range) const;
    // Distance of sample i (clamped to the samples) / 2, rounded, with "m".
    QString lengthLabel(int i, int decimals) const;
    void drawLegendHeading(QPainter& painter) const;
    void drawGrid(QPainter& painter, const IndexRange& range, const ImpedanceRange& z, double zStep);
    void drawCurves(QPainter& painter, const IndexRange& range, const ImpedanceRange& z, double tdStep,
                    double zStep);
    void drawIndexMark(QPainter& painter, int index, const IndexRange& range, double tdStep,
                       const QColor& color);

    QPointer<TDRWindow> tdrWindow_;
    QMetaObject::Connection updatedConnection_;
    // Limits whole by construction (initial and reset values) print without decimals.
    bool minLengthWhole_ = true;
    bool maxLengthWhole_ = true;
    bool minImpedanceWhole_ = true;
    bool maxImpedanceWhole_ = true;
    std::vector<QPoint> impulsePoints_;
    std::vector<QPoint> impedancePoints_;
};
