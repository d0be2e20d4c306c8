/*
 * Offers a form for picking one quantity and a direction, then shows where the current sweep
 * reaches its highest or lowest value. The constructor creates the controls that source() and
 * runAnalysis() read later. A run passes the S11 and S21 lists with both choices to peak_search(),
 * which returns the numbers and their finished texts. The labels are filled from that result, and
 * a marker may follow.
 */
#include "gui/Analysis/PeakSearch.hpp"

#include "gui/Tovalis.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

SimplePeakSearchAnalysis::SimplePeakSearchAnalysis(Tovalis& app, QObject* parent)
    : Analysis(app, parent) {
    _widget = new QWidget();
    auto* layout = new QFormLayout(_widget);
    layout->addRow(new QLabel(QStringLiteral("<b>Settings</b>")));

    rbtn_data_vswr = new QRadioButton(QStringLiteral("VSWR"));
    rbtn_data_resistance = new QRadioButton(QStringLiteral("Resistance"));
    rbtn_data_reactance = new QRadioButton(QStringLiteral("Reactance"));
    rbtn_data_s21_gain = new QRadioButton(QStringLiteral("S21 Gain"));
    // All the radio buttons share one parent widget, and Qt lets such buttons exclude one another.
    // Separate groups keep the data source and the peak type independent: without them, choosing
    // "Lowest value" would untick the source.
    auto* sources = new QButtonGroup(_widget);
    for (QRadioButton* button :
         {rbtn_data_vswr, rbtn_data_resistance, rbtn_data_reactance, rbtn_data_s21_gain}) {
        sources->addButton(button);
    }
    rbtn_data_s21_gain->setChecked(true);
    layout->addRow(QStringLiteral("Data source"), rbtn_data_vswr);
    layout->addRow(QString(), rbtn_data_resistance);
    layout->addRow(QString(), rbtn_data_reactance);
    layout->addRow(QString(), rbtn_data_s21_gain);
    layout->addRow(new QHLine());

    rbtn_peak_positive = new QRadioButton(QStringLiteral("Highest value"));
    rbtn_peak_negative = new QRadioButton(QStringLiteral("Lowest value"));
    auto* types = new QButtonGroup(_widget);
    types->addButton(rbtn_peak_positive);
    types->addButton(rbtn_peak_negative);
    rbtn_peak_positive->setChecked(true);
    layout->addRow(QStringLiteral("Peak type"), rbtn_peak_positive);
    layout->addRow(QString(), rbtn_peak_negative);
    layout->addRow(new QHLine());

    checkbox_move_marker = new QCheckBox();
    layout->addRow(QStringLiteral("Move marker to peak"), checkbox_move_marker);
    layout->addRow(new QHLine());

    layout->addRow(new QLabel(QStringLiteral("<b>Results</b>")));
    peak_frequency = new QLabel();
    peak_value = new QLabel();
    for (QLabel* label : {peak_frequency, peak_value}) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    layout->addRow(QStringLiteral("Peak frequency:"), peak_frequency);
    layout->addRow(QStringLiteral("Peak value:"), peak_value);
}

// S21 gain is the fall-through, so it is also the answer if no source button is ticked.
PeakSource SimplePeakSearchAnalysis::source() const {
    if (rbtn_data_vswr->isChecked()) {
        return PeakSource::Vswr;
    }
    if (rbtn_data_resistance->isChecked()) {
        return PeakSource::Resistance;
    }
    if (rbtn_data_reactance->isChecked()) {
        return PeakSource::Reactance;
    }
    return PeakSource::S21Gain;
}

void SimplePeakSearchAnalysis::runAnalysis() {
    const auto [s11, s21] = app.currentData();
    // The two peak types exclude each other, so asking the "Lowest value" button is enough: false
    // means highest.
    const auto peak = peak_search(*s11, *s21, source(), rbtn_peak_negative->isChecked());
    if (!peak) {
        return; // nothing to search: the last results stay
    }
    peak_frequency->setText(QString::fromStdString(peak->frequencyText));
    peak_value->setText(QString::fromStdString(peak->valueText));
    // A point of the noise is no place for a marker.
    if (peak->aboveNoise && checkbox_move_marker->isChecked()) {
        // Index 0 addresses the first marker. It gets the same frequency text as the result label,
        // so the two agree.
        moveMarker(0, peak->frequency, QString::fromStdString(peak->frequencyText));
    }
}
