/*
 * Writes and reads the comment lines in which a cal file records its standards. Writer and reader
 * share the same tables, which pair each key with a pointer into a model, so a key means the same
 * value in both directions. An index from 0 to 3 links the names, the tables, the described flags
 * and the caller's seen array. The caller passes the same standards and seen to read for line
 * after line, and a model is stored there only once its whole line has proved good.
 */
#include "core/CalibrationFileStandards.hpp"

#include "core/Errors.hpp"
#include "core/NumberText.hpp"
#include "core/TextLines.hpp"

#include <cmath>
#include <vector>

namespace CalFileStandards {

namespace {

constexpr std::string_view PREFIX = "# Standard ";
// The position here is the index that the switches and seen use, so a change of order must be made
// in all of them.
constexpr std::array<std::string_view, 4> NAMES{"short", "open", "load", "through"};

// Points into a model that must outlive the field.
struct Field {
    std::string_view key;
    double* value;
};

// The order here is the order in the written line; the reader finds keys by name and accepts them
// in any order.
std::vector<Field> shortFields(ShortModel& m) {
    return {{"L0", &m.L[0]},
            {"L1", &m.L[1]},
            {"L2", &m.L[2]},
            {"L3", &m.L[3]},
            {"Delay", &m.offset.delay},
            {"Loss", &m.offset.loss},
            {"Z0", &m.offset.z0}};
}

std::vector<Field> openFields(OpenModel& m) {
    return {{"C0", &m.C[0]},
            {"C1", &m.C[1]},
            {"C2", &m.C[2]},
            {"C3", &m.C[3]},
            {"Delay", &m.offset.delay},
            {"Loss", &m.offset.loss},
            {"Z0", &m.offset.z0}};
}

std::vector<Field> loadFields(LoadModel& m) {
    return {
        {"R", &m.R},         {"L", &m.L}, {"C", &m.C}, {"Delay", &m.offset.delay}, {"Loss", &m.offset.loss},
        {"Z0", &m.offset.z0}};
}

std::vector<Field> throughFields(ThroughModel& m) {
    return {{"Delay", &m.delay}, {"Loss", &m.loss}};
}

// The fields of standard i of s, which must be described.
std::vector<Field> fieldsOf(size_t i, CalStandards& s) {
    switch (i) {
    case 0:
        return shortFields(*s.shortStandard);
    case 1:
        return openFields(*s.openStandard);
    case 2:
        return loadFields(*s.loadStandard);
    default:
        return throughFields(*s.throughStandard);
    }
}

} // namespace

std::string lines(const CalStandards& standards) {
    // The fields hold non-const pointers, so they are taken from a copy.
    CalStandards s = standards;
    std::string out;
    for (size_t i = 0; i < NAMES.size(); ++i) {
        out += PREFIX;
        out += NAMES[i];
        out += ':';
        // Must come before fieldsOf, which dereferences the optional model.
        if (!s.described()[i]) {
            out += " ideal\n";
            continue;
        }
        for (const Field& f : fieldsOf(i, s)) {
            out += ' ';
            out += f.key;
            out += '=';
            out += shortest_double(*f.value);
        }
        out += '\n';
    }
    return out;
}

bool read(std::string_view line, CalStandards& standards, std::array<bool, 4>& seen) {
    if (!line.starts_with(PREFIX)) {
        return false;
    }
    std::string_view rest = line.substr(PREFIX.size());
    const size_t colon = rest.find(':');
    const std::string_view name = rest.substr(0, colon);
    size_t i = 0;
    while (i < NAMES.size() && NAMES[i] != name) {
        ++i;
    }
    // Without a colon, name holds the whole rest of the line, so a bare "short" would match a
    // name; hence the separate test.
    if (colon == std::string_view::npos || i == NAMES.size()) {
        throw ValueError("not a standard: " + TextLines::quoted(line));
    }
    const std::string prefix = "the " + std::string(name) + " standard: ";
    if (seen[i]) {
        throw ValueError(prefix + "described twice");
    }
    // Set before the values are parsed, so an "ideal" line counts as a description too, and a
    // second line for that standard is refused.
    seen[i] = true;
    rest = TextLines::strip(rest.substr(colon + 1));
    if (rest == "ideal") {
        return true;
    }
    // Values go into scratch models, so a line that fails halfway leaves the caller's standards
    // unchanged. All four are created because fieldsOf dereferences whichever one i selects.
    CalStandards s;
    s.shortStandard.emplace();
    s.openStandard.emplace();
    s.loadStandard.emplace();
    s.throughStandard.emplace();
    std::vector<Field> fields = fieldsOf(i, s);
    std::vector<bool> given(fields.size(), false);
    TextLines::Tokens tokens(rest);
    std::string_view token;
    while (tokens.next(token)) {
        const size_t eq = token.find('=');
        const std::string_view key = token.substr(0, eq);
        size_t k = 0;
        while (k < fields.size() && fields[k].key != key) {
            ++k;
        }
        // A token without "=" is taken whole as the key and could match one, such as "L0", so eq
        // is tested as well. given[k] comes last because k may be past the end.
        if (eq == std::string_view::npos || k == fields.size() || given[k]) {
            throw ValueError(prefix + "unexpected \"" + TextLines::quoted(token) + "\"");
        }
        const auto value = parse_double(token.substr(eq + 1));
        if (!value || !std::isfinite(*value)) {
            throw ValueError(prefix + "not a number: \"" + TextLines::quoted(token) + "\"");
        }
        *fields[k].value = *value;
        given[k] = true;
    }
    // A missing key is an error; otherwise the scratch model's initial value would pass for one
    // read from the file.
    for (size_t k = 0; k < fields.size(); ++k) {
        if (!given[k]) {
            throw ValueError(prefix + "no value for " + std::string(fields[k].key));
        }
    }
    switch (i) {
    case 0:
        standards.shortStandard = s.shortStandard;
        break;
    case 1:
        standards.openStandard = s.openStandard;
        break;
    case 2:
        standards.loadStandard = s.loadStandard;
        break;
    default:
        standards.throughStandard = s.throughStandard;
        break;
    }
    return true;
}

} // namespace CalFileStandards
