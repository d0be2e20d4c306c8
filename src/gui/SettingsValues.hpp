#pragma once
// Typed reads of stored settings that survive malformed values (each falls back to the
// default it is given), and a write that leaves an unchanged value alone.
#include <QColor>
#include <QSettings>
#include <QString>
#include <QVariant>

namespace SettingsValues {

QColor readColor(const QSettings& settings, const char* key, const QColor& fallback);
// "true", "yes", "1" and "false", "no", "0" in any case, or a stored boolean.
bool readBool(const QSettings& settings, const char* key, bool fallback);
// Clamped to lo .. hi.
int readInt(const QSettings& settings, const char* key, int fallback, int lo, int hi);

// Writes only when the value differs from what is stored, so that applying the stored
// settings at start does not rewrite the whole file. INI values of simple types read back
// as text, which counts as the same.
void store(QSettings& settings, const QString& key, const QVariant& value);

} // namespace SettingsValues
