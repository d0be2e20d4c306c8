#include "gui/Windows/DisplaySettings.hpp"

#include "core/Logging.hpp"
#include "core/NumberText.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Host.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Theme.hpp"
#include "gui/Windows/MarkerSettings.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace K = DisplaySettingsKeys;

namespace {
std::shared_ptr<spdlog::logger> log() {
    return Logging::get("Windows.DisplaySettings");
}

const QString NONE = QStringLiteral("None");

// Defaults that vanish on a black chart, and what is drawn instead while the user keeps them
// in dark mode (the stored value stays the default).
const QColor REFERENCE_DEFAULT(0, 0, 255, 48);
const QColor REFERENCE_DARK(100, 160, 255, 140);
const QColor BANDS_DEFAULT(128, 128, 128, 48);
const QColor BANDS_DARK(160, 160, 160, 72);

QColor readColor(QSettings& s, const char* key, const QColor& fallback) {
    const QVariant v = s.value(key);
    if (!v.isValid()) {
        return fallback;
    }
    QColor c = v.value<QColor>();
    if (!c.isValid() && v.canConvert<QString>()) {
        c = QColor::fromString(v.toString());
    }
    return c.isValid() ? c : fallback;
}

bool readBool(QSettings& s, const char* key, bool fallback) {
    const QVariant v = s.value(key);
    if (!v.isValid()) {
        return fallback;
    }
    if (v.typeId() == QMetaType::Bool) {
        return v.toBool();
    }
    const QString t = v.toString().trimmed().toLower();
    if (t == "true" || t == "yes" || t == "1") {
        return true;
    }
    if (t == "false" || t == "no" || t == "0") {
        return false;
    }
    return fallback;
}

int readInt(QSettings& s, const char* key, int fallback, int lo, int hi) {
    bool ok = false;
    const int v = s.value(key, fallback).toInt(&ok);
    return ok ? std::clamp(v, lo, hi) : fallback;
}

// A list of numbers; a single stored number 0 means none.
std::vector<double> readNumbers(QSettings& s, const char* key) {
    std::vector<double> out;
    const QVariant v = s.value(key);
    if (!v.isValid()) {
        return out;
    }
    QStringList texts;
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : v.toList()) {
            texts << item.toString();
        }
    } else {
        texts << v.toString();
        if (const auto single = parse_double(v.toString().trimmed().toStdString()); single && *single == 0) {
            return out;
        }
    }
    for (const QString& t : texts) {
        const auto value = parse_double(t.trimmed().toStdString());
        if (value && std::isfinite(*value)) {
            out.push_back(*value);
        } else {
            log()->warn("Ignoring VSWR marker value \"{}\"", t.toStdString());
        }
    }
    return out;
}

// Writes a setting only when it differs from what is stored: applying the stored settings at
// start would otherwise have the whole file rewritten, and synced to disk, before the window
// first shows. INI values of simple types read back as text.
void store(QSettings& s, const QString& key, const QVariant& value) {
    const QVariant stored = s.value(key);
    const bool same = stored.metaType() == value.metaType()
                          ? stored == value
                          : stored.typeId() == QMetaType::QString && value.canConvert<QString>() &&
                                stored.toString() == value.toString();
    if (!same) {
        s.setValue(key, value);
    }
}

QString numberItem(double value) {
    return QString::fromStdString(shortest_double(value));
}

void paintButton(QPushButton* button, const QColor& color) {
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, color);
    button->setPalette(pal);
}

QLabel* note(const QString& text) {
    return new QLabel(text);
}
} // namespace

const QStringList& DisplaySettingsWindow::defaultChartNames() {
    static const QStringList names{"S11 Smith Chart", "S11 Return Loss", NONE,
                                   "S21 Polar Plot",  "S21 Gain",        NONE};
    return names;
}

