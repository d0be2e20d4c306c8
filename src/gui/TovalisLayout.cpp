// The main window's widgets: left column, marker readout column, chart grid, port list,
// chart pop-outs and font scaling.
#include "core/Hardware/Hardware.hpp"
#include "core/Logging.hpp"
#include "gui/ActionButton.hpp"
#include "gui/Charts/CalibratedRange.hpp"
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
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

auto logger() {
    return Logging::get("Tovalis");
}

// The width of the left column's boxes at the 8-point font; it grows with larger fonts.
constexpr int COLUMN_WIDTH = 250;
// In the grid a chart may shrink to this (the charts' own least plot area is for a window of
// their own): three columns then fit beside the controls on a 1280-pixel screen.
constexpr int GRID_CHART_LEAST = 200;
// "Rescan" and "Manage" at the 8-point font.
constexpr int NARROW_BUTTON_WIDTH = 65;

QGroupBox* narrowGroup(const QString& title) {
    auto* box = new QGroupBox(title);
    box->setMaximumWidth(COLUMN_WIDTH);
    return box;
}

QLabel* readoutLabel() {
    auto* label = new QLabel();
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

// Shows its content at full height and scrolls it sideways when the column is narrower: a
// wide readout (the delta marker's at a large font) then does not hold the column, and with
// it the charts, wider than the window.
class SidewaysScroll : public QScrollArea {
public:
    SidewaysScroll() {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    QSize sizeHint() const override {
        return content(widget() != nullptr ? widget()->sizeHint().width() : 0);
    }
    QSize minimumSizeHint() const override { return content(NARROW_BUTTON_WIDTH); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        // Whether the bar shows, and with it the height needed, follows the width.
        if (needsBar() != barShown_) {
            barShown_ = needsBar();
            updateGeometry();
        }
    }

private:
    bool needsBar() const { return widget() != nullptr && widget()->minimumSizeHint().width() > width(); }
    QSize content(int width) const {
        const int height = widget() != nullptr ? widget()->sizeHint().height() : 0;
        return {width, height + (barShown_ ? horizontalScrollBar()->sizeHint().height() : 0)};
    }
    bool barShown_ = false;
};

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

    auto* deltaScroll = new SidewaysScroll();
    delta_marker_layout = deltaScroll;
    auto* delta_box = new QWidget();
    delta_marker = new DeltaMarker(QStringLiteral("Delta Marker 2 - Marker 1"), this, delta_box);
    auto* delta_layout = new QVBoxLayout(delta_box);
    delta_layout->setContentsMargins(0, 0, 0, 0);
    delta_layout->addWidget(delta_marker->get_data_layout());
    deltaScroll->setWidget(delta_box);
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

    limit_status_label = new QLabel();
    limit_status_label->setAlignment(Qt::AlignCenter);
    limit_status_label->setToolTip(QStringLiteral("The limit lines of the charts on the last completed sweep"));
    limit_status_label->hide();
    column->addWidget(limit_status_label);

    auto* btnAnalysis = new QPushButton(QStringLiteral("Analysis ..."));
    bindToAction(btnAnalysis, windowAction("analysis"));
    column->addWidget(btnAnalysis);
    return frame;
}

QWidget* Tovalis::buildLeftColumn() {
    auto* left = new QWidget();
    auto* column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(sweep_control);

    auto* calibration_box = narrowGroup(QStringLiteral("Calibration"));
    auto* calibration_layout = new QVBoxLayout(calibration_box);
    calibration_status_label = readoutLabel();
    calibration_status_label->setWordWrap(true);
    calibration_layout->addWidget(calibration_status_label);
    column->addWidget(calibration_box);

    column->addWidget(marker_control);

    auto* tdr_box = narrowGroup(QStringLiteral("TDR"));
    auto* tdr_layout = new QFormLayout(tdr_box);
    tdr_result_label = readoutLabel();
    tdr_layout->addRow(QStringLiteral("Estimated cable length:"), tdr_result_label);
    auto* btnTDR = new QPushButton(QStringLiteral("Time Domain Reflectometry ..."));
    bindToAction(btnTDR, windowAction("tdr"));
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
    auto* serial_layout = new QVBoxLayout(serial_box);
    // The caption sits above the port list, which then has the box's whole width for a long
    // entry ("/dev/ttyACM0 (NanoVNA-H4)").
    serialPortInput = new QComboBox();
    serialPortInput->setEditable(true);
    // Port names with their comment are long; the list is as wide as its longest entry and the
    // column widens to hold it.
    serialPortInput->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(serialPortInput, &QComboBox::currentTextChanged, serialPortInput, &QWidget::setToolTip);
    btnRescan_ = new QPushButton(QStringLiteral("Rescan"));
    btnRescan_->setFixedWidth(NARROW_BUTTON_WIDTH);
    connect(btnRescan_, &QPushButton::clicked, this, &Tovalis::rescanSerialPort);
    auto* port_row = new QHBoxLayout();
    port_row->addWidget(serialPortInput, 1);
    port_row->addWidget(btnRescan_);
    serial_layout->addWidget(new QLabel(QStringLiteral("Serial port")));
    serial_layout->addLayout(port_row);

    btnSerialToggle = new QPushButton(QStringLiteral("Connect to device"));
    connect(btnSerialToggle, &QPushButton::clicked, this, &Tovalis::serialButtonClick);
    btnDeviceSettings = new QPushButton(QStringLiteral("Manage"));
    btnDeviceSettings->setFixedWidth(NARROW_BUTTON_WIDTH);
    bindToAction(btnDeviceSettings, windowAction("device_settings"));
    auto* button_row = new QHBoxLayout();
    button_row->addWidget(btnSerialToggle, 1);
    button_row->addWidget(btnDeviceSettings);
    serial_layout->addLayout(button_row);
    column->addWidget(serial_box);

    auto* tool_grid = new QGridLayout();
    auto* btnFiles = new QPushButton(QStringLiteral("Files ..."));
    bindToAction(btnFiles, windowAction("file"));
    auto* btnCalibration = new QPushButton(QStringLiteral("Calibration ..."));
    bindToAction(btnCalibration, windowAction("calibration"));
    btnDisplaySetup = new QPushButton(QStringLiteral("Display setup ..."));
    btnDisplaySetup->setMaximumWidth(250);
    bindToAction(btnDisplaySetup, windowAction("setup"));
    btnAbout = new QPushButton(QStringLiteral("About ..."));
    btnAbout->setMaximumWidth(250);
    bindToAction(btnAbout, windowAction("about"));
    tool_grid->addWidget(btnFiles, 0, 0);
    tool_grid->addWidget(btnCalibration, 0, 1);
    tool_grid->addWidget(btnDisplaySetup, 1, 0);
    tool_grid->addWidget(btnAbout, 1, 1);
    auto* tool_widget = new QWidget();
    tool_widget->setMaximumWidth(COLUMN_WIDTH);
    tool_grid->setContentsMargins(0, 0, 0, 0);
    tool_widget->setLayout(tool_grid);
    column->addWidget(tool_widget);
    columnWidgets_ = {sweep_control, marker_control, tdr_box,         reference_box,
                      serial_box,    tool_widget,    btnDisplaySetup, btnAbout};
    return left;
}

void Tovalis::fitMarkerColumn() {
    // The readouts' own width is what the column would like; it may get less, and then the
    // readouts scroll sideways within it.
    markerScroll_->widget()->adjustSize();
    markerScroll_->updateGeometry();
    fitLayout();
}

void Tovalis::fitLeftColumn() {
    // Boxes keep their width at the normal font and grow with a larger one, and with an
    // entry (a long port name) that needs more.
    const double scale = std::max(1.0, scaleFactor);
    const int scaled = static_cast<int>(std::lround(COLUMN_WIDTH * scale));
    const int narrow = static_cast<int>(std::lround(NARROW_BUTTON_WIDTH * scale));
    btnRescan_->setFixedWidth(narrow);
    btnDeviceSettings->setFixedWidth(narrow);
    // Each box's own least width: the column's would be capped by the boxes' maximum widths.
    int width = scaled;
    for (const QWidget* w : columnWidgets_) {
        width = std::max(width, w->minimumSizeHint().width());
    }
    // The port list shows its longest entry whole (measured here: the list's own size hint
    // follows its entries only after a delay).
    int entry = 0;
    for (int i = 0; i < serialPortInput->count(); ++i) {
        entry =
            std::max(entry, serialPortInput->fontMetrics().horizontalAdvance(serialPortInput->itemText(i)));
    }
    const QWidget* serialBox = serialPortInput->parentWidget();
    const QMargins margins = serialBox->contentsMargins() + serialBox->layout()->contentsMargins();
    const int arrowAndFrame = 2 * serialPortInput->fontMetrics().height() + 8;
    width = std::max(width, entry + arrowAndFrame + btnRescan_->width() + serialBox->layout()->spacing() +
                                margins.left() + margins.right());
    for (QWidget* w : columnWidgets_) {
        w->setMaximumWidth(width);
    }
    // Never squeezed below its natural height (its forms would overlap); taller than the
    // window at a large font, it scrolls on its own and the charts stay where they are.
    leftColumn_->setMinimumHeight(leftColumn_->sizeHint().height());
    const bool scrolls = leftColumn_->minimumSizeHint().height() > leftScroll_->height();
    const int bar = scrolls ? leftScroll_->verticalScrollBar()->sizeHint().width() : 0;
    leftScroll_->setFixedWidth(width + bar);
    // The column's height changes with the font; let the scroll range follow at once.
    QCoreApplication::postEvent(leftScroll_, new QEvent(QEvent::LayoutRequest));
}

void Tovalis::fitLayout() {
    // While building, the constructor fits once at its end.
    if (building_ || leftScroll_ == nullptr || splitter_ == nullptr) {
        return;
    }
    fitLeftColumn();

    for (int i = 0; i < charts_layout->count(); ++i) {
        QWidget* chart = charts_layout->itemAt(i)->widget();
        if (chart != nullptr &&
            (chart->minimumWidth() > GRID_CHART_LEAST || chart->minimumHeight() > GRID_CHART_LEAST)) {
            chart->setMinimumSize(std::min(chart->minimumWidth(), GRID_CHART_LEAST),
                                  std::min(chart->minimumHeight(), GRID_CHART_LEAST));
        }
    }
    // Columns and rows that hold a chart share the grid evenly; empty ones take nothing.
    for (int c = 0; c < 3; ++c) {
        bool used = false;
        for (int r = 0; r < 2; ++r) {
            const QLayoutItem* item = charts_layout->itemAtPosition(r, c);
            used = used || (item != nullptr && item->widget() != nullptr && !item->widget()->isHidden());
        }
        if (charts_layout->columnStretch(c) != (used ? 1 : 0)) {
            charts_layout->setColumnStretch(c, used ? 1 : 0);
        }
    }
    for (int r = 0; r < 2; ++r) {
        bool used = false;
        for (int c = 0; c < 3; ++c) {
            const QLayoutItem* item = charts_layout->itemAtPosition(r, c);
            used = used || (item != nullptr && item->widget() != nullptr && !item->widget()->isHidden());
        }
        if (charts_layout->rowStretch(r) != (used ? 1 : 0)) {
            charts_layout->setRowStretch(r, used ? 1 : 0);
        }
    }

    if (marker_frame->isHidden() || splitter_->width() <= 0) {
        return;
    }
    // The charts come first: the marker column gives up width, down to its least, before the
    // charts go below their least sizes (and only then does the chart area scroll).
    const int total = splitter_->width() - splitter_->handleWidth();
    const int markerLeast = marker_frame->minimumSizeHint().width();
    const int markerWish = std::max(markerLeast, marker_frame->sizeHint().width());
    const int chartsLeast = chartArea_->minimumSizeHint().width();
    const int marker = std::clamp(total - chartsLeast, markerLeast, markerWish);
    if (splitter_->sizes().value(0) != marker) {
        splitter_->setSizes({marker, std::max(0, total - marker)});
    }
}

void Tovalis::buildLayout() {
    auto* top = new QHBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);

    // The left column scrolls by itself when a large font makes it taller than the window;
    // nothing else moves with it.
    leftScroll_ = new QScrollArea();
    leftScroll_->setFrameShape(QFrame::NoFrame);
    leftScroll_->setWidgetResizable(true);
    leftScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    leftColumn_ = buildLeftColumn();
    leftScroll_->setWidget(leftColumn_);
    top->addWidget(leftScroll_);

    splitter_ = new QSplitter();
    splitter_->setChildrenCollapsible(false);
    splitter_->addWidget(marker_frame);
    chartArea_ = new QWidget();
    auto* chart_column = new QVBoxLayout(chartArea_);
    chart_column->setContentsMargins(0, 0, 0, 0);
    charts_layout = new QGridLayout();
    charts_layout->setSpacing(4);
    chart_column->addLayout(charts_layout, 1);
    // Only when the charts cannot shrink further does their area scroll.
    chartScroll_ = new QScrollArea();
    chartScroll_->setFrameShape(QFrame::NoFrame);
    chartScroll_->setWidgetResizable(true);
    chartScroll_->setWidget(chartArea_);
    splitter_->addWidget(chartScroll_);
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    top->addWidget(splitter_, 1);
    // A chart placed or removed changes what the grid needs.
    chartArea_->installEventFilter(this);
}

