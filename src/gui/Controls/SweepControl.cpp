/*
 * Keeps the sweep fields, their error marks and the session's sweep settings in step. An edit of
 * start or stop recomputes center and span, and an edit of center or span recomputes start and
 * stop; both ways end in update_step_size or update_sweep, which writes to the session only when
 * no field has a problem. In the other direction, showSweep copies a changed session sweep into
 * the fields, with showingSession_ holding back the write until all of them are set. The session
 * must supply a device from construction on, since its point count enters the checks.
 */
#include "gui/Controls/SweepControl.hpp"

#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Logging.hpp"
#include "gui/ActionButton.hpp"
#include "gui/Inputs.hpp"
#include "gui/Theme.hpp"
#include "gui/Tovalis.hpp"

#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

auto logger() {
    return Logging::get("Controls.SweepControl");
}

// Name of the dynamic property in which show_limits leaves a field's tooltip for validateInputs to
// put back once the field is unmarked.
const char* const LIMITS_PROPERTY = "deviceLimits";

int64_t roundHalfEven(double value) {
    return static_cast<int64_t>(std::nearbyint(value));
}

// (a + b) / 2 rounded half to even, for a, b >= 0, without overflow.
int64_t midpoint(int64_t a, int64_t b) {
    // Halving before adding avoids the overflow, and rest holds what the two divisions dropped.
    // For 5 and 5, half is 4 and rest 2, giving 5. For 3 and 4, half is 3 and rest 1, and the odd
    // half goes up to 4; for 2 and 3, the even half stays 2.
    int64_t half = a / 2 + b / 2;
    const int64_t rest = a % 2 + b % 2;
    if (rest == 2 || (rest == 1 && half % 2 != 0)) {
        ++half;
    }
    return half;
}

FrequencyInputWidget* frequencyField(int minimumWidth) {
    auto* field = new FrequencyInputWidget();
    field->setAlignment(Qt::AlignRight);
    if (minimumWidth > 0) {
        field->setMinimumWidth(minimumWidth);
    }
    return field;
}

} // namespace

