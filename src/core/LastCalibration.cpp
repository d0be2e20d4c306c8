/*
 * Carries one calibration over to the next program start, split between a cal file and a few
 * settings keys. remember() writes the file and then the keys that describe it, forget() drops the
 * keys, and restore() loads the file, describes the standards from the stored texts and computes
 * the corrections anew. The two directions fail differently: an error while saving leaves
 * remember() as an exception, while restore() logs it and hands back a text for the user.
 */
#include "core/LastCalibration.hpp"

#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace LastCalibration {

namespace {

auto logger() {
    return Logging::get("LastCalibration");
}

} // namespace

QString copyPath(const QSettings& settings) {
    return QFileInfo(settings.fileName()).absoluteDir().filePath(QStringLiteral("last.cal"));
}

void remember(QSettings& settings, const Calibration& cal, const std::optional<StandardTexts>& described) {
    const QString path = copyPath(settings);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Saved before any key is written: if this throws, the settings still hold what they held
    // before.
    cal.save(path);
    QStringList texts;
    if (described) {
        for (const std::string& text : *described) {
            texts << QString::fromStdString(text);
        }
    }
    settings.setValue(FILE_KEY, path);
    settings.setValue(SOURCE_KEY, QString::fromStdString(cal.source));
    settings.setValue(DATE_KEY, cal.date.toString(Qt::ISODate));
    settings.setValue(STANDARDS_KEY, texts);
    settings.sync();
}

// The cal file itself stays on disk; restore() stops at the empty path and does not look for it.
void forget(QSettings& settings) {
    settings.remove(FILE_KEY);
    settings.remove(SOURCE_KEY);
    settings.remove(DATE_KEY);
    settings.remove(STANDARDS_KEY);
    settings.sync();
}

Restored restore(const QSettings& settings) {
    if (!settings.value(RESTORE_KEY, true).toBool()) {
        return {};
    }
    const QString path = settings.value(FILE_KEY).toString();
    if (path.isEmpty()) {
        return {};
    }
    const QString source = settings.value(SOURCE_KEY).toString();
    const QString named = source.isEmpty() ? QFileInfo(path).fileName() : source;
    auto cal = std::make_shared<Calibration>();
    try {
        cal->load(path);
        if (!cal->isValid1Port()) {
            throw ValueError("it holds no complete calibration");
        }
        const QStringList texts = settings.value(STANDARDS_KEY).toStringList();
        std::vector<std::string> list;
        for (const QString& text : texts) {
            list.push_back(text.toStdString());
        }
        // A list that does not convert counts as damage unless it is empty, which stands for ideal
        // standards.
        if (const auto standards = standardTextsFromList(list)) {
            // As the window did when it was applied: a standard whose fields do not read is ideal.
            for (CalStandard s : MODELLED_STANDARDS) {
                try {
                    describeStandard(*cal, s, *standards);
                } catch (const ValueError&) {
                    useIdealStandard(*cal, s);
                }
            }
        } else if (!texts.isEmpty()) {
            throw ValueError("the description of its standards is damaged");
        }
        // Must follow the standards above, because the corrections are computed from them.
        cal->calc_corrections();
    } catch (const std::exception& e) {
        logger()->warn("Last calibration {} not restored: {}", path.toStdString(), e.what());
        return {nullptr,
                "the last calibration (" + named + ") was not restored: " + QString::fromUtf8(e.what())};
    }
    if (!source.isEmpty()) {
        cal->source = source.toStdString();
    }
    // A missing or unreadable date text parses to an invalid QDateTime; the date the calibration
    // has after load() then stays.
    const QDateTime date = QDateTime::fromString(settings.value(DATE_KEY).toString(), Qt::ISODate);
    if (date.isValid()) {
        cal->date = date;
    }
    logger()->info("Restored the last calibration from {}", path.toStdString());
    return {cal, {}};
}

} // namespace LastCalibration