void Tovalis::buildWindows() {
    // Built when first shown; start-up does not pay for them.
    windows.add("file", [this] { return new FileWindow(*this, this); });
    windows.add("sweep_settings", [this] { return new SweepSettingsWindow(*this, this); });
    windows.add("calibration", [this] { return new CalibrationWindow(*this, this); });
    windows.add("device_settings", [this] { return new DeviceSettingsWindow(*this, this); });
    // The check lives apart from the About window so that it runs at start either way.
    updateCheck = new UpdateCheck(*settings, this, this);
    updateCheck->boxParent = [this] { return windows.isBuilt("about") ? window("about") : nullptr; };
    windows.add("about", [this] { return new AboutWindow(*this, *updateCheck, this); });
    updateCheck->startup();
    // The main window's cable length comes from the TDR window's computation at every update.
    auto* tdrWindow = new TDRWindow(*this, this);
    windows["tdr"] = tdrWindow;
    for (TDRChart* chart : {tdr_chart, tdr_mainwindow_chart}) {
        if (chart != nullptr) {
            chart->setTdrWindow(tdrWindow); // repaints on its updated signal
        }
    }

    // The stored chart grid, colours, sizes and font apply now; their window waits.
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
    auto* display = new DisplayPreferences(ctx, this);
    display->applyStored();
    windows.add("setup", [this, display] { return new DisplaySettingsWindow(*display, this); });
    windows.add("analysis", [this] { return new AnalysisWindow(*this, this); });
}

