/*
 * Keeps each display preference in three places in step: a member here, the settings store, and
 * the charts, markers, band model or grid that draw it. A setter passes its value to all three, so
 * applyStored() can restore most preferences at start by reading them and calling the same
 * setters. Colours have two layers: colors_ holds what the user chose, while the drawn colour also
 * depends on the dark and custom modes, so switching modes loses no choice. Charts are reached
 * through callbacks in the context, asked again for each change. The context's pointers are used
 * but never deleted here.
 */
#include "gui/DisplayPreferences.hpp"

#include "core/Logging.hpp"
#include "core/NumberText.hpp"
#include "core/Settings/Bands.hpp"
#include "gui/Charts/Chart.hpp"
#include "gui/Charts/LogMag.hpp"
#include "gui/Marker/Delta.hpp"
#include "gui/Marker/Host.hpp"
#include "gui/Marker/Widget.hpp"
#include "gui/SettingsValues.hpp"
#include "gui/Theme.hpp"
#include "gui/Windows/MarkerSettings.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QSettings>
#include <algorithm>
#include <cmath>

namespace K = DisplaySettingsKeys;
using SettingsValues::readBool;
using SettingsValues::readColor;
using SettingsValues::readInt;
using SettingsValues::store;

namespace {
std::shared_ptr<spdlog::logger> log() {
    return Logging::get("Windows.DisplaySettings");
}

// Defaults that vanish on a black chart, and what is drawn instead while the user keeps them
// in dark mode (the stored value stays the default).
const QColor REFERENCE_DEFAULT(0, 0, 255, 48);
// Same role as the default but lighter and more opaque: the reference alpha rises from 48 to 140
// of 255, about 19 % to 55 %, and the bands' from 48 to 72. The default is passed along with each
// pair because only a colour still equal to it is swapped.
const QColor REFERENCE_DARK(100, 160, 255, 140);
const QColor BANDS_DEFAULT(128, 128, 128, 48);
const QColor BANDS_DARK(160, 160, 160, 72);

// The VSWR guide values; a single stored number 0 means none.
std::vector<double> readGuideValues(const QSettings& s) {
    // A missing key gives an empty list. Texts "1.5", "abc", "2" give 1.5 and 2 with a warning for
    // "abc"; infinities and NaN are dropped the same way, so one bad entry does not cost the user
    // the others.
    std::vector<double> out;
    const QVariant v = s.value(K::VSWR_MARKERS);
    if (!v.isValid()) {
        return out;
    }
    QStringList texts;
    if (v.typeId() == QMetaType::QStringList || v.typeId() == QMetaType::QVariantList) {
        for (const QVariant& item : v.toList()) {
            texts << item.toString();
        }
    } else {
        // A list of one item can come back from an INI file as a plain string, so a lone value is
        // handled here as well as the "none" marker 0.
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

QString numberText(double value) {
    return QString::fromStdString(shortest_double(value));
}

// Returns the font even when it was already in force, because setFontSize() hands it on to the
// main window either way. The text must be a number: toInt() turns anything else into 0, which is
// no valid point size.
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

const QString DisplayPreferences::NONE = QStringLiteral("None");

const QStringList& DisplayPreferences::defaultChartNames() {
    // Built on first call and copied from NONE, so this must not be called from another file's
    // static initialiser, where NONE may not be constructed yet.
    static const QStringList names{"S11 Smith Chart", "S11 Return Loss", NONE,
                                   "S21 Polar Plot",  "S21 Gain",        NONE};
    return names;
}

const QStringList& DisplayPreferences::fontSizes() {
    static const QStringList sizes{"7", "8", "9", "10", "11", "12", "13", "14"};
    return sizes;
}

// Two different fallbacks: with nothing stored the size is "8", but a stored size that is not
// offered, such as "15", gives the first of the list, "7".
QString DisplayPreferences::storedFontSize(const QSettings& settings) {
    const QString stored = settings.value(K::FONT_SIZE, "8").toString();
    return fontSizes().contains(stored) ? stored : fontSizes().front();
}

void DisplayPreferences::applyStoredFont(const QSettings& settings) {
    applicationFontOfSize(storedFontSize(settings));
}

DisplayPreferences::DisplayPreferences(DisplaySettingsContext context, QObject* parent)
    : QObject(parent)
    , ctx_(std::move(context)) {
    // These three are dereferenced without further checks, and the assertion is gone in release
    // builds, so the caller must set them. The band model and the callbacks may be left out; each
    // use tests for them.
    Q_ASSERT(ctx_.settings != nullptr && ctx_.markerHost != nullptr && ctx_.chartGrid != nullptr);
}

// Meant to run once, at start: the VSWR guides are added to the charts without removing earlier
// ones. The order matters, since later steps redraw what earlier ones set, and the colour scheme
// must come after all colours are read.
void DisplayPreferences::applyStored() {
    QSettings& s = *ctx_.settings;
    // 1: what the marker settings window stores, and the return-loss sign.
    MarkerSettingsWindow::applyStored(*ctx_.markerHost);
    setReturnLossPositive(readBool(s, K::RETURN_LOSS_POSITIVE, false));

    // 3: sweep and reference colours through their setters.
    setSweepColor(readColor(s, K::SWEEP_COLOR, QColor(160, 140, 20, 128)));
    setSecondarySweepColor(readColor(s, K::SECONDARY_SWEEP_COLOR, QColor(20, 160, 140, 128)));
    // The look is not settled yet, so these two may be drawn in their light form for now;
    // applyThemedColors() draws them again once step 10 or the last line sets the look.
    setReferenceColor(readColor(s, K::REFERENCE_COLOR, REFERENCE_DEFAULT));
    setSecondaryReferenceColor(readColor(s, K::SECONDARY_REFERENCE_COLOR, REFERENCE_DEFAULT));

    // 4, 5: sizes and the marker's data point.
    setPointSize(readInt(s, K::POINT_SIZE, 2, 1, 10));
    setLineThickness(readInt(s, K::LINE_THICKNESS, 1, 1, 10));
    int markerSize = readInt(s, K::MARKER_SIZE, 6, 4, 20);
    // Rounds up to even: a stored 7 becomes 8, which setMarkerSize() accepts and passes to the
    // charts as 4.
    markerSize += markerSize % 2; // an odd stored size would otherwise never apply
    setMarkerSize(markerSize);
    setMarkerAtTip(readBool(s, K::MARKER_AT_TIP, false));

    // 6, 7: font and VSWR guides.
    setFontSize(storedFontSize(s));
    // The member is filled directly and only the charts are told. Going through addVSWRValue()
    // would write the list back to the settings once for each value.
    vswrMarkers_ = readGuideValues(s);
    for (double value : vswrMarkers_) {
        for (Chart* chart : s11Charts()) {
            chart->addSWRMarker(value);
        }
    }

    // 8: the chart grid; a stored name that is no chart's gives way to the default.
    QStringList names;
    for (Chart* chart : ctx_.selectableCharts) {
        names << chart->name();
    }
    names << NONE;
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            // The defaults are one flat list by rows, so row 1, column 1 is entry 1 * 3 + 1 = 4,
            // "S21 Gain", and its key is "Chart11". If even the default is no chart's name, the
            // position stays empty.
            const QString fallback = defaultChartNames()[r * 3 + c];
            const QString stored = s.value(QStringLiteral("Chart%1%2").arg(r).arg(c), fallback).toString();
            chartNames_[r][c] = names.contains(stored) ? stored : names.contains(fallback) ? fallback : NONE;
        }
    }
    // Positions fill row by row, so when a name is stored twice the first position shows the chart
    // itself and the later one a copy.
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            setChart(r, c, chartNames_[r][c]);
        }
    }

    // 9: chart colours, applied with the scheme last.
    colors_.background = readColor(s, K::BACKGROUND_COLOR, QColor(Qt::white));
    colors_.foreground = readColor(s, K::FOREGROUND_COLOR, QColor(211, 211, 211));
    colors_.text = readColor(s, K::TEXT_COLOR, QColor(Qt::black));
    colors_.bands = readColor(s, K::BANDS_COLOR, BANDS_DEFAULT);
    if (ctx_.bands != nullptr) {
        ctx_.bands->setColor(Theme::effective(colors_.bands, BANDS_DEFAULT, BANDS_DARK));
    }
    colors_.vswr = readColor(s, K::VSWR_COLOR, QColor(192, 0, 0, 128));

    // 10: what is on takes effect; what is off stays as the charts start.
    if (readBool(s, K::DARK_MODE, false)) {
        setDarkMode(true);
    }
    if (readBool(s, K::SHOW_LINES, false)) {
        setShowLines(true);
    }
    if (readBool(s, K::SHOW_MARKER_NUMBERS, false)) {
        setShowMarkerNumbers(true);
    }
    if (readBool(s, K::FILLED_MARKERS, false)) {
        setFilledMarkers(true);
    }

    // 11, 12: custom colours exclude dark mode; then the scheme applies once more.
    if (readBool(s, K::USE_CUSTOM_COLORS, false)) {
        setCustomColors(true);
    }
    // With both modes off, this is the call that first gives the charts the light scheme and the
    // VSWR colour read above. With dark and custom both stored as on, custom has already won and
    // dark mode is stored as off.
    setCustomColors(customColors_);
}

