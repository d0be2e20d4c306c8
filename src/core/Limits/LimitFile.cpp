/*
 * Turns sets of limit lines into JSON text and back, and moves that text to and from files.
 * Parsing descends from parse_limits() through linesOf(), segmentsOf() and segmentOf() to single
 * frequencies and values. On the way down the list positions are gathered in a "where" text, so
 * that an error can name its place. The first thing wrong throws ValueError and ends the parse, so
 * a caller gets the complete sets or none.
 */
#include "core/Limits/LimitFile.hpp"

#include "core/Errors.hpp"
#include "core/FileText.hpp"
#include "core/Formatting.hpp"
#include "core/SITools.hpp"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QStringList>
#include <cmath>
#include <initializer_list>

namespace {

constexpr int VERSION = 1;

// An empty where, used for errors in the top-level object, leaves the bare message. Being
// [[noreturn]], this may stand as the last statement of a function that returns a value, as in
// frequencyOf().
[[noreturn]] void fail(const std::string& where, const std::string& what) {
    throw ValueError(where.empty() ? what : where + ": " + what);
}

// Refuses unknown keys instead of skipping them, so a misspelt optional key cannot silently drop a
// limit: "uper" beside a good "lower" would otherwise load as a set with no upper side. The
// comparison is case-sensitive.
void onlyKeys(const QJsonObject& object, std::initializer_list<const char*> allowed,
              const std::string& where) {
    for (const QString& key : object.keys()) {
        if (std::none_of(allowed.begin(), allowed.end(),
                         [&](const char* a) { return key == QLatin1String(a); })) {
            fail(where, "unknown key \"" + key.toStdString() + "\"");
        }
    }
}

// A JSON number holds every whole Hz up to here; above it a saved file would not read back
// the frequency it was given.
constexpr int64_t MAX_FREQUENCY = int64_t{1} << 53;

// Takes a JSON number or a text such as "14.2M". A key absent from the object arrives as an
// undefined value, matches neither branch and ends in the last fail().
int64_t frequencyOf(const QJsonValue& v, const std::string& where, const char* key) {
    const std::string what = std::string(key) + " frequency";
    const auto checked = [&](int64_t hz) {
        if (hz > MAX_FREQUENCY) {
            fail(where, what + " is above 9 PHz");
        }
        return hz;
    };
    if (v.isDouble()) {
        const double hz = v.toDouble();
        if (!std::isfinite(hz) || hz < 0) {
            fail(where, what + " must be a frequency of 0 Hz or more");
        }
        // Converting a double beyond the range of int64_t is undefined behaviour. A number such as
        // 1e30 is therefore swapped for MAX_FREQUENCY + 1, which checked() refuses, and never
        // reaches parse_frequency().
        return checked(hz > static_cast<double>(MAX_FREQUENCY) ? MAX_FREQUENCY + 1 : parse_frequency(hz));
    }
    if (v.isString()) {
        const std::string text = v.toString().trimmed().toStdString();
        // A leading minus gives -1 without being parsed, so "-5M" ends in the same message as a
        // text for which parse_frequency() returns a negative number.
        const int64_t hz = text.starts_with('-') ? -1 : parse_frequency(std::string_view(text));
        if (hz < 0) {
            fail(where, what + " is not a frequency: \"" + text + "\"");
        }
        return checked(hz);
    }
    fail(where, what + " is missing or not a number or text");
}

double valueOf(const QJsonValue& v, const std::string& where, const std::string& key) {
    double value = NAN;
    if (v.isDouble()) {
        value = v.toDouble();
    } else if (v.isString()) {
        Value parsed;
        const std::string text = v.toString().trimmed().toStdString();
        if (!parsed.tryParse(text)) {
            fail(where, key + " is not a number: \"" + text + "\"");
        }
        value = parsed.value();
    } else {
        fail(where, key + " is missing or not a number or text");
    }
    // Covers numbers and texts alike. A NaN limit must not get through: it would make the excess
    // NaN at every point, and since NaN compares false, check_limits() would report no failure for
    // any finite value.
    if (!std::isfinite(value)) {
        fail(where, key + " must be finite");
    }
    return value;
}

LimitSegment segmentOf(const QJsonValue& v, const std::string& where) {
    if (!v.isObject()) {
        fail(where, "a segment must be an object");
    }
    const QJsonObject o = v.toObject();
    onlyKeys(o, {"start", "stop", "value", "startValue", "stopValue"}, where);
    LimitSegment s;
    s.startFrequency = frequencyOf(o.value("start"), where, "start");
    s.stopFrequency = frequencyOf(o.value("stop"), where, "stop");
    // Equal frequencies are allowed: they make a limit at one single frequency, which limit_at()
    // treats as a case of its own.
    if (s.stopFrequency < s.startFrequency) {
        fail(where, "stop frequency below start frequency");
    }
    const bool flat = o.contains("value");
    // The two sides are equal when neither form is given (false, false) or both are (true, true).
    // A lone "startValue" passes this test; valueOf() then reports the missing "stopValue" below.
    if (flat == (o.contains("startValue") || o.contains("stopValue"))) {
        fail(where, "give either \"value\" or both \"startValue\" and \"stopValue\"");
    }
    if (flat) {
        s.startValue = s.stopValue = valueOf(o.value("value"), where, "value");
    } else {
        s.startValue = valueOf(o.value("startValue"), where, "startValue");
        s.stopValue = valueOf(o.value("stopValue"), where, "stopValue");
    }
    return s;
}

// An absent side gives an empty list, not an error; linesOf() refuses the set only when both sides
// come out empty. Positions in messages count from 1, so index 0 becomes "upper segment 1".
std::vector<LimitSegment> segmentsOf(const QJsonObject& o, const char* side, const std::string& where) {
    std::vector<LimitSegment> segments;
    if (!o.contains(side)) {
        return segments;
    }
    if (!o.value(side).isArray()) {
        fail(where, std::string("\"") + side + "\" must be a list of segments");
    }
    const QJsonArray list = o.value(side).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        segments.push_back(segmentOf(list[i], where + ", " + side + " segment " + std::to_string(i + 1)));
    }
    return segments;
}

