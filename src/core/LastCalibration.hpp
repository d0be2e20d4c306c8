#pragma once
// The last applied calibration, kept so that the next start can bring it back: a copy of its
// cal file beside the settings file (an assistant's calibration may never have been saved,
// and a user's file may change), and in the settings its source, date and the standards it
// was computed with.
#include "core/CalibrationStandards.hpp"

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

namespace LastCalibration {

inline constexpr const char* RESTORE_KEY = "RestoreCalibration"; // yes/no, default yes
inline constexpr const char* FILE_KEY = "LastCalibrationFile";
inline constexpr const char* SOURCE_KEY = "LastCalibrationSource";
inline constexpr const char* DATE_KEY = "LastCalibrationDate";
inline constexpr const char* STANDARDS_KEY = "LastCalibrationStandards"; // empty: ideal

// Where the copy goes: "last.cal" in the settings file's folder.
QString copyPath(const QSettings& settings);

// Keeps cal (calculated) as the last applied one; described: the standards' texts when they
// were not ideal. Throws IoError when the copy cannot be written.
void remember(QSettings& settings, const Calibration& cal, const std::optional<StandardTexts>& described);
// No calibration is restored at the next start.
void forget(QSettings& settings);

// What a start finds.
struct Restored {
    std::shared_ptr<Calibration> calibration; // calculated; null when nothing was restored
    QString problem;                          // why a remembered calibration did not come back
};
// The remembered calibration, calculated, when one is remembered and restoring is on.
Restored restore(const QSettings& settings);

} // namespace LastCalibration
