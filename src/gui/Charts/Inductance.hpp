#pragma once
// "S11 Serial L": the series inductance equivalent to the S11 reactance.
#include "gui/Charts/Equivalent.hpp"

class InductanceChart : public EquivalentChart {
    Q_OBJECT
public:
    explicit InductanceChart(const QString& name = {}, QWidget* parent = nullptr);

    double equivalent(const Datapoint& point) const override;

protected:
    Chart* newInstance(const QString& name) const override;
};