DisplaySettingsWindow::DisplaySettingsWindow(DisplaySettingsContext context, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , ctx_(std::move(context)) {
    Q_ASSERT(ctx_.settings != nullptr && ctx_.markerHost != nullptr && ctx_.chartGrid != nullptr);
    setWindowTitle(QStringLiteral("Display settings"));
    setWindowIcon(ctx_.icon);

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(left);
    layout->addLayout(right);

    QWidget* options = buildOptionsBox();
    QWidget* colors = buildColorsBox();
    QWidget* font = buildFontBox();
    QWidget* bandsBox = buildBandsBox();
    QWidget* vswr = buildVSWRBox();
    QWidget* markersBox = buildMarkersBox();
    QWidget* charts = buildChartsBox();

    left->addWidget(options);
    left->addWidget(charts);
    left->addWidget(markersBox);
    left->addStretch(1);
    right->addWidget(colors);
    right->addWidget(font);
    right->addWidget(bandsBox);
    right->addWidget(vswr);
    right->addStretch(1);

    QSettings& s = *ctx_.settings;
    // 9: chart colours (read after the grid is placed, as the scheme is applied last).
    backgroundColor = readColor(s, K::BACKGROUND_COLOR, QColor(Qt::white));
    foregroundColor = readColor(s, K::FOREGROUND_COLOR, QColor(211, 211, 211));
    textColor = readColor(s, K::TEXT_COLOR, QColor(Qt::black));
    bandsColor = readColor(s, K::BANDS_COLOR, BANDS_DEFAULT);
    if (ctx_.bands != nullptr) {
        ctx_.bands->setColor(Theme::effective(bandsColor, BANDS_DEFAULT, BANDS_DARK));
    }
    vswrColor = readColor(s, K::VSWR_COLOR, QColor(192, 0, 0, 128));

    // 10: ticking a box runs its handler.
    darkModeOption->setChecked(readBool(s, K::DARK_MODE, false));
    showLinesOption->setChecked(readBool(s, K::SHOW_LINES, false));
    showMarkerNumberOption->setChecked(readBool(s, K::SHOW_MARKER_NUMBERS, false));
    filledMarkersOption->setChecked(readBool(s, K::FILLED_MARKERS, false));

    // 11, 12: custom colours exclude dark mode.
    if (readBool(s, K::USE_CUSTOM_COLORS, false)) {
        darkModeOption->setEnabled(false);
        darkModeOption->setChecked(false);
        useCustomColors->setChecked(true);
    } else {
        btnBackgroundColor->setEnabled(false);
        btnForegroundColor->setEnabled(false);
        btnTextColor->setEnabled(false);
    }
    changeCustomColors();
    paintButton(btnBackgroundColor, backgroundColor);
    paintButton(btnForegroundColor, foregroundColor);
    paintButton(btnTextColor, textColor);
    paintButton(btnBandsColor, bandsColor);
    paintButton(btnVSWRColor, vswrColor);
}

QList<Chart*> DisplaySettingsWindow::allCharts() const {
    return ctx_.subscribingCharts ? ctx_.subscribingCharts() : ctx_.selectableCharts;
}

QList<Chart*> DisplaySettingsWindow::s11Charts() const {
    return ctx_.s11Charts ? ctx_.s11Charts() : QList<Chart*>{};
}

void DisplaySettingsWindow::forEachChart(const std::function<void(Chart*)>& f) const {
    for (Chart* chart : allCharts()) {
        if (chart != nullptr) {
            f(chart);
        }
    }
}

QPushButton* DisplaySettingsWindow::colorButton(const QColor& color,
                                                const std::function<void(const QColor&)>& apply) {
    auto* button = new QPushButton(QStringLiteral("\u2588"));
    button->setFixedWidth(20);
    paintButton(button, color);
    connect(button, &QPushButton::clicked, this, [this, button, apply] {
        const QColor current = button->palette().color(QPalette::ButtonText);
        apply(QColorDialog::getColor(current, this, QString(), QColorDialog::ShowAlphaChannel));
    });
    return button;
}

QWidget* DisplaySettingsWindow::buildOptionsBox() {
    QSettings& s = *ctx_.settings;
    auto* box = new QGroupBox(QStringLiteral("Options"));
    auto* form = new QFormLayout(box);

    // 1: the marker settings window and the return-loss choice.
    // The window itself waits until it is opened; what it stores applies now.
    MarkerSettingsWindow::applyStored(*ctx_.markerHost);
    returnLossNegative = new QRadioButton(QStringLiteral("Negative"));
    returnLossPositive = new QRadioButton(QStringLiteral("Positive"));
    auto* rlGroup = new QButtonGroup(box);
    rlGroup->addButton(returnLossNegative);
    rlGroup->addButton(returnLossPositive);
    (readBool(s, K::RETURN_LOSS_POSITIVE, false) ? returnLossPositive : returnLossNegative)->setChecked(true);
    connect(returnLossPositive, &QRadioButton::toggled, this, [this] { changeReturnLoss(); });
    changeReturnLoss();
    form->addRow(QStringLiteral("Return loss is:"), returnLossNegative);
    form->addRow(QString(), returnLossPositive);

    // 2
    showLinesOption = new QCheckBox(QStringLiteral("Show lines"));
    connect(showLinesOption, &QCheckBox::toggled, this, [this] { changeShowLines(); });
    form->addRow(showLinesOption, note(QStringLiteral("Displays a thin line between data points")));
    darkModeOption = new QCheckBox(QStringLiteral("Dark mode"));
    connect(darkModeOption, &QCheckBox::toggled, this, [this] { changeDarkMode(); });
    form->addRow(darkModeOption, note(QStringLiteral("Black background with white text")));

    // 3: sweep and reference colours through their setters.
    btnSweepColor = colorButton({}, [this](const QColor& c) { setSweepColor(c); });
    btnSecondarySweepColor = colorButton({}, [this](const QColor& c) { setSecondarySweepColor(c); });
    btnReferenceColor = colorButton({}, [this](const QColor& c) { setReferenceColor(c); });
    btnSecondaryReferenceColor = colorButton({}, [this](const QColor& c) { setSecondaryReferenceColor(c); });
    setSweepColor(readColor(s, K::SWEEP_COLOR, QColor(160, 140, 20, 128)));
    setSecondarySweepColor(readColor(s, K::SECONDARY_SWEEP_COLOR, QColor(20, 160, 140, 128)));
    setReferenceColor(readColor(s, K::REFERENCE_COLOR, REFERENCE_DEFAULT));
    setSecondaryReferenceColor(readColor(s, K::SECONDARY_REFERENCE_COLOR, REFERENCE_DEFAULT));
    form->addRow(QStringLiteral("Sweep color"), btnSweepColor);
    form->addRow(QStringLiteral("Second sweep color"), btnSecondarySweepColor);
    form->addRow(QStringLiteral("Reference color"), btnReferenceColor);
    form->addRow(QStringLiteral("Second reference color"), btnSecondaryReferenceColor);

    // 4: sizes, applied before the ranges are set and the boxes connected.
    const auto spin = [](int value) {
        auto* box = new QSpinBox;
        box->setRange(0, 100);
        box->setValue(value);
        box->setSuffix(QStringLiteral(" px"));
        box->setAlignment(Qt::AlignRight);
        return box;
    };
    const int pointSize = readInt(s, K::POINT_SIZE, 2, 1, 10);
    const int lineThickness = readInt(s, K::LINE_THICKNESS, 1, 1, 10);
    int markerSize = readInt(s, K::MARKER_SIZE, 6, 4, 20);
    markerSize += markerSize % 2; // an odd stored size would otherwise never apply
    pointSizeInput = spin(pointSize);
    changePointSize(pointSize);
    pointSizeInput->setRange(1, 10);
    lineThicknessInput = spin(lineThickness);
    changeLineThickness(lineThickness);
    lineThicknessInput->setRange(1, 10);
    markerSizeInput = spin(markerSize);
    changeMarkerSize(markerSize);
    markerSizeInput->setRange(4, 20);
    markerSizeInput->setSingleStep(2);
    connect(pointSizeInput, &QSpinBox::valueChanged, this, [this](int v) { changePointSize(v); });
    connect(lineThicknessInput, &QSpinBox::valueChanged, this, [this](int v) { changeLineThickness(v); });
    connect(markerSizeInput, &QSpinBox::valueChanged, this, [this](int v) { changeMarkerSize(v); });
    connect(markerSizeInput, &QSpinBox::editingFinished, this, [this] { validateMarkerSize(); });
    form->addRow(QStringLiteral("Point size"), pointSizeInput);
    form->addRow(QStringLiteral("Line thickness"), lineThicknessInput);
    form->addRow(QStringLiteral("Marker size"), markerSizeInput);

    // 5
    showMarkerNumberOption = new QCheckBox(QStringLiteral("Show marker numbers"));
    connect(showMarkerNumberOption, &QCheckBox::toggled, this, [this] { changeShowMarkerNumber(); });
    form->addRow(showMarkerNumberOption,
                 note(QStringLiteral("Displays the marker number next to the marker")));
    filledMarkersOption = new QCheckBox(QStringLiteral("Filled markers"));
    connect(filledMarkersOption, &QCheckBox::toggled, this, [this] { changeFilledMarkers(); });
    form->addRow(filledMarkersOption, note(QStringLiteral("Shows the marker as a filled triangle")));
    markerAtCenter = new QRadioButton(QStringLiteral("At the center of the marker"));
    markerAtTip = new QRadioButton(QStringLiteral("At the tip of the marker"));
    auto* tipGroup = new QButtonGroup(box);
    tipGroup->addButton(markerAtCenter);
    tipGroup->addButton(markerAtTip);
    (readBool(s, K::MARKER_AT_TIP, false) ? markerAtTip : markerAtCenter)->setChecked(true);
    connect(markerAtTip, &QRadioButton::toggled, this, [this] { changeMarkerAtTip(); });
    changeMarkerAtTip();
    form->addRow(QStringLiteral("Data point is:"), markerAtCenter);
    form->addRow(QString(), markerAtTip);
    return box;
}

QWidget* DisplaySettingsWindow::buildColorsBox() {
    auto* box = new QGroupBox(QStringLiteral("Chart colors"));
    auto* form = new QFormLayout(box);
    useCustomColors = new QCheckBox(QStringLiteral("Use custom chart colors"));
    connect(useCustomColors, &QCheckBox::toggled, this, [this] { changeCustomColors(); });
    form->addRow(useCustomColors);
    btnBackgroundColor =
        colorButton({}, [this](const QColor& c) { setColor(QStringLiteral("background"), c); });
    btnForegroundColor =
        colorButton({}, [this](const QColor& c) { setColor(QStringLiteral("foreground"), c); });
    btnTextColor = colorButton({}, [this](const QColor& c) { setColor(QStringLiteral("text"), c); });
    form->addRow(QStringLiteral("Chart background"), btnBackgroundColor);
    form->addRow(QStringLiteral("Chart foreground"), btnForegroundColor);
    form->addRow(QStringLiteral("Chart text"), btnTextColor);
    return box;
}

QWidget* DisplaySettingsWindow::buildFontBox() {
    auto* box = new QGroupBox(QStringLiteral("Font"));
    auto* form = new QFormLayout(box);
    fontSizeInput = new QComboBox;
    fontSizeInput->addItems(fontSizes());
    fontSizeInput->setCurrentIndex(std::max(fontSizeInput->findText(storedFontSize(*ctx_.settings)), 0));
    changeFont();
    connect(fontSizeInput, &QComboBox::currentTextChanged, this, [this] { changeFont(); });
    form->addRow(QStringLiteral("Font size"), fontSizeInput);
    return box;
}

QWidget* DisplaySettingsWindow::buildBandsBox() {
    auto* box = new QGroupBox(QStringLiteral("Bands"));
    auto* form = new QFormLayout(box);
    showBandsOption = new QCheckBox(QStringLiteral("Show bands"));
    showBandsOption->setChecked(ctx_.bands != nullptr && ctx_.bands->enabled());
    connect(showBandsOption, &QCheckBox::toggled, this, [this](bool on) { setShowBands(on); });
    form->addRow(showBandsOption);
    btnBandsColor = colorButton({}, [this](const QColor& c) { setColor(QStringLiteral("bands"), c); });
    form->addRow(QStringLiteral("Chart bands"), btnBandsColor);
    btnManageBands = new QPushButton(QStringLiteral("Manage bands"));
    connect(btnManageBands, &QPushButton::clicked, this, [this] { displayBandsWindow(); });
    form->addRow(btnManageBands);
    return box;
}

QWidget* DisplaySettingsWindow::buildVSWRBox() {
    auto* box = new QGroupBox(QStringLiteral("VSWR Markers"));
    auto* form = new QFormLayout(box);
    btnVSWRColor = colorButton({}, [this](const QColor& c) { setColor(QStringLiteral("vswr"), c); });
    form->addRow(QStringLiteral("VSWR Markers"), btnVSWRColor);
    vswrMarkerList = new QComboBox;
    vswrMarkers_ = readNumbers(*ctx_.settings, K::VSWR_MARKERS);
    if (vswrMarkers_.empty()) {
        vswrMarkerList->addItem(NONE);
    }
    for (double value : vswrMarkers_) {
        vswrMarkerList->addItem(numberItem(value));
        for (Chart* chart : s11Charts()) {
            chart->addSWRMarker(value);
        }
    }
    form->addRow(vswrMarkerList);
    auto* row = new QHBoxLayout;
    btnAddVSWRMarker = new QPushButton(QStringLiteral("Add ..."));
    btnRemoveVSWRMarker = new QPushButton(QStringLiteral("Remove"));
    connect(btnAddVSWRMarker, &QPushButton::clicked, this, [this] { addVSWRMarker(); });
    connect(btnRemoveVSWRMarker, &QPushButton::clicked, this, [this] { removeVSWRMarker(); });
    row->addWidget(btnAddVSWRMarker);
    row->addWidget(btnRemoveVSWRMarker);
    form->addRow(row);
    return box;
}

QWidget* DisplaySettingsWindow::buildMarkersBox() {
    auto* box = new QGroupBox(QStringLiteral("Markers"));
    auto* row = new QHBoxLayout(box);
    btnAddMarker = new QPushButton(QStringLiteral("Add"));
    btnRemoveMarker = new QPushButton(QStringLiteral("Remove"));
    btnMarkerSettings = new QPushButton(QStringLiteral("Settings ..."));
    btnRemoveMarker->setEnabled(ctx_.markerHost->markerList().size() > 1);
    connect(btnAddMarker, &QPushButton::clicked, this, [this] { addMarker(); });
    connect(btnRemoveMarker, &QPushButton::clicked, this, [this] { removeMarker(); });
    connect(btnMarkerSettings, &QPushButton::clicked, this, [this] { displayMarkerWindow(); });
    row->addWidget(btnAddMarker);
    row->addWidget(btnRemoveMarker);
    row->addWidget(btnMarkerSettings);
    return box;
}

QWidget* DisplaySettingsWindow::buildChartsBox() {
    auto* box = new QGroupBox(QStringLiteral("Displayed charts"));
    auto* grid = new QGridLayout(box);
    QStringList names;
    for (Chart* chart : ctx_.selectableCharts) {
        names << chart->name();
    }
    names << NONE;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            auto* selector = new QComboBox;
            selector->addItems(names);
            const QString key = QStringLiteral("Chart%1%2").arg(r).arg(c);
            const QString fallback = defaultChartNames()[r * 3 + c];
            QString stored = ctx_.settings->value(key, fallback).toString();
            if (!names.contains(stored)) {
                stored = names.contains(fallback) ? fallback : NONE;
            }
            selector->setCurrentText(stored);
            connect(selector, &QComboBox::currentTextChanged, this,
                    [this, r, c](const QString& name) { changeChart(r, c, name); });
            chartSelectors[r][c] = selector;
            grid->addWidget(selector, r, c);
        }
    }
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            changeChart(r, c, chartSelectors[r][c]->currentText());
        }
    }
    return box;
}

void DisplaySettingsWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DisplaySettingsWindow::changeReturnLoss() {
    const bool state = returnLossPositive->isChecked();
    store(*ctx_.settings, K::RETURN_LOSS_POSITIVE, state);
    Marker::setReturnLossPositive(state);
    if (ctx_.refreshMarkerReadouts) {
        ctx_.refreshMarkerReadouts();
    }
    if (marker_window_ != nullptr) {
        marker_window_->updateMarker();
    }
    if (ctx_.s11ReturnLoss != nullptr) {
        ctx_.s11ReturnLoss->setInverted(state);
    }
}

void DisplaySettingsWindow::changeShowLines() {
    const bool on = showLinesOption->isChecked();
    store(*ctx_.settings, K::SHOW_LINES, on);
    forEachChart([on](Chart* c) { c->setDrawLines(on); });
}

void DisplaySettingsWindow::changeShowMarkerNumber() {
    const bool on = showMarkerNumberOption->isChecked();
    store(*ctx_.settings, K::SHOW_MARKER_NUMBERS, on);
    forEachChart([on](Chart* c) { c->setDrawMarkerNumbers(on); });
}

void DisplaySettingsWindow::changeFilledMarkers() {
    const bool on = filledMarkersOption->isChecked();
    store(*ctx_.settings, K::FILLED_MARKERS, on);
    forEachChart([on](Chart* c) { c->setFilledMarkers(on); });
}

