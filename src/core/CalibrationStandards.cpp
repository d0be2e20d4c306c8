/*
 * Converts between field texts and the SI values of a Calibration, driven by one table of
 * parameters. In one direction a text is parsed, divided by its row's divisor, checked and stored
 * by describeStandard, which describedStandards repeats for each standard marked as described. In
 * the other, standardTexts loads the standards into a Calibration and searches for the shortest
 * text that converts back to the same double. Both directions share siValue, which is what makes
 * the round trip exact.
 */
#include "core/CalibrationStandards.hpp"

#include "core/Errors.hpp"
#include "core/NumberText.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace {

using P = StandardParam;
using S = CalStandard;

// Rows must stay in StandardParam order, because standardParam and defaultStandardTexts use the
// position as the parameter's index. New parameters belong at the end, or shorter stored lists
// would fill the wrong fields. The divisor leads from field to SI: an L0 of 2.08 pH is 2.08 / 1e12
// = 2.08e-12 H.
constexpr std::array<StandardParamSpec, STANDARD_PARAM_COUNT> PARAMS{{
    {P::ShortL0, S::Short, "ShortL0", "short-l0", "L0 (H(e-12))", "0", 1e12, "L0", "pH"},
    {P::ShortL1, S::Short, "ShortL1", "short-l1", "L1 (H(e-24))", "0", 1e24, "L1", "1e-24 H/Hz"},
    {P::ShortL2, S::Short, "ShortL2", "short-l2", "L2 (H(e-33))", "0", 1e33, "L2", "1e-33 H/Hz^2"},
    {P::ShortL3, S::Short, "ShortL3", "short-l3", "L3 (H(e-42))", "0", 1e42, "L3", "1e-42 H/Hz^3"},
    {P::ShortDelay, S::Short, "ShortDelay", "short-delay", "Offset Delay (ps)", "0", 1e12, "delay", "ps"},
    {P::OpenC0, S::Open, "OpenC0", "open-c0", "C0 (F(e-15))", "50", 1e15, "C0", "fF"},
    {P::OpenC1, S::Open, "OpenC1", "open-c1", "C1 (F(e-27))", "0", 1e27, "C1", "1e-27 F/Hz"},
    {P::OpenC2, S::Open, "OpenC2", "open-c2", "C2 (F(e-36))", "0", 1e36, "C2", "1e-36 F/Hz^2"},
    {P::OpenC3, S::Open, "OpenC3", "open-c3", "C3 (F(e-45))", "0", 1e45, "C3", "1e-45 F/Hz^3"},
    {P::OpenDelay, S::Open, "OpenDelay", "open-delay", "Offset Delay (ps)", "0", 1e12, "delay", "ps"},
    {P::LoadR, S::Load, "LoadR", "load-r", "Resistance (\u2126)", "50", 1.0, "R", "ohm"},
    {P::LoadL, S::Load, "LoadL", "load-l", "Inductance (H(e-12))", "0", 1e12, "L", "pH"},
    {P::LoadDelay, S::Load, "LoadDelay", "load-delay", "Offset Delay (ps)", "0", 1e12, "delay", "ps"},
    {P::ThroughDelay, S::Through, "ThroughDelay", "through-delay", "Offset Delay (ps)", "0", 1e12, "delay",
     "ps"},
    {P::ShortLoss, S::Short, "ShortLoss", "short-loss", "Offset Loss (G\u2126/s)", "0", 1e-9, "loss",
     "Gohm/s"},
    {P::ShortZ0, S::Short, "ShortZ0", "short-z0", "Offset Z0 (\u2126)", "50", 1.0, "z0", "ohm"},
    {P::OpenLoss, S::Open, "OpenLoss", "open-loss", "Offset Loss (G\u2126/s)", "0", 1e-9, "loss", "Gohm/s"},
    {P::OpenZ0, S::Open, "OpenZ0", "open-z0", "Offset Z0 (\u2126)", "50", 1.0, "z0", "ohm"},
    {P::LoadC, S::Load, "LoadC", "load-c", "Capacitance (F(e-15))", "0", 1e15, "C", "fF"},
    {P::LoadLoss, S::Load, "LoadLoss", "load-loss", "Offset Loss (G\u2126/s)", "0", 1e-9, "loss", "Gohm/s"},
    {P::LoadZ0, S::Load, "LoadZ0", "load-z0", "Offset Z0 (\u2126)", "50", 1.0, "z0", "ohm"},
    {P::ThroughLoss, S::Through, "ThroughLoss", "through-loss", "Offset Loss (G\u2126/s)", "0", 1e-9, "loss",
     "Gohm/s"},
}};