void DisplayPreferences::setMarkerWindow(MarkerSettingsWindow* window) {
    // Held as a QPointer, which turns null when the window is destroyed, so the null tests before
    // each use are enough and nobody has to unregister it.
    markerWindow_ = window;
}

QList<Chart*> DisplayPreferences::allCharts() const {
    // The callback is asked each time rather than its result kept, so a chart copied later is
    // included in the next change. Without a callback only the selectable charts are reached.
    return ctx_.subscribingCharts ? ctx_.subscribingCharts() : ctx_.selectableCharts;
}

QList<Chart*> DisplayPreferences::s11Charts() const {
    return ctx_.s11Charts ? ctx_.s11Charts() : QList<Chart*>{};
}

void DisplayPreferences::forEachChart(const std::function<void(Chart*)>& f) const {
    for (Chart* chart : allCharts()) {
        if (chart != nullptr) {
            f(chart);
        }
    }
}

// The sign shared by all markers must change before the readouts and the settings window's example
// are refreshed, or they would be rebuilt with the old sign.
void DisplayPreferences::setReturnLossPositive(bool positive) {
    returnLossPositive_ = positive;
    store(*ctx_.settings, K::RETURN_LOSS_POSITIVE, positive);
    Marker::setReturnLossPositive(positive);
    if (ctx_.refreshMarkerReadouts) {
        ctx_.refreshMarkerReadouts();
    }
    if (markerWindow_ != nullptr) {
        markerWindow_->updateMarker();
    }
    if (ctx_.s11ReturnLoss != nullptr) {
        ctx_.s11ReturnLoss->setInverted(positive);
    }
}