void DisplaySettingsWindow::changeMarkerAtTip() {
    const bool on = markerAtTip->isChecked();
    store(*ctx_.settings, K::MARKER_AT_TIP, on);
    forEachChart([on](Chart* c) { c->setMarkerAtTip(on); });
}

void DisplaySettingsWindow::changePointSize(int size) {
    store(*ctx_.settings, K::POINT_SIZE, size);
    forEachChart([size](Chart* c) { c->setPointSize(size); });
}

void DisplaySettingsWindow::changeLineThickness(int size) {
    store(*ctx_.settings, K::LINE_THICKNESS, size);
    forEachChart([size](Chart* c) { c->setLineThickness(size); });
}

void DisplaySettingsWindow::changeMarkerSize(int size) {
    if (size % 2 != 0) {
        return;
    }
    store(*ctx_.settings, K::MARKER_SIZE, size);
    forEachChart([size](Chart* c) { c->setMarkerSize(size / 2); });
}

void DisplaySettingsWindow::validateMarkerSize() {
    const int size = markerSizeInput->value();
    if (size % 2 != 0) {
        markerSizeInput->setValue(size + 1);
    }
}

void DisplaySettingsWindow::changeDarkMode() {
    const bool dark = darkModeOption->isChecked();
    store(*ctx_.settings, K::DARK_MODE, dark);
    // The whole program turns dark, not only the charts.
    Theme::applyDark(dark);
    applyThemedColors();
    const QColor background = dark ? QColor(Qt::black) : QColor(Qt::white);
    const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
    const QColor vswr = vswrColor;
    forEachChart([&](Chart* c) {
        c->setBackgroundColor(background);
        c->setForegroundColor(QColor(Qt::lightGray));
        c->setTextColor(text);
        c->setSWRColor(vswr);
    });
}

