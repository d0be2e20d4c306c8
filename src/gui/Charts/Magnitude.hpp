#pragma once
// "|S11|", "|S21|": the magnitude of the S-parameter on a linear axis, 0 to 1 at start.
// Also the base of the impedance magnitude chart, which differs only in its quantity.
#include "gui/Charts/SingleAxis.hpp"

class MagnitudeChart : public SingleAxisChart {
    Q_OBJECT
public:
    explicit MagnitudeChart(const QString& name = {}, QWidget* parent = nullptr);

    // The plotted quantity; a point whose value is not finite is not placed.
    virtual double magnitude(const Datapoint& point) const;
    double getYPosition(const Datapoint& point) const override;

protected:
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;
    // The VSWR guide values, drawn at their |Γ|.
    virtual bool drawsVswrGuides() const { return true; }
};
