#pragma once
// Base of the charts that draw the resistance and the reactance of the S11 impedance as two
// curves (R+jX, R/ω & X/ω): heading with the R and X captions, legend, both curves of data
// and reference, markers on both curves, and grabbing a marker by either of its points.
#include "gui/Charts/Frequency.hpp"

#include <utility>
#include <vector>

class ImpedanceCurvesChart : public FrequencyChart {
    Q_OBJECT
public:
    explicit ImpedanceCurvesChart(const QString& name = {}, QWidget* parent = nullptr);

    // Rows of a point's R and X curves; NaN when the value cannot be placed.
    virtual double getReYPosition(const Datapoint& point) const = 0;
    virtual double getImYPosition(const Datapoint& point) const = 0;
    // Both rows at once: charts override it to compute the impedance once.
    virtual std::pair<double, double> getRows(const Datapoint& point) const {
        return {getReYPosition(point), getImYPosition(point)};
    }
    double getYPosition(const Datapoint& point) const override { return getReYPosition(point); }
    double markerDistance(const Datapoint& point, int x, int y) const override;

protected:
    // The plot is 230 wide and the widget at least 40 taller than the plot.
    void setupImpedanceGeometry(int left, int right);
    // Heading with the unit after the name.
    void drawImpedanceHeading(QPainter& painter, const QString& unit);
    // Legend, the curves of the data and of the reference within the frequency range, and
    // the markers on both curves wherever they fall.
    void drawCurves(QPainter& painter);
    // Grid line across the plot and 5 pixels beyond both ends.
    void drawWideGridLine(QPainter& painter, int y);

private:
    void drawBoth(QPainter& painter, std::span<const Datapoint> points, const QColor& re, const QColor& im);

    std::vector<double> reRows_;
    std::vector<double> imRows_;
};
