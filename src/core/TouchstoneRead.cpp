// Reading Touchstone files: the file or text as lines, the comments and option line, and the
// version 1.x network data; version 2.0 goes on in TouchstoneVersion2.cpp.
#include "Errors.hpp"
#include "LineSource.hpp"
#include "Logging.hpp"
#include "NumberText.hpp"
#include "TextLines.hpp"
#include "Touchstone.hpp"
#include "TouchstoneParsing.hpp"

#include <QFile>
#include <QStringDecoder>
#include <algorithm>
#include <new>

using namespace TouchstoneParsing;

namespace {

// Control characters other than tabs, and bytes that are not UTF-8, do not occur in a text file.
bool isBinary(std::string_view line) {
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t') || u == 0x7f;
    });
    if (control) {
        return true;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    return utf8.hasError();
}

// A short excerpt of binary data a user can read: what does not print as a dot.
std::string binaryExcerpt(std::string_view line) {
    constexpr size_t LENGTH = 16;
    std::string excerpt;
    for (const char c : line.substr(0, LENGTH)) {
        const auto u = static_cast<unsigned char>(c);
        excerpt += u >= 0x20 && u < 0x7f ? c : '.';
    }
    return "binary data, not text (it begins \"" + excerpt + "\")";
}

// Reserving is only a hint: a wild estimate must not end the read.
void reserveIfPossible(PointLists& lists, size_t pairs, size_t points) {
    try {
        lists.reserve(pairs, points);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
}

// The data lines after the first, a block at a time with each block's lines on several
// threads, up to the first block with more than plain data lines: the line by line read goes
// on from its start.
void readDataInChunks(LineSource& lines, const DataLineRules& rules, PointLists& points) {
    std::string_view block;
    while (lines.wholeLines(dataLineBlockBytes(), block)) {
        size_t count = 0;
        if (!points.addPlainLines(block, rules, dataLineChunks(block.size()), count)) {
            return;
        }
        lines.skipLines(block.size(), count);
    }
}

} // namespace

void Touchstone::load() {
    logger()->info("Attempting to open file {}", filename.toStdString());
    QFile file(filename);
    const auto failed = [this](const std::exception& e, const char* what) {
        Logging::logException(*logger(), e, std::string(what) + filename.toStdString() + ": " + e.what());
        readError_ = TouchstoneReadError{0, e.what()};
    };
    try {
        if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            throw IoError(file.errorString().toStdString());
        }
        LineSource lines(file, MAX_FILE_BYTES);
        // A file that cannot be read to its end adds nothing: what came before is no result.
        const std::array<Datapoints, 4> before = sdata;
        const std::vector<std::string> commentsBefore = comments;
        try {
            read(lines);
        } catch (const IoError& e) {
            sdata = before;
            comments = commentsBefore;
            failed(e, "Failed to read ");
        }
    } catch (const IoError& e) {
        failed(e, "Failed to open ");
    }
}

void Touchstone::loads(std::string_view text) {
    LineSource lines(text);
    read(lines);
}

void Touchstone::read(LineSource& lines) {
    readError_.reset();
    size_t line = 0;
    try {
        parse(lines, line);
    } catch (const IoError&) {
        interpBuilt_ = false;
        throw;
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Failed to parse " + filename.toStdString() + ": " + e.what());
        readError_ = TouchstoneReadError{line, e.what()};
    }
    interpBuilt_ = false;
}