void Tovalis::rescanSerialPort() {
    fillPortList(get_interfaces());
}

void Tovalis::fillPortList(const std::vector<std::shared_ptr<Interface>>& interfaces) {
    portsListed_ = true;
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
    // A longer entry may widen the column.
    fitLayout();
    serialPortInput->repaint();
}

Chart* Tovalis::copyChart(Chart* chart) {
    Chart* new_chart = chart->copy();
    setCalibratedRange(new_chart, calibratedRange(chart));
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
    // The normal font is its own measure: no text to lay out for that.
    const double new_width = font == normal ? 1.0 : QFontMetricsF(font).horizontalAdvance(sample);
    const double old_width = font == normal ? 1.0 : QFontMetricsF(normal).horizontalAdvance(sample);
    scaleFactor = old_width > 0 ? new_width / old_width : 1.0;
    logger()->debug("New font width: {:f}, normal font: {:f}, factor: {:f}", new_width, old_width,
                    scaleFactor);
    // The delta readout scales with the others; its box kept the font it was made with.
    QList<Marker*> scaled = markers;
    scaled.append(delta_marker);
    for (Marker* marker : scaled) {
        if (marker->get_data_layout()->font() != font) {
            marker->get_data_layout()->setFont(font);
        }
        marker->setScale(scaleFactor);
    }
    if (!building_) {
        fitMarkerColumn();
    }
}

