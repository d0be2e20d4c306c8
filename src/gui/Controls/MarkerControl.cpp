/*
 * Builds the marker panel and keeps its rows in step with the markers, while the markers and the
 * visibility states are reached through the host. The marker rows fill the top of the form layout,
 * and markerRows_ counts them, so it is also the index at which the next one goes in. Rows are
 * added and removed only at that boundary, which keeps the switches below them in place.
 */
#include "gui/Controls/MarkerControl.hpp"

#include "gui/Inputs.hpp"
#include "gui/Marker/Host.hpp"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QShortcut>
#include <algorithm>

MarkerControl::MarkerControl(MarkerHost& host, const QString& title, QWidget* parent)
    : QGroupBox(title, parent)
    , host_(host) {
    setMaximumWidth(250);
    layout = new QFormLayout(this);

    QSettings& settings = host_.markerSettings();
    // A missing setting gives 3 markers; a stored 0, a negative number or unreadable text gives 1,
    // so there is a first marker to follow the mouse.
    const int count = std::max(1, settings.value("MarkerCount", 3).toInt());
    for (int n = 1; n <= count; ++n) {
        auto* marker = new Marker(QString(), &settings, nullptr, host_.markerReadoutParent());
        host_.addMarker(marker);
        insertMarkerRow(marker);
        if (n == 1) {
            marker->isMouseControlledRadioButton->setChecked(true);
        }
    }

    check_delta = new QCheckBox(QStringLiteral("Enable Delta Marker"));
    connect(check_delta, &QCheckBox::toggled, this, &MarkerControl::toggle_delta);
    layout->addRow(check_delta);

    showMarkerButton = new QPushButton();
    updateShowButtonText();
    connect(showMarkerButton, &QPushButton::clicked, this, &MarkerControl::toggle_frame);
    // No slot is connected to this button. With no marker's radio button checked,
    // searchActiveMarker simply finds nothing to run.
    lockedButton = new QRadioButton(QStringLiteral("Locked"));
    lockedButton->setLayoutDirection(Qt::RightToLeft);
    lockedButton->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout();
    row->addWidget(showMarkerButton);
    row->addWidget(lockedButton);
    layout->addRow(row);

    auto* search = new QShortcut(QKeySequence(Qt::Key_F3), this);
    search->setContext(Qt::WindowShortcut);
    connect(search, &QShortcut::activated, this, &MarkerControl::searchActiveMarker);
}

void MarkerControl::searchActiveMarker() {
    for (Marker* marker : host_.markerList()) {
        if (marker->isMouseControlledRadioButton && marker->isMouseControlledRadioButton->isChecked() &&
            marker->searchRow) {
            // Going through the button keeps its rules: a disabled button ignores the click.
            marker->searchRow->searchButton->click();
            return;
        }
    }
}

void MarkerControl::insertMarkerRow(Marker* marker) {
    auto [caption, row] = marker->getRow();
    // With three markers in rows 0 to 2 and the delta switch in row 3, a fourth marker goes in at
    // 3 and pushes the switch to 4.
    layout->insertRow(markerRows_, caption, row);
    ++markerRows_;
}

void MarkerControl::removeLastMarkerRow() {
    if (markerRows_ == 0) {
        return;
    }
    // Lowered first, the count is the index of the last marker row.
    --markerRows_;
    // takeRow deletes nothing, so the items it returns must be freed here. The caption widget goes
    // before its item, which is still needed to reach it.
    const QFormLayout::TakeRowResult taken = layout->takeRow(markerRows_);
    if (taken.labelItem != nullptr) {
        delete taken.labelItem->widget();
        delete taken.labelItem;
    }
    if (taken.fieldItem != nullptr) {
        if (QLayout* row = taken.fieldItem->layout()) {
            // The row's widgets belong to the marker; only the row itself goes here.
            while (QLayoutItem* item = row->takeAt(0)) {
                if (item->widget() != nullptr) {
                    // Out of the layout, the widget would otherwise stay visible at its old place
                    // in the panel.
                    item->widget()->hide();
                }
                delete item;
            }
        }
        delete taken.fieldItem;
    }
}

void MarkerControl::toggle_delta(bool state) {
    host_.setDeltaMarkerVisible(state);
}

void MarkerControl::toggle_frame() {
    // The host holds the state, so the button text is refreshed only after the host has switched.
    const bool show = !host_.isMarkerDataVisible();
    host_.setMarkerDataVisible(show);
    host_.markerSettings().setValue("MarkersVisible", show);
    updateShowButtonText();
    showMarkerButton->repaint();
}

void MarkerControl::updateShowButtonText() {
    showMarkerButton->setText(host_.isMarkerDataVisible() ? QStringLiteral("Hide data")
                                                          : QStringLiteral("Show data"));
}
