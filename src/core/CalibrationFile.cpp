// The cal file: its writer, and its reader with the data-line grammar RXP_CAL_LINE.
#include "Calibration.hpp"
#include "CalibrationFileStandards.hpp"
#include "Errors.hpp"
#include "FileText.hpp"
#include "Logging.hpp"
#include "NumberText.hpp"
#include "TextLines.hpp"

#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("Calibration");
    return log;
}

constexpr std::string_view TITLE = "# Calibration data for Tovalis";
constexpr std::string_view HEADER =
    "# Hz ShortR ShortI OpenR OpenI LoadR LoadI ThroughR ThroughI IsolationR IsolationI";
// Announces the through's reflection after the ten numbers of a 2-port line. Readers that do
// not know it skip the comment line and ignore what follows the tenth number, so they load the
// file as a calibration without it.
constexpr std::string_view MORE_COLUMNS = "# More columns: ThroughS11R ThroughS11I";

void appendPoint(std::string& out, const std::optional<Datapoint>& p) {
    out += ' ';
    out += shortest_double(p->re);
    out += ' ';
    out += shortest_double(p->im);
}

// RXP_CAL_LINE, matched by hand: a regular-expression engine would backtrack through a
// damaged file's megabyte-long lines. Grammar, from the start of the stripped line:
//   \s* (\d+) (\s+ NUM){6} ( \s NUM \s+ NUM \s+ NUM \s+ NUM ( \s NUM \s+ NUM )? )?
// and anything after is ignored; the innermost group (the through's reflection) only in files
// that announce it. NUM is [-+.0-9Ee]+. Every run is maximal; the grammar leaves no choice to
// backtrack into.
// The "+" is there because the writer puts it in the exponent of values from 1e16 up.
struct CalLine {
    std::string_view freq;
    std::array<std::string_view, 12> numbers;
    bool twoPort = false;
    bool throughReflection = false;
};

