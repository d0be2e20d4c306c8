/*
 * Turns a calibration kit into JSON text and back. Reading walks the root object key by key,
 * stores each number as a field text and marks its standard as described; the kit's own
 * standards() then judges the values, so a file obeys the same rules as typed fields. Writing runs
 * that check first and takes units and values from the table behind standardParams(), the same
 * table the reader looks its keys up in. Faults in the content are reported as ValueError.
 */
#include "core/CalibrationKit.hpp"

#include "core/Errors.hpp"
#include "core/FileText.hpp"
#include "core/NumberText.hpp"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Indexed by CalStandard, and parseKit casts a found index back to the enum, so the order has to
// follow the enum's values for these four.
constexpr std::array<const char*, 4> STANDARD_KEYS{"short", "open", "load", "through"};

// Matches standard and key together, because "delay" occurs under all four standards and is a
// different parameter in each. The pointer leads into the constant table and stays valid; null
// means that this standard has no such key, as with "C0" under "short".
const StandardParamSpec* paramOf(CalStandard standard, const QString& kitKey) {
    for (const StandardParamSpec& spec : standardParams()) {
        if (spec.standard == standard && kitKey == QLatin1String(spec.kitKey)) {
            return &spec;
        }
    }
    return nullptr;
}

// The unit the format gives a kit key in; null for no such key.
const char* unitOf(const QString& kitKey) {
    // The first match is enough: a key shared by several standards, such as "delay" or "z0", has
    // the same unit in each of them.
    for (const StandardParamSpec& spec : standardParams()) {
        if (kitKey == QLatin1String(spec.kitKey)) {
            return spec.unit;
        }
    }
    return nullptr;
}

std::string quotedKey(const QString& key) {
    return "\"" + key.toStdString() + "\"";
}

// Units are compared, not converted: "L0": "pH" passes, "L0": "nH" is refused. The object may name
// just some of the keys, since the loop checks what is there and asks for nothing more.
void checkUnits(const QJsonValue& units) {
    if (!units.isObject()) {
        throw ValueError("\"units\" is not an object");
    }
    const QJsonObject object = units.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const char* unit = unitOf(it.key());
        if (unit == nullptr) {
            throw ValueError("units: unknown key " + quotedKey(it.key()));
        }
        if (!it.value().isString()) {
            throw ValueError("units: " + it.key().toStdString() + " is not a unit's name");
        }
        if (it.value().toString() != QLatin1String(unit)) {
            throw ValueError("units: " + it.key().toStdString() + " is given in \"" +
                             it.value().toString().toStdString() + "\"; kit files give it in " + unit);
        }
    }
}

// A null standard returns early and stays ideal. An empty object is different: "open": {} sets the
// described flag and leaves the default texts, which gives an open with a C0 of 50 fF.
void readStandard(CalKit& kit, CalStandard standard, const QJsonValue& value) {
    const char* name = STANDARD_KEYS[static_cast<size_t>(standard)];
    if (value.isNull() || value.isUndefined()) {
        return;
    }
    if (!value.isObject()) {
        throw ValueError(std::string("\"") + name + "\" is not an object");
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const StandardParamSpec* spec = paramOf(standard, it.key());
        if (spec == nullptr) {
            throw ValueError(std::string(name) + ": unknown key " + quotedKey(it.key()));
        }
        if (!it.value().isDouble()) {
            throw ValueError(std::string(name) + ": " + spec->kitKey + " is not a number");
        }
        // Stored as text because that is what standards() reads. The value is not judged here: a
        // negative loss gets this far and is refused at the end of parseKit.
        kit.texts[static_cast<size_t>(spec->param)] = shortest_double(it.value().toDouble());
    }
    kit.described[static_cast<size_t>(standard)] = true;
}

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            static constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace

