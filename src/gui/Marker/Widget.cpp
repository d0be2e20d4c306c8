/*
 * Runs one marker of a sweep: its frequency, the input row that edits it, and the box with its
 * readouts and search. A new frequency only sets freq and emits updated; findLocation then ties it
 * to a point of the sweep, and updateLabels computes the readouts from that point. Texts are kept
 * by id apart from the labels that show them, so the form can be laid out again at any time
 * without a new sweep. Markers given a QSettings are numbered through a shared count, which sets
 * their storage keys, default colour and default place; the others have no number, storage or
 * search row.
 */
#include "gui/Marker/Widget.hpp"

#include "core/Formatting.hpp"
#include "core/MarkerSearch.hpp"
#include "core/NumberText.hpp"
#include "gui/Inputs.hpp"
#include "gui/Theme.hpp"
#include "gui/Windows/MarkerSettings.hpp"

#include <QColorDialog>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {
QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

// The constructor reads this key and frequencyKey with s_count and update_settings writes them
// with index_; the two are equal while a numbered marker is constructed. The first marker uses
// "Marker1Color".
QString colorKey(int n) {
    return QStringLiteral("Marker%1Color").arg(n);
}

QString frequencyKey(int n) {
    return QStringLiteral("Marker%1Frequency").arg(n);
}
} // namespace

// Rounds to two decimals through text and prints the result in its shortest form, which drops
// trailing zeros: 0.501 becomes 0.50 and is shown as 0.5. Should the rounded text not parse, the
// unrounded magnitude is printed.
QString polar_magnitude_text(double magnitude) {
    const auto rounded = parse_double(fixed_decimals(magnitude, 2));
    return QString::fromStdString(shortest_double(rounded.value_or(magnitude)));
}

MarkerLabel::MarkerLabel(const QString& name, QWidget* parent)
    : QLabel(parent)
    , name_(name) {}

// Indexed by marker number, so numbers 1 to 6 take entries 1 to 6. Entry 0 is the grey for higher
// numbers, and entry 1 also serves markers without settings.
const std::array<QColor, 7> Marker::COLORS = {
    QColor(128, 128, 128), QColor(255, 0, 0),   QColor(0, 255, 0),   QColor(0, 0, 255),
    QColor(0, 255, 255),   QColor(255, 0, 255), QColor(255, 255, 0),
};

int Marker::s_count = 0;
QStringList Marker::s_activeLabels = Values::default_label_ids();
bool Marker::returnloss_is_positive = false;

int Marker::count() {
    return s_count;
}

Marker::Marker(const QString& name, QSettings* qsettings, QObject* parent, QWidget* boxParent)
    : Marker(name, qsettings, parent, boxParent, Form::Now) {}

