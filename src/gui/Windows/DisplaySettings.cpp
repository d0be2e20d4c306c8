/*
 * Builds a two-column window of display controls and passes the user's choices to a
 * DisplayPreferences object, which does the storing. The constructor fills one box per topic from
 * the preferences and ends with showScheme. Starting values go in before the signals are
 * connected, so building the window writes nothing back. From then on a widget signal calls a
 * method here, which calls the matching preference setter. Where the preferences can alter or
 * refuse a choice, as with colours, dark mode or marker removal, the method then brings the
 * control into line with the outcome.
 */
#include "gui/Windows/DisplaySettings.hpp"

#include "core/NumberText.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/Windows/MarkerSettings.hpp"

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
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Ends the list in each chart selector and fills the VSWR list while that has no values. It is
// recognised by its text, so no chart may carry the same name.
const QString& NONE = DisplayPreferences::NONE;

// removeVSWRMarker parses this text back into the number the preferences are to drop, so rounding
// it for display would make the two differ.
QString numberItem(double value) {
    return QString::fromStdString(shortest_double(value));
}

// Changes one role in a copy of the button's palette and leaves the others alone. ButtonText also
// holds the button's present colour, which colorButton reads back when its dialog opens.
void paintButton(QPushButton* button, const QColor& color) {
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, color);
    button->setPalette(pal);
}

QLabel* note(const QString& text) {
    return new QLabel(text);
}

QCheckBox* checkBox(const QString& text, bool checked) {
    auto* box = new QCheckBox(text);
    box->setChecked(checked);
    return box;
}

} // namespace

