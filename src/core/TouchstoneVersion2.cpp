// Touchstone 2.0 files of one or two ports: the keywords before [Network Data], the network
// data (a frequency's values may run on over several lines), the noise data skipped.
#include "Errors.hpp"
#include "LineSource.hpp"
#include "NumberText.hpp"
#include "TextLines.hpp"
#include "Touchstone.hpp"
#include "TouchstoneParsing.hpp"

#include <algorithm>
#include <cmath>

using namespace TouchstoneParsing;

namespace {

// Full holds all four pairs of a 2-port matrix, Lower and Upper only the three of one triangle, so
// the choice sets how many numbers make up a frequency.
enum class MatrixFormat { Full, Lower, Upper };

// What the keywords before the network data say. A port count of 0 and the empty optionals mean
// "not given yet", which lets readHeader name the missing keyword once it has seen them all.
struct Header {
    bool haveOptions = false;
    int ports = 0;
    std::optional<bool> order21_12; // [Two-Port Data Order]: 21_12 or 12_21
    std::optional<size_t> frequencies;
    std::vector<double> references;
    MatrixFormat matrix = MatrixFormat::Full;
};

struct Keyword {
    std::string name; // lower case, between the brackets
    std::string_view argument;
};

// Keywords are matched in any letter case; what follows "]" is the argument.
Keyword splitKeyword(std::string_view line) {
    // The line must begin with "[", which is dropped unseen. In "[Number of Ports] 2" the bracket
    // closes at index 16, so the 15 characters from index 1 become the name "number of ports" and
    // "2" the argument.
    const size_t close = line.find(']');
    if (close == std::string_view::npos) {
        throw ValueError("Unclosed keyword: " + TextLines::quoted(line));
    }
    return {lower(TextLines::strip(line.substr(1, close - 1))), TextLines::strip(line.substr(close + 1))};
}

std::string_view withoutComment(std::string_view line) {
    // Without a "!" find gives npos, and substr then takes the whole line.
    return TextLines::strip(line.substr(0, line.find('!')));
}

// The argument is what gets parsed; the line is there only to be quoted in the message. The lower
// limit of 1 also makes the cast to an unsigned type lossless.
size_t positiveCount(std::string_view argument, std::string_view line) {
    const auto n = parseInt(argument);
    if (!n || *n < 1) {
        throw ValueError("Not a positive whole number: " + TextLines::quoted(line));
    }
    return static_cast<size_t>(*n);
}

// The next line that holds more than a comment, without its comment; false at the end.
bool nextContent(LineSource& lines, std::string_view& line, size_t& lineNumber) {
    // Comments passed over here are dropped, so loops that must collect them read the lines
    // themselves.
    std::string_view raw;
    while (lines.next(raw)) {
        lineNumber = lines.number();
        line = withoutComment(raw);
        if (!line.empty()) {
            return true;
        }
    }
    // One past the last line, so that an error about something missing points behind the text.
    lineNumber = lines.number() + 1;
    return false;
}

// The ports' reference resistances: after the keyword and, when they do not fit there, on the
// lines that follow.
std::vector<double> readReferences(std::string_view argument, int ports, LineSource& lines,
                                   size_t& lineNumber) {
    std::vector<double> references;
    std::string_view line = argument;
    // The first round reads the keyword's own argument, which may be empty, and later rounds a
    // further line each. For two ports, "[Reference] 50" followed by a line "75" gives {50, 75}.
    for (;;) {
        TextLines::Tokens tokens(line);
        std::string_view token;
        while (tokens.next(token)) {
            const auto r = parse_double(token);
            // NaN passes the comparison with 0, so only the isfinite test stops it.
            if (!r || !std::isfinite(*r) || *r <= 0) {
                throw ValueError("Not a reference resistance: " + TextLines::quoted(token));
            }
            if (references.size() == static_cast<size_t>(ports)) {
                throw ValueError("More [Reference] values than ports: " + TextLines::quoted(line));
            }
            references.push_back(*r);
        }
        // Tested only after a whole line, so a surplus value on that line is still caught, and
        // before another line is fetched, so the line after the last value is left for readHeader.
        if (references.size() == static_cast<size_t>(ports)) {
            return references;
        }
        // A keyword or option line met here has already been taken from the source, which does no
        // harm because too few values end the reading anyway.
        if (!nextContent(lines, line, lineNumber) || line.front() == '[' || line.front() == '#') {
            throw ValueError("[Reference] needs " + std::to_string(ports) + " values, one per port; it has " +
                             std::to_string(references.size()));
        }
    }
}

// Skips [Begin Information] ... [End Information].
void skipInformation(LineSource& lines, size_t& lineNumber) {
    std::string_view line;
    while (nextContent(lines, line, lineNumber)) {
        if (line.front() == '[' && splitKeyword(line).name == "end information") {
            return;
        }
    }
    throw ValueError("Missing [End Information]");
}

// The keywords up to [Network Data], checked for what the data need.
Header readHeader(LineSource& lines, size_t& lineNumber, Options& opts, std::vector<std::string>& comments) {
    // Keywords may come in any order, except that [Reference] needs the port count first. What is
    // missing can therefore be judged only after the loop. A repeated keyword replaces the earlier
    // value, while a second option line is refused.
    Header h;
    std::string_view raw;
    for (;;) {
        if (!lines.next(raw)) {
            lineNumber = lines.number() + 1;
            throw ValueError("Missing [Network Data]");
        }
        lineNumber = lines.number();
        std::string_view line = TextLines::strip(raw);
        // Only comments with a line to themselves are kept, with their "!"; one that follows other
        // content is cut off below.
        if (!line.empty() && line.front() == '!') {
            comments.emplace_back(line);
            continue;
        }
        line = withoutComment(line);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '#') {
            if (h.haveOptions) {
                throw ValueError("Second option line: " + TextLines::quoted(line));
            }
            parseOptions(line, opts);
            h.haveOptions = true;
            continue;
        }
        if (line.front() != '[') {
            throw ValueError("Data before [Network Data]: " + TextLines::quoted(line));
        }
        const Keyword k = splitKeyword(line);
        if (k.name == "number of ports") {
            const size_t ports = positiveCount(k.argument, line);
            if (ports > 2) {
                throw ValueError("Only 1-port and 2-port files can be read, not " + std::to_string(ports) +
                                 " ports");
            }
            h.ports = static_cast<int>(ports);
        } else if (k.name == "two-port data order") {
            const std::string order = lower(k.argument);
            if (order != "12_21" && order != "21_12") {
                throw ValueError("[Two-Port Data Order] is 12_21 or 21_12, not " +
                                 TextLines::quoted(k.argument));
            }
            h.order21_12 = order == "21_12";
        } else if (k.name == "number of frequencies") {
            h.frequencies = positiveCount(k.argument, line);
        } else if (k.name == "number of noise frequencies") {
            // The result is dropped, but a count that is not a positive whole number still refuses
            // the file.
            positiveCount(k.argument, line); // the noise data are not read
        } else if (k.name == "reference") {
            // readReferences stops by the number of ports, so it cannot work without it.
            if (h.ports == 0) {
                throw ValueError("[Reference] before [Number of Ports]");
            }
            h.references = readReferences(k.argument, h.ports, lines, lineNumber);
        } else if (k.name == "matrix format") {
            const std::string format = lower(k.argument);
            if (format == "full") {
                h.matrix = MatrixFormat::Full;
            } else if (format == "lower") {
                h.matrix = MatrixFormat::Lower;
            } else if (format == "upper") {
                h.matrix = MatrixFormat::Upper;
            } else {
                throw ValueError("[Matrix Format] is Full, Lower or Upper, not " +
                                 TextLines::quoted(k.argument));
            }
        } else if (k.name == "begin information") {
            skipInformation(lines, lineNumber);
        } else if (k.name == "network data") {
            break;
        } else if (k.name == "mixed-mode order") {
            throw ValueError("Mixed-mode data cannot be read: " + TextLines::quoted(line));
        } else if (k.name == "noise data" || k.name == "end") {
            // Either keyword here means that the network data were passed by.
            throw ValueError("Missing [Network Data]");
        } else {
            throw ValueError("Unknown keyword: " + TextLines::quoted(line));
        }
    }
    if (!h.haveOptions) {
        throw ValueError("Missing option line");
    }
    if (h.ports == 0) {
        throw ValueError("Missing [Number of Ports]");
    }
    // The order is asked for with every 2-port file, even a triangular one, where arranged does
    // not look at it.
    if (h.ports == 2 && !h.order21_12) {
        throw ValueError("Missing [Two-Port Data Order]");
    }
    if (!h.frequencies) {
        throw ValueError("Missing [Number of Frequencies]");
    }
    // Without [Reference] each port gets the option line's resistance. This waits until after the
    // loop because the option line may follow the other keywords.
    if (h.references.empty()) {
        h.references.assign(static_cast<size_t>(h.ports), opts.resistance);
    }
    return h;
}