Marker::Marker(const QString& name, QSettings* qsettings, QObject* parent, QWidget* boxParent, Form form)
    : QObject(parent)
    , qsettings_(qsettings) {
    // Counting comes first because the default name, the storage keys, the search row and the
    // colour below all use s_count as this marker's number. The field selection read here is
    // shared by all markers that have none of their own.
    if (qsettings_ != nullptr) {
        ++s_count;
        index_ = s_count;
        // A stored empty list means no readouts, unlike an absent key.
        s_activeLabels = qsettings_->contains(MarkerSettingsKeys::MARKER_FIELDS)
                             ? qsettings_->value(MarkerSettingsKeys::MARKER_FIELDS).toStringList()
                             : Values::default_label_ids();
    }
    name_ = name.isEmpty() ? QStringLiteral("Marker %1").arg(s_count) : name;
    freq = -1;
    if (qsettings_ != nullptr) {
        // Where the marker was when the program last closed; a malformed value is none.
        bool ok = false;
        const qlonglong stored = qsettings_->value(frequencyKey(s_count)).toLongLong(&ok);
        // An absent key also leaves ok false, so freq stays -1 and updateLabels can give the
        // marker its default place. Zero is accepted as a stored frequency.
        if (ok && stored >= 0) {
            freq = stored;
        }
    }

    // The input, colour button and radio button are created without a parent, since they sit in
    // the row from getRow and not in the group box. The destructor deletes them if nothing else
    // has.
    frequencyInput = new MarkerFrequencyInputWidget();
    frequencyInput->setAlignment(Qt::AlignRight);
    // Qt emits editingFinished on Enter and also when the field loses focus, so it can arrive
    // without an edit.
    connect(frequencyInput, &QLineEdit::editingFinished, this, [this] {
        // Leaving the field as it was shown keeps the frequency, which its text may round.
        if (frequencyInput->text() != shownText_) {
            setFrequency(frequencyInput->text());
        }
    });

    btnColorPicker = new QPushButton(QStringLiteral("\u2588"));
    btnColorPicker->setFixedWidth(20);
    connect(btnColorPicker, &QPushButton::clicked, this, [this] {
        // A cancelled dialog returns an invalid colour, which setColor ignores, so the old one
        // stays.
        setColor(QColorDialog::getColor(color_, btnColorPicker->window(), QString(),
                                        QColorDialog::ShowAlphaChannel));
    });

    isMouseControlledRadioButton = new QRadioButton();

    group_box = new QGroupBox(name_, boxParent);
    // The box owns the readout labels; a box destroyed by its layout's owner takes them along.
    connect(group_box, &QObject::destroyed, this, [this] {
        label.clear();
        leftForm_ = nullptr;
        rightForm_ = nullptr;
    });
    group_box->setMaximumWidth(340);
    auto* column = new QVBoxLayout(group_box);
    auto* box = new QHBoxLayout();
    column->addLayout(box);
    leftForm_ = new QFormLayout();
    rightForm_ = new QFormLayout();
    auto* line = new QFrame();
    line->setFrameShape(QFrame::VLine);
    box->addLayout(leftForm_);
    box->addWidget(line);
    box->addLayout(rightForm_);
    placementLabel = new QLabel();
    placementLabel->setWordWrap(true);
    placementLabel->setStyleSheet(QStringLiteral("QLabel { color: #d32f2f; }"));
    placementLabel->hide();
    column->addWidget(placementLabel);
    if (qsettings_ != nullptr) {
        searchRow = new MarkerSearchRow(*qsettings_, s_count, group_box);
        column->addWidget(searchRow);
        connect(searchRow, &MarkerSearchRow::searchRequested, this, [this] { emit searchRequested(this); });
    }

    QColor initial = COLORS[1];
    if (qsettings_ != nullptr) {
        const int n = s_count;
        // From marker 7 on the table has no entry of its own, and the grey is taken without a look
        // at the settings. For lower numbers a stored value that is no valid colour falls back to
        // the table.
        if (n >= static_cast<int>(COLORS.size())) {
            initial = COLORS[0];
        } else {
            const QVariant stored = qsettings_->value(colorKey(n), COLORS[static_cast<size_t>(n)]);
            const QColor c = stored.value<QColor>();
            initial = c.isValid() ? c : COLORS[static_cast<size_t>(n)];
        }
    }
    // Has to follow the creation of the button and the box, because setColor styles both.
    setColor(initial);
    // With any other form value the readout labels are not created until ensureForm is called, or
    // until something else builds the form.
    if (form == Form::Now) {
        buildForm();
    }
}

void Marker::ensureForm() {
    if (!formBuilt_) {
        buildForm();
    }
}

// The pointers are guarded, so a widget already destroyed along with its parent reads as null and
// is not deleted twice. Deleting the box emits destroyed, whose handler still uses label and the
// form pointers; that works because members outlive the destructor's body.
Marker::~Marker() {
    if (qsettings_ != nullptr) {
        --s_count;
    }
    delete group_box.data();
    delete frequencyInput.data();
    delete btnColorPicker.data();
    delete isMouseControlledRadioButton.data();
}

// Once setFieldSelection has been called, the marker's own list counts even when it is empty, and
// later changes to the shared list no longer reach it.
QStringList Marker::activeLabels() const {
    return hasOwnLabels_ ? active_labels_ : s_activeLabels;
}

void Marker::setName(const QString& name) {
    name_ = name;
    if (group_box) {
        group_box->setTitle(name_);
    }
}

// Text that does not parse to a frequency of zero or more changes nothing and emits nothing. The
// field gets the current frequency back, except while the user still has focus in it with edited
// text.
void Marker::setFrequency(const QString& frequency) {
    const int64_t f = parse_frequency(frequency);
    if (f < 0) {
        showFrequency();
        return;
    }
    setFrequency(f);
}

