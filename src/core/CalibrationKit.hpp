#pragma once
// Calibration kits as files: a name and the description of each standard in the units of the
// calibration window's fields, as JSON (documented in the README):
//   {"format": "Tovalis calibration kit", "version": 1, "name": "...",
//    "units": {"L0": "pH", ...}, "short": {"L0": 2.08, ..., "delay": 31.8, "loss": 2.36, "z0": 50},
//    "open": {...}, "load": {...}, "through": {"delay": 0, "loss": 0}}
// A standard that is absent (or null) is ideal; a parameter absent from a standard takes the
// field's default text.
#include "core/CalibrationStandards.hpp"

#include <QString>
#include <string>
#include <string_view>

struct CalKit {
    std::string name;
    StandardTexts texts = defaultStandardTexts();
    DescribedStandards described{}; // indexed by CalStandard; false: ideal

    // The standards it describes (ValueError as describedStandards).
    CalStandards standards() const { return describedStandards(texts, described); }
    friend bool operator==(const CalKit&, const CalKit&) = default;
};

inline constexpr const char* KIT_FORMAT = "Tovalis calibration kit";
inline constexpr int KIT_VERSION = 1;

// The kit a JSON text describes. ValueError with the reason: not JSON, an unknown key, a unit
// other than the format's, a value that is no number, a standard that does not read.
CalKit parseKit(std::string_view json);
// The JSON text of a kit; its described standards must read (ValueError otherwise).
std::string kitJson(const CalKit& kit);

// Files. read: IoError when it cannot be read, ValueError as parseKit; write through a safe
// save (IoError, old file intact).
CalKit readKitFile(const QString& path);
void writeKitFile(const QString& path, const CalKit& kit);
