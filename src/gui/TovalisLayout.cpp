// The main window's widgets: left column, marker readout column, chart grid, port list,
// chart pop-outs and font scaling.
#include "core/Hardware/Hardware.hpp"
#include "core/Logging.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Charts/TDR.hpp"
#include "gui/Controls/MarkerControl.hpp"
#include "gui/Controls/SweepControl.hpp"
#include "gui/Demo.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Tovalis.hpp"
#include "gui/UpdateCheck.hpp"
#include "gui/Windows/About.hpp"
#include "gui/Windows/AnalysisWindow.hpp"
#include "gui/Windows/Bands.hpp"
#include "gui/Windows/CalibrationSettings.hpp"
#include "gui/Windows/DeviceSettings.hpp"
#include "gui/Windows/DisplaySettings.hpp"
#include "gui/Windows/Files.hpp"
#include "gui/Windows/SweepSettings.hpp"
#include "gui/Windows/TDR.hpp"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QFontMetricsF>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QScrollBar>
#include <QSplitter>
#include <QVBoxLayout>
#include <array>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

QGroupBox* narrowGroup(const QString& title) {
    auto* box = new QGroupBox(title);
    box->setMaximumWidth(250);
    return box;
}

QLabel* readoutLabel() {
    auto* label = new QLabel();
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QWidget* Tovalis::buildMarkerFrame() {
    auto* frame = new QFrame();
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);

    markerScroll_ = new QScrollArea();
    markerScroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    markerScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    markerScroll_->setWidgetResizable(true);
    auto* readouts = new QWidget();
    marker_data_layout = new QVBoxLayout(readouts);
    marker_data_layout->setContentsMargins(0, 0, 0, 0);
    marker_data_layout->setAlignment(Qt::AlignTop);
    markerScroll_->setWidget(readouts);
    column->addWidget(markerScroll_, 1);

    delta_marker_layout = new QWidget();
    auto* delta_layout = new QVBoxLayout(delta_marker_layout);
    delta_layout->setContentsMargins(0, 0, 0, 0);
    delta_layout->addWidget(delta_marker->get_data_layout());
    delta_marker_layout->hide();
    column->addWidget(delta_marker_layout);

    auto* s11_box = new QGroupBox(QStringLiteral("S11"));
    auto* s11_layout = new QFormLayout(s11_box);
    s11_min_swr_label = readoutLabel();
    s11_min_rl_label = readoutLabel();
    s11_layout->addRow(QStringLiteral("Min VSWR:"), s11_min_swr_label);
    s11_layout->addRow(QStringLiteral("Return loss:"), s11_min_rl_label);
    column->addWidget(s11_box);

    auto* s21_box = new QGroupBox(QStringLiteral("S21"));
    auto* s21_layout = new QFormLayout(s21_box);
    s21_min_gain_label = readoutLabel();
    s21_max_gain_label = readoutLabel();
    s21_layout->addRow(QStringLiteral("Min gain:"), s21_min_gain_label);
    s21_layout->addRow(QStringLiteral("Max gain:"), s21_max_gain_label);
    column->addWidget(s21_box);

    auto* btnAnalysis = new QPushButton(QStringLiteral("Analysis ..."));
    connect(btnAnalysis, &QPushButton::clicked, this, [this] { display_window("analysis"); });
    column->addWidget(btnAnalysis);
    return frame;
}