// Leaves location, side and readouts as they were. A receiver of updated has to call findLocation
// and then updateLabels, which also writes the new frequency into the input.
void Marker::setFrequency(int64_t frequency) {
    if (frequency < 0) {
        showFrequency();
        return;
    }
    freq = frequency;
    emit updated(this);
}

// Recomputes everything that depends on where freq lies in this sweep: location, side, the input's
// neighbouring frequencies and the placement note. It must run again whenever freq or the sweep
// changes. Without a frequency the default anchor is applied, which also replaces values left from
// an earlier sweep.
void Marker::findLocation(const Datapoints& data) {
    MarkerAnchor anchor;
    if (freq >= 0) {
        anchor = anchor_marker(data, freq);
    }
    location = anchor.location;
    side_ = anchor.side;
    if (frequencyInput) {
        frequencyInput->nextFrequency = anchor.next;
        frequencyInput->previousFrequency = anchor.previous;
    }
    showPlacement(data);
}

void Marker::showFrequency() {
    // Text being typed is not overwritten when a sweep refreshes the readouts. Qt clears the
    // modified flag on setText, so a field that merely has focus is still updated.
    if (!frequencyInput || freq < 0 || (frequencyInput->hasFocus() && frequencyInput->isModified())) {
        return;
    }
    frequencyInput->setText(freq);
    // Read back from the field, not built from freq, because the editingFinished handler compares
    // against exactly what the field shows.
    shownText_ = frequencyInput->text();
}

QString Marker::placementNote() const {
    return placementNote_;
}

// Uses side_, so findLocation sets that first. For a marker at 10 MHz and a sweep from 14 to 15
// MHz, the note names the first point and 14 MHz, the frequency the readouts really belong to.
// Inside the sweep, or without data, the note is empty, which also removes the red text, the
// tooltip and the line in the box.
void Marker::showPlacement(const Datapoints& data) {
    placementNote_.clear();
    if (outsideSweep() && !data.empty()) {
        const bool below = side_ == MarkerAnchor::Side::Below;
        const Datapoint& end = below ? data.front() : data.back();
        placementNote_ = QStringLiteral("%1 lies %2 the sweep: readouts of its %3 point, %4")
                             .arg(text(format_frequency_space(static_cast<double>(freq))),
                                  below ? QStringLiteral("below") : QStringLiteral("above"),
                                  below ? QStringLiteral("first") : QStringLiteral("last"),
                                  text(format_frequency_space(static_cast<double>(end.freq))));
    }
    const bool outside = !placementNote_.isEmpty();
    if (frequencyInput) {
        const QString sheet = outside ? QStringLiteral("QLineEdit { color: #d32f2f; }") : QString();
        if (frequencyInput->styleSheet() != sheet) {
            frequencyInput->setStyleSheet(sheet);
        }
        frequencyInput->setToolTip(placementNote_);
    }
    if (placementLabel) {
        placementLabel->setText(placementNote_);
        placementLabel->setVisible(outside);
    }
}

void Marker::resetLabels() {
    // A search's result belongs to the sweep and the place it was found on.
    if (searchRow) {
        searchRow->clearOutcome();
    }
    texts_.clear();
    // Cleared before the loop, since applyMark reads it and would otherwise leave the resistance
    // readouts red.
    reflectionGain_ = false;
    for (auto& [id, l] : label) {
        l->clear();
        applyMark(id, l);
    }
}

