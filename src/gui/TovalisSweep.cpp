// The main window's side of sweeping: the checks before a run, and what the window shows as
// the owner's runs start, grow, complete, stop or fail.
#include "core/Analysis/AboveNoise.hpp"
#include "core/Formatting.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/Logging.hpp"
#include "core/Settings/SweepInput.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Tovalis.hpp"
#include "gui/Windows/TDR.hpp"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

QString text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

DataSnapshot orEmpty(DataSnapshot data) {
    return data ? std::move(data) : std::make_shared<const Datapoints>();
}

} // namespace

void Tovalis::confirmSweep(std::function<void(bool)> then) {
    Acquisition& acquisition = session_->acquisition();
    if (!session_->isOpen() || session_->closing()) {
        showWarning(QStringLiteral("Not connected"),
                    QStringLiteral("No instrument is connected, so there is nothing to sweep.\n\n"
                                   "Choose the instrument's port under \"Serial port control\" and press "
                                   "\"Connect to device\"; the first sweep then starts by itself."));
        then(false);
        return;
    }
    if (acquisition.isRunning()) {
        logger()->debug("A sweep is under way; start ignored");
        then(false);
        return;
    }
    const std::vector<SweepInput::Problem> problems = sweep_control->inputProblems();
    if (!problems.empty()) {
        QStringList lines;
        for (const SweepInput::Problem& problem : problems) {
            lines << problem.message;
        }
        sweep_control->validateInputs();
        sweep_control->field(problems.front().field)->setFocus();
        showWarning(QStringLiteral("Sweep not started"),
                    "The sweep was not started:\n\n" + lines.join(QStringLiteral("\n\n")));
        then(false);
        return;
    }
    // One question for a sweep that is possible but most likely not meant.
    const std::shared_ptr<VNA> device = session_->device();
    const int segments = sweep_control->get_segments();
    const auto beyond =
        SweepInput::beyondLimitsQuestion(sweep_control->get_start(), sweep_control->get_end(), segments,
                                         device->limits(), QString::fromStdString(device->name));
    const auto large = SweepInput::largeSweepQuestion(segments, device->datapoints.load());
    if (!beyond && !large) {
        then(true);
        return;
    }
    // Both end in "Start it anyway?"; together they say it once.
    QString question = beyond ? *beyond : *large;
    if (beyond && large) {
        question = large->section(QStringLiteral("\n\n"), 0, 0) + "\n\n" + *beyond;
    }
    auto* box =
        new QMessageBox(QMessageBox::Question,
                        beyond ? QStringLiteral("Beyond the instrument") : QStringLiteral("Large sweep"),
                        question, QMessageBox::Yes | QMessageBox::Cancel, this);
    box->setDefaultButton(QMessageBox::Cancel);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    connect(box, &QMessageBox::finished, this, [this, then = std::move(then)](int result) {
        // Anything may have changed while the question was open.
        then(result == QMessageBox::Yes && session_->isOpen() && !session_->acquisition().isRunning() &&
             sweep_control->inputProblems().empty());
    });
    box->open();
}

void Tovalis::sweep_start() {
    confirmSweep([this](bool confirmed) {
        if (confirmed) {
            startSweepRun();
        }
    });
}

uint64_t Tovalis::startSweepRun() {
    if (session_->acquisition().isRunning() || !session_->isOpen() || session_->closing()) {
        return 0;
    }
    // The settings follow the fields; make sure they hold what was checked.
    sweep_control->update_sweep();
    const Sweep sweep = session_->sweepSettings();
    settings->setValue("Segments", sweep.segments);
    // The range comes back at the next start, and connecting keeps it where the instrument can.
    settings->setValue(SweepControlKeys::START, QString::number(sweep.start));
    settings->setValue(SweepControlKeys::STOP, QString::number(sweep.end));
    return session_->acquisition().start();
}

void Tovalis::sweep_stop() {
    session_->acquisition().stop("user");
}

DataSnapshot Tovalis::withAttenuation(const DataSnapshot& s21) const {
    const double att = session_->attenuation();
    return att > 0 && s21 ? corr_att_data(s21, att) : orEmpty(s21);
}

