#pragma once
// "S11 Serial C": the series capacitance equivalent to the S11 reactance. A reactance of
// exactly 0 has no finite equivalent: such points are neither drawn nor counted.
#include "gui/Charts/Equivalent.hpp"

class CapacitanceChart : public EquivalentChart {
    Q_OBJECT
public:
    explicit CapacitanceChart(const QString& name = {}, QWidget* parent = nullptr);

    double equivalent(const Datapoint& point) const override;

protected:
    Chart* newInstance(const QString& name) const override;
    void noteZeroSpan() const override;
};
