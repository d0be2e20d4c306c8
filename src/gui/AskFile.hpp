#pragma once
// The file-name dialogs of the main window and its tool windows. Tests answer them through
// Tovalis::fileDialogs; otherwise the platform's dialogs ask.
#include <QString>

class Tovalis;

// Empty when the dialog was cancelled.
QString askOpenFile(Tovalis& app, const QString& filter);
// Empty when the dialog was cancelled; a dialog accepted without a name gives an empty name too.
QString askSaveFile(Tovalis& app, const QString& filter, const QString& suffix);
