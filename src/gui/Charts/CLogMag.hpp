#pragma once
// "S11 & S21 LogMag": S11 and S21 in dB on one plot, each with its reference. It plots only
// its own four lists; the inherited data and reference lists stay empty.
#include "gui/Charts/LogMag.hpp"

class CombinedLogMagChart : public LogMagChart {
    Q_OBJECT
public:
    explicit CombinedLogMagChart(const QString& name = {}, QWidget* parent = nullptr);

    void setCombinedData(DataSnapshot s11, DataSnapshot s21);
    void setCombinedReference(DataSnapshot s11, DataSnapshot s21);
    // The S21 lists of the memories, by slot; setMemoryTraces takes their S11 lists.
    void setMemoryTraces21(std::vector<DataSnapshot> traces);
    // Empties both reference lists.
    void resetReference() override;

    const Datapoints& data11() const;
    const Datapoints& data21() const;
    const Datapoints& reference11() const;
    const Datapoints& reference21() const;

    Chart* copy() const override;

protected:
    void drawChart(QPainter& painter) override;
    void drawValues(QPainter& painter) override;
    Chart* newInstance(const QString& name) const override;

private:
    // Where the S11 legend starts and the S21 one ends the heading's room, for this font.
    struct TopRow {
        int s11Legend;
        int s21Legend;
        int s21Text;
    };
    TopRow topRow() const;

    DataSnapshot data11_;
    DataSnapshot data21_;
    DataSnapshot reference11_;
    DataSnapshot reference21_;
    std::vector<DataSnapshot> memories21_;
};