// A field's value in SI units. The divisors are powers of ten; the one below 1 (GΩ/s) is not
// a double exactly, its inverse is.
double siValue(double field, double divisor) {
    // 1 / 1e-9 is rounded to exactly 1e9, so a loss of 2.36 becomes 2.36 * 1e9 = 2.36e9 ohm/s with
    // a single rounding.
    return divisor < 1.0 ? field * std::round(1.0 / divisor) : field / divisor;
}

// The text whose field value gives back exactly `value`: the shortest such among the
// precisions a double needs, positional where that is short ("20", not "2e+01").
std::string fieldText(double value, double divisor) {
    // The inverse of siValue, but rounded, so it can miss the wanted field value by a last digit.
    // That is why each candidate is judged by sending it through siValue and comparing with the
    // original value.
    const double scaled = divisor < 1.0 ? value / std::round(1.0 / divisor) : value * divisor;
    const auto readsBack = [&](const std::string& text) {
        const auto v = parse_double(text);
        return v && siValue(*v, divisor) == value;
    };
    // For a delay of 3.18e-11 s the scaled value is about 31.8: one digit gives 3e+01 and two give
    // 32, neither of which reads back, and three give 31.8, which does. 17 significant digits are
    // enough to identify any double.
    for (int precision = 1; precision <= 17; ++precision) {
        char buf[64];
        const auto end =
            std::to_chars(buf, buf + sizeof buf, scaled, std::chars_format::general, precision).ptr;
        if (std::string candidate(buf, end); readsBack(candidate)) {
            // Parsing the candidate and printing it anew replaces an exponent form such as 2e+01
            // with the positional one; a trailing ".0" is then cut off.
            std::string text = shortest_double(*parse_double(candidate));
            if (text.ends_with(".0")) {
                text.resize(text.size() - 2);
            }
            return text;
        }
    }
    // Reached when no candidate converts back exactly; the text is then the scaled value itself.
    return shortest_double(scaled);
}

} // namespace

const std::array<StandardParamSpec, STANDARD_PARAM_COUNT>& standardParams() {
    return PARAMS;
}

const StandardParamSpec& standardParam(StandardParam param) {
    // A plain index without a range check, which relies on the table's order.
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
    // Surrounding blanks are skipped in a view, so " 50 " reads as 50 while the error below can
    // still quote the text as it was typed.
    std::string_view t(text);
    // isspace is undefined for negative arguments, hence the cast; bytes of UTF-8 text can be
    // negative as plain char.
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
    // The finite test refuses an infinity or NaN even if the parser yields one, so neither gets
    // into the range checks or the calibration.
    if (!value || !std::isfinite(*value)) {
        throw ValueError("could not convert string to float: '" + text + "'");
    }
    return *value;
}

void describeStandard(Calibration& cal, CalStandard s, const StandardTexts& texts) {
    // Everything is read before anything is stored, so a bad field changes nothing.
    std::array<double, STANDARD_PARAM_COUNT> v{};
    // Fields of other standards are passed over, so an unreadable open field does not prevent the
    // short from being described.
    for (const StandardParamSpec& spec : PARAMS) {
        if (spec.standard == s) {
            const auto i = static_cast<size_t>(spec.param);
            v[i] = siValue(standardFieldValue(texts[i]), spec.divisor);
        }
    }
    const auto at = [&v](P p) { return v[static_cast<size_t>(p)]; };
    // Limits shared by the offset lines: a loss of 0 is accepted, an impedance of 0 is not.
    // Written as a negated comparison, the impedance test would refuse NaN too.
    const auto checkLine = [](double loss, double z0) {
        if (loss < 0.0) {
            throw ValueError("The offset loss cannot be negative.");
        }
        if (!(z0 > 0.0)) {
            throw ValueError("The offset Z0 must be above 0.");
        }
    };
    switch (s) {
    case S::Short:
        // These checks throw as well, so in each case they come before the first assignment; moved
        // below it, a refused standard would leave the calibration half changed.
        checkLine(at(P::ShortLoss), at(P::ShortZ0));
        cal.shortL0 = at(P::ShortL0);
        cal.shortL1 = at(P::ShortL1);
        cal.shortL2 = at(P::ShortL2);
        cal.shortL3 = at(P::ShortL3);
        // Despite its name the member takes the delay in seconds: 31.8 ps is stored as 3.18e-11.
        // The other length members are filled the same way.
        cal.shortLength = at(P::ShortDelay);
        cal.shortLoss = at(P::ShortLoss);
        cal.shortZ0 = at(P::ShortZ0);
        cal.useIdealShort = false;
        break;
    case S::Open:
        // Only C0 has to differ from 0; the higher coefficients C1 to C3 may be 0, and are by
        // default.
        if (at(P::OpenC0) == 0.0) {
            throw ValueError("C0 cannot be 0.");
        }
        checkLine(at(P::OpenLoss), at(P::OpenZ0));
        cal.openC0 = at(P::OpenC0);
        cal.openC1 = at(P::OpenC1);
        cal.openC2 = at(P::OpenC2);
        cal.openC3 = at(P::OpenC3);
        cal.openLength = at(P::OpenDelay);
        cal.openLoss = at(P::OpenLoss);
        cal.openZ0 = at(P::OpenZ0);
        cal.useIdealOpen = false;
        break;
    case S::Load:
        checkLine(at(P::LoadLoss), at(P::LoadZ0));
        cal.loadR = at(P::LoadR);
        cal.loadL = at(P::LoadL);
        cal.loadC = at(P::LoadC);
        cal.loadLength = at(P::LoadDelay);
        cal.loadLoss = at(P::LoadLoss);
        cal.loadZ0 = at(P::LoadZ0);
        cal.useIdealLoad = false;
        break;
    case S::Through:
        // The through has no Z0 parameter, so the reference impedance stands in and the shared
        // check effectively tests the loss.
        checkLine(at(P::ThroughLoss), REF_IMPEDANCE);
        cal.throughLength = at(P::ThroughDelay);
        cal.throughLoss = at(P::ThroughLoss);
        cal.useIdealThrough = false;
        break;
    case S::Isolation:
    case S::ThroughReflection:
        throw std::invalid_argument("describeStandard: only short, open, load and through have a model");
    }
}

