/*
 * Lets the user change the sweep's settings and hands each finished edit straight to the session.
 * The constructor builds the boxes, fills them from the session and then follows its sweepChanged
 * signal, on which showSweep copies the settings back into the widgets without triggering their
 * edit handlers. Averaging and attenuator input is checked first, and unusable values are replaced
 * by defaults both in the field and in what is stored. The band box works differently: band and
 * padding only change a preview text until the button writes the span into the main window's sweep
 * control.
 */
#include "gui/Windows/SweepSettings.hpp"

#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Logging.hpp"
#include "core/NumberText.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Inputs.hpp"
#include "gui/Tovalis.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

auto logger() {
    return Logging::get("Windows.SweepSettings");
}

// The text wraps, so the label's height depends on its width; the constructor has to ask the
// layout for a height at a given width because of these labels.
QLabel* note(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// round(span × percent / 100), halves to even, in whole numbers.
int64_t paddingOf(int64_t span, int percent) {
    // Integer arithmetic keeps the result exact. A span of 350000 at 10 percent gives 3500000 /
    // 100 = 35000 with no rest.
    const int64_t product = span * percent;
    int64_t quotient = product / 100;
    const int64_t rest = product % 100;
    // A rest of exactly 50 rounds up only from an odd quotient: 25 at 10 percent is 250, so 2 rest
    // 50 stays 2, while 35 gives 3 rest 50 and becomes 4.
    if (rest > 50 || (rest == 50 && quotient % 2 != 0)) {
        ++quotient;
    }
    return quotient;
}

} // namespace