void DisplaySettingsWindow::applyThemedColors() {
    const QColor reference = Theme::effective(referenceColor, REFERENCE_DEFAULT, REFERENCE_DARK);
    const QColor secondary = Theme::effective(secondaryReferenceColor, REFERENCE_DEFAULT, REFERENCE_DARK);
    forEachChart([&](Chart* c) {
        c->setReferenceColor(reference);
        c->setSecondaryReferenceColor(secondary);
    });
    if (ctx_.bands != nullptr) {
        ctx_.bands->setColor(Theme::effective(bandsColor, BANDS_DEFAULT, BANDS_DARK));
    }
    QList<Marker*> markers = ctx_.markerHost->markerList();
    if (DeltaMarker* delta = ctx_.markerHost->deltaMarker()) {
        markers.append(delta);
    }
    if (marker_window_ != nullptr) {
        markers.append(marker_window_->exampleMarker);
    }
    for (Marker* m : markers) {
        m->refreshColor();
    }
}

void DisplaySettingsWindow::changeCustomColors() {
    const bool custom = useCustomColors->isChecked();
    store(*ctx_.settings, K::USE_CUSTOM_COLORS, custom);
    if (custom) {
        darkModeOption->setEnabled(false);
        darkModeOption->setChecked(false);
        btnBackgroundColor->setEnabled(true);
        btnForegroundColor->setEnabled(true);
        btnTextColor->setEnabled(true);
        forEachChart([this](Chart* c) {
            c->setBackgroundColor(backgroundColor);
            c->setForegroundColor(foregroundColor);
            c->setTextColor(textColor);
            c->setSWRColor(vswrColor);
        });
    } else {
        darkModeOption->setEnabled(true);
        btnBackgroundColor->setEnabled(false);
        btnForegroundColor->setEnabled(false);
        btnTextColor->setEnabled(false);
        changeDarkMode();
    }
}

