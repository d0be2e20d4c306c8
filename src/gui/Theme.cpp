/*
 * Switches the whole application between its starting look and a dark one, and tints input fields
 * that hold a problem. The first applyDark() call records the starting style and palette in one
 * shared state, which later calls restore from and isDark() reads. Field marks live on the widgets
 * themselves, as a dynamic property next to the palette and tooltip, so no list of marked fields
 * has to be kept.
 */
#include "gui/Theme.hpp"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QVariant>
#include <QWidget>

namespace {

constexpr const char* PROBLEM_PROPERTY = "inputProblem";

struct Saved {
    bool captured = false;
    bool dark = false;
    QString styleName;
    QPalette palette;
};

Saved& saved() {
    static Saved s;
    return s;
}

QPalette darkPalette() {
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(230, 230, 230);
    const QColor disabledText(128, 128, 128);
    const QColor highlight(42, 130, 218);
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, QColor(60, 60, 64));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, QColor(255, 90, 90));
    p.setColor(QPalette::Light, QColor(70, 70, 74));
    p.setColor(QPalette::Midlight, QColor(58, 58, 62));
    p.setColor(QPalette::Mid, QColor(38, 38, 40));
    p.setColor(QPalette::Dark, QColor(20, 20, 22));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(110, 170, 255));
    p.setColor(QPalette::LinkVisited, QColor(170, 140, 255));
    // The plain setColor() calls above fill every colour group, so the disabled shades must be set
    // after them or they would be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Base, window);
    return p;
}

// Blends linearly per channel, share being the part of b: (30, 30, 32) with 0.35 of (230, 40, 40)
// gives about (100, 34, 35). The result is opaque, as alpha is not carried over.
QColor mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - share) + b.redF() * share),
                            static_cast<float>(a.greenF() * (1 - share) + b.greenF() * share),
                            static_cast<float>(a.blueF() * (1 - share) + b.blueF() * share));
}

} // namespace

namespace Theme {

void applyDark(bool dark) {
    Saved& s = saved();
    // Captured once, before anything is changed; a later capture could take the dark look for the
    // starting one. A first call with false ends after this step, since dark starts as false.
    if (!s.captured) {
        s.captured = true;
        s.styleName = QApplication::style() != nullptr ? QApplication::style()->name() : QString();
        s.palette = QApplication::palette();
    }
    if (dark == s.dark) {
        return;
    }
    s.dark = dark;
    if (dark) {
        // Platform styles may ignore a palette; Fusion draws every control from it.
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(darkPalette());
    } else {
        if (!s.styleName.isEmpty()) {
            // The style is created anew by name, because the application deletes the old style
            // object when another is set.
            QApplication::setStyle(QStyleFactory::create(s.styleName));
        }
        QApplication::setPalette(s.palette);
    }
    // Qt passes a new palette on to windows that have been shown; a window not shown yet
    // (a tool window, or the main window before its first show) would keep the old one.
    QEvent change(QEvent::ApplicationPaletteChange);
    for (QWidget* window : QApplication::topLevelWidgets()) {
        QApplication::sendEvent(window, &change);
    }
    // A widget with a style sheet (the marker readouts) takes its colours from the palette
    // when it is polished and would keep the old theme's text on the new background.
    for (QWidget* widget : QApplication::allWidgets()) {
        if (const QString sheet = widget->styleSheet(); !sheet.isEmpty()) {
            // The sheet is held in a local copy, since clearing it wipes the widget's own;
            // clearing and setting it again forces the new polish.
            widget->setStyleSheet(QString());
            widget->setStyleSheet(sheet);
        }
    }
}

bool isDark() {
    return saved().dark;
}

QColor effective(const QColor& chosen, const QColor& lightDefault, const QColor& darkDefault) {
    // Only the value is compared, so a user who picks exactly the light default also gets the dark
    // one in dark mode.
    return isDark() && chosen == lightDefault ? darkDefault : chosen;
}

void markField(QWidget* field, const QString& problem) {
    if (field == nullptr) {
        return;
    }
    if (problem.isEmpty()) {
        // An empty palette makes the field inherit its colours again. A field with neither a mark
        // nor a palette of its own is left alone, which spares a needless palette change.
        if (!field->property(PROBLEM_PROPERTY).toString().isEmpty() ||
            field->testAttribute(Qt::WA_SetPalette)) {
            field->setPalette(QPalette());
        }
        field->setProperty(PROBLEM_PROPERTY, QString());
        field->setToolTip(QString());
        return;
    }
    // Starts from the application's palette for this kind of widget, not the field's own, so
    // marking a field twice does not deepen the tint. The colour is fixed at this call; after a
    // theme change the field has to be marked again to match.
    QPalette palette = QApplication::palette(field);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    palette.setColor(QPalette::Base, mix(base, QColor(230, 40, 40), 0.35));
    field->setPalette(palette);
    field->setProperty(PROBLEM_PROPERTY, problem);
    field->setToolTip(problem);
}

QString fieldProblem(const QWidget* field) {
    return field != nullptr ? field->property(PROBLEM_PROPERTY).toString() : QString();
}

} // namespace Theme