// The settings, the session and the Sweep and Stop actions of the window must exist before this
// runs, as all of them are used here.
SweepControl::SweepControl(Tovalis& app, QWidget* parent)
    : QGroupBox(QStringLiteral("Sweep control"), parent)
    , app_(app) {
    setMaximumWidth(250);
    auto* control_layout = new QVBoxLayout(this);

    auto* input_layout = new QHBoxLayout();
    auto* input_left_layout = new QFormLayout();
    auto* input_right_layout = new QFormLayout();
    auto* line = new QFrame();
    line->setFrameShape(QFrame::VLine);
    input_layout->addLayout(input_left_layout);
    input_layout->addWidget(line);
    input_layout->addLayout(input_right_layout);
    control_layout->addLayout(input_layout);

    input_start = frequencyField(60);
    input_end = frequencyField(0);
    input_center = frequencyField(60);
    input_span = frequencyField(0);
    input_left_layout->addRow(QStringLiteral("Start"), input_start);
    input_left_layout->addRow(QStringLiteral("Stop"), input_end);
    input_right_layout->addRow(QStringLiteral("Center"), input_center);
    input_right_layout->addRow(QStringLiteral("Span"), input_span);

    // textEdited comes from typing, textChanged from setText as well. The two pairs of fields can
    // therefore fill each other without calling back and forth, while a start or stop set by code
    // still refreshes the step.
    connect(input_start, &QLineEdit::textEdited, this, &SweepControl::update_center_span);
    connect(input_start, &QLineEdit::textChanged, this, &SweepControl::update_step_size);
    connect(input_end, &QLineEdit::textEdited, this, &SweepControl::update_center_span);
    connect(input_end, &QLineEdit::textChanged, this, &SweepControl::update_step_size);
    connect(input_center, &QLineEdit::textEdited, this, &SweepControl::update_start_end);
    connect(input_span, &QLineEdit::textEdited, this, &SweepControl::update_start_end);

    auto* segment_layout = new QHBoxLayout();
    input_segments = new QLineEdit(app_.settings->value("Segments", "1").toString());
    input_segments->setAlignment(Qt::AlignRight);
    input_segments->setFixedWidth(60);
    connect(input_segments, &QLineEdit::textEdited, this, &SweepControl::update_step_size);
    label_step = new QLabel(QStringLiteral("Hz/step"));
    label_step->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    segment_layout->addWidget(input_segments);
    segment_layout->addWidget(label_step);
    auto* segment_form = new QFormLayout();
    segment_form->addRow(QStringLiteral("Segments"), segment_layout);
    control_layout->addLayout(segment_form);

    btn_settings = new QPushButton(QStringLiteral("Sweep settings ..."));
    bindToAction(btn_settings, app_.windowAction(QStringLiteral("sweep_settings")));
    control_layout->addWidget(btn_settings);

    progress_bar = new QProgressBar();
    progress_bar->setMaximum(100);
    progress_bar->setValue(0);
    control_layout->addWidget(progress_bar);
    status_label = new QLabel();
    status_label->setWordWrap(true);
    status_label->setHidden(true);
    control_layout->addWidget(status_label);

    // The window's Sweep and Stop actions carry the shortcuts (Ctrl+W or F5, Escape).
    btn_start = new QPushButton(QStringLiteral("Sweep"));
    bindToAction(btn_start, app_.actionSweep);
    btn_stop = new QPushButton(QStringLiteral("Stop"));
    bindToAction(btn_stop, app_.actionStop);
    auto* btn_layout = new QHBoxLayout();
    btn_layout->addWidget(btn_start);
    btn_layout->addWidget(btn_stop);
    control_layout->addLayout(btn_layout);

    // Connected to textChanged, so that values filled in by code are checked like typed ones. The
    // segments text was set before this, hence the explicit first check below.
    for (QLineEdit* input :
         {static_cast<QLineEdit*>(input_start), static_cast<QLineEdit*>(input_end),
          static_cast<QLineEdit*>(input_center), static_cast<QLineEdit*>(input_span), input_segments}) {
        connect(input, &QLineEdit::textChanged, this, &SweepControl::validateInputs);
    }
    validateInputs();
    // The range of the last sweep, when one was kept; otherwise connecting fills the fields.
    bool startRead = false;
    bool stopRead = false;
    const qlonglong start = app_.settings->value(SweepControlKeys::START).toLongLong(&startRead);
    const qlonglong stop = app_.settings->value(SweepControlKeys::STOP).toLongLong(&stopRead);
    // Both values must read as whole numbers and form a rising range above 0; otherwise the fields
    // stay empty.
    if (startRead && stopRead && start > 0 && stop > start) {
        set_start(start);
        set_end(stop);
        update_center_span();
    }
    // Connected last, so that restoring the range above cannot come back through showSweep.
    connect(&app_.session(), &InstrumentSession::sweepChanged, this, &SweepControl::showSweep);
}

// The one source of verdicts: the marks, usable and the write to the session all rest on it. It
// checks the texts as they stand now, against the device's current point count.
std::vector<SweepInput::Problem> SweepControl::inputProblems() const {
    return SweepInput::check({input_start->text(), input_end->text(), input_center->text(),
                              input_span->text(), input_segments->text()},
                             app_.session().device()->datapoints.load());
}

// Without a default case the compiler can warn when a new field is missing here; the nullptr is
// reached only by a value outside the enumeration.
QLineEdit* SweepControl::field(SweepInput::Field which) const {
    switch (which) {
    case SweepInput::Field::Start:
        return input_start;
    case SweepInput::Field::Stop:
        return input_end;
    case SweepInput::Field::Center:
        return input_center;
    case SweepInput::Field::Span:
        return input_span;
    case SweepInput::Field::Segments:
        return input_segments;
    }
    return nullptr;
}

void SweepControl::validateInputs() {
    const std::vector<SweepInput::Problem> problems = inputProblems();
    for (SweepInput::Field which :
         {SweepInput::Field::Start, SweepInput::Field::Stop, SweepInput::Field::Center,
          SweepInput::Field::Span, SweepInput::Field::Segments}) {
        QLineEdit* input = field(which);
        QString message;
        // A field not filled in yet is not marked (before the first connection all are
        // empty); starting a sweep still names it.
        for (const SweepInput::Problem& problem : problems) {
            if (problem.field == which && !input->text().trimmed().isEmpty()) {
                // If a field has several problems, the last one in the list is shown.
                message = problem.message;
            }
        }
        Theme::markField(input, message);
        if (message.isEmpty()) {
            // Unmarked, a field tells what the instrument can sweep.
            input->setToolTip(input->property(LIMITS_PROPERTY).toString());
        }
    }
}

