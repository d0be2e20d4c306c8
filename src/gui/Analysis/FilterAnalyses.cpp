/*
 * Builds a form for one kind of filter and fills it from a report computed on the current sweep.
 * The constructor walks the rows that filter_form describes and files each value label under its
 * field's number. runAnalysis uses the same numbers to bring the report's texts to their labels,
 * then moves markers if the user ticked the box.
 */
#include "gui/Analysis/FilterAnalyses.hpp"

#include "gui/Marker/Widget.hpp"
#include "gui/Tovalis.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QWidget>

namespace {

// Object names of the value labels, for finding them in a running window.
const char* const FIELD_NAMES[FILTER_FIELD_COUNT] = {
    "result_label",
    "cutoff_label",
    "six_db_label",
    "sixty_db_label",
    "db_per_octave_label",
    "db_per_decade_label",
    "center_frequency_label",
    "span_label",
    "quality_label",
    "six_db_span_label",
    "lower_cutoff_label",
    "lower_six_db_label",
    "lower_sixty_db_label",
    "lower_db_per_octave_label",
    "lower_db_per_decade_label",
    "upper_cutoff_label",
    "upper_six_db_label",
    "upper_sixty_db_label",
    "upper_db_per_octave_label",
    "upper_db_per_decade_label",
};

QString firstMarkerName(const Tovalis& app) {
    return app.markers.isEmpty() ? QStringLiteral("Marker 1") : app.markers.front()->name();
}

} // namespace

FilterAnalysis::FilterAnalysis(Tovalis& app, FilterKind kind, QObject* parent)
    : Analysis(app, parent)
    , kind_(kind) {
    // Created without a parent; the base class deletes it through _widget if nothing else has.
    _widget = new QWidget();
    auto* layout = new QFormLayout(_widget);
    for (const FormRow& row : filter_form(kind, firstMarkerName(app).toStdString())) {
        const QString text = QString::fromStdString(row.text);
        switch (row.kind) {
        case FormRow::Kind::Field: {
            // The box sits just above the result. runAnalysis reads it without a null test, so
            // every form needs a Result row.
            if (row.field == FilterField::Result) {
                checkbox_move_markers = new QCheckBox();
                layout->addRow(QStringLiteral("Move markers to results"), checkbox_move_markers);
            }
            auto* value = new QLabel();
            // The field's number indexes both arrays, so the names must stay in the order of the
            // FilterField enumerators.
            value->setObjectName(QLatin1String(FIELD_NAMES[static_cast<size_t>(row.field)]));
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            fields_[static_cast<size_t>(row.field)] = value;
            layout->addRow(text, value);
            break;
        }
        case FormRow::Kind::Note: {
            auto* note = new QLabel(text);
            note->setWordWrap(true);
            layout->addRow(note);
            break;
        }
        case FormRow::Kind::Heading:
        case FormRow::Kind::Section:
        case FormRow::Kind::Blank:
            layout->addRow(new QLabel(text));
            break;
        }
    }
    result_label = field(FilterField::Result);
}

void FilterAnalysis::reset() {
    for (QLabel* label : fields_) {
        // A field that this kind's form does not show has no label.
        if (label != nullptr) {
            label->clear();
        }
    }
}

void FilterAnalysis::runAnalysis() {
    // Clears first because empty report fields are skipped below and would otherwise still show
    // the last run's text.
    reset();
    // One pair of snapshots: a sweep finishing meanwhile cannot mix into this run.
    const auto [s11, s21] = app.currentData();
    // Without markers -1 is passed, which is no valid index into a sweep.
    const int location = app.markers.isEmpty() ? -1 : app.markers.front()->location;
    const FilterReport report =
        analyse_filter(kind_, *s11, *s21, location, firstMarkerName(app).toStdString());
    for (size_t i = 0; i < FILTER_FIELD_COUNT; ++i) {
        if (fields_[i] != nullptr && !report.fields[i].empty()) {
            fields_[i]->setText(QString::fromStdString(report.fields[i]));
        }
    }
    if (!checkbox_move_markers->isChecked()) {
        return;
    }
    for (const MarkerMove& move : report.moves) {
        const QString hz = QString::number(move.frequency);
        // A move for a marker that the window lacks is ignored there, and the input shows the
        // frequency as plain digits.
        moveMarker(move.marker, move.frequency, hz);
    }
}
