// The window's limit lines: which chart checks which readout, loading, saving and clearing
// them from a chart's menu, and the verdict on the last completed sweep.
#include "core/Limits/LimitFile.hpp"
#include "core/Logging.hpp"
#include "gui/AskFile.hpp"
#include "gui/Charts/Frequency.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Tovalis.hpp"

#include <QFileInfo>
#include <QLabel>

namespace {

// Links charts to numeric readouts and judges sweeps against the limit lines the charts carry.
// setUpLimits gives a chart its readout id from the table and connects its menu request;
// limitLinesRequested then changes the lines on that chart and has checkLimits judge the last
// complete pass again. The lines live in the charts, so limitSets and checkLimits collect them
// afresh from subscribing_charts. The verdict goes to the status label and limitVerdict_, and the
// failures go back to the charts.
struct ChartReadout {
    const char* group;
    const char* key;
    const char* readout;
};

// The catalogue's charts whose curve is one numeric readout, in that readout's unit.
constexpr ChartReadout LIMIT_READOUTS[] = {
    {"s11", "log_mag", "returnloss"},
    {"s21", "log_mag", "s21gain"},
    {"s11", "vswr", "vswr"},
    {"s11", "phase", "s11phase"},
    {"s21", "phase", "s21phase"},
    {"s11", "magnitude", "s11mag"},
    {"s21", "magnitude", "s21mag"},
    {"s11", "magnitude_z", "s11z"},
    {"s11", "group_delay", "s11groupdelay"},
    {"s21", "group_delay", "s21groupdelay"},
    {"s11", "capacitance", "serc"},
    {"s11", "inductance", "serl"},
};

// An id that find_readout doesn't know is returned unchanged, so a message still has something to
// show.
QString readoutName(const QString& id) {
    const Readout* r = find_readout(id.toStdString());
    return r == nullptr ? id : QString::fromUtf8(r->name.data(), static_cast<qsizetype>(r->name.size()));
}

} // namespace

// The chart's spec must already be in chartSpecs_, which is why copyChart enters it before
// subscribing the copy. A chart with no spec or no table row gets neither readout nor connection.
// For example, group "s11" with key "log_mag" gets "returnloss".
void Tovalis::setUpLimits(Chart* chart) {
    auto* frequencyChart = qobject_cast<FrequencyChart*>(chart);
    const auto spec = chartSpecs_.find(chart);
    if (frequencyChart == nullptr || spec == chartSpecs_.end()) {
        return;
    }
    for (const ChartReadout& entry : LIMIT_READOUTS) {
        if (spec->second->group == QLatin1String(entry.group) &&
            spec->second->key == QLatin1String(entry.key)) {
            frequencyChart->setLimitReadout(QString::fromLatin1(entry.readout));
            connect(frequencyChart, &FrequencyChart::limitLinesRequested, this,
                    &Tovalis::limitLinesRequested);
            return;
        }
    }
}