void SweepControl::changeEvent(QEvent* event) {
    QGroupBox::changeEvent(event);
    // The tint of a marked field is mixed from the palette; follow a change to dark or light.
    if (event->type() == QEvent::PaletteChange && !revalidating_) {
        revalidating_ = true;
        for (SweepInput::Field which :
             {SweepInput::Field::Start, SweepInput::Field::Stop, SweepInput::Field::Center,
              SweepInput::Field::Span, SweepInput::Field::Segments}) {
            QLineEdit* input = field(which);
            // The message is read before the mark is cleared, then set again so that the tint is
            // mixed from the new palette.
            const QString problem = Theme::fieldProblem(input);
            Theme::markField(input, QString());
            Theme::markField(input, problem);
        }
        revalidating_ = false;
    }
}

// The callers of these four getters take a negative result as text that is not a frequency.
int64_t SweepControl::get_start() const {
    return parse_frequency(input_start->text());
}
int64_t SweepControl::get_end() const {
    return parse_frequency(input_end->text());
}
int64_t SweepControl::get_center() const {
    return parse_frequency(input_center->text());
}
int64_t SweepControl::get_span() const {
    return parse_frequency(input_span->text());
}

// Unreadable text counts as one segment, but a number passes through unchecked: "abc" gives 1 and
// "0" gives 0, so callers that divide must test for it.
int SweepControl::get_segments() const {
    bool ok = false;
    const int segments = input_segments->text().trimmed().toInt(&ok);
    return ok ? segments : 1;
}

void SweepControl::setFrequencyField(FrequencyInputWidget* field, int64_t frequency) {
    field->setText(QString::fromStdString(format_frequency_sweep(static_cast<double>(frequency))));
    // setText does not emit textEdited, so it is sent by hand. The value then acts as if typed:
    // set_start updates center and span, set_center updates start and stop.
    emit field->textEdited(field->text());
}

void SweepControl::set_start(int64_t start) {
    setFrequencyField(input_start, start);
}
void SweepControl::set_end(int64_t end) {
    setFrequencyField(input_end, end);
}
void SweepControl::set_center(int64_t center) {
    setFrequencyField(input_center, center);
}
void SweepControl::set_span(int64_t span) {
    setFrequencyField(input_span, span);
}

void SweepControl::set_segments(int count) {
    input_segments->setText(QString::number(count));
    // The step label and the session listen to textEdited for this field, which setText alone
    // would not emit.
    emit input_segments->textEdited(input_segments->text());
}

void SweepControl::toggle_settings(bool disabled) {
    for (QLineEdit* field :
         {static_cast<QLineEdit*>(input_start), static_cast<QLineEdit*>(input_end),
          static_cast<QLineEdit*>(input_center), static_cast<QLineEdit*>(input_span), input_segments}) {
        field->setDisabled(disabled);
    }
}

// Looks only at the fields asked for, so a bad segment count does not keep center and span from
// following start and stop.
bool SweepControl::usable(std::initializer_list<SweepInput::Field> fields) const {
    for (const SweepInput::Problem& problem : inputProblems()) {
        if (std::find(fields.begin(), fields.end(), problem.field) != fields.end()) {
            return false;
        }
    }
    return true;
}

void SweepControl::update_center_span() {
    const int64_t fstart = get_start();
    const int64_t fstop = get_end();
    if (fstart < 0 || fstop < 0) {
        // Not a frequency (yet): center and span keep the last range that read.
        return;
    }
    if (fstop < fstart || !usable({SweepInput::Field::Start, SweepInput::Field::Stop})) {
        // A range that cannot be swept: its center and span would contradict what is marked.
        input_center->clear();
        input_span->clear();
        return;
    }
    // Start 1000000 and stop 2000000 give a span of 1000000 and a center of 1500000. Writing them
    // does not emit textEdited, so update_start_end is not called and the typed range stays as it
    // is.
    const int64_t fspan = fstop - fstart;
    const int64_t fcenter = midpoint(fstart, fstop);
    input_span->setText(fspan);
    input_center->setText(fcenter);
    // The span field has no signal of its own for the step; without this the step label
    // keeps the previous span's step after every start or stop edit.
    update_step_size();
}