void Touchstone::parse(LineSource& lines, size_t& lineNumber) {
    static constexpr std::string_view BOM = "\xEF\xBB\xBF";
    std::string_view raw;
    std::string_view line;
    bool haveOptionLine = false;
    while (lines.next(raw)) {
        if (lines.number() == 1 && raw.starts_with(BOM)) {
            raw.remove_prefix(BOM.size());
        }
        line = TextLines::strip(raw);
        if (!line.empty() && line.front() == '!') {
            logger()->info("{}", TextLines::quoted(line));
            comments.emplace_back(line);
            continue;
        }
        haveOptionLine = true;
        break;
    }
    if (lines.number() == 0) {
        // Not a line to point at.
        lineNumber = 0;
        throw ValueError("The file is empty");
    }
    lineNumber = lines.number() + (haveOptionLine ? 0 : 1);
    if (!haveOptionLine) {
        throw ValueError("Missing option line");
    }
    if (!line.empty() && line.front() == '[') {
        parseVersion2(lines, line, lineNumber);
        return;
    }
    if (line.empty() || line.front() != '#') {
        throw ValueError("Not an option line: " +
                         (isBinary(line) ? binaryExcerpt(line) : TextLines::quoted(line)));
    }
    parseOptions(line, opts);

    const int unitExponent = opts.factorExponent();
    const Format format = formatOf(opts.format);
    const ToS50 toS50(opts.parameter, {opts.resistance, opts.resistance}, true);
    PointLists points(sdata);
    bool noise = false;    // the noise parameters that may follow 2-port data
    size_t valueCount = 0; // fixed by the first line with values
    std::array<std::string_view, 2 * MAX_PAIRS> tokens;
    while (lines.next(raw)) {
        lineNumber = lines.number();
        line = TextLines::strip(raw);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '!') {
            logger()->warn("Comment after header: {}", TextLines::quoted(line));
            comments.emplace_back(line);
            continue;
        }
        std::string_view data = line;
        if (const size_t bang = data.find('!'); bang != std::string_view::npos) {
            data = data.substr(0, bang);
        }
        TextLines::Tokens split(data);
        std::string_view token;
        split.next(token); // the line is not empty and does not start with "!"
        const int64_t freq = parseFrequency(token, unitExponent, line);
        size_t n = 0;
        while (split.next(token)) {
            if (n < tokens.size()) {
                tokens[n] = token;
            }
            ++n;
        }
        // Noise parameters (frequency and four values) follow the network data of a 2-port
        // file, starting again from a lower frequency.
        if (valueCount == 2 * MAX_PAIRS && n == 4 && (noise || freq <= points.previous())) {
            if (!noise) {
                logger()->info("Noise parameters from line {} on are skipped", lineNumber);
                noise = true;
            }
            continue;
        }
        if (noise) {
            throw ValueError("Network data after the noise parameters: " + TextLines::quoted(line));
        }
        const bool firstValues = valueCount == 0;
        if (firstValues) {
            if (n == 0) {
                continue;
            }
            if (n % 2 != 0) {
                throw ValueError("Data values aren't pairs: " + TextLines::quoted(line));
            }
            if (n > 2 * MAX_PAIRS) {
                throw ValueError("More than four pairs of values: " + TextLines::quoted(line));
            }
            valueCount = n;
            reserveIfPossible(points, n / 2, lines.linesLeftEstimate() + 1);
        } else if (n != valueCount) {
            throw ValueError("Inconsistent number of pairs: " + TextLines::quoted(line));
        }
        // The whole line is checked before any of it is stored.
        Values values;
        for (size_t k = 0; k < n / 2; ++k) {
            const auto a = parse_double(tokens[2 * k]);
            const auto b = parse_double(tokens[2 * k + 1]);
            if (!a || !b) {
                throw ValueError("Not a number: " + TextLines::quoted(a ? tokens[2 * k + 1] : tokens[2 * k]));
            }
            values[k] = toComplex(format, *a, *b);
        }
        if (toS50.needed()) {
            toS50.apply(values, n / 2, line);
        }
        points.add(freq, values, n / 2, line);
        // With the number of values known, the lines of a large file are read on several
        // threads; this loop goes on where they meet anything but plain data.
        if (firstValues && dataLineChunks(lines.bytesLeftEstimate()) > 1) {
            readDataInChunks(lines, {unitExponent, format, &toS50, n / 2}, points);
        }
    }
}
