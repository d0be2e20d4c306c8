#pragma once
// Non-ideal standards as the user describes them: the fourteen values in the units of the
// calibration window's fields (pH, fF, ps, ohm), as texts. The window, its saved standard sets
// and `tovalis-cli calibrate` all go through these, so they agree on units and on what is valid.
#include "core/Calibration.hpp"

#include <array>
#include <cstddef>
#include <string>

enum class StandardParam {
    ShortL0,
    ShortL1,
    ShortL2,
    ShortL3,
    ShortDelay,
    OpenC0,
    OpenC1,
    OpenC2,
    OpenC3,
    OpenDelay,
    LoadR,
    LoadL,
    LoadDelay,
    ThroughDelay,
};

inline constexpr size_t STANDARD_PARAM_COUNT = 14;

struct StandardParamSpec {
    StandardParam param;
    CalStandard standard;
    const char* key;         // of a saved set in the settings, e.g. "ShortL0"
    const char* option;      // of tovalis-cli calibrate, e.g. "short-l0"
    const char* label;       // of the window's field, e.g. "L0 (H(e-12))"
    const char* defaultText; // the field's first text, and a saved set's read default
    double divisor;          // field value / divisor = the calibration member in SI units
};

// In StandardParam order.
const std::array<StandardParamSpec, STANDARD_PARAM_COUNT>& standardParams();
const StandardParamSpec& standardParam(StandardParam param);

// Indexed by StandardParam.
using StandardTexts = std::array<std::string, STANDARD_PARAM_COUNT>;
StandardTexts defaultStandardTexts();

// A field's text as a number: the empty text is 0, anything else a finite decimal number.
// ValueError otherwise.
double standardFieldValue(const std::string& text);

// Describes standard s (short, open, load or through) by its fields and clears its use-ideal
// flag. ValueError with the reason when a field does not read (a C0 of 0 included: "C0 cannot
// be 0."); the calibration is then unchanged.
void describeStandard(Calibration& cal, CalStandard s, const StandardTexts& texts);
// Sets the use-ideal flag of s.
void useIdealStandard(Calibration& cal, CalStandard s);

// The four standards that have a model, in the order the window reads them.
inline constexpr std::array<CalStandard, 4> MODELLED_STANDARDS{CalStandard::Short, CalStandard::Open,
                                                               CalStandard::Load, CalStandard::Through};