// Qt::Window makes this a window of its own even when it has a parent. The boxes must be built
// before update_band, update_limits and showSweep run, since those write to the labels and fields
// created there.
SweepSettingsWindow::SweepSettingsWindow(Tovalis& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app_(app) {
    setWindowTitle(QStringLiteral("Sweep settings"));
    setWindowIcon(app_.icon);

    auto* layout = new QVBoxLayout(this);

    auto* name_box = new QGroupBox(QStringLiteral("Sweep name"));
    auto* name_layout = new QVBoxLayout(name_box);
    sweep_name = new QLineEdit(app_.session().sweepSettings().properties->name());
    // editingFinished comes on Return or when the field loses focus, so the name is stored once
    // per edit and not at every key.
    connect(sweep_name, &QLineEdit::editingFinished, this, [this] { update_title(sweep_name->text()); });
    name_layout->addWidget(sweep_name);
    layout->addWidget(name_box);

    auto* device_box = new QGroupBox(QStringLiteral("Instrument"));
    auto* device_layout = new QVBoxLayout(device_box);
    device_limits_label = note(QString());
    device_limits_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    device_layout->addWidget(device_limits_label);
    layout->addWidget(device_box);

    layout->addWidget(settingsBox());
    layout->addWidget(bandBox());

    update_band();
    update_limits();
    showSweep();
    connect(&app_.session(), &InstrumentSession::sweepChanged, this, &SweepSettingsWindow::showSweep);

    // The wrapped notes need their height at the window's width; the plain size hint leaves
    // them cut off.
    const int width = std::max(sizeHint().width(), 440);
    const int height = layout->totalHeightForWidth(width);
    setMinimumWidth(width);
    // The height is applied only if the layout reports one for this width; otherwise just the
    // minimum width holds.
    if (height > 0) {
        setMinimumHeight(height);
        resize(width, height);
    }
}

// Creates the mode, spacing, averaging and attenuator widgets and returns the box for the
// constructor to place. The logarithmic check box gets no state here; the constructor's call of
// showSweep sets it.
QWidget* SweepSettingsWindow::settingsBox() {
    auto* box = new QGroupBox(QStringLiteral("Settings"));
    auto* form = new QFormLayout(box);
    const Sweep sweep = app_.session().sweepSettings();

    rbtn_single = new QRadioButton(QStringLiteral("Single sweep"));
    rbtn_continous = new QRadioButton(QStringLiteral("Continuous sweep"));
    rbtn_averaged = new QRadioButton(QStringLiteral("Averaged sweep"));
    // The group makes the three buttons exclusive. It belongs to the box and is deleted with it.
    auto* mode_group = new QButtonGroup(box);
    for (QRadioButton* b : {rbtn_single, rbtn_continous, rbtn_averaged}) {
        mode_group->addButton(b);
        form->addRow(b);
    }
    switch (sweep.properties->mode()) {
    case SweepMode::SINGLE:
        rbtn_single->setChecked(true);
        break;
    case SweepMode::CONTINOUS:
        rbtn_continous->setChecked(true);
        break;
    case SweepMode::AVERAGE:
        rbtn_averaged->setChecked(true);
        break;
    }
    // The clicked signal comes from the user's action and not from setChecked, so showSweep can
    // move the selection without update_mode writing the mode back to the session.
    connect(rbtn_single, &QRadioButton::clicked, this, [this] { update_mode(SweepMode::SINGLE); });
    connect(rbtn_continous, &QRadioButton::clicked, this, [this] { update_mode(SweepMode::CONTINOUS); });
    connect(rbtn_averaged, &QRadioButton::clicked, this, [this] { update_mode(SweepMode::AVERAGE); });

    form->addRow(note(QStringLiteral("A logarithmic sweep widens the steps from segment to segment on a "
                                     "logarithmic scale. It suits many segments with few points each. "
                                     "The step shown under \"Sweep control\" is that of an evenly "
                                     "spaced sweep.")));
    cb_logarithmic = new QCheckBox(QStringLiteral("Logarithmic sweep"));
    // Unlike clicked, toggled also fires on setChecked. That is why showSweep has to block this
    // box's signals while it sets the state.
    connect(cb_logarithmic, &QCheckBox::toggled, this, &SweepSettingsWindow::update_logarithmic);
    form->addRow(cb_logarithmic);

    form->addRow(note(QStringLiteral("Averaging allows discarding outlying samples to get better averages. "
                                     "Common values are 3/0, 5/2, 9/4 and 25/6.")));
    const Averages avg = sweep.properties->averages();
    averages = new QLineEdit(QString::number(avg.count));
    truncates = new QLineEdit(QString::number(avg.discard));
    // Both fields are passed whichever one was edited, because count and discard are only valid as
    // a pair. Going from 3/0 to 25/6 means entering the 25 first: a 6 typed against a count of 3
    // is refused and both return to 3/0.
    connect(averages, &QLineEdit::editingFinished, this, [this] { update_averaging(averages, truncates); });
    connect(truncates, &QLineEdit::editingFinished, this, [this] { update_averaging(averages, truncates); });
    form->addRow(QStringLiteral("Number of measurements to average"), averages);
    form->addRow(QStringLiteral("Number to discard"), truncates);

    form->addRow(note(QStringLiteral("Sometimes, when you measure amplifiers, you need an attenuator in line "
                                     "with the S21 input (port 1). Enter its attenuation here.")));
    s21_attenuator = new QLineEdit(QString::fromStdString(shortest_double(app_.session().attenuation())));
    connect(s21_attenuator, &QLineEdit::editingFinished, this, [this] { update_attenuator(s21_attenuator); });
    form->addRow(QStringLiteral("Attenuator in port 1 (S21) in dB"), s21_attenuator);
    return box;
}

QWidget* SweepSettingsWindow::bandBox() {
    auto* box = new QGroupBox(QStringLiteral("Sweep band"));
    auto* form = new QFormLayout(box);

    band_list = new QComboBox();
    // The combo box shows the application's band model itself, and update_band uses the selected
    // row as an index into that model's bands. Setting the model may already select a row, so it
    // is done before the connect below: update_band writes to band_label, which does not exist yet
    // at this point.
    band_list->setModel(app_.bands);
    connect(band_list, &QComboBox::currentIndexChanged, this, [this] { update_band(); });
    // The band plan is edited from here too, so a user can add a band and pick it at once.
    btn_manage_bands = new QPushButton(QStringLiteral("Manage bands ..."));
    connect(btn_manage_bands, &QPushButton::clicked, this, [this] { app_.showBandsWindow(); });
    auto* band_row = new QHBoxLayout();
    band_row->addWidget(band_list, 1);
    band_row->addWidget(btn_manage_bands);
    form->addRow(QStringLiteral("Select band"), band_row);

    pad_none = new QRadioButton(QStringLiteral("None"));
    pad_10 = new QRadioButton(QStringLiteral("10%"));
    pad_25 = new QRadioButton(QStringLiteral("25%"));
    pad_100 = new QRadioButton(QStringLiteral("100%"));
    // Matches the initial value 0 of padding; the two have to agree because update_band reads the
    // member and not the buttons.
    pad_none->setChecked(true);
    auto* pad_group = new QButtonGroup(box);
    const std::pair<QRadioButton*, int> pads[] = {{pad_none, 0}, {pad_10, 10}, {pad_25, 25}, {pad_100, 100}};
    for (const auto& [button, percent] : pads) {
        pad_group->addButton(button);
        // The percentage is copied under its own name because a structured binding cannot be
        // captured directly before C++20.
        connect(button, &QRadioButton::clicked, this, [this, percent = percent] { update_padding(percent); });
        // Only the first button carries the row label; the others line up below it with an empty
        // one.
        if (percent == 0) {
            form->addRow(QStringLiteral("Pad band limits"), button);
        } else {
            form->addRow(QString(), button);
        }
    }

    band_label = new QLabel();
    form->addRow(band_label);
    auto* btn_set_band_sweep = new QPushButton(QStringLiteral("Set band sweep"));
    // Passing true is what writes the span to the sweep control. Choosing a band or a padding
    // calls update_band without it and changes the preview only.
    connect(btn_set_band_sweep, &QPushButton::clicked, this, [this] { update_band(true); });
    form->addRow(btn_set_band_sweep);
    return box;
}

// Works out the span of the selected band, widened by padding on both sides, and shows it. For a
// band from 14000000 to 14350000 with 10 percent, 35000 is added at each end, giving 13965000 to
// 14385000. With apply set, the same span also goes into the start and stop fields of the sweep
// control.
void SweepSettingsWindow::update_band(bool apply) {
    logger()->debug("update_band({})", apply);
    const int row = band_list->currentIndex();
    const std::vector<Band>& plan = app_.bands->bands();
    // The row is -1 while nothing is selected, as with an empty band plan. The preview then keeps
    // its last text and nothing is applied.
    if (row < 0 || static_cast<size_t>(row) >= plan.size()) {
        return;
    }
    int64_t start = plan[static_cast<size_t>(row)].start;
    int64_t stop = plan[static_cast<size_t>(row)].end;
    if (padding > 0) {
        const int64_t pad = paddingOf(stop - start, padding);
        // The start is held at 1 Hz or above: 1000000 to 3000000 at 100 percent would begin at
        // -1000000 and becomes 1 to 5000000. The stop has no upper bound here.
        start = std::max<int64_t>(start - pad, 1);
        stop += pad;
    }
    band_label->setText(
        "Sweep span: " + QString::fromStdString(format_frequency_short(static_cast<double>(start))) + " to " +
        QString::fromStdString(format_frequency_short(static_cast<double>(stop))));
    if (apply) {
        SweepControl* control = app_.sweep_control;
        control->input_start->setText(
            QString::fromStdString(format_frequency_sweep(static_cast<double>(start))));
        control->input_end->setText(
            QString::fromStdString(format_frequency_sweep(static_cast<double>(stop))));
        // QLineEdit emits textEdited for typing but not for setText, so it is emitted by hand to
        // have the new range treated as typed input. It comes after both fields are filled, so
        // that a listener finds start and stop together.
        emit control->input_end->textEdited(control->input_end->text());
    }
}

// Stores the attenuation in dB and rewrites the field with the value actually used. Rewriting does
// not emit editingFinished, so the handler does not call itself.
void SweepSettingsWindow::update_attenuator(QLineEdit* field) {
    const std::optional<double> parsed = parse_double(field->text().trimmed().toStdString());
    QString shown;
    double att = 0.0;
    // The finite test is needed for NaN, which would pass the comparison with 0. Text that is no
    // number, an infinity or a negative value such as -10 all end as 0, in the field and in the
    // session.
    if (!parsed || !std::isfinite(*parsed) || *parsed < 0) {
        logger()->warn("Values for attenuator are absolute and with no minus sign, resetting.");
        shown = QStringLiteral("0");
    } else {
        att = *parsed + 0.0; // -0.0 shows as 0.0
        shown = QString::fromStdString(shortest_double(att));
    }
    logger()->debug("Attenuator {}dB inline with S21 input", shortest_double(att));
    field->setText(shown);
    app_.session().setAttenuation(att);
}

void SweepSettingsWindow::update_averaging(QLineEdit* count_field, QLineEdit* discard_field) {
    bool countOk = false;
    bool discardOk = false;
    int count = count_field->text().trimmed().toInt(&countOk);
    int discard = discard_field->text().trimmed().toInt(&discardOk);
    // At least one measurement must remain after discarding, so 5/2 passes and 5/5 does not. Empty
    // text or 3.5 fails in toInt. One bad field resets both, since keeping the other could again
    // leave an invalid pair.
    if (!countOk || !discardOk || count <= 0 || discard < 0 || count <= discard) {
        logger()->warn("Illegal averaging values, set default");
        count = 3;
        discard = 0;
    }
    logger()->debug("update_averaging({}, {})", count, discard);
    // Writing the numbers back also tidies accepted input, for example removes spaces around it.
    count_field->setText(QString::number(count));
    discard_field->setText(QString::number(discard));
    app_.session().editSweep([&](Sweep& sweep) { sweep.properties->setAverages({count, discard}); });
}

// Copies the session's settings into the widgets. None of these changes may reach the edit
// handlers, or showing a setting would store it again.
void SweepSettingsWindow::showSweep() {
    const Sweep sweep = app_.session().sweepSettings();
    const Properties& p = *sweep.properties;
    // Without the blocker, setChecked would emit toggled and update_logarithmic would edit the
    // sweep in answer to its own change.
    const QSignalBlocker blockLog(cb_logarithmic);
    cb_logarithmic->setChecked(p.logarithmic());
    QRadioButton* mode = p.mode() == SweepMode::SINGLE      ? rbtn_single
                         : p.mode() == SweepMode::CONTINOUS ? rbtn_continous
                                                            : rbtn_averaged;
    mode->setChecked(true);
    // A field being typed in is left alone; it is put in force when the typing ends.
    if (!averages->hasFocus() && !truncates->hasFocus()) {
        averages->setText(QString::number(p.averages().count));
        truncates->setText(QString::number(p.averages().discard));
    }
    if (!sweep_name->hasFocus()) {
        sweep_name->setText(p.name());
    }
}

void SweepSettingsWindow::update_logarithmic(bool flag) {
    logger()->debug("update_logarithmic({})", flag);
    app_.session().editSweep([flag](Sweep& sweep) { sweep.properties->setLogarithmic(flag); });
}

void SweepSettingsWindow::update_mode(SweepMode mode) {
    logger()->debug("update_mode({})", toString(mode));
    app_.session().setSweepMode(mode);
}

// Remembers the percentage for later band choices and refreshes the preview. The sweep control
// keeps its range until the band sweep is set with the button.
void SweepSettingsWindow::update_padding(int percent) {
    logger()->debug("update_padding({})", percent);
    padding = percent;
    update_band();
}

void SweepSettingsWindow::update_title(const QString& text) {
    logger()->debug("update_title({})", text.toStdString());
    // The name is stored before the main window's title is refreshed, as update_sweep_title is not
    // handed the new text.
    app_.session().editSweep([&text](Sweep& sweep) { sweep.properties->setName(text); });
    app_.update_sweep_title();
}

void SweepSettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        // The window is hidden and not destroyed, so its fields and the chosen padding are still
        // there when it is shown again.
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SweepSettingsWindow::update_limits() {
    // Holding the shared pointer keeps this device alive while its name and limits are read, even
    // if the session changes to another one.
    const std::shared_ptr<VNA> device = app_.session().device();
    if (!device->connected()) {
        device_limits_label->setText(QStringLiteral("No instrument connected."));
        return;
    }
    // The segment count is formatted in English whatever the system's locale, so 1000 reads 1,000.
    const FrequencyLimits limits = device->limits();
    // As `tovalis-cli info` states them.
    device_limits_label->setText(
        QString::fromStdString(device->name) +
        "\nRange: " + QString::fromStdString(frequency_range_text(limits.minHz, limits.maxHz)) +
        "\nPoints per segment: " + QString::fromStdString(points_range_text(limits)) +
        "\nA sweep beyond that range or of more than " +
        QLocale(QLocale::English).toString(limits.maxSegments) +
        " segments is asked about before it starts.");
}

// The limits are read again at each showing, because the window outlives a change of instrument
// and the text set by the constructor may be out of date.
void SweepSettingsWindow::showEvent(QShowEvent* event) {
    update_limits();
    QWidget::showEvent(event);
}