QWidget* Tovalis::buildLeftColumn() {
    auto* left = new QWidget();
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sweep_control);
    column->addWidget(marker_control);

    auto* tdr_box = narrowGroup(QStringLiteral("TDR"));
    auto* tdr_layout = new QFormLayout(tdr_box);
    tdr_result_label = readoutLabel();
    tdr_layout->addRow(QStringLiteral("Estimated cable length:"), tdr_result_label);
    auto* btnTDR = new QPushButton(QStringLiteral("Time Domain Reflectometry ..."));
    connect(btnTDR, &QPushButton::clicked, this, [this] { display_window("tdr"); });
    tdr_layout->addRow(btnTDR);
    column->addWidget(tdr_box);

    column->addStretch(1);

    auto* reference_box = narrowGroup(QStringLiteral("Reference sweep"));
    auto* reference_layout = new QVBoxLayout(reference_box);
    btnSetReference = new QPushButton(QStringLiteral("Set current as reference"));
    connect(btnSetReference, &QPushButton::clicked, this, [this] { setReference(); });
    btnResetReference = new QPushButton(QStringLiteral("Reset reference"));
    btnResetReference->setDisabled(true);
    connect(btnResetReference, &QPushButton::clicked, this, &Tovalis::resetReference);
    reference_layout->addWidget(btnSetReference);
    reference_layout->addWidget(btnResetReference);
    column->addWidget(reference_box);

    auto* serial_box = narrowGroup(QStringLiteral("Serial port control"));
    auto* serial_layout = new QFormLayout(serial_box);
    serialPortInput = new QComboBox();
    serialPortInput->setEditable(true);
    // Port names with their comment are long; let the list show them whole.
    serialPortInput->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    serialPortInput->setMinimumContentsLength(8);
    connect(serialPortInput, &QComboBox::currentTextChanged, serialPortInput, &QWidget::setToolTip);
    auto* btnRescan = new QPushButton(QStringLiteral("Rescan"));
    btnRescan->setFixedWidth(65);
    connect(btnRescan, &QPushButton::clicked, this, &Tovalis::rescanSerialPort);
    auto* port_row = new QHBoxLayout();
    port_row->addWidget(serialPortInput, 1);
    port_row->addWidget(btnRescan);
    serial_layout->addRow(QStringLiteral("Serial port"), port_row);

    btnSerialToggle = new QPushButton(QStringLiteral("Connect to device"));
    connect(btnSerialToggle, &QPushButton::clicked, this, &Tovalis::serialButtonClick);
    btnDeviceSettings = new QPushButton(QStringLiteral("Manage"));
    btnDeviceSettings->setFixedWidth(65);
    connect(btnDeviceSettings, &QPushButton::clicked, this, [this] { display_window("device_settings"); });
    auto* button_row = new QHBoxLayout();
    button_row->addWidget(btnSerialToggle, 1);
    button_row->addWidget(btnDeviceSettings);
    serial_layout->addRow(button_row);
    column->addWidget(serial_box);

    auto* tool_grid = new QGridLayout();
    auto* btnFiles = new QPushButton(QStringLiteral("Files ..."));
    connect(btnFiles, &QPushButton::clicked, this, [this] { display_window("file"); });
    auto* btnCalibration = new QPushButton(QStringLiteral("Calibration ..."));
    connect(btnCalibration, &QPushButton::clicked, this, [this] { display_window("calibration"); });
    btnDisplaySetup = new QPushButton(QStringLiteral("Display setup ..."));
    btnDisplaySetup->setMaximumWidth(250);
    connect(btnDisplaySetup, &QPushButton::clicked, this, [this] { display_window("setup"); });
    auto* btnAbout = new QPushButton(QStringLiteral("About ..."));
    btnAbout->setMaximumWidth(250);
    connect(btnAbout, &QPushButton::clicked, this, [this] { display_window("about"); });
    tool_grid->addWidget(btnFiles, 0, 0);
    tool_grid->addWidget(btnCalibration, 0, 1);
    tool_grid->addWidget(btnDisplaySetup, 1, 0);
    tool_grid->addWidget(btnAbout, 1, 1);
    auto* tool_widget = new QWidget();
    tool_widget->setMaximumWidth(250);
    tool_grid->setContentsMargins(0, 0, 0, 0);
    tool_widget->setLayout(tool_grid);
    column->addWidget(tool_widget);
    return left;
}

void Tovalis::fitMarkerColumn() {
    QWidget* readouts = markerScroll_->widget();
    readouts->adjustSize();
    const int width = readouts->sizeHint().width() + markerScroll_->verticalScrollBar()->sizeHint().width() +
                      2 * markerScroll_->frameWidth();
    markerScroll_->setMinimumWidth(width);
}

void Tovalis::buildLayout() {
    setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    auto* top = new QVBoxLayout(this);
    // Charts are wide; every pixel of frame the window does not spend goes to them.
    top->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    top->addWidget(scroll);

    auto* content = new QWidget();
    scrollContent_ = content;
    scroll->setWidget(content);
    auto* box = new QHBoxLayout(content);
    box->setContentsMargins(4, 4, 4, 4);
    box->addWidget(buildLeftColumn());

    auto* splitter = new QSplitter();
    splitter->addWidget(marker_frame);
    auto* chart_widget = new QWidget();
    auto* chart_column = new QVBoxLayout(chart_widget);
    chart_column->setContentsMargins(0, 0, 0, 0);
    charts_layout = new QGridLayout();
    charts_layout->setSpacing(4);
    chart_column->addLayout(charts_layout, 1);
    splitter->addWidget(chart_widget);
    splitter->setStretchFactor(1, 1);
    box->addWidget(splitter, 2);
}

