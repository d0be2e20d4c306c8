#pragma once
// The low-pass, high-pass, band-pass and band-stop forms over the shared filter figures.
#include "core/Analysis/FilterAnalysis.hpp"
#include "gui/Analysis/Analysis.hpp"

#include <array>

class QCheckBox;
class QLabel;

class FilterAnalysis : public Analysis {
    Q_OBJECT
public:
    FilterAnalysis(Tovalis& app, FilterKind kind, QObject* parent = nullptr);

    void runAnalysis() override;
    void reset() override;

    FilterKind kind() const { return kind_; }
    // The value label of a field; null for a field this form does not have.
    QLabel* field(FilterField f) const { return fields_.at(static_cast<size_t>(f)); }
    QLabel* result_label = nullptr;
    // The markers move onto the figures found only while this is ticked (unticked at start):
    // they are the user's, placed for reasons of their own.
    QCheckBox* checkbox_move_markers = nullptr;

private:
    FilterKind kind_;
    std::array<QLabel*, FILTER_FIELD_COUNT> fields_{};
};

class LowPassAnalysis : public FilterAnalysis {
    Q_OBJECT
public:
    explicit LowPassAnalysis(Tovalis& app, QObject* parent = nullptr)
        : FilterAnalysis(app, FilterKind::LowPass, parent) {}
};

class HighPassAnalysis : public FilterAnalysis {
    Q_OBJECT
public:
    explicit HighPassAnalysis(Tovalis& app, QObject* parent = nullptr)
        : FilterAnalysis(app, FilterKind::HighPass, parent) {}
};

class BandPassAnalysis : public FilterAnalysis {
    Q_OBJECT
public:
    explicit BandPassAnalysis(Tovalis& app, QObject* parent = nullptr)
        : FilterAnalysis(app, FilterKind::BandPass, parent) {}
};

class BandStopAnalysis : public FilterAnalysis {
    Q_OBJECT
public:
    explicit BandStopAnalysis(Tovalis& app, QObject* parent = nullptr)
        : FilterAnalysis(app, FilterKind::BandStop, parent) {}
};