DisplaySettingsWindow::DisplaySettingsWindow(DisplayPreferences& preferences, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , prefs_(preferences) {
    setWindowTitle(QStringLiteral("Display settings"));
    setWindowIcon(prefs_.context().icon);

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* right = new QVBoxLayout;
    layout->addLayout(left);
    layout->addLayout(right);

    left->addWidget(buildOptionsBox());
    left->addWidget(buildChartsBox());
    left->addWidget(buildMarkersBox());
    left->addStretch(1);
    right->addWidget(buildColorsBox());
    right->addWidget(buildFontBox());
    right->addWidget(buildBandsBox());
    right->addWidget(buildVSWRBox());
    right->addStretch(1);
    // Needs the dark-mode box and the chart colour buttons, so it must follow buildOptionsBox and
    // buildColorsBox.
    showScheme();
}

// The apply function receives whatever the dialog returns, which is an invalid colour after
// Cancel, so it must cope with one. It also has to repaint the button, as nothing here does so
// after a choice.
QPushButton* DisplaySettingsWindow::colorButton(const QColor& color,
                                                const std::function<void(const QColor&)>& apply) {
    auto* button = new QPushButton(QStringLiteral("\u2588"));
    button->setFixedWidth(20);
    paintButton(button, color);
    // The handler outlives this call, so it holds its own copy of apply. Reading the colour at
    // each click opens the dialog on the last colour painted, not on the one the button was built
    // with.
    connect(button, &QPushButton::clicked, this, [this, button, apply] {
        const QColor current = button->palette().color(QPalette::ButtonText);
        apply(QColorDialog::getColor(current, this, QString(), QColorDialog::ShowAlphaChannel));
    });
    return button;
}

QWidget* DisplaySettingsWindow::buildOptionsBox() {
    const DisplayPreferences::Colors& colors = prefs_.colors();
    auto* box = new QGroupBox(QStringLiteral("Options"));
    auto* form = new QFormLayout(box);

    returnLossNegative = new QRadioButton(QStringLiteral("Negative"));
    returnLossPositive = new QRadioButton(QStringLiteral("Positive"));
    // Both pairs of radio buttons have this box as parent, and Qt treats radio buttons with one
    // parent as a single exclusive set. A group per pair lets a return-loss button and a
    // data-point button be checked together.
    auto* rlGroup = new QButtonGroup(box);
    rlGroup->addButton(returnLossNegative);
    rlGroup->addButton(returnLossPositive);
    (prefs_.returnLossPositive() ? returnLossPositive : returnLossNegative)->setChecked(true);
    // Listening to one button of the pair is enough: a switch either way toggles it, and the
    // handler runs once per switch instead of twice.
    connect(returnLossPositive, &QRadioButton::toggled, this, [this] { changeReturnLoss(); });
    form->addRow(QStringLiteral("Return loss is:"), returnLossNegative);
    form->addRow(QString(), returnLossPositive);

    showLinesOption = checkBox(QStringLiteral("Show lines"), prefs_.showLines());
    connect(showLinesOption, &QCheckBox::toggled, this, [this] { changeShowLines(); });
    form->addRow(showLinesOption, note(QStringLiteral("Displays a thin line between data points")));
    darkModeOption = checkBox(QStringLiteral("Dark mode"), prefs_.darkMode());
    connect(darkModeOption, &QCheckBox::toggled, this, [this] { changeDarkMode(); });
    form->addRow(darkModeOption, note(QStringLiteral("Black background with white text")));

    btnSweepColor = colorButton(colors.sweep, [this](const QColor& c) { setSweepColor(c); });
    btnSecondarySweepColor =
        colorButton(colors.secondarySweep, [this](const QColor& c) { setSecondarySweepColor(c); });
    btnReferenceColor = colorButton(colors.reference, [this](const QColor& c) { setReferenceColor(c); });
    btnSecondaryReferenceColor =
        colorButton(colors.secondaryReference, [this](const QColor& c) { setSecondaryReferenceColor(c); });
    form->addRow(QStringLiteral("Sweep color"), btnSweepColor);
    form->addRow(QStringLiteral("Second sweep color"), btnSecondarySweepColor);
    form->addRow(QStringLiteral("Reference color"), btnReferenceColor);
    form->addRow(QStringLiteral("Second reference color"), btnSecondaryReferenceColor);

    // The range goes in before the value because a spin box clamps to the range it has, at first 0
    // to 99. With limits 4 to 20, a stored 30 shows as 20.
    const auto spin = [](int value, int lo, int hi) {
        auto* box = new QSpinBox;
        box->setRange(lo, hi);
        box->setValue(value);
        box->setSuffix(QStringLiteral(" px"));
        box->setAlignment(Qt::AlignRight);
        return box;
    };
    pointSizeInput = spin(prefs_.pointSize(), 1, 10);
    lineThicknessInput = spin(prefs_.lineThickness(), 1, 10);
    markerSizeInput = spin(prefs_.markerSize(), 4, 20);
    markerSizeInput->setSingleStep(2);
    connect(pointSizeInput, &QSpinBox::valueChanged, this, [this](int v) { changePointSize(v); });
    connect(lineThicknessInput, &QSpinBox::valueChanged, this, [this](int v) { changeLineThickness(v); });
    connect(markerSizeInput, &QSpinBox::valueChanged, this, [this](int v) { changeMarkerSize(v); });
    connect(markerSizeInput, &QSpinBox::editingFinished, this, [this] { validateMarkerSize(); });
    form->addRow(QStringLiteral("Point size"), pointSizeInput);
    form->addRow(QStringLiteral("Line thickness"), lineThicknessInput);
    form->addRow(QStringLiteral("Marker size"), markerSizeInput);

    showMarkerNumberOption = checkBox(QStringLiteral("Show marker numbers"), prefs_.showMarkerNumbers());
    connect(showMarkerNumberOption, &QCheckBox::toggled, this, [this] { changeShowMarkerNumber(); });
    form->addRow(showMarkerNumberOption,
                 note(QStringLiteral("Displays the marker number next to the marker")));
    filledMarkersOption = checkBox(QStringLiteral("Filled markers"), prefs_.filledMarkers());
    connect(filledMarkersOption, &QCheckBox::toggled, this, [this] { changeFilledMarkers(); });
    form->addRow(filledMarkersOption, note(QStringLiteral("Shows the marker as a filled triangle")));
    markerAtCenter = new QRadioButton(QStringLiteral("At the center of the marker"));
    markerAtTip = new QRadioButton(QStringLiteral("At the tip of the marker"));
    auto* tipGroup = new QButtonGroup(box);
    tipGroup->addButton(markerAtCenter);
    tipGroup->addButton(markerAtTip);
    (prefs_.markerAtTip() ? markerAtTip : markerAtCenter)->setChecked(true);
    connect(markerAtTip, &QRadioButton::toggled, this, [this] { changeMarkerAtTip(); });
    form->addRow(QStringLiteral("Data point is:"), markerAtCenter);
    form->addRow(QString(), markerAtTip);
    return box;
}

QWidget* DisplaySettingsWindow::buildColorsBox() {
    const DisplayPreferences::Colors& colors = prefs_.colors();
    auto* box = new QGroupBox(QStringLiteral("Chart colors"));
    auto* form = new QFormLayout(box);
    useCustomColors = checkBox(QStringLiteral("Use custom chart colors"), prefs_.customColors());
    connect(useCustomColors, &QCheckBox::toggled, this, [this] { changeCustomColors(); });
    form->addRow(useCustomColors);
    btnBackgroundColor = colorButton(colors.background,
                                     [this](const QColor& c) { setColor(QStringLiteral("background"), c); });
    btnForegroundColor = colorButton(colors.foreground,
                                     [this](const QColor& c) { setColor(QStringLiteral("foreground"), c); });
    btnTextColor = colorButton(colors.text, [this](const QColor& c) { setColor(QStringLiteral("text"), c); });
    form->addRow(QStringLiteral("Chart background"), btnBackgroundColor);
    form->addRow(QStringLiteral("Chart foreground"), btnForegroundColor);
    form->addRow(QStringLiteral("Chart text"), btnTextColor);
    return box;
}

QWidget* DisplaySettingsWindow::buildFontBox() {
    auto* box = new QGroupBox(QStringLiteral("Font"));
    auto* form = new QFormLayout(box);
    fontSizeInput = new QComboBox;
    fontSizeInput->addItems(DisplayPreferences::fontSizes());
    // findText gives -1 for a stored size that is not on offer; max turns that into 0, so the
    // first size shows instead of a blank box.
    fontSizeInput->setCurrentIndex(std::max(fontSizeInput->findText(prefs_.fontSize()), 0));
    connect(fontSizeInput, &QComboBox::currentTextChanged, this, [this] { changeFont(); });
    form->addRow(QStringLiteral("Font size"), fontSizeInput);
    return box;
}

QWidget* DisplaySettingsWindow::buildBandsBox() {
    auto* box = new QGroupBox(QStringLiteral("Bands"));
    auto* form = new QFormLayout(box);
    showBandsOption = checkBox(QStringLiteral("Show bands"), prefs_.showBands());
    connect(showBandsOption, &QCheckBox::toggled, this, [this](bool on) { setShowBands(on); });
    form->addRow(showBandsOption);
    btnBandsColor =
        colorButton(prefs_.colors().bands, [this](const QColor& c) { setColor(QStringLiteral("bands"), c); });
    form->addRow(QStringLiteral("Chart bands"), btnBandsColor);
    btnManageBands = new QPushButton(QStringLiteral("Manage bands"));
    connect(btnManageBands, &QPushButton::clicked, this, [this] { displayBandsWindow(); });
    form->addRow(btnManageBands);
    return box;
}

QWidget* DisplaySettingsWindow::buildVSWRBox() {
    auto* box = new QGroupBox(QStringLiteral("VSWR Markers"));
    auto* form = new QFormLayout(box);
    btnVSWRColor =
        colorButton(prefs_.colors().vswr, [this](const QColor& c) { setColor(QStringLiteral("vswr"), c); });
    form->addRow(QStringLiteral("VSWR Markers"), btnVSWRColor);
    vswrMarkerList = new QComboBox;
    // addVSWRValue takes this entry out again and removeVSWRMarker puts it back, so NONE and
    // numbers do not stand in the list together.
    if (prefs_.vswrMarkers().empty()) {
        vswrMarkerList->addItem(NONE);
    }
    for (double value : prefs_.vswrMarkers()) {
        vswrMarkerList->addItem(numberItem(value));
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
    btnRemoveMarker->setEnabled(prefs_.canRemoveMarker());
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
    for (Chart* chart : prefs_.context().selectableCharts) {
        names << chart->name();
    }
    names << NONE;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            auto* selector = new QComboBox;
            selector->addItems(names);
            // A name that is not in the list leaves the selector on its first entry. The
            // preferences keep their own value, since the handler is not connected yet.
            selector->setCurrentText(prefs_.chartAt(r, c));
            connect(selector, &QComboBox::currentTextChanged, this,
                    [this, r, c](const QString& name) { changeChart(r, c, name); });
            chartSelectors[r][c] = selector;
            grid->addWidget(selector, r, c);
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
    prefs_.setReturnLossPositive(returnLossPositive->isChecked());
}

void DisplaySettingsWindow::changeShowLines() {
    prefs_.setShowLines(showLinesOption->isChecked());
}

void DisplaySettingsWindow::changeShowMarkerNumber() {
    prefs_.setShowMarkerNumbers(showMarkerNumberOption->isChecked());
}

void DisplaySettingsWindow::changeFilledMarkers() {
    prefs_.setFilledMarkers(filledMarkersOption->isChecked());
}

void DisplaySettingsWindow::changeMarkerAtTip() {
    prefs_.setMarkerAtTip(markerAtTip->isChecked());
}

void DisplaySettingsWindow::changePointSize(int size) {
    prefs_.setPointSize(size);
}

void DisplaySettingsWindow::changeLineThickness(int size) {
    prefs_.setLineThickness(size);
}

void DisplaySettingsWindow::changeMarkerSize(int size) {
    prefs_.setMarkerSize(size);
}

// Rounds a typed odd size up, since the step of 2 only keeps the arrows on even sizes: 7 % 2 is 1,
// so 7 becomes 8. setValue fires valueChanged, which sends the even size on through
// changeMarkerSize. The range ends at 20, so even 19 has room to go up.
void DisplaySettingsWindow::validateMarkerSize() {
    const int size = markerSizeInput->value();
    if (size % 2 != 0) {
        markerSizeInput->setValue(size + 1);
    }
}

void DisplaySettingsWindow::changeDarkMode() {
    prefs_.setDarkMode(darkModeOption->isChecked());
}

// The preferences go first, because custom colours can turn dark mode off there and showScheme has
// to read the outcome.
void DisplaySettingsWindow::changeCustomColors() {
    prefs_.setCustomColors(useCustomColors->isChecked());
    showScheme();
}

// Copies the scheme from the preferences to the controls and changes nothing in the preferences.
// With custom colours on, the dark-mode box is locked and the three chart colour buttons are open;
// with them off it is the reverse. The band and VSWR colours stay open in both cases.
void DisplaySettingsWindow::showScheme() {
    const bool custom = prefs_.customColors();
    {
        // The preferences turned dark mode off already where custom colours asked for it.
        const QSignalBlocker quiet(darkModeOption);
        // Without the blocker a change here would fire toggled and come back through
        // changeDarkMode as if the user had made it.
        darkModeOption->setChecked(prefs_.darkMode());
    }
    darkModeOption->setEnabled(!custom);
    btnBackgroundColor->setEnabled(custom);
    btnForegroundColor->setEnabled(custom);
    btnTextColor->setEnabled(custom);
}

// The preferences decide first, and a false result leaves the button as it was, which is how the
// invalid colour from a cancelled dialog ends.
void DisplaySettingsWindow::setColor(const QString& name, const QColor& color) {
    if (!prefs_.setColor(name, color)) {
        return;
    }
    // A new named colour needs an entry here too; without one it would be stored while its button
    // kept the old colour.
    const std::pair<const char*, QPushButton*> buttons[] = {{"background", btnBackgroundColor},
                                                            {"foreground", btnForegroundColor},
                                                            {"text", btnTextColor},
                                                            {"bands", btnBandsColor},
                                                            {"vswr", btnVSWRColor}};
    for (const auto& [buttonName, button] : buttons) {
        if (name == QLatin1String(buttonName)) {
            paintButton(button, color);
        }
    }
    showScheme();
}

// The button is painted from what the preferences hold afterwards and not from the argument, so it
// shows the colour in force even if they kept the old one. The three methods below work the same
// way.
void DisplaySettingsWindow::setSweepColor(const QColor& color) {
    prefs_.setSweepColor(color);
    paintButton(btnSweepColor, prefs_.colors().sweep);
}

void DisplaySettingsWindow::setSecondarySweepColor(const QColor& color) {
    prefs_.setSecondarySweepColor(color);
    paintButton(btnSecondarySweepColor, prefs_.colors().secondarySweep);
}

void DisplaySettingsWindow::setReferenceColor(const QColor& color) {
    prefs_.setReferenceColor(color);
    paintButton(btnReferenceColor, prefs_.colors().reference);
}

void DisplaySettingsWindow::setSecondaryReferenceColor(const QColor& color) {
    prefs_.setSecondaryReferenceColor(color);
    paintButton(btnSecondaryReferenceColor, prefs_.colors().secondaryReference);
}

void DisplaySettingsWindow::setShowBands(bool show) {
    prefs_.setShowBands(show);
}

void DisplaySettingsWindow::changeFont() {
    prefs_.setFontSize(fontSizeInput->currentText());
}

void DisplaySettingsWindow::displayBandsWindow() {
    prefs_.showBandsWindow();
}

// Later calls return the window made by the first. The context's markerHost must be set by then,
// as it is dereferenced here.
MarkerSettingsWindow* DisplaySettingsWindow::markerWindow() {
    if (marker_window_ == nullptr) {
        marker_window_ = new MarkerSettingsWindow(*prefs_.context().markerHost);
        // Qt::Window has to be passed along with the new parent; without that flag the widget
        // would be drawn inside this window as a child. As its parent, this window also deletes
        // it.
        marker_window_->setParent(this, marker_window_->windowFlags() | Qt::Window);
        marker_window_->exampleMarker->refreshColor();
        prefs_.setMarkerWindow(marker_window_);
    }
    return marker_window_;
}

void DisplaySettingsWindow::displayMarkerWindow() {
    MarkerSettingsWindow* window = markerWindow();
    window->show();
    window->activateWindow();
}

void DisplaySettingsWindow::addMarker() {
    prefs_.addMarker();
    // Each change in the number of markers can alter whether another may be removed, so the
    // button's state is asked for again.
    btnRemoveMarker->setEnabled(prefs_.canRemoveMarker());
}

void DisplaySettingsWindow::removeMarker() {
    prefs_.removeMarker();
    btnRemoveMarker->setEnabled(prefs_.canRemoveMarker());
}

// A VSWR cannot fall below 1, so the dialog accepts values from 1.001, with three decimals. After
// Cancel ok is false and the returned number must not be used.
void DisplaySettingsWindow::addVSWRMarker() {
    bool ok = false;
    const double value =
        QInputDialog::getDouble(this, QStringLiteral("Add VSWR Marker"),
                                QStringLiteral("VSWR value to show:"), 1.5, 1.001, 2147483647, 3, &ok);
    if (ok) {
        addVSWRValue(value);
    }
}

// For a first value of 1.5 the list goes from NONE to empty to "1.5", and index 1 - 1 = 0 is
// selected. Later values join at the end and are selected the same way.
void DisplaySettingsWindow::addVSWRValue(double value) {
    if (vswrMarkerList->count() > 0 && vswrMarkerList->itemText(0) == NONE) {
        vswrMarkerList->removeItem(0);
    }
    vswrMarkerList->addItem(numberItem(value));
    vswrMarkerList->setCurrentIndex(vswrMarkerList->count() - 1);
    prefs_.addVSWRValue(value);
}

// Text and number are read before removeItem, because the removal moves the selection to another
// entry. If "1.5" is the only entry, the count falls to 0, NONE comes back and the preferences are
// told to drop 1.5.
void DisplaySettingsWindow::removeVSWRMarker() {
    const QString text = vswrMarkerList->currentText();
    if (text == NONE || text.isEmpty()) {
        return;
    }
    const auto value = parse_double(text.toStdString());
    if (!value) {
        return;
    }
    vswrMarkerList->removeItem(vswrMarkerList->currentIndex());
    if (vswrMarkerList->count() == 0) {
        vswrMarkerList->addItem(NONE);
    }
    prefs_.removeVSWRValue(*value);
}

void DisplaySettingsWindow::changeChart(int row, int column, const QString& name) {
    prefs_.setChart(row, column, name);
}
