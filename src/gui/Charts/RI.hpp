#pragma once
// "S11 R+jX": resistance on the left axis and reactance on the right axis, in ohms, each
// with its own range and its own fixed limits.
#include "gui/Charts/ImpedanceCurves.hpp"

#include <array>

class RealImaginaryChart : public ImpedanceCurvesChart {
    Q_OBJECT
public:
    explicit RealImaginaryChart(const QString& name = {}, QWidget* parent = nullptr);

    enum class Limit { MaximumReal, MinimumReal, MaximumImag, MinimumImag };

    double getReYPosition(const Datapoint& point) const override;
    double getImYPosition(const Datapoint& point) const override;
    std::pair<double, double> getRows(const Datapoint& point) const override;
    // [R, X] at row y.
    std::vector<double> valueAtPosition(double y) const override;
    // Sets all four fixed limits at once.
    void zoomTo(int x1, int y1, int x2, int y2) override;
    // Refused while the R limits cross or the X limits are reversed.
    void setFixedValues(bool on) override;
    void refreshMenu() override;
    // The dialog of a limit's menu item, and what it does with an answer (false: dropped).
    void askLimit(Limit limit);
    bool applyLimit(Limit limit, double value);
    Chart* copy() const override;

    // Ranges of the last paint.
    double max_real = 0;
    double max_imag = 0;
    double span_real = 0.01;
    double span_imag = 0.01;
    // Fixed limits, ohms.
    double minDisplayReal = 0;
    double maxDisplayReal = 100;
    double minDisplayImag = -100;
    double maxDisplayImag = 100;

    QAction* actionMaximumReal = nullptr;
    QAction* actionMinimumReal = nullptr;
    QAction* actionMaximumImag = nullptr;
    QAction* actionMinimumImag = nullptr;

protected:
    void extendMenu() override;
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    double row(double value, double maximum, double span) const;
    template <typename Self> static auto& limitOf(Self& self, Limit which);
    QString limitText(Limit which) const;

    // Integer defaults are written without a decimal point until a dialog or zoom sets them.
    std::array<bool, 4> limitWhole_{true, true, true, true};
};