LimitLines linesOf(const QJsonValue& v, const std::string& where) {
    if (!v.isObject()) {
        fail(where, "must be an object");
    }
    const QJsonObject o = v.toObject();
    onlyKeys(o, {"readout", "upper", "lower"}, where);
    if (!o.value("readout").isString()) {
        fail(where, "\"readout\" is missing");
    }
    LimitLines lines;
    lines.readout = o.value("readout").toString().toStdString();
    // check_sweep() asserts that find_readout() knows the readout of each set, so sets from a file
    // are checked for that here. is_marker_readout() only chooses the wording of the message.
    if (find_readout(lines.readout) == nullptr) {
        fail(where, (is_marker_readout(lines.readout) ? "readout " + lines.readout + " is not a single number"
                                                      : "unknown readout \"" + lines.readout + "\""));
    }
    lines.upper = segmentsOf(o, "upper", where);
    lines.lower = segmentsOf(o, "lower", where);
    if (lines.upper.empty() && lines.lower.empty()) {
        fail(where, "no upper or lower segment");
    }
    return lines;
}

QJsonObject segmentJson(const LimitSegment& s) {
    QJsonObject o;
    // The cast matters where int64_t is long: qint64 is long long, and a plain long would fit
    // several QJsonValue constructors equally well.
    o.insert("start", static_cast<qint64>(s.startFrequency));
    o.insert("stop", static_cast<qint64>(s.stopFrequency));
    // Writes one form or the other, never a mix, as segmentOf() demands. A segment with 0.5 at
    // both ends becomes "value": 0.5 and reads back as the same pair.
    if (s.startValue == s.stopValue) {
        o.insert("value", s.startValue);
    } else {
        o.insert("startValue", s.startValue);
        o.insert("stopValue", s.stopValue);
    }
    return o;
}

} // namespace

std::vector<LimitLines> parse_limits(std::string_view json) {
    QJsonParseError error{};
    const QJsonDocument doc =
        QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &error);
    if (error.error != QJsonParseError::NoError) {
        fail("",
             "not JSON: " + error.errorString().toStdString() + " at offset " + std::to_string(error.offset));
    }
    if (!doc.isObject()) {
        fail("", "the limits must be a JSON object");
    }
    const QJsonObject top = doc.object();
    onlyKeys(top, {"version", "limits"}, "");
    if (top.contains("version") && top.value("version").toDouble(-1) != VERSION) {
        fail("", "unsupported version (this program reads version 1)");
    }
    // A missing "limits" key fails here too, while an empty list is accepted and gives no sets.
    if (!top.value("limits").isArray()) {
        fail("", "\"limits\" must be a list");
    }
    const QJsonArray list = top.value("limits").toArray();
    std::vector<LimitLines> sets;
    sets.reserve(static_cast<size_t>(list.size()));
    for (qsizetype i = 0; i < list.size(); ++i) {
        sets.push_back(linesOf(list[i], "limits " + std::to_string(i + 1)));
    }
    return sets;
}

std::string limits_json(const std::vector<LimitLines>& sets) {
    QJsonArray list;
    for (const LimitLines& lines : sets) {
        QJsonObject o;
        o.insert("readout", QString::fromStdString(lines.readout));
        for (const auto& [key, segments] :
             {std::pair{"upper", &lines.upper}, std::pair{"lower", &lines.lower}}) {
            // An empty side is left out altogether; segmentsOf() reads the absent key back as an
            // empty list.
            if (segments->empty()) {
                continue;
            }
            QJsonArray array;
            for (const LimitSegment& s : *segments) {
                array.append(segmentJson(s));
            }
            o.insert(key, array);
        }
        list.append(o);
    }
    QJsonObject top;
    top.insert("version", VERSION);
    top.insert("limits", list);
    return QJsonDocument(top).toJson(QJsonDocument::Indented).toStdString();
}

// Each error is rethrown with its own type, so a caller can still tell an unreadable file from
// wrong content. The path goes in front of the place: "my.json: limits 2, upper segment 1: stop
// frequency below start frequency".
std::vector<LimitLines> load_limits(const QString& path) {
    const std::string name = path.toStdString();
    std::string text;
    try {
        text = FileText::readAll(path, MAX_LIMIT_FILE_BYTES);
    } catch (const IoError& e) {
        throw IoError("cannot read " + name + ": " + e.what());
    }
    try {
        return parse_limits(text);
    } catch (const ValueError& e) {
        throw ValueError(name + ": " + e.what());
    }
}

// The JSON text is complete before writeAll() is called, so a failure while building it leaves an
// existing file alone.
void save_limits(const QString& path, const std::vector<LimitLines>& sets) {
    try {
        FileText::writeAll(path, limits_json(sets));
    } catch (const IoError& e) {
        throw IoError("cannot write " + path.toStdString() + ": " + e.what());
    }
}