// This and the similar setters below keep the value, store it, then push it to every chart. They
// do not compare with the old value, so calling one with the current value applies it again.
void DisplayPreferences::setShowLines(bool on) {
    showLines_ = on;
    store(*ctx_.settings, K::SHOW_LINES, on);
    forEachChart([on](Chart* c) { c->setDrawLines(on); });
}

void DisplayPreferences::setShowMarkerNumbers(bool on) {
    showMarkerNumbers_ = on;
    store(*ctx_.settings, K::SHOW_MARKER_NUMBERS, on);
    forEachChart([on](Chart* c) { c->setDrawMarkerNumbers(on); });
}

void DisplayPreferences::setFilledMarkers(bool on) {
    filledMarkers_ = on;
    store(*ctx_.settings, K::FILLED_MARKERS, on);
    forEachChart([on](Chart* c) { c->setFilledMarkers(on); });
}

void DisplayPreferences::setMarkerAtTip(bool atTip) {
    markerAtTip_ = atTip;
    store(*ctx_.settings, K::MARKER_AT_TIP, atTip);
    forEachChart([atTip](Chart* c) { c->setMarkerAtTip(atTip); });
}

void DisplayPreferences::setPointSize(int size) {
    pointSize_ = size;
    store(*ctx_.settings, K::POINT_SIZE, size);
    forEachChart([size](Chart* c) { c->setPointSize(size); });
}

void DisplayPreferences::setLineThickness(int size) {
    lineThickness_ = size;
    store(*ctx_.settings, K::LINE_THICKNESS, size);
    forEachChart([size](Chart* c) { c->setLineThickness(size); });
}

void DisplayPreferences::setMarkerSize(int size) {
    // Half of an odd size would round down, making 7 look the same as 6. The return comes before
    // anything is kept or stored, so the previous size stays in force everywhere.
    if (size % 2 != 0) {
        return;
    }
    markerSize_ = size;
    store(*ctx_.settings, K::MARKER_SIZE, size);
    forEachChart([size](Chart* c) { c->setMarkerSize(size / 2); });
}

// Theme::applyDark() has to run first, since Theme::effective() takes no look as an argument and
// applyThemedColors() relies on it. The charts then get fixed black, white and grey; the user's
// own background, foreground and text stay untouched in colors_.
void DisplayPreferences::setDarkMode(bool dark) {
    darkMode_ = dark;
    store(*ctx_.settings, K::DARK_MODE, dark);
    // The whole program turns dark, not only the charts.
    Theme::applyDark(dark);
    applyThemedColors();
    applySchemeToCharts(dark ? QColor(Qt::black) : QColor(Qt::white), QColor(Qt::lightGray),
                        dark ? QColor(Qt::white) : QColor(Qt::black));
}