void DisplaySettingsWindow::setColor(const QString& name, const QColor& color) {
    if (!color.isValid()) {
        return;
    }
    struct Target {
        const char* name;
        const char* key;
        QColor* member;
        QPushButton* button;
    };
    const Target targets[] = {{"background", K::BACKGROUND_COLOR, &backgroundColor, btnBackgroundColor},
                              {"foreground", K::FOREGROUND_COLOR, &foregroundColor, btnForegroundColor},
                              {"text", K::TEXT_COLOR, &textColor, btnTextColor},
                              {"bands", K::BANDS_COLOR, &bandsColor, btnBandsColor},
                              {"vswr", K::VSWR_COLOR, &vswrColor, btnVSWRColor}};
    for (const Target& t : targets) {
        if (name != QLatin1String(t.name)) {
            continue;
        }
        paintButton(t.button, color);
        *t.member = color;
        store(*ctx_.settings, t.key, color);
        if (name == QLatin1String("bands") && ctx_.bands != nullptr) {
            ctx_.bands->setColor(Theme::effective(color, BANDS_DEFAULT, BANDS_DARK));
        }
        changeCustomColors();
        return;
    }
    log()->warn("Unknown chart colour \"{}\"", name.toStdString());
}

namespace {
template <typename Apply>
void applySweepColor(const QColor& color, QColor& member, QPushButton* button, QSettings& settings,
                     const char* key, const QList<Chart*>& charts, Apply apply) {
    if (!color.isValid()) {
        return;
    }
    member = color;
    paintButton(button, color);
    // Written to disk at once, but only when it changed (at start it is what was read).
    if (settings.value(key).value<QColor>() != color) {
        store(settings, key, color);
        settings.sync();
    }
    for (Chart* c : charts) {
        if (c != nullptr) {
            apply(c, color);
        }
    }
}
} // namespace