// Fills every readout from the point at location, including those not shown, so that a field
// selected later has its text ready. The values belong to that point even when freq lies between
// points or outside the sweep. An empty S11 list leaves everything as it was.
void Marker::updateLabels(const Datapoints& s11data, const Datapoints& s21data) {
    if (s11data.empty()) {
        return;
    }
    const int n = static_cast<int>(s11data.size());
    // This branch overwrites freq, so for a marker that already has a frequency findLocation must
    // have set location beforehand.
    if (location == -1) {
        // A marker without a frequency yet takes its default place and keeps that frequency
        // from then on. Numbered markers spread evenly over the sweep; a lone or unnumbered
        // one takes the first point (the plain formula would give a negative index for it).
        if (s_count > 1 && index_ >= 1) {
            // With three markers and 101 points, indices 1, 2 and 3 land on points 0, 50 and 100.
            // The division is done in double; as integers, 1 / 2 would put the second marker on
            // point 0.
            location = static_cast<int>(static_cast<double>(index_ - 1) / (s_count - 1) * (n - 1));
        } else {
            location = 0;
        }
        // Needed when markers have been removed: index 3 with a count of 2 computes point 200 of
        // 101 and is held at the last point, 100.
        location = std::clamp(location, 0, n - 1);
        freq = s11data[static_cast<size_t>(location)].freq;
        // Run again for the frequency just taken, so the input's neighbours, the side and the
        // placement note match it.
        findLocation(s11data);
    }
    // A location this list does not have, such as 150 with 101 points, is set back to the first
    // point; nothing is stored and no readout is written in this call.
    if (location < 0 || location >= n) {
        location = 0;
        return;
    }
    const auto loc = static_cast<size_t>(location);
    const Datapoint& p = s11data[loc];
    if (freq < 0) {
        freq = p.freq; // placed by its point: that is its frequency from now on
    }
    showFrequency();
    store(loc, s11data, s21data);

    const Complex imp = p.impedance();
    const Complex par = serial_to_parallel(imp);
    const auto f = static_cast<double>(p.freq);
    // Order matters below: serlc and parlc copy the text of the L or C readout that fits the sign
    // of the reactance, so serl, serc, parl and parc have to be set before them.
    auto set = [this](const char* id, const QString& value) { setLabelText(id, value); };

    set("actualfreq", text(format_frequency_space(p.freq)));
    set("lambda", text(format_wavelength(p.wavelength())));
    // A negative resistance is shown as measured, and marked: it means |S11| > 1.
    reflectionGain_ = imp.real() < 0;
    // reflectionGain_ is set before the resistance readouts because setLabelText colours each one
    // through applyMark as it is written.
    const QString mark = reflectionGain_ ? QStringLiteral(" \u26a0") : QString();
    set("impedance", text(format_complex_imp(imp, true)) + mark);
    set("admittance", text(format_complex_imp(par, true)) + mark);
    set("serr", text(format_resistance(imp.real(), true)) + mark);
    set("serl", text(format_inductance(impedance_to_inductance(imp, f))));
    set("serc", text(format_capacitance(Defined::seriesCapacitance(imp, f))));
    set("serlc", imp.imag() < 0 ? labelText("serc") : labelText("serl"));
    set("parr", text(format_resistance(par.real(), true)) + mark);
    set("parl", text(format_inductance(Defined::parallelInductance(imp, f))));
    set("parc", text(format_capacitance(Defined::parallelCapacitance(imp, f))));
    set("parlc", par.imag() < 0 ? labelText("parc") : labelText("parl"));
    set("vswr", text(format_vswr(p.vswr())));
    set("returnloss", text(format_gain(p.gain(), returnloss_is_positive)));
    set("s11mag", text(format_magnitude(std::abs(p.z()))));
    set("s11q", text(format_q_factor(p.qFactor())));
    set("s11z", text(format_resistance(std::abs(imp))));
    const QString s11phase = text(format_phase(Defined::phase(p)));
    set("s11phase", s11phase);
    set("s11polar", polar_magnitude_text(std::abs(p.z())) + QStringLiteral("\u2220") + s11phase);
    set("s11groupdelay", text(format_group_delay(groupDelay(s11data, loc))));

    // Points are paired by index, so lists of different length cannot be compared. The S21
    // readouts then keep their texts; resetLabels is what empties them.
    if (s21data.size() == s11data.size()) {
        const Datapoint& q = s21data[loc];
        set("s21gain", text(format_gain(q.gain())));
        set("s21mag", text(format_magnitude(std::abs(q.z()))));
        const QString s21phase = text(format_phase(Defined::phase(q)));
        set("s21phase", s21phase);
        set("s21polar", polar_magnitude_text(std::abs(q.z())) + QStringLiteral("\u2220") + s21phase);
        set("s21groupdelay", text(format_group_delay(groupDelay(s21data, loc))));
    }
}

void Marker::setFieldSelection(const QStringList& fields) {
    // Compared before the two assignments, which change what activeLabels returns.
    const bool unchanged = activeLabels() == fields;
    hasOwnLabels_ = true;
    active_labels_ = fields;
    // The fields shown already (the stored ones, applied again at start) keep the form as it
    // is; a form not laid out yet takes the new fields when it is.
    if (!unchanged && formBuilt_) {
        buildForm();
    }
}

