#include "core/CalibrationStandards.hpp"

#include "core/Errors.hpp"
#include "core/NumberText.hpp"

#include <cctype>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace {

using P = StandardParam;
using S = CalStandard;

constexpr std::array<StandardParamSpec, STANDARD_PARAM_COUNT> PARAMS{{
    {P::ShortL0, S::Short, "ShortL0", "short-l0", "L0 (H(e-12))", "0", 1e12},
    {P::ShortL1, S::Short, "ShortL1", "short-l1", "L1 (H(e-24))", "0", 1e24},
    {P::ShortL2, S::Short, "ShortL2", "short-l2", "L2 (H(e-33))", "0", 1e33},
    {P::ShortL3, S::Short, "ShortL3", "short-l3", "L3 (H(e-42))", "0", 1e42},
    {P::ShortDelay, S::Short, "ShortDelay", "short-delay", "Offset Delay (ps)", "0", 1e12},
    {P::OpenC0, S::Open, "OpenC0", "open-c0", "C0 (F(e-15))", "50", 1e15},
    {P::OpenC1, S::Open, "OpenC1", "open-c1", "C1 (F(e-27))", "0", 1e27},
    {P::OpenC2, S::Open, "OpenC2", "open-c2", "C2 (F(e-36))", "0", 1e36},
    {P::OpenC3, S::Open, "OpenC3", "open-c3", "C3 (F(e-45))", "0", 1e45},
    {P::OpenDelay, S::Open, "OpenDelay", "open-delay", "Offset Delay (ps)", "0", 1e12},
    {P::LoadR, S::Load, "LoadR", "load-r", "Resistance (\u2126)", "50", 1.0},
    {P::LoadL, S::Load, "LoadL", "load-l", "Inductance (H(e-12))", "0", 1e12},
    {P::LoadDelay, S::Load, "LoadDelay", "load-delay", "Offset Delay (ps)", "0", 1e12},
    {P::ThroughDelay, S::Through, "ThroughDelay", "through-delay", "Offset Delay (ps)", "0", 1e12},
}};

} // namespace

const std::array<StandardParamSpec, STANDARD_PARAM_COUNT>& standardParams() {
    return PARAMS;
}

const StandardParamSpec& standardParam(StandardParam param) {
    return PARAMS[static_cast<size_t>(param)];
}

StandardTexts defaultStandardTexts() {
    StandardTexts texts;
    for (size_t i = 0; i < STANDARD_PARAM_COUNT; ++i) {
        texts[i] = PARAMS[i].defaultText;
    }
    return texts;
}

double standardFieldValue(const std::string& text) {
    std::string_view t(text);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front())) != 0) {
        t.remove_prefix(1);
    }
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back())) != 0) {
        t.remove_suffix(1);
    }
    if (text.empty()) {
        return 0.0;
    }
    const auto value = parse_double(t);
    if (!value || !std::isfinite(*value)) {
        throw ValueError("could not convert string to float: '" + text + "'");
    }
    return *value;
}

void describeStandard(Calibration& cal, CalStandard s, const StandardTexts& texts) {
    // Everything is read before anything is stored, so a bad field changes nothing.
    std::array<double, STANDARD_PARAM_COUNT> v{};
    for (const StandardParamSpec& spec : PARAMS) {
        if (spec.standard == s) {
            const auto i = static_cast<size_t>(spec.param);
            v[i] = standardFieldValue(texts[i]) / spec.divisor;
        }
    }
    const auto at = [&v](P p) { return v[static_cast<size_t>(p)]; };
    switch (s) {
    case S::Short:
        cal.shortL0 = at(P::ShortL0);
        cal.shortL1 = at(P::ShortL1);
        cal.shortL2 = at(P::ShortL2);
        cal.shortL3 = at(P::ShortL3);
        cal.shortLength = at(P::ShortDelay);
        cal.useIdealShort = false;
        break;
    case S::Open:
        if (at(P::OpenC0) == 0.0) {
            throw ValueError("C0 cannot be 0.");
        }
        cal.openC0 = at(P::OpenC0);
        cal.openC1 = at(P::OpenC1);
        cal.openC2 = at(P::OpenC2);
        cal.openC3 = at(P::OpenC3);
        cal.openLength = at(P::OpenDelay);
        cal.useIdealOpen = false;
        break;
    case S::Load:
        cal.loadR = at(P::LoadR);
        cal.loadL = at(P::LoadL);
        cal.loadLength = at(P::LoadDelay);
        cal.useIdealLoad = false;
        break;
    case S::Through:
        cal.throughLength = at(P::ThroughDelay);
        cal.useIdealThrough = false;
        break;
    case S::Isolation:
    case S::ThroughReflection:
        throw std::invalid_argument("describeStandard: only short, open, load and through have a model");
    }
}

void useIdealStandard(Calibration& cal, CalStandard s) {
    switch (s) {
    case S::Short:
        cal.useIdealShort = true;
        break;
    case S::Open:
        cal.useIdealOpen = true;
        break;
    case S::Load:
        cal.useIdealLoad = true;
        break;
    case S::Through:
        cal.useIdealThrough = true;
        break;
    case S::Isolation:
    case S::ThroughReflection:
        break;
    }
}