// Changes the flag and nothing else: the values from an earlier describeStandard stay in the
// calibration. Standards without a model are ignored here, whereas describeStandard throws for
// them.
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

CalStandards describedStandards(const StandardTexts& texts, const DescribedStandards& described) {
    // Starts from a fresh Calibration, so a standard that is skipped below keeps the state a new
    // one has. No calibration of the caller is touched.
    Calibration cal;
    for (CalStandard s : MODELLED_STANDARDS) {
        if (!described[static_cast<size_t>(s)]) {
            continue;
        }
        try {
            describeStandard(cal, s, texts);
        } catch (const ValueError& e) {
            // The field check does not say which standard it was reading, so the name is put in
            // front here. The loop order decides which one is reported when several are bad.
            throw ValueError("the " + std::string(Calibration::CAL_NAMES[static_cast<size_t>(s)]) +
                             " standard: " + e.what());
        }
    }
    return cal.standards();
}

StandardTexts standardTexts(const CalStandards& standards) {
    StandardTexts texts = defaultStandardTexts();
    Calibration cal;
    // A Calibration serves as the go-between because its members are the ones describeStandard
    // fills, so each line below mirrors an assignment there. A parameter missing here would lose
    // its value on the way back to text.
    cal.setStandards(standards);
    const std::array<std::pair<P, double>, STANDARD_PARAM_COUNT> values{{
        {P::ShortL0, cal.shortL0},
        {P::ShortL1, cal.shortL1},
        {P::ShortL2, cal.shortL2},
        {P::ShortL3, cal.shortL3},
        {P::ShortDelay, cal.shortLength},
        {P::OpenC0, cal.openC0},
        {P::OpenC1, cal.openC1},
        {P::OpenC2, cal.openC2},
        {P::OpenC3, cal.openC3},
        {P::OpenDelay, cal.openLength},
        {P::LoadR, cal.loadR},
        {P::LoadL, cal.loadL},
        {P::LoadDelay, cal.loadLength},
        {P::ThroughDelay, cal.throughLength},
        {P::ShortLoss, cal.shortLoss},
        {P::ShortZ0, cal.shortZ0},
        {P::OpenLoss, cal.openLoss},
        {P::OpenZ0, cal.openZ0},
        {P::LoadC, cal.loadC},
        {P::LoadLoss, cal.loadLoss},
        {P::LoadZ0, cal.loadZ0},
        {P::ThroughLoss, cal.throughLoss},
    }};
    const DescribedStandards described = standards.described();
    for (const auto& [param, value] : values) {
        const StandardParamSpec& spec = standardParam(param);
        // An ideal standard keeps the default texts, so its fields show a usable starting point
        // rather than whatever the members hold.
        if (described[static_cast<size_t>(spec.standard)]) {
            texts[static_cast<size_t>(param)] = fieldText(value, spec.divisor);
        }
    }
    return texts;
}

std::optional<StandardTexts> standardTextsFromList(const std::vector<std::string>& list) {
    // Besides telling the two list lengths apart from others, this keeps the copy below from
    // running past the end of the array.
    if (list.size() != STANDARD_PARAM_COUNT && list.size() != OLDER_STANDARD_PARAM_COUNT) {
        return std::nullopt;
    }
    StandardTexts texts = defaultStandardTexts();
    // A list of 14 overwrites indices 0 to 13, ShortL0 to ThroughDelay; indices 14 to 21 keep
    // their defaults, for instance "50" for ShortZ0.
    std::copy(list.begin(), list.end(), texts.begin());
    return texts;
}