// Lays the selected readouts out in two columns, reusing labels from earlier forms. Afterwards the
// label map may hold more labels than are shown, since deselected ones are only hidden.
void Marker::buildForm() {
    if (!group_box) {
        return;
    }
    formBuilt_ = true;
    for (QFormLayout* form : {leftForm_, rightForm_}) {
        while (form->rowCount() > 0) {
            // The caption goes; the readout label stays with the marker for later forms.
            const QFormLayout::TakeRowResult row = form->takeRow(0);
            if (row.labelItem != nullptr) {
                delete row.labelItem->widget();
                delete row.labelItem;
            }
            // Deletes only the layout item. The readout widget remains a child of the group box
            // and is still referenced by label.
            delete row.fieldItem;
        }
    }
    for (auto& [id, l] : label) {
        l->hide();
    }
    const QStringList ids = activeLabels();
    const auto total = ids.size();
    // Up to three fields stay in the left column; beyond that the left takes the odd one, so 5
    // fields split 3 and 2. The split goes by position in the selection, and an unknown id uses up
    // a position although it gets no row.
    const auto leftCount = total <= 3 ? total : (total + 1) / 2;
    for (qsizetype i = 0; i < total; ++i) {
        MarkerLabel* readout = readoutLabel(ids[i]);
        if (readout == nullptr) {
            continue;
        }
        QFormLayout* form = i < leftCount ? leftForm_ : rightForm_;
        form->addRow(new QLabel(readout->name() + ":"), readout);
        readout->show();
    }
}

// Creates a label the first time its id is needed and returns the same one afterwards. An id
// missing from the table gives nullptr, which buildForm skips.
MarkerLabel* Marker::readoutLabel(const QString& label_id) {
    const auto it = label.find(label_id);
    if (it != label.end()) {
        return it->second;
    }
    const Values::Label* kind = Values::find_label(label_id);
    if (kind == nullptr) {
        return nullptr;
    }
    auto* readout = new MarkerLabel(kind->name, group_box);
    // A label created after a sweep takes the text already computed for it, so it does not stay
    // blank until the next one.
    const auto text = texts_.find(label_id);
    if (text != texts_.end()) {
        readout->setText(text->second);
        applyMark(label_id, readout);
    }
    label.emplace(label_id, readout);
    // Must follow the insertion, because applyMinimumWidths finds the labels through the map.
    applyMinimumWidths();
    return readout;
}

void Marker::applyMinimumWidths() {
    for (const auto& [id, width] : {std::pair{"actualfreq", 100}, std::pair{"returnloss", 80}}) {
        const auto it = label.find(id);
        if (it != label.end()) {
            it->second->setMinimumWidth(static_cast<int>(width * scale_));
        }
    }
}

// The colour to draw with. color_ itself keeps the user's choice, and that is what update_settings
// stores, so an adjustment for the theme never ends up in the settings.
QColor Marker::color() const {
    return Theme::effective(color_, COLORS[3], QColor(90, 150, 255));
}

// An invalid colour keeps the current one but still refreshes the widgets.
void Marker::setColor(const QColor& color) {
    if (color.isValid()) {
        color_ = color;
    }
    refreshColor();
}

void Marker::refreshColor() {
    if (btnColorPicker) {
        QPalette pal = btnColorPicker->palette();
        pal.setColor(QPalette::ButtonText, color());
        btnColorPicker->setPalette(pal);
    }
    applyStyle();
}

void Marker::applyStyle() {
    if (!group_box) {
        return;
    }
    const int size = static_cast<int>(group_box->font().pointSizeF());
    const QString sheet =
        coloredText_ ? QStringLiteral("QGroupBox { color: %1; font-size: %2}").arg(color().name()).arg(size)
                     : QStringLiteral("QGroupBox { font-size: %1}").arg(size);
    // Setting a style sheet re-polishes the whole box; the same text again changes nothing.
    if (group_box->styleSheet() != sheet) {
        group_box->setStyleSheet(sheet);
    }
}

void Marker::setColoredText(bool colored_text) {
    coloredText_ = colored_text;
    setColor(color_);
}

// Scales from the base sizes, not the current ones, so repeated calls do not add up: 1.5 gives a
// box of 510 and a minimum of 150 for the frequency readout. scale_ is kept for labels created
// later.
void Marker::setScale(double scale) {
    scale_ = scale;
    if (group_box) {
        group_box->setMaximumWidth(static_cast<int>(340 * scale));
    }
    applyMinimumWidths();
    applyStyle();
}