bool isNumberChar(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

class Matcher {
public:
    explicit Matcher(std::string_view s)
        : s_(s) {}

    size_t pos() const { return i_; }
    void reset(size_t i) { i_ = i; }

    size_t spaces() {
        const size_t b = i_;
        while (i_ < s_.size() && TextLines::isSpace(s_[i_])) {
            ++i_;
        }
        return i_ - b;
    }
    bool oneSpace() {
        if (i_ < s_.size() && TextLines::isSpace(s_[i_])) {
            ++i_;
            return true;
        }
        return false;
    }
    std::string_view run(bool (*accept)(char)) {
        const size_t b = i_;
        while (i_ < s_.size() && accept(s_[i_])) {
            ++i_;
        }
        return s_.substr(b, i_ - b);
    }
    // \s+ NUM
    bool spacedNumber(std::string_view& out) {
        if (spaces() == 0) {
            return false;
        }
        out = run(isNumberChar);
        return !out.empty();
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// " NUM" then "\s+ NUM" for count - 1 more numbers into out[first...]; the position is left
// where it was unless all match.
bool spacedGroup(Matcher& m, std::array<std::string_view, 12>& out, size_t first, size_t count) {
    const size_t start = m.pos();
    bool ok = m.oneSpace();
    if (ok) {
        out[first] = m.run(isNumberChar);
        ok = !out[first].empty();
    }
    for (size_t k = first + 1; ok && k < first + count; ++k) {
        ok = m.spacedNumber(out[k]);
    }
    if (!ok) {
        m.reset(start);
    }
    return ok;
}

bool matchCalLine(std::string_view line, bool withReflection, CalLine& out) {
    Matcher m(line);
    m.spaces();
    out.freq = m.run([](char c) { return c >= '0' && c <= '9'; });
    if (out.freq.empty()) {
        return false;
    }
    for (size_t k = 0; k < 6; ++k) {
        if (!m.spacedNumber(out.numbers[k])) {
            return false;
        }
    }
    out.twoPort = spacedGroup(m, out.numbers, 6, 4);
    out.throughReflection = out.twoPort && withReflection && spacedGroup(m, out.numbers, 10, 2);
    return true;
}

} // namespace

std::string CalData::text() const {
    std::string out = std::to_string(freq);
    appendPoint(out, (*this)[CalStandard::Short]);
    appendPoint(out, (*this)[CalStandard::Open]);
    appendPoint(out, (*this)[CalStandard::Load]);
    if (has(CalStandard::Through) && has(CalStandard::Isolation)) {
        appendPoint(out, (*this)[CalStandard::Through]);
        appendPoint(out, (*this)[CalStandard::Isolation]);
        if (has(CalStandard::ThroughReflection)) {
            appendPoint(out, (*this)[CalStandard::ThroughReflection]);
        }
    }
    return out;
}

std::string Calibration::saves() const {
    if (!dataset_.complete1port()) {
        throw ValueError("Not a valid 1-Port calibration");
    }
    std::string out;
    out.reserve(256 + dataset_.size() * 200);
    out += TITLE;
    out += '\n';
    out += CalFileStandards::lines(standards());
    for (const std::string& note : notes) {
        // A note holding a line break would otherwise turn its second half into a data line.
        TextLines::LineReader pieces(note);
        std::string_view piece;
        bool any = false;
        while (pieces.next(piece)) {
            out += "! ";
            out += piece;
            out += '\n';
            any = true;
        }
        if (!any) {
            out += "! \n";
        }
    }
    out += HEADER;
    out += '\n';
    const auto values = dataset_.values();
    if (std::any_of(values.begin(), values.end(), [](const CalData* cal) {
            return cal->has(CalStandard::Through) && cal->has(CalStandard::Isolation) &&
                   cal->has(CalStandard::ThroughReflection);
        })) {
        out += MORE_COLUMNS;
        out += '\n';
    }
    for (const CalData* cal : values) {
        out += cal->text();
        out += '\n';
    }
    return out;
}

void Calibration::save(const QString& filename) const {
    FileText::writeAll(filename, saves());
}

void Calibration::load(const QString& filename) {
    // Read first: a file that cannot be read leaves the calibration as it was.
    const std::string text = FileText::readAll(filename);
    loads(text);
    source = QFileInfo(filename).fileName().toStdString();
    date = QFileInfo(filename).lastModified();
}

CalibrationFromFile readCalibrationFile(const QString& path) {
    CalibrationFromFile read{std::make_shared<Calibration>(), std::nullopt};
    read.calibration->load(path);
    read.standards = read.calibration->fileStandards();
    if (read.standards) {
        read.calibration->setStandards(*read.standards);
    }
    return read;
}

void Calibration::loads(std::string_view text) {
    CalDataSet data;
    std::vector<std::string> newNotes;
    bool headerSeen = false;
    bool withReflection = false;
    CalStandards standardsRead;
    std::array<bool, 4> standardSeen{};
    TextLines::LineReader lines(text);
    std::string_view raw;
    CalLine fields;
    for (size_t lineNo = 0; lines.next(raw); ++lineNo) {
        const std::string_view line = TextLines::strip(raw);
        if (!line.empty() && line.front() == '!') {
            newNotes.emplace_back(line.size() > 2 ? line.substr(2) : std::string_view());
            continue;
        }
        if (!line.empty() && line.front() == '#') {
            try {
                if (CalFileStandards::read(line, standardsRead, standardSeen)) {
                    continue;
                }
            } catch (const ValueError& e) {
                throw ValueError("line " + std::to_string(lineNo + 1) + ": " + e.what());
            }
            if (!headerSeen && line == HEADER) {
                headerSeen = true;
            }
            withReflection = withReflection || line == MORE_COLUMNS;
            continue;
        }
        if (!headerSeen) {
            logger()->warn("Warning: Read line without having read header: {}", TextLines::quoted(line));
            continue;
        }
        bool ok = matchCalLine(line, withReflection, fields);
        int64_t freq = 0;
        std::array<double, 12> v{};
        if (ok) {
            const auto [ptr, ec] =
                std::from_chars(fields.freq.data(), fields.freq.data() + fields.freq.size(), freq);
            ok = ec == std::errc() && ptr == fields.freq.data() + fields.freq.size();
            const size_t count = fields.throughReflection ? 12 : fields.twoPort ? 10 : 6;
            for (size_t k = 0; ok && k < count; ++k) {
                // An overflowing number is no measurement, and would be written back as "inf".
                const auto x = parse_double(fields.numbers[k]);
                ok = x.has_value() && std::isfinite(*x);
                v[k] = ok ? *x : 0.0;
            }
        }
        if (!ok) {
            logger()->warn("Illegal data in cal file. Line {}", lineNo);
            continue;
        }
        data.insert(CalStandard::Short, {freq, v[0], v[1]});
        data.insert(CalStandard::Open, {freq, v[2], v[3]});
        data.insert(CalStandard::Load, {freq, v[4], v[5]});
        if (fields.throughReflection) {
            data.insertThrough({freq, v[10], v[11]}, {freq, v[6], v[7]});
        } else if (fields.twoPort) {
            data.insert(CalStandard::Through, {freq, v[6], v[7]});
        }
        if (fields.twoPort) {
            data.insert(CalStandard::Isolation, {freq, v[8], v[9]});
        }
    }
    dataset_ = std::move(data);
    notes = std::move(newNotes);
    fileStandards_.reset();
    if (std::find(standardSeen.begin(), standardSeen.end(), true) != standardSeen.end()) {
        fileStandards_ = standardsRead;
    }
    date = {};
    updateValidity();
}
