#pragma once
// The charts of the main grid by group ("s11", "s21", "combined") and key. Which chart
// classes exist is one table (chartCatalogue); a new chart class is one more entry there.
#include "core/RFTools.hpp"

#include <QList>
#include <QString>
#include <functional>
#include <vector>

class Chart;

struct ChartSpec {
    QString group;
    QString key;
    QString title; // the chart's name, by which the display settings choose it
    std::function<Chart*(const QString& title)> make;
    // Charts fed with S11 and S21 together; empty for the others.
    std::function<void(Chart*, const DataSnapshot& s11, const DataSnapshot& s21)> setCombinedData;
    std::function<void(Chart*, const DataSnapshot& s11, const DataSnapshot& s21)> setCombinedReference;
};

// Every chart the main window builds, groups in the order "s11", "s21", "combined", "tdr".
const std::vector<ChartSpec>& chartCatalogue();

class ChartRegistry {
public:
    struct Entry {
        QString group;
        QString key;
        Chart* chart = nullptr;
    };

    void add(const QString& group, const QString& key, Chart* chart);
    // Null when the group has no chart under that key.
    Chart* get(const QString& group, const QString& key) const;
    // The charts of one group in registry order.
    QList<Chart*> group(const QString& group) const;
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};