// Load and Clear change the chart's lines and break out to checkLimits. Save, a cancelled dialog
// and an error return early, leaving lines and verdict as they were.
void Tovalis::limitLinesRequested(FrequencyChart* chart, FrequencyChart::LimitAction action) {
    const QString filter = QStringLiteral("Limit lines (*.json)");
    switch (action) {
    case FrequencyChart::LimitAction::Load: {
        const QString path = askOpenFile(*this, filter);
        if (path.isEmpty()) {
            return;
        }
        std::vector<LimitLines> sets;
        try {
            sets = load_limits(path);
        } catch (const std::exception& e) {
            showError(QString::fromStdString(e.what()));
            return;
        }
        const std::string readout = chart->limitReadout().toStdString();
        // A file may hold sets for several readouts; the first one for this chart's readout is
        // taken.
        const auto match =
            std::find_if(sets.begin(), sets.end(), [&](const LimitLines& l) { return l.readout == readout; });
        if (match == sets.end()) {
            // One arg call with all four texts fills the markers in a single pass, so a "%1"
            // inside a file name isn't replaced in turn.
            showError(QStringLiteral("%1 holds no limit lines for %2 (readout \"%3\"), the quantity of the "
                                     "chart \"%4\".")
                          .arg(QFileInfo(path).fileName(), readoutName(chart->limitReadout()),
                               chart->limitReadout(), chart->name()));
            return;
        }
        chart->setLimitLines(*match);
        break;
    }
    case FrequencyChart::LimitAction::Save: {
        if (!chart->limitLines()) {
            return;
        }
        const QString path = askSaveFile(*this, filter, QStringLiteral("json"));
        if (path.isEmpty()) {
            return;
        }
        try {
            save_limits(path, {*chart->limitLines()});
        } catch (const std::exception& e) {
            showError(QString::fromStdString(e.what()));
        }
        return;
    }
    case FrequencyChart::LimitAction::Clear:
        // Without lines the chart drops out of the check; if it was the last one with any,
        // checkLimits hides the label.
        chart->setLimitLines(std::nullopt);
        break;
    }
    checkLimits();
}

// Popped-out copies count too, as copyChart adds them to subscribing_charts, so one readout can
// appear more than once.
std::vector<LimitLines> Tovalis::limitSets() const {
    std::vector<LimitLines> sets;
    for (Chart* chart : subscribing_charts) {
        if (auto* c = qobject_cast<FrequencyChart*>(chart); c != nullptr && c->limitLines()) {
            sets.push_back(*c->limitLines());
        }
    }
    return sets;
}

void Tovalis::checkLimits() {
    std::vector<FrequencyChart*> checked;
    std::vector<LimitLines> sets;
    for (Chart* chart : subscribing_charts) {
        if (auto* c = qobject_cast<FrequencyChart*>(chart); c != nullptr && c->limitLines()) {
            // Both lists grow together: checked[i] is the chart that owns sets[i].
            checked.push_back(c);
            sets.push_back(*c->limitLines());
        }
    }
    // Cleared first, so that the early return below leaves no verdict from an earlier sweep.
    limitVerdict_.reset();
    const PassSnapshot pass = session_->acquisition().lastComplete();
    if (sets.empty() || !pass) {
        limit_status_label->setText(sets.empty() ? QString()
                                                 : QStringLiteral("Limits: no completed sweep yet"));
        // Removes the green or red left by an earlier verdict.
        limit_status_label->setStyleSheet(QString());
        limit_status_label->setHidden(sets.empty());
        return;
    }
    // The lists the charts show when they show that pass, so that they can mark its points.
    const bool shown = shown_.pass == pass;
    // An empty list stands in for missing S11 data, so the dereference below is valid.
    const DataSnapshot s11 =
        shown ? shown_.data11 : (pass->data11 ? pass->data11 : std::make_shared<const Datapoints>());
    const DataSnapshot s21 = shown ? shown_.data21 : withAttenuation(pass->data21);
    LimitVerdict verdict = check_sweep(sets, *s11, *s21, ReadoutOptions{Marker::returnLossPositive()});
    for (size_t i = 0; i < checked.size(); ++i) {
        const Readout* r = find_readout(sets[i].readout);
        // Failures are handed over with the list they were found in: S21 for readouts with that
        // source, S11 for the others.
        checked[i]->setLimitFailures(r != nullptr && r->source == ReadoutSource::S21 ? s21 : s11,
                                     verdict.checks[i].failing);
    }
    const QString text = QStringLiteral("Limits: ") + QString::fromStdString(verdict.summary());
    limit_status_label->setText(text);
    limit_status_label->setStyleSheet(verdict.passed()
                                          ? QStringLiteral("QLabel { color: white; background: #1a7f37; }")
                                          : QStringLiteral("QLabel { color: white; background: #c62828; }"));
    limit_status_label->show();
    // Moved last, because the summary, the colour and the failures above still read it.
    limitVerdict_ = std::move(verdict);
}
