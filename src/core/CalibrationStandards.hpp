#pragma once
// Non-ideal standards as the user describes them: their values in the units of the
// calibration window's fields (pH, fF, ps, GΩ/s, ohm), as texts. The window, its saved standard
// sets, kit files and `tovalis-cli calibrate` all go through these, so they agree on units and
// on what is valid.
#include "core/Calibration.hpp"

#include <array>
#include <cstddef>
#include <string>

// The first fourteen in the order settings have always stored them; the offset lines' loss
// and impedance and the load's capacitance came later and follow, so that a list of the
// fourteen older texts is the start of today's.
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
    ShortLoss,
    ShortZ0,
    OpenLoss,
    OpenZ0,
    LoadC,
    LoadLoss,
    LoadZ0,
    ThroughLoss,
};

inline constexpr size_t STANDARD_PARAM_COUNT = 22;
// How many a list stored before the offset loss, impedance and load capacitance held.
inline constexpr size_t OLDER_STANDARD_PARAM_COUNT = 14;

struct StandardParamSpec {
    StandardParam param;
    CalStandard standard;
    const char* key;         // of a saved set in the settings, e.g. "ShortL0"
    const char* option;      // of tovalis-cli calibrate, e.g. "short-l0"
    const char* label;       // of the window's field, e.g. "L0 (H(e-12))"
    const char* defaultText; // the field's first text, and a saved set's read default
    double divisor;          // field value / divisor = the calibration member in SI units (a power of ten)
    const char* kitKey;      // within the standard's object of a kit file, e.g. "L0"
    const char* unit;        // of the field and the kit file, e.g. "pH"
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
// be 0."; a negative offset loss; an offset impedance not above 0); the calibration is then
// unchanged.
void describeStandard(Calibration& cal, CalStandard s, const StandardTexts& texts);
// Sets the use-ideal flag of s.
void useIdealStandard(Calibration& cal, CalStandard s);

// The four standards that have a model, in the order the window reads them.
inline constexpr std::array<CalStandard, 4> MODELLED_STANDARDS{CalStandard::Short, CalStandard::Open,
                                                               CalStandard::Load, CalStandard::Through};

// The standards the texts describe where described (indexed by CalStandard) says so, ideal
// elsewhere. ValueError
// "the open standard: C0 cannot be 0." (say) for the first that does not read.
CalStandards describedStandards(const StandardTexts& texts, const DescribedStandards& described);
// Field texts of the standards (the default texts for an ideal one) that describe exactly the
// same values: each in the shortest form that reads back to them.
StandardTexts standardTexts(const CalStandards& standards);
// Settings lists of texts of either length (older lists lack the later parameters, which then
// take their defaults); nothing for another length.
std::optional<StandardTexts> standardTextsFromList(const std::vector<std::string>& list);