QSize Tovalis::sizeHint() const {
    return {1100, 950};
}

void Tovalis::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!fittedToScreen_) {
        fittedToScreen_ = true;

        // A stored or default size larger than this screen would put controls out of reach.
        if (const QScreen* s = screen()) {
            const QSize frame = frameGeometry().size() - size();
            const QSize room = s->availableGeometry().size() - frame;
            if (width() > room.width() || height() > room.height()) {
                resize(std::min(width(), room.width()), std::min(height(), room.height()));
            }
        }
    }
    fitLayout();
}

void Tovalis::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    if (!portScanScheduled_) {
        portScanScheduled_ = true;
        // Asking the system for its ports takes a while; the window is painted first.
        QTimer::singleShot(0, this, [this] {
            if (!portsListed_) {
                rescanSerialPort();
            }
        });
    }
}

void Tovalis::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLayout();
}

bool Tovalis::eventFilter(QObject* watched, QEvent* event) {
    if (watched == chartArea_ && event->type() == QEvent::LayoutRequest && !fitPending_) {
        fitPending_ = true;
        QTimer::singleShot(0, this, [this] {
            fitPending_ = false;
            fitLayout();
        });
    }
    return QWidget::eventFilter(watched, event);
}

void Tovalis::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        fitLayout();
    }
}
