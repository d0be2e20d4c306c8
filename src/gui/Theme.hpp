#pragma once
// The application's light and dark look, and the colours a user did not choose that must
// change with it to stay readable on a black chart.
#include <QColor>
#include <QString>

class QWidget;

namespace Theme {

// Dark: a dark palette over the Fusion style for every window; light: the look the program
// started with.
void applyDark(bool dark);
bool isDark();

// The colour to draw: in dark mode, a colour equal to its light default (the user never chose
// another) becomes its dark default; anything else is drawn as it is.
QColor effective(const QColor& chosen, const QColor& lightDefault, const QColor& darkDefault);

// Marks an input field as holding a problem (red tint and the message as tooltip), or clears
// the mark for an empty message. The tint follows the current palette, light or dark.
void markField(QWidget* field, const QString& problem);
// The problem a field is marked with, empty when none.
QString fieldProblem(const QWidget* field);

} // namespace Theme
