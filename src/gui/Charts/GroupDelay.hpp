#pragma once
// "S11 Group Delay", "S21 Group Delay": the group delay −dφ/dω in nanoseconds from the
// unwrapped phase, whole for both.
#include "gui/Charts/Frequency.hpp"

#include <vector>

class GroupDelayChart : public FrequencyChart {
    Q_OBJECT
public:
    explicit GroupDelayChart(const QString& name = {}, QWidget* parent = nullptr);

    // The delays follow every new list.
    void setData(DataSnapshot data) override;
    void setReference(DataSnapshot reference) override;
    void resetReference() override;

    // Nanoseconds per point of the data and of the reference; empty for a list of fewer
    // than two points, which has no group delay.
    const std::vector<double>& groupDelay() const { return groupDelay_; }
    const std::vector<double>& groupDelayReference() const { return groupDelayReference_; }
    // The delays of a list in nanoseconds as this chart shows them.
    static std::vector<double> calculateGroupDelay(const Datapoints& points);

    int getYPositionFromDelay(double delay) const;
    // The delay of the first equal point of the data, else of the reference; a point of
    // neither (or one without delay) is not placed.
    double getYPosition(const Datapoint& point) const override;
    std::vector<double> valueAtPosition(double y) const override;
    Chart* copy() const override;

    // The data-axis range of the last paint.
    double minDelay = -180;
    double maxDelay = 180;
    double span = 360;

protected:
    // The chart draws nanoseconds; the readouts are in seconds.
    double limitScale() const override { return 1e9; }
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    void rowsOf(const std::vector<double>& delays);

    std::vector<double> groupDelay_;
    std::vector<double> groupDelayReference_;
    std::vector<double> rows_;
};
