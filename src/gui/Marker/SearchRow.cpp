/*
 * The row of controls in a marker's box that edits its search settings, asks for a search and
 * shows what came of it. The constructor loads the settings, builds the widgets and fills them;
 * from then on a change runs readFields, which copies the widgets into settings_, and the result
 * is saved at once. The row does not search by itself: the button emits searchRequested, and the
 * outcome comes back through showOutcome. settings_ is the reference for showFields and
 * showApplicable, so it has to be up to date before either is called.
 */
#include "gui/Marker/SearchRow.hpp"

#include "core/NumberText.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <array>
#include <cmath>
#include <utility>

namespace {

// The combo box is filled in this order and readFields uses its index to look up the mode here, so
// the two have to stay in step. The store holds the mode as text, not as an index.
const std::array<std::pair<const char*, std::optional<SearchMode>>, 7> MODES = {{
    {"Manual", std::nullopt},
    {"Max", SearchMode::Maximum},
    {"Min", SearchMode::Minimum},
    {"Target", SearchMode::Target},
    {"Zero", SearchMode::ZeroCrossing},
    {"Next peak", SearchMode::NextPeak},
    {"Next valley", SearchMode::NextValley},
}};

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

MarkerSearchRow::MarkerSearchRow(QSettings& settings, int marker, QWidget* parent)
    : QWidget(parent)
    , store_(settings)
    , marker_(marker)
    , settings_(MarkerSearchSettings::load(settings, marker)) {
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    modeBox = new QComboBox();
    modeBox->setToolTip(QStringLiteral("Where the marker goes when searched"));
    for (const auto& [caption, mode] : MODES) {
        modeBox->addItem(QString::fromLatin1(caption));
    }
    // Narrow combos: the box must not widen the marker column for the longest caption.
    modeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    modeBox->setMinimumContentsLength(5);
    readoutBox = new QComboBox();
    // On a row of its own, wide enough for "Return loss (dB)" at the usual fonts, and no wider:
    // the box must still fit the marker column's view at 14 pt.
    readoutBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    readoutBox->setMinimumContentsLength(9);
    readoutBox->setToolTip(QStringLiteral("The readout the search reads"));
    // The caption is for display only; the id goes along as item data, and it is what readFields
    // stores and showFields searches for.
    for (const Readout& r : numeric_readouts()) {
        readoutBox->addItem(fromView(r.name) + (r.unit.empty() ? QString() : " (" + fromView(r.unit) + ")"),
                            fromView(r.id));
    }
    targetInput = new QLineEdit();
    targetInput->setPlaceholderText(QStringLiteral("target"));
    targetInput->setToolTip(QStringLiteral("The value a target search looks for, in the readout's unit"));
    targetInput->setMaximumWidth(90);
    bandInput = new QLineEdit();
    bandInput->setMaximumWidth(150);
    bandInput->setPlaceholderText(QStringLiteral("F1:F2"));
    bandInput->setToolTip(
        QStringLiteral("Search only from F1 to F2 (e.g. 14M:14.35M); empty: the whole sweep"));
    // No mnemonics here: every marker's box has these controls, and Alt+S is the Sweep menu.
    bandwidthCheck = new QCheckBox(QStringLiteral("BW"));
    dropInput = new QDoubleSpinBox();
    dropInput->setRange(0.1, 100.0);
    dropInput->setDecimals(1);
    dropInput->setSingleStep(0.5);
    dropInput->setSuffix(QStringLiteral(" dB"));
    dropInput->setToolTip(QStringLiteral("How far below the maximum (above the minimum) the band edges lie"));
    searchButton = new QPushButton(QStringLiteral("Search"));
    searchButton->setToolTip(QStringLiteral("Search now (F3 searches the marker that follows the mouse)"));
    trackCheck = new QCheckBox(QStringLiteral("Track"));
    trackCheck->setToolTip(QStringLiteral("Search again after every completed sweep"));
    outcomeLabel = new QLabel();
    outcomeLabel->setWordWrap(true);
    outcomeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outcomeLabel->hide();

    // Rows of few controls each: the box is narrow, and its width grows with the font.
    const auto row = [rows](std::initializer_list<QWidget*> widgets, QWidget* last = nullptr) {
        auto* line = new QHBoxLayout();
        line->setSpacing(4);
        for (QWidget* widget : widgets) {
            line->addWidget(widget);
        }
        // Fields keep their own width: stretched over a wide box they would not fit a narrow
        // column's view.
        line->addStretch();
        if (last != nullptr) {
            line->addWidget(last);
        }
        rows->addLayout(line);
    };
    row({modeBox, targetInput});
    row({readoutBox});
    row({bandInput});
    row({bandwidthCheck, dropInput});
    row({trackCheck}, searchButton);
    rows->addWidget(outcomeLabel);
    // The fields are filled before the signals are connected. The other way round, setting the
    // first box would run readFields while the rest are still empty, and overwrite the loaded
    // settings with those half-filled values.
    showFields();
    // Any one change reads and saves the complete set of fields, so settings_, the store and the
    // enabled states move together.
    const auto changed = [this] {
        readFields();
        settings_.save(store_, marker_);
    };
    connect(modeBox, &QComboBox::currentIndexChanged, this, changed);
    connect(readoutBox, &QComboBox::currentIndexChanged, this, changed);
    connect(targetInput, &QLineEdit::editingFinished, this, changed);
    connect(bandInput, &QLineEdit::editingFinished, this, changed);
    connect(bandwidthCheck, &QCheckBox::toggled, this, changed);
    connect(dropInput, &QDoubleSpinBox::valueChanged, this, changed);
    connect(trackCheck, &QCheckBox::toggled, this, changed);
    // Text still being edited is read and saved before the signal goes out, so a slot that looks
    // at the settings finds the values to search with.
    connect(searchButton, &QPushButton::clicked, this, [this] {
        readFields();
        settings_.save(store_, marker_);
        emit searchRequested();
    });
    // Enter in a field searches, as the button would.
    for (QLineEdit* field : {targetInput, bandInput}) {
        connect(field, &QLineEdit::returnPressed, searchButton, &QPushButton::click);
    }
}

void MarkerSearchRow::showFields() {
    for (size_t i = 0; i < MODES.size(); ++i) {
        // Manual is matched like the other modes, since two empty optionals compare equal.
        if (MODES[i].second == settings_.mode) {
            modeBox->setCurrentIndex(static_cast<int>(i));
        }
    }
    const int readout = readoutBox->findData(settings_.readout);
    // An id that the box does not offer shows the first readout; settings_ keeps the old id until
    // the next readFields.
    readoutBox->setCurrentIndex(readout >= 0 ? readout : 0);
    targetInput->setText(QString::fromStdString(shortest_double(settings_.target)));
    bandInput->setText(settings_.band ? QString::fromStdString(band_text(*settings_.band)) : QString());
    bandwidthCheck->setChecked(settings_.bandwidth);
    // The spin box clamps to its range and rounds to one decimal: a stored drop of 250 shows as
    // 100, and 100 is what the next readFields takes over.
    dropInput->setValue(settings_.drop);
    trackCheck->setChecked(settings_.track);
    showApplicable();
}

// Works from settings_ and not from the widgets. Disabled fields keep their values, so a target or
// drop is still there when the user returns to a mode that uses it.
void MarkerSearchRow::showApplicable() {
    targetInput->setEnabled(settings_.mode == SearchMode::Target);
    trackCheck->setEnabled(settings_.mode.has_value());
    // A bandwidth hangs from a maximum or minimum of a level in dB; a drop in VSWR, ohms or
    // degrees is no bandwidth.
    const Readout* r = find_readout(settings_.readout.toStdString());
    const bool level = r != nullptr && bandwidth_applies(*r);
    const bool extreme = settings_.mode == SearchMode::Maximum || settings_.mode == SearchMode::Minimum ||
                         settings_.mode == SearchMode::NextPeak || settings_.mode == SearchMode::NextValley;
    bandwidthCheck->setEnabled(level && extreme);
    dropInput->setEnabled(level && extreme);
    // The readout is checked before the mode: with VSWR and Target both conditions fail, and the
    // tooltip names the dB requirement first.
    bandwidthCheck->setToolTip(
        !level     ? QStringLiteral("Bandwidth: for readouts in dB (return loss, S21 gain)")
        : !extreme ? QStringLiteral("Bandwidth: around a Max, Min, Next peak or Next valley")
                   : QStringLiteral("The bandwidth around a maximum or minimum, with centre and Q"));
}

void MarkerSearchRow::readFields() {
    // A combo box without a selection reports -1, which becomes 0 and so Manual; the upper bound
    // keeps the index inside the table.
    const auto mode = static_cast<size_t>(std::max(0, modeBox->currentIndex()));
    settings_.mode = MODES[std::min(mode, MODES.size() - 1)].second;
    settings_.readout = readoutBox->currentData().toString();
    // A target that is no number keeps the last one and shows it again.
    if (const auto target = parse_double(targetInput->text().trimmed().toStdString());
        target && std::isfinite(*target)) {
        settings_.target = *target;
    }
    // Writing the text back also normalises a valid entry. Setting it from code does not emit
    // editingFinished, so this does not call readFields again.
    targetInput->setText(QString::fromStdString(shortest_double(settings_.target)));
    const QString band = bandInput->text().trimmed();
    const auto parsed = parse_band(band.toStdString());
    // Empty text is no error and is taken over as parsed. A malformed band turns the field red and
    // leaves the typed text for correction, while settings_ keeps the last valid band, which is
    // also the one saved.
    bandInvalid_ = !band.isEmpty() && !parsed;
    if (!bandInvalid_) {
        settings_.band = parsed;
    }
    bandInput->setStyleSheet(bandInvalid_ ? QStringLiteral("QLineEdit { color: red }") : QString());
    settings_.bandwidth = bandwidthCheck->isChecked();
    settings_.drop = dropInput->value();
    settings_.track = trackCheck->isChecked();
    showApplicable();
}

void MarkerSearchRow::showOutcome(const MarkerSearchOutcome& outcome) {
    outcomeLabel->setText(outcome.text);
    // The empty style sheet matters after a failure: without it the next successful outcome would
    // still be red.
    outcomeLabel->setStyleSheet(outcome.failed ? QStringLiteral("QLabel { color: red }") : QString());
    // The label is hidden when there is nothing to say, so it takes no height in the marker's box.
    outcomeLabel->setVisible(!outcome.text.isEmpty());
}

void MarkerSearchRow::clearOutcome() {
    outcomeLabel->clear();
    outcomeLabel->hide();
}

QString MarkerSearchRow::outcomeText() const {
    return outcomeLabel->text();
}