void DisplaySettingsWindow::setSweepColor(const QColor& color) {
    applySweepColor(color, sweepColor, btnSweepColor, *ctx_.settings, K::SWEEP_COLOR, allCharts(),
                    [](Chart* c, const QColor& col) { c->setSweepColor(col); });
}

void DisplaySettingsWindow::setSecondarySweepColor(const QColor& color) {
    applySweepColor(color, secondarySweepColor, btnSecondarySweepColor, *ctx_.settings,
                    K::SECONDARY_SWEEP_COLOR, allCharts(),
                    [](Chart* c, const QColor& col) { c->setSecondarySweepColor(col); });
}

void DisplaySettingsWindow::setReferenceColor(const QColor& color) {
    applySweepColor(color, referenceColor, btnReferenceColor, *ctx_.settings, K::REFERENCE_COLOR, allCharts(),
                    [](Chart* c, const QColor& col) {
                        c->setReferenceColor(Theme::effective(col, REFERENCE_DEFAULT, REFERENCE_DARK));
                    });
}

void DisplaySettingsWindow::setSecondaryReferenceColor(const QColor& color) {
    applySweepColor(color, secondaryReferenceColor, btnSecondaryReferenceColor, *ctx_.settings,
                    K::SECONDARY_REFERENCE_COLOR, allCharts(), [](Chart* c, const QColor& col) {
                        c->setSecondaryReferenceColor(
                            Theme::effective(col, REFERENCE_DEFAULT, REFERENCE_DARK));
                    });
}

void DisplaySettingsWindow::setShowBands(bool show) {
    if (ctx_.bands != nullptr) {
        ctx_.bands->setEnabled(show);
    }
    forEachChart([](Chart* c) { c->update(); });
}

const QStringList& DisplaySettingsWindow::fontSizes() {
    static const QStringList sizes{"7", "8", "9", "10", "11", "12"};
    return sizes;
}

QString DisplaySettingsWindow::storedFontSize(const QSettings& settings) {
    const QString stored = settings.value(K::FONT_SIZE, "8").toString();
    return fontSizes().contains(stored) ? stored : fontSizes().front();
}

namespace {
QFont applicationFontOfSize(const QString& size) {
    QFont font = QApplication::font();
    font.setPointSize(size.toInt());
    // Every widget re-lays itself out on a new application font; the same font is no change.
    if (font != QApplication::font()) {
        QApplication::setFont(font);
    }
    return font;
}
} // namespace

void DisplaySettingsWindow::applyStoredFont(const QSettings& settings) {
    applicationFontOfSize(storedFontSize(settings));
}

void DisplaySettingsWindow::changeFont() {
    const QString text = fontSizeInput->currentText();
    store(*ctx_.settings, K::FONT_SIZE, text);
    const QFont font = applicationFontOfSize(text);
    if (ctx_.changeFont) {
        ctx_.changeFont(font);
    }
}