// The pairs of one frequency in file order to S11, S21, S12, S22.
Values arranged(const Values& v, const Header& h) {
    // A single pair has no order, whatever the matrix format says.
    if (h.ports == 1) {
        return v;
    }
    if (h.matrix != MatrixFormat::Full) {
        // Lower: N11, N21, N22; upper: N11, N12, N22. Either way the matrix is symmetrical.
        return {v[0], v[1], v[1], v[2]};
    }
    // With 21_12 the file already has the order wanted. With 12_21 it holds N11, N12, N21, N22, so
    // indices 1 and 2 change places. The optional can be read unchecked because readHeader insists
    // on it for two ports.
    return *h.order21_12 ? v : Values{v[0], v[2], v[1], v[3]};
}

// Skips [Noise Data] up to [End].
void skipNoise(LineSource& lines, size_t& lineNumber) {
    std::string_view line;
    while (nextContent(lines, line, lineNumber)) {
        if (line.front() == '[' && splitKeyword(line).name == "end") {
            return;
        }
    }
    // Only a warning: the network data were found complete before the noise data were skipped.
    logger()->warn("Missing [End]");
}

} // namespace

// Reads everything after the [Version] line: first the header, then the numbers as one stream of
// tokens in which line ends matter only where a frequency begins or ends. lineNumber is kept up to
// date before anything can throw, so the caller can tell which line an error belongs to.
void Touchstone::parseVersion2(LineSource& lines, std::string_view versionLine, size_t& lineNumber) {
    const Keyword version = splitKeyword(versionLine);
    if (version.name != "version") {
        throw ValueError("Neither an option line nor [Version]: " + TextLines::quoted(versionLine));
    }
    // Compared as text, so "2" or "2.00" is refused too.
    if (version.argument != "2.0") {
        throw ValueError("Touchstone version " + TextLines::quoted(version.argument) +
                         " cannot be read; versions 1.x and 2.0 can");
    }
    const Header h = readHeader(lines, lineNumber, opts, comments);

    // The pairs the file has per frequency, against the pairs kept: a triangular 2-port matrix is
    // read as 3 and stored as 4, since arranged fills in the mirrored one.
    const size_t pairs = h.ports == 1 ? 1 : (h.matrix == MatrixFormat::Full ? 4 : 3);
    const size_t stored = h.ports == 1 ? 1 : 4;
    // The frequency itself and two numbers per pair: 3 tokens for one port, 7 for a triangular and
    // 9 for a full 2-port matrix.
    const size_t perFrequency = 1 + 2 * pairs;
    const int unitExponent = opts.factorExponent();
    const Format format = formatOf(opts.format);
    // Version 2.0 holds Z and Y in ohms and siemens, not normalised to the reference.
    const ToS50 toS50(opts.parameter, {h.references.front(), h.references.back()}, false);
    PointLists points(sdata);
    try {
        // Each frequency starts on a new line, so the lines left limit how many can follow. Taking
        // the smaller number keeps a huge announced count from claiming memory the file cannot
        // fill.
        points.reserve(stored, std::min(*h.frequencies, lines.linesLeftEstimate() + 1));
    } catch (const std::exception&) {
        // only a hint
    }

    size_t count = 0;
    size_t have = 0;        // tokens of the current frequency so far
    size_t startedLine = 0; // where the current frequency began
    // At the end of the network data: every frequency whole, as many as announced.
    const auto checkComplete = [&] {
        if (have != 0) {
            // Points the error at the line where the unfinished frequency began instead of the
            // line where its absence was noticed.
            lineNumber = startedLine;
            throw ValueError("The network data end part-way through a frequency");
        }
        // A surplus frequency is refused at its first token, so a difference here means too few.
        if (count != *h.frequencies) {
            throw ValueError("[Number of Frequencies] is " + std::to_string(*h.frequencies) +
                             ", but the network data hold " + std::to_string(count));
        }
    };
    int64_t freq = 0;
    std::array<double, 2 * MAX_PAIRS> numbers{};
    std::string_view raw;
    while (lines.next(raw)) {
        lineNumber = lines.number();
        const std::string_view full = TextLines::strip(raw);
        if (!full.empty() && full.front() == '!') {
            // This loop does not use nextContent because comments among the data are to be kept.
            comments.emplace_back(full);
            continue;
        }
        const std::string_view line = withoutComment(full);
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[') {
            const std::string name = splitKeyword(line).name;
            if (name != "noise data" && name != "end") {
                throw ValueError("Keyword inside the network data: " + TextLines::quoted(line));
            }
            // Has to come before skipNoise, which moves lineNumber on and may warn about a missing
            // [End].
            checkComplete();
            if (name == "noise data") {
                skipNoise(lines, lineNumber);
            }
            return;
        }
        TextLines::Tokens tokens(line);
        std::string_view token;
        while (tokens.next(token)) {
            // The count of tokens outlives the line, so a frequency can go on where the last line
            // stopped. At 0 the token is a new frequency, and the announced number is checked
            // before it is parsed.
            if (have == 0) {
                if (count == *h.frequencies) {
                    throw ValueError("More frequencies than [Number of Frequencies] " +
                                     std::to_string(*h.frequencies) + ": " + TextLines::quoted(line));
                }
                freq = parseFrequency(token, unitExponent, line);
                startedLine = lineNumber;
            } else {
                const auto value = parse_double(token);
                if (!value) {
                    throw ValueError("Not a number: " + TextLines::quoted(token));
                }
                // Token 0 was the frequency, so the value with token index 1 goes to slot 0. A
                // full 2-port frequency fills slots 0 to 7.
                numbers[have - 1] = *value;
            }
            // For a full 2-port matrix the frequency makes this 1 and the eighth value makes it 9,
            // which completes the point.
            if (++have < perFrequency) {
                continue;
            }
            // A frequency's values start on a line of their own.
            if (tokens.next(token)) {
                throw ValueError("More values than one frequency holds: " + TextLines::quoted(line));
            }
            Values values;
            for (size_t k = 0; k < pairs; ++k) {
                values[k] = toComplex(format, numbers[2 * k], numbers[2 * k + 1]);
            }
            // The conversion below works on the stored pairs, so the values must be in their final
            // order, with the mirrored one filled in, before it runs.
            values = arranged(values, h);
            if (toS50.needed()) {
                toS50.apply(values, stored, line);
            }
            points.add(freq, values, stored, line);
            ++count;
            have = 0;
        }
    }
    lineNumber = lines.number() + 1;
    // The text ended without [End]. That is tolerated with a warning, but only if the data are
    // whole.
    checkComplete();
    logger()->warn("Missing [End]");
}
