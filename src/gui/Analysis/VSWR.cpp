/*
 * Runs the VSWR and magnetic loop analyses and lists their findings as form rows. The constructors
 * lay out the settings above a results heading, and everything below that heading belongs to the
 * last run. Each runAnalysis() takes the S11 data and the limit from the spin box, keeps the
 * sections found in minimums, and gives the report's rows to showRows(). The loop form adds a tick
 * box and can also change the sweep.
 */
#include "gui/Analysis/VSWR.hpp"

#include "core/Formatting.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Tovalis.hpp"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QWidget>

VSWRAnalysis::VSWRAnalysis(Tovalis& app, QObject* parent)
    : VSWRAnalysis(app, VSWR_MAX_DIPS_SHOWN, VSWR_LIMIT_VALUE, parent) {}

VSWRAnalysis::VSWRAnalysis(Tovalis& app, int maxDipsShown, double limitValue, QObject* parent)
    : Analysis(app, parent)
    , maxDipsShown_(maxDipsShown)
    , limitValue_(limitValue) {
    _widget = new QWidget();
    layout = new QFormLayout(_widget);
    layout->addRow(new QLabel(QStringLiteral("<b>Settings</b>")));
    input_vswr_limit = new QDoubleSpinBox();
    input_vswr_limit->setDecimals(2);
    input_vswr_limit->setRange(1.0, 25.0);
    input_vswr_limit->setSingleStep(0.1);
    // Set after decimals and range, because the spin box rounds and clamps what it is given: a
    // limit of 30 would show as 25. limitValue_ keeps the number as passed.
    input_vswr_limit->setValue(limitValue);
    layout->addRow(QStringLiteral("VSWR limit"), input_vswr_limit);
    layout->addRow(new QHLine());
    results_label = new QLabel(QStringLiteral("<b>Results</b>"));
    layout->addRow(results_label);
}

void VSWRAnalysis::showRows(const std::vector<ResultRow>& rows) {
    int heading = -1;
    QFormLayout::ItemRole role{};
    // The heading's row is looked up because the loop form inserts a row above it, moving it from
    // row 3 to row 4.
    layout->getWidgetPosition(results_label, &heading, &role);
    // Rows move up as they are removed, so the index stays the same: with the heading at row 3 of
    // 6 rows, row 4 is removed twice. removeRow() also deletes the widgets in the row.
    while (layout->rowCount() > heading + 1) {
        layout->removeRow(heading + 1);
    }
    for (const ResultRow& row : rows) {
        const QString text = QString::fromStdString(row.text);
        switch (row.kind) {
        case ResultRow::Kind::Field: {
            auto* value = new QLabel(text);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            layout->addRow(QString::fromStdString(row.caption), value);
            break;
        }
        case ResultRow::Kind::Text: {
            auto* label = new QLabel(text);
            // Stops QLabel from taking a text with characters such as "<" for rich text. The bold
            // case needs markup and escapes the text instead.
            label->setTextFormat(Qt::PlainText);
            layout->addRow(label);
            break;
        }
        case ResultRow::Kind::BoldText:
            layout->addRow(new QLabel("<b>" + text.toHtmlEscaped() + "</b>"));
            break;
        case ResultRow::Kind::Line:
            layout->addRow(new QHLine());
            break;
        }
    }
}

void VSWRAnalysis::runAnalysis() {
    const DataSnapshot s11 = app.data11();
    VswrReport report = analyse_vswr(*s11, input_vswr_limit->value(), max_dips_shown());
    minimums = std::move(report.minimums);
    showRows(report.rows);
}

MagLoopAnalysis::MagLoopAnalysis(Tovalis& app, QObject* parent)
    : VSWRAnalysis(app, MAGLOOP_MAX_DIPS_SHOWN, MAGLOOP_LIMIT_VALUE, parent) {
    checkbox_set_sweep = new QCheckBox();
    int limitRow = -1;
    QFormLayout::ItemRole role{};
    layout->getWidgetPosition(input_vswr_limit, &limitRow, &role);
    layout->insertRow(limitRow + 1, QStringLiteral("Set sweep to the dip"), checkbox_set_sweep);
}

void MagLoopAnalysis::runAnalysis() {
    const DataSnapshot s11 = app.data11();
    MagLoopReport report = analyse_magloop(*s11, input_vswr_limit->value());
    minimums = std::move(report.vswr.minimums);
    // Without a range there is no sweep row and the sweep stays as it is.
    if (report.sweepRange) {
        const auto [start, stop] = *report.sweepRange;
        // Read once, so the caption and the action below cannot disagree.
        const bool set = checkbox_set_sweep->isChecked();
        // Says what it did to the sweep, or what it would do.
        report.vswr.rows.push_back({ResultRow::Kind::Field, set ? "Sweep set to" : "Suggested sweep",
                                    format_frequency_sweep(static_cast<double>(start)) + " \u2013 " +
                                        format_frequency_sweep(static_cast<double>(stop))});
        if (set) {
            app.sweep_control->set_start(start);
            app.sweep_control->set_end(stop);
        }
    }
    showRows(report.vswr.rows);
}