void SweepControl::update_start_end() {
    const int64_t fcenter = get_center();
    const int64_t fspan = get_span();
    // A field marked as wrong is never read as some other frequency.
    if (fspan < 0 || fcenter < 0 || !usable({SweepInput::Field::Center, SweepInput::Field::Span})) {
        return;
    }
    // Center 1500000 and span 1000000 give 1000000 to 2000000. Center 100 with span 300 would
    // begin at -50, so start and stop would be left alone.
    const double half = static_cast<double>(fspan) / 2.0;
    const int64_t fstart = roundHalfEven(static_cast<double>(fcenter) - half);
    const int64_t fstop = roundHalfEven(static_cast<double>(fcenter) + half);
    if (fstart < 0 || fstop < 0) {
        return;
    }
    input_start->setText(fstart);
    input_end->setText(fstop);
    // An unchanged text emits no textChanged, so the write to the session does not rely on the two
    // calls above.
    update_sweep();
}

// Returns before update_sweep when the span does not read, so the session keeps its settings then.
void SweepControl::update_step_size() {
    const int64_t fspan = get_span();
    if (fspan < 0) {
        return;
    }
    const int segments = get_segments();
    if (segments > 0) {
        // The points of all segments together have one step fewer than points: 1 segment of 101
        // gives 100 steps, so a span of 1000000 Hz makes 10000 Hz per step. The multiplication is
        // done in 64 bits because the segment count is typed freely. With a single point there is
        // no step, and the label keeps its text.
        const int64_t divisor = int64_t{segments} * app_.session().device()->datapoints.load() - 1;
        if (divisor > 0) {
            const double fstep = static_cast<double>(fspan) / static_cast<double>(divisor);
            label_step->setText(QString::fromStdString(format_frequency_short(fstep)) + "/step");
        }
    }
    update_sweep();
}

void SweepControl::update_sweep() {
    // While showSweep fills the fields they mix new and old values, which must not reach the
    // session.
    if (showingSession_ || !inputProblems().empty()) {
        return;
    }
    const int64_t start = get_start();
    const int64_t end = get_end();
    const int segments = get_segments();
    const int points = app_.session().device()->datapoints.load();
    try {
        // All four values go in through one edit, so the session does not get a new start with an
        // old stop.
        app_.session().editSweep([&](Sweep& sweep) {
            sweep.start = start;
            sweep.end = end;
            sweep.segments = segments;
            sweep.points = points;
        });
        logger()->debug("update_sweep: {} to {}, {} segments of {} points", start, end, segments, points);
    } catch (const std::exception& e) {
        // The fields mark what does not read; the session keeps the settings it has.
        logger()->debug("update_sweep: not put in force: {}", e.what());
    }
}

void SweepControl::showSweep() {
    // The setters below can bring the session's signal back here before the fields are complete.
    if (showingSession_) {
        return;
    }
    const Sweep sweep = app_.session().sweepSettings();
    // Fields that already say the same are not rewritten, which keeps the text as typed. The step
    // is still refreshed, since the point count may have changed.
    if (sweep.start == get_start() && sweep.end == get_end() && sweep.segments == get_segments()) {
        update_step_size();
        return;
    }
    showingSession_ = true;
    set_start(sweep.start);
    set_end(sweep.end);
    set_segments(sweep.segments);
    // The fields are complete from here on, so the two calls below may write to the session again.
    showingSession_ = false;
    update_center_span();
    update_step_size();
}

// Without a connection the tip is empty, which removes the limits of an earlier device. The texts
// are only stored here; validateInputs shows them on the unmarked fields and checks all fields
// against the current point count.
void SweepControl::show_limits() {
    const std::shared_ptr<VNA> device = app_.session().device();
    QString tip;
    if (device->connected()) {
        tip = QString::fromStdString(device->name) + ": " +
              SweepInput::limitsText(device->limits(), device->datapoints.load());
    }
    for (QLineEdit* input :
         {static_cast<QLineEdit*>(input_start), static_cast<QLineEdit*>(input_end),
          static_cast<QLineEdit*>(input_center), static_cast<QLineEdit*>(input_span), input_segments}) {
        input->setProperty(LIMITS_PROPERTY, tip);
    }
    validateInputs();
}
