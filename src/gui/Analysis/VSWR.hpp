#pragma once
// "VSWR analysis": the ranges under a VSWR limit with their best points; "MagLoop analysis":
// the one best dip, the loop's Q, and the sweep range around the dip: suggested, or set when
// the user ticks it.
#include "core/Analysis/VswrAnalysis.hpp"
#include "gui/Analysis/Analysis.hpp"

#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;

class VSWRAnalysis : public Analysis {
    Q_OBJECT
public:
    explicit VSWRAnalysis(Tovalis& app, QObject* parent = nullptr);

    void runAnalysis() override;

    int max_dips_shown() const { return maxDipsShown_; }
    double vswr_limit_value() const { return limitValue_; }

    QFormLayout* layout = nullptr;
    QDoubleSpinBox* input_vswr_limit = nullptr;
    QLabel* results_label = nullptr;
    // The sections of the last run.
    std::vector<VswrSection> minimums;

protected:
    VSWRAnalysis(Tovalis& app, int maxDipsShown, double limitValue, QObject* parent);
    // Replaces the rows under the results heading.
    void showRows(const std::vector<ResultRow>& rows);

private:
    int maxDipsShown_;
    double limitValue_;
};

class MagLoopAnalysis : public VSWRAnalysis {
    Q_OBJECT
public:
    explicit MagLoopAnalysis(Tovalis& app, QObject* parent = nullptr);

    void runAnalysis() override;

    static constexpr int64_t bandwith = MAGLOOP_BANDWIDTH;
    // Unticked at start: the sweep range is only suggested.
    QCheckBox* checkbox_set_sweep = nullptr;
};
