/*
 * Reads stored settings as typed values, giving the caller's fallback where the stored one cannot
 * be understood, and writes a value only when it differs from the stored one.
 */
#include "gui/SettingsValues.hpp"

#include <algorithm>

namespace SettingsValues {

QColor readColor(const QSettings& settings, const char* key, const QColor& fallback) {
    const QVariant v = settings.value(key);
    if (!v.isValid()) {
        return fallback;
    }
    QColor c = v.value<QColor>();
    if (!c.isValid() && v.canConvert<QString>()) {
        c = QColor::fromString(v.toString());
    }
    return c.isValid() ? c : fallback;
}

bool readBool(const QSettings& settings, const char* key, bool fallback) {
    const QVariant v = settings.value(key);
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

int readInt(const QSettings& settings, const char* key, int fallback, int lo, int hi) {
    bool ok = false;
    const int v = settings.value(key, fallback).toInt(&ok);
    // With 1 to 10 and fallback 5, a stored "50" gives 10 and "abc" gives 5.
    return ok ? std::clamp(v, lo, hi) : fallback;
}

void store(QSettings& settings, const QString& key, const QVariant& value) {
    const QVariant stored = settings.value(key);
    // Values of one type are compared directly, a stored text by its text form: "true" from an INI
    // file equals a boolean true. A missing key has no type in common with a real value, so it is
    // written.
    const bool same = stored.metaType() == value.metaType()
                          ? stored == value
                          : stored.typeId() == QMetaType::QString && value.canConvert<QString>() &&
                                stored.toString() == value.toString();
    if (!same) {
        settings.setValue(key, value);
    }
}

} // namespace SettingsValues
