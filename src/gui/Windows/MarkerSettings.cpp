/*
 * Lets the user choose which data fields markers show and whether their names are coloured, with
 * an example marker as preview. Ticks in the field list change currentFieldSelection_ and redraw
 * the example; the real markers and the settings follow on Apply or OK. savedFieldSelection_ holds
 * the last applied fields, to which Cancel returns. The constructor reads the stored choice,
 * builds the list and preview from it, and hands it to the host's markers.
 */
#include "gui/Windows/MarkerSettings.hpp"

#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Host.hpp"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace K = MarkerSettingsKeys;

// updateMarker sets the example marker to 123.456 MHz, which lies between the outer points of both
// lists. It looks up the location in the first list only and then fills the labels from both, so
// keep their points in step.
const Datapoints MarkerSettingsWindow::exampleData11 = {
    {123000000, 0.89, -0.11}, {123500000, 0.9, -0.1}, {124000000, 0.91, -0.95}};
const Datapoints MarkerSettingsWindow::exampleData21 = {
    {123000000, -0.25, 0.49}, {123456000, -0.3, 0.5}, {124000000, -0.2, 0.5}};

MarkerSettingsWindow::MarkerSettingsWindow(MarkerHost& host, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , host_(host) {
    setWindowTitle(QStringLiteral("Marker settings"));
    setWindowIcon(QIcon(QStringLiteral(":/icon_48x48.png")));

    QSettings& settings = host_.markerSettings();
    exampleMarker = new Marker(QStringLiteral("Example marker"), nullptr, this);

    auto* layout = new QVBoxLayout(this);

    auto* settingsBox = new QGroupBox(QStringLiteral("Settings"));
    auto* settingsLayout = new QVBoxLayout(settingsBox);
    checkboxColouredMarker = new QCheckBox(QStringLiteral("Colored marker name"));
    // The default of true must match the one in applyStored, or the box and the markers would
    // disagree while nothing is stored.
    checkboxColouredMarker->setChecked(settings.value(K::COLORED_MARKER_NAMES, true).toBool());
    connect(checkboxColouredMarker, &QCheckBox::toggled, this, [this] { updateMarker(); });
    settingsLayout->addWidget(checkboxColouredMarker);
    layout->addWidget(settingsBox);

    auto* fieldsBox = new QGroupBox(QStringLiteral("Displayed data"));
    auto* fieldsLayout = new QVBoxLayout(fieldsBox);
    fieldSelectionView = new QListView();
    fieldsLayout->addWidget(fieldSelectionView);
    layout->addWidget(fieldsBox);

    layout->addWidget(exampleMarker->get_data_layout());

    auto* buttons = new QHBoxLayout();
    auto* ok = new QPushButton(QStringLiteral("OK"));
    auto* apply = new QPushButton(QStringLiteral("Apply"));
    auto* defaults = new QPushButton(QStringLiteral("Defaults"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    connect(ok, &QPushButton::clicked, this, &MarkerSettingsWindow::okButtonClick);
    connect(apply, &QPushButton::clicked, this, &MarkerSettingsWindow::applyButtonClick);
    connect(defaults, &QPushButton::clicked, this, &MarkerSettingsWindow::defaultButtonClick);
    connect(cancel, &QPushButton::clicked, this, &MarkerSettingsWindow::cancelButtonClick);
    for (QPushButton* b : {ok, apply, defaults, cancel}) {
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    // Both selections must be set before the next two calls, which take their ticks and labels
    // from currentFieldSelection_.
    savedFieldSelection_ = storedSelection(settings);
    currentFieldSelection_ = savedFieldSelection_;
    update_displayed_data_form();
    updateMarker();
    applyStored(host_);
}

QStringList MarkerSettingsWindow::storedSelection(QSettings& settings) {
    // A stored empty list reads back as an empty value, not as the key being absent.
    return settings.contains(K::MARKER_FIELDS) ? settings.value(K::MARKER_FIELDS).toStringList()
                                               : Values::default_label_ids();
}

void MarkerSettingsWindow::applyStored(MarkerHost& host) {
    QSettings& settings = host.markerSettings();
    const QStringList selection = storedSelection(settings);
    const bool colored = settings.value(K::COLORED_MARKER_NAMES, true).toBool();
    for (Marker* marker : host.markerList()) {
        marker->setFieldSelection(selection);
        marker->setColoredText(colored);
    }
}

MarkerSettingsWindow::~MarkerSettingsWindow() = default;

// The selection and location go in before the labels are filled, since the labels depend on both.
void MarkerSettingsWindow::updateMarker() {
    exampleMarker->setFrequency(int64_t{123456000});
    exampleMarker->setColoredText(checkboxColouredMarker->isChecked());
    exampleMarker->setFieldSelection(currentFieldSelection_);
    exampleMarker->findLocation(exampleData11);
    exampleMarker->resetLabels();
    exampleMarker->updateLabels(exampleData11, exampleData21);
}

// A new tick rebuilds the selection from the rows instead of appending, which keeps it in list
// order: with the first and third fields chosen, ticking the second gives first, second, third.
// Unticking removes the one id and leaves the order of the others.
void MarkerSettingsWindow::updateField(QStandardItem* field) {
    const QString id = field->data().toString();
    if (field->checkState() == Qt::Checked) {
        if (!currentFieldSelection_.contains(id)) {
            currentFieldSelection_.clear();
            for (int row = 0; row < model_->rowCount(); ++row) {
                const QStandardItem* item = model_->item(row);
                if (item->checkState() == Qt::Checked) {
                    currentFieldSelection_.append(item->data().toString());
                }
            }
        }
    } else if (currentFieldSelection_.contains(id)) {
        currentFieldSelection_.removeAll(id);
    }
    updateMarker();
}

void MarkerSettingsWindow::applyButtonClick() {
    savedFieldSelection_ = currentFieldSelection_;
    QSettings& settings = host_.markerSettings();
    settings.setValue(K::MARKER_FIELDS, savedFieldSelection_);
    settings.setValue(K::COLORED_MARKER_NAMES, checkboxColouredMarker->isChecked());
    QList<Marker*> markers = host_.markerList();
    // The host may have no delta marker. If it has one, it joins this local list only, and the
    // host's own list stays as it was.
    if (DeltaMarker* delta = host_.deltaMarker()) {
        markers.append(delta);
    }
    for (Marker* marker : markers) {
        marker->setFieldSelection(savedFieldSelection_);
        marker->setColoredText(checkboxColouredMarker->isChecked());
    }
}

void MarkerSettingsWindow::okButtonClick() {
    applyButtonClick();
    close();
}

void MarkerSettingsWindow::cancelButtonClick() {
    currentFieldSelection_ = savedFieldSelection_;
    update_displayed_data_form();
    updateMarker();
    close();
}

// Changes the list and the preview only; Cancel can still undo it until Apply or OK stores it.
void MarkerSettingsWindow::defaultButtonClick() {
    currentFieldSelection_ = Values::default_label_ids();
    update_displayed_data_form();
    updateMarker();
}

// Builds a fresh model from the current selection, with each row carrying its label id for
// updateField to read.
void MarkerSettingsWindow::update_displayed_data_form() {
    auto* model = new QStandardItemModel(this);
    for (const Values::Label& kind : Values::TYPES) {
        auto* item = new QStandardItem(kind.description);
        item->setData(kind.label_id);
        item->setCheckable(true);
        item->setEditable(false);
        item->setCheckState(currentFieldSelection_.contains(kind.label_id) ? Qt::Checked : Qt::Unchecked);
        model->appendRow(item);
    }
    // Connected after the rows are filled, so setting the ticks above does not call updateField
    // while model_ is still the old model or null.
    connect(model, &QStandardItemModel::itemChanged, this, &MarkerSettingsWindow::updateField);
    fieldSelectionView->setModel(model);
    // The old model goes only after the view has the new one. The view does not own its model, so
    // without this each Cancel or Defaults would leave one behind until the window is deleted.
    if (model_ != nullptr) {
        model_->deleteLater();
    }
    model_ = model;
}

// Escape takes the same path as Cancel, so unapplied field choices are dropped and not just
// hidden.
void MarkerSettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancelButtonClick();
        return;
    }
    QWidget::keyPressEvent(event);
}
