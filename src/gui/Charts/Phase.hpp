#pragma once
// "S11 Phase", "S21 Phase": the phase angle in degrees, wrapped to -180 … 180 or unwrapped
// into a continuous curve.
#include "gui/Charts/Frequency.hpp"

#include <vector>

class PhaseChart : public FrequencyChart {
    Q_OBJECT
public:
    explicit PhaseChart(const QString& name = {}, QWidget* parent = nullptr);
    void refreshMenu() override;

    void setUnwrap(bool on);
    bool unwrap() const { return unwrap_; }
    // With unwrap on, the unwrapped angle of the first equal point of the data, else of the
    // reference, else the point's own phase.
    double angle(const Datapoint& point) const;
    double getYPosition(const Datapoint& point) const override;
    std::vector<double> valueAtPosition(double y) const override;
    Chart* copy() const override;

    // The data-axis range of the last paint.
    double minAngle = -180;
    double maxAngle = 180;
    double span = 360;

    QAction* actionUnwrap = nullptr;

protected:
    void extendMenu() override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    struct Unwrapped {
        DataSnapshot source; // the list the angles belong to
        std::vector<double> degrees;
    };
    static std::vector<double> unwrappedDegrees(const Datapoints& points);
    // The unwrapped angles of a list, recomputed when the list changed.
    const std::vector<double>& unwrapped(const DataSnapshot& list, Unwrapped& cache) const;
    void rowsOf(const Datapoints& points, const std::vector<double>* angles);

    bool unwrap_ = false;
    mutable Unwrapped unwrappedData_;
    mutable Unwrapped unwrappedReference_;
    std::vector<double> rows_;
};