void DisplayPreferences::applySchemeToCharts(const QColor& background, const QColor& foreground,
                                             const QColor& text) {
    // Taken from colors_ rather than passed in, so the user's VSWR colour is drawn in the light,
    // dark and custom schemes alike.
    const QColor vswr = colors_.vswr;
    forEachChart([&](Chart* c) {
        c->setBackgroundColor(background);
        c->setForegroundColor(foreground);
        c->setTextColor(text);
        c->setSWRColor(vswr);
    });
}

void DisplayPreferences::applyThemedColors() {
    const QColor reference = Theme::effective(colors_.reference, REFERENCE_DEFAULT, REFERENCE_DARK);
    const QColor secondary = Theme::effective(colors_.secondaryReference, REFERENCE_DEFAULT, REFERENCE_DARK);
    forEachChart([&](Chart* c) {
        c->setReferenceColor(reference);
        c->setSecondaryReferenceColor(secondary);
    });
    if (ctx_.bands != nullptr) {
        ctx_.bands->setColor(Theme::effective(colors_.bands, BANDS_DEFAULT, BANDS_DARK));
    }
    // A local copy of the list, so appending the delta marker and the settings window's example
    // does not add them to the host's markers.
    QList<Marker*> markers = ctx_.markerHost->markerList();
    if (DeltaMarker* delta = ctx_.markerHost->deltaMarker()) {
        markers.append(delta);
    }
    if (markerWindow_ != nullptr) {
        markers.append(markerWindow_->exampleMarker);
    }
    for (Marker* m : markers) {
        m->refreshColor();
    }
}

// Also serves to apply the current scheme again when called with the present value. Off hands over
// to setDarkMode() with the look in force. On leaves dark mode first, which is stored, so turning
// custom colours off later gives the light look and not the earlier dark one.
void DisplayPreferences::setCustomColors(bool custom) {
    customColors_ = custom;
    store(*ctx_.settings, K::USE_CUSTOM_COLORS, custom);
    if (!custom) {
        setDarkMode(darkMode_);
        return;
    }
    if (darkMode_) {
        setDarkMode(false);
    }
    applySchemeToCharts(colors_.background, colors_.foreground, colors_.text);
}

// Also returns false for an invalid colour, before the name is looked at. With custom colours off,
// a new background, foreground or text is stored but does not show until they are turned on; a
// VSWR or band colour shows at once.
bool DisplayPreferences::setColor(const QString& name, const QColor& color) {
    if (!color.isValid()) {
        return false;
    }
    struct Target {
        const char* name;
        const char* key;
        QColor* member;
    };
    const Target targets[] = {{"background", K::BACKGROUND_COLOR, &colors_.background},
                              {"foreground", K::FOREGROUND_COLOR, &colors_.foreground},
                              {"text", K::TEXT_COLOR, &colors_.text},
                              {"bands", K::BANDS_COLOR, &colors_.bands},
                              {"vswr", K::VSWR_COLOR, &colors_.vswr}};
    for (const Target& t : targets) {
        if (name != QLatin1String(t.name)) {
            continue;
        }
        *t.member = color;
        store(*ctx_.settings, t.key, color);
        // The bands take their colour from the band model, not the charts, and the custom scheme
        // applied below does not touch it, so the model must be told here.
        if (name == QLatin1String("bands") && ctx_.bands != nullptr) {
            ctx_.bands->setColor(Theme::effective(color, BANDS_DEFAULT, BANDS_DARK));
        }
        setCustomColors(customColors_);
        return true;
    }
    log()->warn("Unknown chart colour \"{}\"", name.toStdString());
    return false;
}

void DisplayPreferences::storeSweepColor(const char* key, const QColor& color) {
    // Written to disk at once, but only when it changed (at start it is what was read).
    QSettings& settings = *ctx_.settings;
    // A missing key reads as an invalid colour, which differs from any valid one, so the first
    // start writes the defaults.
    if (settings.value(key).value<QColor>() != color) {
        store(settings, key, color);
        settings.sync();
    }
}

void DisplayPreferences::setSweepColor(const QColor& color) {
    if (!color.isValid()) {
        return;
    }
    colors_.sweep = color;
    storeSweepColor(K::SWEEP_COLOR, color);
    forEachChart([&color](Chart* c) { c->setSweepColor(color); });
}

void DisplayPreferences::setSecondarySweepColor(const QColor& color) {
    if (!color.isValid()) {
        return;
    }
    colors_.secondarySweep = color;
    storeSweepColor(K::SECONDARY_SWEEP_COLOR, color);
    forEachChart([&color](Chart* c) { c->setSecondarySweepColor(color); });
}