void Tovalis::buildWindows() {
    bandsWindow = new BandsWindow(*bands, icon, this);
    windows["file"] = new FileWindow(*this, this);
    windows["sweep_settings"] = new SweepSettingsWindow(*this, this);
    windows["calibration"] = new CalibrationWindow(*this, this);
    windows["device_settings"] = new DeviceSettingsWindow(*this, this);
    // The check lives apart from the About window so that it runs at start either way.
    updateCheck = new UpdateCheck(*settings, this, this);
    updateCheck->boxParent = [this] { return window("about"); };
    windows["about"] = new AboutWindow(*this, *updateCheck, this);
    updateCheck->startup();
    auto* tdrWindow = new TDRWindow(*this, this);
    windows["tdr"] = tdrWindow;
    for (TDRChart* chart : {tdr_chart, tdr_mainwindow_chart}) {
        if (chart != nullptr) {
            chart->setTdrWindow(tdrWindow); // repaints on its updated signal
        }
    }

    // Building the display settings applies the stored chart grid, colours, sizes and font.
    DisplaySettingsContext ctx;
    ctx.settings = settings.get();
    ctx.bands = bands;
    ctx.markerHost = this;
    ctx.chartGrid = charts_layout;
    ctx.selectableCharts = selectable_charts;
    ctx.subscribingCharts = [this] { return subscribing_charts; };
    ctx.s11Charts = [this] { return s11charts; };
    ctx.s11ReturnLoss = qobject_cast<LogMagChart*>(charts.get("s11", "log_mag"));
    ctx.copyChart = [this](Chart* chart) { return copyChart(chart); };
    ctx.refreshMarkerReadouts = [this] {
        const auto [s11, s21] = currentData();
        for (Marker* marker : markers) {
            marker->updateLabels(*s11, *s21);
        }
    };
    ctx.changeFont = [this](const QFont& font) { changeFont(font); };
    ctx.addMarker = [this] { addNewMarker(); };
    ctx.removeMarker = [this] { removeLastMarker(); };
    ctx.showBandsWindow = [this] { showBandsWindow(); };
    ctx.icon = icon;
    windows["setup"] = new DisplaySettingsWindow(ctx, this);
    // The analyses read the first marker's name: after the markers.
    windows["analysis"] = new AnalysisWindow(*this, this);
}

void Tovalis::rescanSerialPort() {
    fillPortList(get_interfaces());
}

void Tovalis::fillPortList(const std::vector<std::shared_ptr<Interface>>& interfaces) {
    serialPortInput->clear();
    // Inserting at 1 keeps the first port found first, the others in reverse order.
    for (const std::shared_ptr<Interface>& iface : interfaces) {
        serialPortInput->insertItem(1, QString::fromStdString(iface->toString()), QVariant::fromValue(iface));
    }
    if (demo_) {
        const std::shared_ptr<Interface> iface = demo_->makeInterface();
        serialPortInput->insertItem(0, QString::fromStdString(iface->toString()), QVariant::fromValue(iface));
    }
    for (int i = 0; i < serialPortInput->count(); ++i) {
        serialPortInput->setItemData(i, serialPortInput->itemText(i), Qt::ToolTipRole);
    }
    serialPortInput->setCurrentIndex(serialPortInput->count() > 0 ? 0 : -1);
    serialPortInput->setToolTip(serialPortInput->currentText());
    // The entry is wider than the field: show where the port name begins.
    serialPortInput->lineEdit()->setCursorPosition(0);
    serialPortInput->view()->setMinimumWidth(serialPortInput->view()->sizeHintForColumn(0) + 20);
    serialPortInput->repaint();
}

Chart* Tovalis::copyChart(Chart* chart) {
    Chart* new_chart = chart->copy();
    subscribing_charts.append(new_chart);
    if (s11charts.contains(chart)) {
        s11charts.append(new_chart);
    }
    if (s21charts.contains(chart)) {
        s21charts.append(new_chart);
    }
    if (combinedCharts.contains(chart)) {
        combinedCharts.append(new_chart);
    }
    if (const auto it = chartSpecs_.find(chart); it != chartSpecs_.end()) {
        chartSpecs_[new_chart] = it->second;
    }
    subscribe(new_chart);
    return new_chart;
}

Chart* Tovalis::popoutChart(Chart* chart) {
    logger()->debug("Requested popout for chart: {}", chart->name().toStdString());
    Chart* new_chart = copyChart(chart);
    new_chart->setPopout(true);
    new_chart->setWindowTitle(new_chart->name());
    new_chart->setWindowIcon(icon);
    new_chart->show();
    return new_chart;
}

void Tovalis::changeFont(const QFont& font) {
    const QString sample = QStringLiteral("0.123456789 0.123456789 MHz \u2126");
    QFont normal(font);
    normal.setPointSize(8);
    const double new_width = QFontMetricsF(font).horizontalAdvance(sample);
    const double old_width = QFontMetricsF(normal).horizontalAdvance(sample);
    scaleFactor = old_width > 0 ? new_width / old_width : 1.0;
    logger()->debug("New font width: {:f}, normal font: {:f}, factor: {:f}", new_width, old_width,
                    scaleFactor);
    for (Marker* marker : markers) {
        marker->get_data_layout()->setFont(font);
        marker->setScale(scaleFactor);
    }
    fitMarkerColumn();
}

QSize Tovalis::sizeHint() const {
    return {1100, 950};
}

void Tovalis::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!fittedOnce_) {
        fittedOnce_ = true;
        // After the layout has settled: the square charts size themselves on their first resize.
        QTimer::singleShot(50, this, &Tovalis::fitContentWidth);
    }
}

void Tovalis::fitContentWidth() {
    if (!scrollContent_) {
        return;
    }
    // Square charts take their row height as width, so the grid's least width depends on
    // the window's height; a stored or default width can fall short of it.
    const int needed = scrollContent_->minimumSizeHint().width();
    int limit = needed;
    if (const QScreen* s = screen()) {
        limit = s->availableGeometry().width() - (frameGeometry().width() - width());
    }
    const int target = std::min(needed, limit);
    if (width() < target) {
        resize(target, height());
    }
}