// A marker that has no frequency yet writes only its colour, leaving any stored frequency as it
// is.
void Marker::update_settings() {
    if (qsettings_ != nullptr) {
        qsettings_->setValue(colorKey(index_), color_);
        if (freq >= 0) {
            qsettings_->setValue(frequencyKey(index_), static_cast<qlonglong>(freq));
        }
    }
}

// Returns true only when a hit moved the marker. A failed or empty search leaves the frequency
// alone and just shows its outcome.
bool Marker::runSearch(const Datapoints& s11data, const Datapoints& s21data, bool tracking) {
    if (!searchRow) {
        return false;
    }
    if (searchRow->bandInvalid()) {
        MarkerSearchOutcome invalid;
        invalid.failed = true;
        invalid.text = QStringLiteral("Band: F1:F2 with F1 <= F2, e.g. 14M:14.35M");
        searchRow->showOutcome(invalid);
        return false;
    }
    std::optional<double> from;
    // When tracking, the search gets the point before the marker's as its start: a marker on point
    // 10 passes the frequency of point 9. On point 0 that would be -1, so from stays empty.
    const int start = tracking ? location - 1 : location;
    if (location >= 0 && start >= 0 && static_cast<size_t>(start) < s11data.size()) {
        from = static_cast<double>(s11data[static_cast<size_t>(start)].freq);
    }
    // Crossings are looked for on both sides of where the marker is, when it is on the sweep.
    std::optional<double> pivot;
    if (location >= 0 && freq >= 0 && !outsideSweep()) {
        pivot = static_cast<double>(freq);
    }
    const MarkerSearchOutcome outcome =
        run_marker_search(searchRow->searchSettings(), s11data, s21data, from, returnloss_is_positive, pivot);
    if (outcome.hit) {
        // The owner places the marker on the nearest point and refreshes its readouts.
        setFrequency(outcome.hit->hz());
    }
    // Shown after setFrequency because a receiver of updated may call resetLabels, which clears
    // the outcome line.
    if (searchRow) {
        searchRow->showOutcome(outcome);
    }
    return outcome.hit.has_value();
}

// The caller takes over the layout and the new name label; the three input widgets remain the
// marker's to delete. The label copies the name, so a later setName does not change it.
std::pair<QLabel*, QHBoxLayout*> Marker::getRow() {
    auto* row = new QHBoxLayout();
    row->addWidget(frequencyInput);
    row->addWidget(btnColorPicker);
    row->addWidget(isMouseControlledRadioButton);
    return {new QLabel(name_), row};
}

// Reads the stored texts and not the labels, so it also answers for readouts that are not on the
// form. An id without a text gives an empty string.
QString Marker::labelText(const QString& label_id) const {
    const auto it = texts_.find(label_id);
    return it == texts_.end() ? QString() : it->second;
}

int Marker::leftRowCount() const {
    return leftForm_ != nullptr ? leftForm_->rowCount() : 0;
}

int Marker::rightRowCount() const {
    return rightForm_ != nullptr ? rightForm_->rowCount() : 0;
}

// The text is stored even if no label exists yet; readoutLabel picks it up from there.
void Marker::setLabelText(const QString& label_id, const QString& value) {
    texts_[label_id] = value;
    const auto it = label.find(label_id);
    if (it != label.end()) {
        it->second->setText(value);
        applyMark(label_id, it->second);
    }
}

// Only the four readouts that contain a resistance can be marked. The tooltip changes together
// with the style sheet, so comparing the sheet is enough to keep both current.
void Marker::applyMark(const QString& label_id, MarkerLabel* readout) const {
    static const QStringList resistive = {"impedance", "admittance", "serr", "parr"};
    const bool marked = reflectionGain_ && resistive.contains(label_id);
    // A style sheet set again re-polishes the label even when it is the same: only changes.
    const QString sheet = marked ? QStringLiteral("QLabel { color: #d32f2f; }") : QString();
    if (readout->styleSheet() != sheet) {
        readout->setStyleSheet(sheet);
        readout->setToolTip(marked
                                ? QStringLiteral("A negative resistance: |S11| > 1 here. The calibration "
                                                 "does not fit this measurement, or the device gives power "
                                                 "back.")
                                : QString());
    }
}