void DisplayPreferences::setReferenceColor(const QColor& color) {
    if (!color.isValid()) {
        return;
    }
    colors_.reference = color;
    storeSweepColor(K::REFERENCE_COLOR, color);
    // The chosen colour is kept and stored, and only the charts get the adapted one. Storing the
    // adapted colour would make it look like a user's choice and keep it after a return to the
    // light look.
    const QColor drawn = Theme::effective(color, REFERENCE_DEFAULT, REFERENCE_DARK);
    forEachChart([&drawn](Chart* c) { c->setReferenceColor(drawn); });
}

void DisplayPreferences::setSecondaryReferenceColor(const QColor& color) {
    if (!color.isValid()) {
        return;
    }
    colors_.secondaryReference = color;
    storeSweepColor(K::SECONDARY_REFERENCE_COLOR, color);
    const QColor drawn = Theme::effective(color, REFERENCE_DEFAULT, REFERENCE_DARK);
    forEachChart([&drawn](Chart* c) { c->setSecondaryReferenceColor(drawn); });
}

void DisplayPreferences::setShowBands(bool show) {
    if (ctx_.bands != nullptr) {
        ctx_.bands->setEnabled(show);
    }
    // No chart setter is called here, so a repaint has to be requested for the change to show.
    // Nothing is stored in this class either, unlike in the other setters.
    forEachChart([](Chart* c) { c->update(); });
}

bool DisplayPreferences::showBands() const {
    return ctx_.bands != nullptr && ctx_.bands->enabled();
}

void DisplayPreferences::showBandsWindow() const {
    if (ctx_.showBandsWindow) {
        ctx_.showBandsWindow();
    }
}

void DisplayPreferences::setFontSize(const QString& size) {
    fontSize_ = size;
    store(*ctx_.settings, K::FONT_SIZE, size);
    const QFont font = applicationFontOfSize(size);
    if (ctx_.changeFont) {
        ctx_.changeFont(font);
    }
}

void DisplayPreferences::addMarker() {
    if (ctx_.addMarker) {
        ctx_.addMarker();
    }
}

bool DisplayPreferences::canRemoveMarker() const {
    return ctx_.markerHost->markerList().size() > 1;
}

void DisplayPreferences::removeMarker() {
    // The count is checked here as well as offered through canRemoveMarker(), so a caller that
    // does not ask first still cannot remove the last marker.
    if (canRemoveMarker() && ctx_.removeMarker) {
        ctx_.removeMarker();
    }
}

// Equal values are not merged: adding 2 twice keeps two entries, and removeVSWRValue() takes out
// one of them per call.
void DisplayPreferences::addVSWRValue(double value) {
    vswrMarkers_.push_back(value);
    for (Chart* chart : s11Charts()) {
        chart->addSWRMarker(value);
    }
    storeVSWRMarkers();
}

void DisplayPreferences::removeVSWRValue(double value) {
    // Compares doubles exactly, so pass a value taken from vswrMarkers() rather than one computed
    // again or rounded for display.
    if (const auto it = std::find(vswrMarkers_.begin(), vswrMarkers_.end(), value);
        it != vswrMarkers_.end()) {
        vswrMarkers_.erase(it);
    }
    if (vswrMarkers_.empty()) {
        // An empty list is stored as no key at all, which readGuideValues() reads back as no
        // guides.
        ctx_.settings->remove(K::VSWR_MARKERS);
    } else {
        storeVSWRMarkers();
    }
    for (Chart* chart : s11Charts()) {
        chart->removeSWRMarker(value);
    }
}

void DisplayPreferences::storeVSWRMarkers() {
    QStringList texts;
    for (double v : vswrMarkers_) {
        texts << numberText(v);
    }
    store(*ctx_.settings, K::VSWR_MARKERS, texts);
}

// Row must be 0 or 1 and column 0 to 2; the name array is indexed unchecked. The name is kept and
// stored even when no chart has it, and the position is then left empty.
void DisplayPreferences::setChart(int row, int column, const QString& name) {
    chartNames_[row][column] = name;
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
        // The old chart leaves before the check for duplicates, so choosing the chart already at
        // this position puts it back instead of copying it. Leaving the layout neither deletes nor
        // hides a widget, hence the hide().
        grid->removeWidget(shown);
        shown->hide();
    }
    if (found == nullptr) {
        return;
    }
    // A widget can hold only one place in a layout; adding it again would not show it twice, so a
    // second position needs a chart of its own. Without a copy the position stays empty.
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
    // A chart taken off the grid earlier was hidden explicitly, and adding it to a layout does not
    // undo that.
    if (found->isHidden()) {
        found->show();
    }
}