CalKit parseKit(std::string_view json) {
    QJsonParseError error;
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        throw ValueError("not JSON: " + error.errorString().toStdString() + " at character " +
                         std::to_string(error.offset));
    }
    if (!doc.isObject()) {
        throw ValueError("a kit file holds one JSON object");
    }
    const QJsonObject root = doc.object();
    CalKit kit;
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString& key = it.key();
        if (key == "format") {
            if (it.value().toString() != QLatin1String(KIT_FORMAT)) {
                throw ValueError(std::string("not a kit file: \"format\" is not \"") + KIT_FORMAT + "\"");
            }
        } else if (key == "version") {
            // Anything that is not a number turns into -1 and fails the test below, as do 0 and
            // 1.5.
            const double version = it.value().toDouble(-1);
            if (version != std::floor(version) || version < 1) {
                throw ValueError("\"version\" is not a version number");
            }
            if (version > KIT_VERSION) {
                // Capped before the cast, since converting a double beyond the range of long long
                // is undefined: 1e300 is reported as 1000000000.
                throw ValueError("kit file version " +
                                 std::to_string(static_cast<long long>(std::min(version, 1e9))) +
                                 " is newer than this program reads (" + std::to_string(KIT_VERSION) + ")");
            }
        } else if (key == "name") {
            if (!it.value().isString()) {
                throw ValueError("\"name\" is not a text");
            }
            kit.name = it.value().toString().toStdString();
        } else if (key == "units") {
            checkUnits(it.value());
        } else {
            // What is left must be a standard; the index found in STANDARD_KEYS doubles as its
            // CalStandard value, and running off the end means an unknown key.
            size_t s = 0;
            while (s < STANDARD_KEYS.size() && key != QLatin1String(STANDARD_KEYS[s])) {
                ++s;
            }
            if (s == STANDARD_KEYS.size()) {
                throw ValueError("unknown key " + quotedKey(key));
            }
            readStandard(kit, static_cast<CalStandard>(s), it.value());
        }
    }
    (void)kit.standards(); // the reason when one does not read
    return kit;
}

std::string kitJson(const CalKit& kit) {
    (void)kit.standards();
    // The standards() call above has already thrown if a described standard does not read, so the
    // field values below can be converted without a further check.
    std::string out = "{\n  \"format\": " + jsonString(KIT_FORMAT) +
                      ",\n  \"version\": " + std::to_string(KIT_VERSION) +
                      ",\n  \"name\": " + jsonString(kit.name) + ",\n  \"units\": {";
    std::vector<std::string> seen;
    for (const StandardParamSpec& spec : standardParams()) {
        // The table has one row per standard and parameter, so "delay" turns up four times; it is
        // listed once. An empty list also tells that no comma is due yet.
        if (std::find(seen.begin(), seen.end(), spec.kitKey) != seen.end()) {
            continue;
        }
        out += std::string(seen.empty() ? "" : ", ") + jsonString(spec.kitKey) + ": " + jsonString(spec.unit);
        seen.emplace_back(spec.kitKey);
    }
    out += "}";
    for (CalStandard s : MODELLED_STANDARDS) {
        // An ideal standard is left out altogether, and with it any texts its fields hold; reading
        // the file back gives those fields their defaults.
        if (!kit.described[static_cast<size_t>(s)]) {
            continue;
        }
        out += ",\n  " + jsonString(STANDARD_KEYS[static_cast<size_t>(s)]) + ": {";
        bool first = true;
        // Within a standard in the window's order: its table entries, then the later ones.
        for (const StandardParamSpec& spec : standardParams()) {
            if (spec.standard != s) {
                continue;
            }
            // Written as a number rather than as the typed text, so a field holding "2.080" goes
            // out as the value 2.08.
            const double value = standardFieldValue(kit.texts[static_cast<size_t>(spec.param)]);
            out += std::string(first ? "" : ", ") + jsonString(spec.kitKey) + ": " + shortest_double(value);
            first = false;
        }
        out += "}";
    }
    return out + "\n}\n";
}

CalKit readKitFile(const QString& path) {
    return parseKit(FileText::readAll(path, qint64(1) << 20));
}

// The JSON is built before writeAll is entered, so a kit whose standards do not read throws
// without the file being touched.
void writeKitFile(const QString& path, const CalKit& kit) {
    FileText::writeAll(path, kitJson(kit));
}