void Tovalis::showData(DataSnapshot data11, DataSnapshot data21, const QString& source) {
    const QString named = source.isEmpty() ? (session_->sweepSettings().properties->name() + " " +
                                              QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss"))
                                                 .trimmed()
                                           : source;
    shown_ = {orEmpty(std::move(data11)), withAttenuation(data21), named, nullptr, false};
    update_sweep_title();
    dataUpdated();
}

void Tovalis::showPass(const PassSnapshot& pass) {
    shown_ = {orEmpty(pass->data11), withAttenuation(pass->data21), pass->source(), pass, !pass->complete()};
    update_sweep_title();
    dataUpdated();
}

QString Tovalis::sweepStatus() const {
    return sweep_control->status_label->text();
}

void Tovalis::setSweepStatus(const QString& status) {
    sweep_control->status_label->setText(status);
    sweep_control->status_label->setHidden(status.isEmpty());
}

void Tovalis::onRunStarted(uint64_t) {
    lastRunContinuous_ = session_->sweepSettings().properties->mode() == SweepMode::CONTINOUS;
    sweep_control->progress_bar->setValue(0);
    updateSweepActions();
    sweep_control->toggle_settings(true);
    for (Marker* marker : markers) {
        marker->resetLabels();
    }
    s11_min_swr_label->clear();
    s11_min_rl_label->clear();
    s21_min_gain_label->clear();
    s21_max_gain_label->clear();
    tdr_result_label->clear();
    setSweepStatus(QStringLiteral("Sweeping ..."));
}

void Tovalis::onSegmentStored(uint64_t) {
    // A first pass is drawn as it grows. Later passes of a continuous run replace the last
    // complete one whole: drawn segment by segment they would sit beside the previous pass.
    const PassSnapshot pass = session_->acquisition().currentPass();
    if (!pass || pass->number != 1) {
        return;
    }
    const DataSnapshot s11 = orEmpty(pass->data11);
    const DataSnapshot s21 = withAttenuation(pass->data21);
    setChartData(s11, s21);
}

void Tovalis::onPassCompleted() {
    if (const PassSnapshot pass = session_->acquisition().lastComplete()) {
        showPass(pass);
        trackMarkers();
        checkLimits();
    }
}

void Tovalis::trackMarkers() {
    // Only a whole pass is searched: a stopped or failed run shows what it has, untracked.
    const auto [s11, s21] = currentData();
    for (Marker* marker : markers) {
        if (marker->tracking()) {
            marker->runSearch(*s11, *s21, true);
        }
    }
}

void Tovalis::onRunEnded(const SweepOutcome& outcome) {
    updateSweepActions();
    sweep_control->toggle_settings(false);
    if (outcome.kind == SweepOutcome::Kind::Completed) {
        sweep_control->progress_bar->setValue(100);
        setSweepStatus(QString());
    } else {
        // The progress bar stays where the run ended.
        const PassSnapshot complete = session_->acquisition().lastComplete();
        const PassSnapshot partial = session_->acquisition().lastIncomplete();
        QString shownText;
        if (complete) {
            showPass(complete);
            shownText = QStringLiteral("showing the last complete sweep.");
        } else if (partial && partial->run == outcome.run) {
            showPass(partial);
            shownText = QStringLiteral("showing its %1 measured points, marked incomplete.")
                            .arg(partial->data11 ? partial->data11->size() : 0);
        } else {
            // Nothing measured and nothing complete: what was shown before the run comes back.
            update_sweep_title();
            dataUpdated();
            shownText = QStringLiteral("nothing was measured.");
        }
        // A loss says so in the status itself, set as the session reports it.
        if (session_->state() != ConnectionState::Lost && session_->state() != ConnectionState::Reopening) {
            setSweepStatus(outcome.summary() + ": " + shownText);
        }
    }
    // The session has flushed and reopened a confused device; a gone one is reported as lost.
    if (outcome.kind == SweepOutcome::Kind::Failed && !outcome.deviceLost &&
        session_->state() == ConnectionState::Open) {
        showError(text(outcome.reason));
    }
}

void Tovalis::onRecorrected() {
    // The calibration or the offset delay changed.
    updateCalibrationStatus();
    const PassSnapshot shown = shown_.pass;
    if (!shown) {
        return; // a loaded file is shown: it has no raw data to correct
    }
    for (const PassSnapshot& pass :
         {session_->acquisition().lastComplete(), session_->acquisition().lastIncomplete()}) {
        if (pass && pass->run == shown->run && pass->number == shown->number) {
            showPass(pass);
            return;
        }
    }
}

void Tovalis::setChartData(const DataSnapshot& s11, const DataSnapshot& s21) {
    chartS11_ = s11;
    chartS21_ = s21;
    for (Chart* chart : s11charts) {
        chart->setData(chartView(chart, s11, false));
    }
    for (Chart* chart : s21charts) {
        chart->setData(chartView(chart, s21, true));
    }
    for (Chart* chart : combinedCharts) {
        setCombinedView(chart, s11, s21);
    }
}

void Tovalis::dataUpdated() {
    const DataSnapshot s11 = orEmpty(shown_.data11);
    const DataSnapshot s21 = orEmpty(shown_.data21);
    for (Marker* marker : markers) {
        // A marker keeps its frequency: it sits on the new sweep's point nearest to it.
        marker->findLocation(*s11);
        marker->resetLabels();
        marker->updateLabels(*s11, *s21);
    }
    updateDeltaMarker();
    setChartData(s11, s21);
    if (auto* tdr = qobject_cast<TDRWindow*>(window("tdr"))) {
        tdr->updateTDR();
    }
    updateReadouts(*s11, *s21);
    updateCalibrationStatus();
    emit dataAvailable();
}

void Tovalis::updateReadouts(const Datapoints& s11, const Datapoints& s21) {
    if (!s11.empty()) {
        // min_element keeps the first of equal minima.
        const auto best =
            std::min_element(s11.begin(), s11.end(),
                             [](const Datapoint& a, const Datapoint& b) { return a.vswr() < b.vswr(); });
        s11_min_swr_label->setText(text(format_vswr(best->vswr())) + " @ " +
                                   text(format_frequency(static_cast<double>(best->freq))));
        s11_min_rl_label->setText(text(format_gain(best->gain())));
    } else {
        s11_min_swr_label->clear();
        s11_min_rl_label->clear();
    }
    // A trace of noise has extremes too; the summaries say when that is all they would show.
    s21_min_gain_label->setText(text(gain_extreme_text(s21, true)));
    s21_max_gain_label->setText(text(gain_extreme_text(s21, false)));
}

void Tovalis::update_sweep_title() {
    QString name =
        shown_.pass ? shown_.pass->settings.properties->name() : session_->sweepSettings().properties->name();
    if (shown_.incomplete) {
        name = (name + " (incomplete)").trimmed();
    }
    for (Chart* chart : subscribing_charts) {
        chart->setSweepTitle(name);
    }
}
