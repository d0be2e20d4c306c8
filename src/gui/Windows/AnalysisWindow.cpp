#include "gui/Windows/AnalysisWindow.hpp"

#include "gui/Analysis/FilterAnalyses.hpp"
#include "gui/Analysis/PeakSearch.hpp"
#include "gui/Analysis/VSWR.hpp"
#include "gui/Tovalis.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

AnalysisWindow::AnalysisWindow(Tovalis& app, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , app(app) {
    setWindowTitle(QStringLiteral("Sweep analysis"));
    setWindowIcon(app.icon);

    auto* layout = new QVBoxLayout(this);

    auto* select_box = new QGroupBox(QStringLiteral("Select analysis"));
    // Room for the usual results from the start, so the window does not jump at the first run.
    // Set here, not on the window or the form's box: a fixed minimum there would stop wider
    // results from widening the window.
    select_box->setMinimumWidth(select_box->fontMetrics().averageCharWidth() * 60);
    auto* select_layout = new QFormLayout(select_box);
    analysis_list = new QComboBox();
    // The analyses are children of the window and live as long as it does.
    const std::pair<const char*, Analysis*> entries[] = {
        {"Low-pass filter", new LowPassAnalysis(app, this)},
        {"Band-pass filter", new BandPassAnalysis(app, this)},
        {"High-pass filter", new HighPassAnalysis(app, this)},
        {"Band-stop filter", new BandStopAnalysis(app, this)},
        {"Peak search", new SimplePeakSearchAnalysis(app, this)},
        {"VSWR analysis", new VSWRAnalysis(app, this)},
        {"MagLoop analysis", new MagLoopAnalysis(app, this)},
    };
    for (const auto& [text, item] : entries) {
        analysis_list->addItem(QString::fromLatin1(text), QVariant::fromValue(item));
    }
    select_layout->addRow(QStringLiteral("Analysis type"), analysis_list);
    btn_run_analysis = new QPushButton(QStringLiteral("Run analysis"));
    select_layout->addRow(btn_run_analysis);
    checkbox_run_automatically = new QCheckBox(QStringLiteral("Run automatically"));
    select_layout->addRow(checkbox_run_automatically);
    layout->addWidget(select_box);

    auto* analysis_box = new QGroupBox(QStringLiteral("Analysis"));
    analysis_box->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    analysis_layout = new QVBoxLayout(analysis_box);
    analysis_layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(analysis_box);

    connect(analysis_list, &QComboBox::currentIndexChanged, this, &AnalysisWindow::updateSelection);
    connect(btn_run_analysis, &QPushButton::clicked, this, &AnalysisWindow::runAnalysis);
    connect(checkbox_run_automatically, &QCheckBox::stateChanged, this, &AnalysisWindow::toggleAutomaticRun);
    updateSelection();
}

void AnalysisWindow::runAnalysis() {
    if (analysis != nullptr) {
        analysis->runAnalysis();
    }
}

void AnalysisWindow::updateSelection() {
    auto* selected = analysis_list->currentData().value<Analysis*>();
    if (selected == nullptr) {
        return;
    }
    analysis = selected;
    QWidget* form = selected->widget();
    if (analysis_layout->count() > 0) {
        QWidget* old = analysis_layout->itemAt(0)->widget();
        if (old != form) {
            // The layout hands back the old widget's item; it is ours to free.
            delete analysis_layout->replaceWidget(old, form);
            old->hide();
        }
    } else {
        analysis_layout->addWidget(form);
    }
    form->show();
    update();
}

void AnalysisWindow::toggleAutomaticRun(int state) {
    // Never more than one connection, however often the box is ticked.
    disconnect(autoRun_);
    autoRun_ = {};
    if (state == Qt::Checked) {
        analysis_list->setDisabled(true);
        autoRun_ = connect(&app, &Tovalis::dataAvailable, this, &AnalysisWindow::runAnalysis);
    } else {
        analysis_list->setDisabled(false);
    }
}

void AnalysisWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
