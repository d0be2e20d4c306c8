#pragma once
// "S11 |Z|": the magnitude of the impedance in ohms (50 Ω reference). An open (S11 exactly 1)
// has no finite |Z| and is neither drawn nor counted in the range.
#include "gui/Charts/Magnitude.hpp"

class MagnitudeZChart : public MagnitudeChart {
    Q_OBJECT
public:
    explicit MagnitudeZChart(const QString& name = {}, QWidget* parent = nullptr);

    double magnitude(const Datapoint& point) const override;

protected:
    Chart* newInstance(const QString& name) const override;
    bool drawsVswrGuides() const override { return false; }
};