void DisplaySettingsWindow::displayBandsWindow() {
    if (ctx_.showBandsWindow) {
        ctx_.showBandsWindow();
    }
}

MarkerSettingsWindow* DisplaySettingsWindow::markerWindow() {
    if (marker_window_ == nullptr) {
        marker_window_ = new MarkerSettingsWindow(*ctx_.markerHost);
        marker_window_->setParent(this, marker_window_->windowFlags() | Qt::Window);
        marker_window_->exampleMarker->refreshColor();
    }
    return marker_window_;
}

void DisplaySettingsWindow::displayMarkerWindow() {
    MarkerSettingsWindow* window = markerWindow();
    window->show();
    window->activateWindow();
}

void DisplaySettingsWindow::addMarker() {
    if (ctx_.addMarker) {
        ctx_.addMarker();
    }
    btnRemoveMarker->setEnabled(ctx_.markerHost->markerList().size() > 1);
}

void DisplaySettingsWindow::removeMarker() {
    if (ctx_.markerHost->markerList().size() <= 1) {
        return;
    }
    if (ctx_.removeMarker) {
        ctx_.removeMarker();
    }
    btnRemoveMarker->setEnabled(ctx_.markerHost->markerList().size() > 1);
}

void DisplaySettingsWindow::addVSWRMarker() {
    bool ok = false;
    const double value =
        QInputDialog::getDouble(this, QStringLiteral("Add VSWR Marker"),
                                QStringLiteral("VSWR value to show:"), 1.5, 1.001, 2147483647, 3, &ok);
    if (ok) {
        addVSWRValue(value);
    }
}

void DisplaySettingsWindow::addVSWRValue(double value) {
    vswrMarkers_.push_back(value);
    if (vswrMarkerList->count() > 0 && vswrMarkerList->itemText(0) == NONE) {
        vswrMarkerList->removeItem(0);
    }
    vswrMarkerList->addItem(numberItem(value));
    vswrMarkerList->setCurrentIndex(vswrMarkerList->count() - 1);
    for (Chart* chart : s11Charts()) {
        chart->addSWRMarker(value);
    }
    storeVSWRMarkers();
}

void DisplaySettingsWindow::removeVSWRMarker() {
    const QString text = vswrMarkerList->currentText();
    if (text == NONE || text.isEmpty()) {
        return;
    }
    const auto value = parse_double(text.toStdString());
    if (!value) {
        return;
    }
    if (const auto it = std::find(vswrMarkers_.begin(), vswrMarkers_.end(), *value);
        it != vswrMarkers_.end()) {
        vswrMarkers_.erase(it);
    }
    vswrMarkerList->removeItem(vswrMarkerList->currentIndex());
    if (vswrMarkerList->count() == 0) {
        vswrMarkerList->addItem(NONE);
        ctx_.settings->remove(K::VSWR_MARKERS);
    } else {
        storeVSWRMarkers();
    }
    for (Chart* chart : s11Charts()) {
        chart->removeSWRMarker(*value);
    }
}

void DisplaySettingsWindow::storeVSWRMarkers() {
    QStringList texts;
    for (double v : vswrMarkers_) {
        texts << numberItem(v);
    }
    store(*ctx_.settings, K::VSWR_MARKERS, texts);
}

void DisplaySettingsWindow::changeChart(int row, int column, const QString& name) {
    Chart* found = nullptr;
    for (Chart* chart : ctx_.selectableCharts) {
        if (chart->name() == name) {
            found = chart;
            break;
        }
    }
    store(*ctx_.settings, QStringLiteral("Chart%1%2").arg(row).arg(column), name);
    QGridLayout* grid = ctx_.chartGrid;
    if (QLayoutItem* item = grid->itemAtPosition(row, column); item != nullptr && item->widget() != nullptr) {
        QWidget* shown = item->widget();
        grid->removeWidget(shown);
        shown->hide();
    }
    if (found == nullptr) {
        return;
    }
    if (grid->indexOf(found) >= 0) {
        log()->debug("{} is already shown, duplicating.", found->name().toStdString());
        if (!ctx_.copyChart) {
            return;
        }
        found = ctx_.copyChart(found);
        if (found == nullptr) {
            return;
        }
    }
    grid->addWidget(found, row, column);
    if (found->isHidden()) {
        found->show();
    }
}
