/*
 * Turns one line of SCPI text into a list of ParsedCommand, reporting bad input in the result
 * instead of throwing for it. A fresh LineParser checks that the line is text, splits it at ';'
 * and handles the pieces in order, because each header may be resolved relative to the one before.
 * A header is cut into keywords and matched against the command table, and the spec found there
 * decides how the parameters are tokenized and converted. The number readers share numberLength,
 * which separates the digits from the suffix, so each reader decides only which suffixes it
 * accepts.
 */
#include "ScpiParser.hpp"

#include "core/NumberText.hpp"

#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <cmath>

namespace Scpi {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isQuote(char c) {
    return c == '"' || c == '\'';
}

// ASCII only and independent of the locale; bytes of multi-byte UTF-8 characters pass through
// unchanged.
char upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string upperCase(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Text: no control character but tab, and valid UTF-8 beyond ASCII.
bool isText(std::string_view line) {
    bool ascii = true;
    for (char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F) {
            return false;
        }
        ascii = ascii && u < 0x80;
    }
    if (ascii) {
        return true;
    }
    // Stateless makes a sequence cut off at the end of the line an error, where the decoder would
    // otherwise wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy proxy, and converting it to QString is what runs the decoder.
    // Without this variable hasError() would have nothing to report.
    const QString decoded = decoder.decode(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    return !decoder.hasError();
}

// The end of the quoted string that starts at i, or npos when it is not closed. A doubled
// quote inside stands for one.
size_t quotedEnd(std::string_view s, size_t i) {
    // s[i] must be a quote, and only the same kind closes the string, so an apostrophe inside
    // double quotes is plain text. For 'it''s' with i = 0 the pair at 3 and 4 is skipped, the
    // quote at 6 closes, and the result is 7, one past it.
    const char q = s[i];
    for (size_t j = i + 1; j < s.size(); ++j) {
        if (s[j] == q) {
            if (j + 1 < s.size() && s[j + 1] == q) {
                ++j;
                continue;
            }
            return j + 1;
        }
    }
    return std::string_view::npos;
}

std::string unquote(std::string_view quoted) {
    // Expects both enclosing quotes to be present, as quotedEnd delimits them. The loop starts
    // after the first and stops before the last, so "a""b" gives a"b and "" gives an empty string.
    const char q = quoted.front();
    std::string out;
    for (size_t i = 1; i + 1 < quoted.size(); ++i) {
        out += quoted[i];
        if (quoted[i] == q) {
            ++i; // the second of a doubled quote
        }
    }
    return out;
}

// Splits at ';' outside quotes; false when a quote is left open.
bool splitCommands(std::string_view line, std::vector<std::string_view>& pieces) {
    size_t begin = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (isQuote(line[i])) {
            const size_t end = quotedEnd(line, i);
            if (end == std::string_view::npos) {
                return false;
            }
            // The loop's own increment then lands on the first character after the closing quote.
            i = end - 1;
        } else if (line[i] == ';') {
            pieces.push_back(line.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    // The last piece is pushed even when it is empty, as after a trailing ';'. parse() drops empty
    // pieces.
    pieces.push_back(line.substr(begin));
    return true;
}

struct Token {
    std::string_view raw; // quotes included
    size_t begin;         // offset in the parameter text
};

// Parameters are separated by blanks or commas (LibreVNA's scripts use blanks, SCPI commas).
bool tokenize(std::string_view text, std::vector<Token>& tokens) {
    // Runs of separators collapse, so "1,,2" gives two tokens and no empty parameter between them.
    // A quote also ends a bare token: a"b" becomes a and "b". No token has an empty raw, which the
    // callers rely on when they look at raw.front().
    size_t i = 0;
    while (i < text.size()) {
        if (isBlank(text[i]) || text[i] == ',') {
            ++i;
            continue;
        }
        size_t end = i;
        if (isQuote(text[i])) {
            end = quotedEnd(text, i);
            if (end == std::string_view::npos) {
                return false;
            }
        } else {
            while (end < text.size() && !isBlank(text[end]) && text[end] != ',' && !isQuote(text[end])) {
                ++end;
            }
        }
        tokens.push_back({text.substr(i, end - i), i});
        i = end;
    }
    return true;
}

std::string tokenValue(std::string_view raw) {
    return isQuote(raw.front()) ? unquote(raw) : std::string(raw);
}

// [sign] digits [. digits] [e [sign] digits]: the length of the number at the start of text.
size_t numberLength(std::string_view s) {
    // Returns 0 unless there is at least one digit before or after the point, so ".5" and "5."
    // count as numbers but "-" and "." do not.
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        ++i;
    }
    size_t digits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        ++i;
        ++digits;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return 0;
    }
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) {
            ++j;
        }
        const size_t firstDigit = j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') {
            ++j;
        }
        // An exponent counts only if it has digits. In "2.5E+" the length stays 3 and "E+" is left
        // to the caller as a suffix, while "1e3Hz" gives 3 and leaves "Hz".
        if (j > firstDigit) {
            i = j;
        }
    }
    return i;
}

// scale is a power of ten, 6 for mega. The three outcomes map to the failure classes: too large is
// Execution, while unreadable falls through to the default NumberResult, whose failure is Command.
NumberResult scaled(std::string_view number, int scale) {
    const ScaledInteger whole = parse_scaled_integer(number, scale);
    switch (whole.status) {
    case ScaledInteger::Status::Ok:
        return {Failure::None, whole.value, static_cast<double>(whole.value)};
    case ScaledInteger::Status::OutOfRange:
        return {Failure::Execution};
    case ScaledInteger::Status::NotANumber:
        break;
    }
    return {};
}

// keywords are views into the spec's header, so the command table has to outlive this list.
struct TableHeader {
    const CommandSpec* spec;
    std::vector<std::string_view> keywords;
};

const std::vector<TableHeader>& tableHeaders() {
    // Built once, on the first lookup, and kept for the life of the program. "VNA:TRACe:DATA" is
    // stored as VNA, TRACe and DATA, with the mixed case kept because keywordMatches reads the
    // short form from it.
    static const std::vector<TableHeader> headers = [] {
        std::vector<TableHeader> out;
        for (const CommandSpec& spec : commandTable()) {
            TableHeader h{&spec, {}};
            std::string_view rest = spec.header;
            for (size_t colon; (colon = rest.find(':')) != std::string_view::npos;
                 rest.remove_prefix(colon + 1)) {
                h.keywords.push_back(rest.substr(0, colon));
            }
            h.keywords.push_back(rest);
            out.push_back(std::move(h));
        }
        return out;
    }();
    return headers;
}

// The branch comes from the table itself and is compared exactly; only the keywords in written may
// be in short form or another case. The length check comes first, so neither comparison runs past
// h.keywords. The first match in table order wins, and a query never matches a plain command's
// entry.
const TableHeader* findHeader(const std::vector<std::string_view>& branch,
                              const std::vector<std::string_view>& written, bool query) {
    for (const TableHeader& h : tableHeaders()) {
        if (h.spec->query != query || h.keywords.size() != branch.size() + written.size() ||
            !std::equal(branch.begin(), branch.end(), h.keywords.begin())) {
            continue;
        }
        bool all = true;
        for (size_t i = 0; all && i < written.size(); ++i) {
            all = keywordMatches(h.keywords[branch.size() + i], written[i]);
        }
        if (all) {
            return &h;
        }
    }
    return nullptr;
}

bool isKeywordChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Serves a single line: branch_ carries over from one command to the next, so parse() must see the
// pieces in the order written.
class LineParser {
public:
    std::vector<ParsedCommand> parse(std::string_view line) {
        std::vector<ParsedCommand> out;
        std::vector<std::string_view> pieces;
        if (!isText(line)) {
            out.push_back(failed(line, Failure::Command, "not text"));
            return out;
        }
        if (!splitCommands(line, pieces)) {
            // With a quote left open it is unknown which later ';' would separate commands, so the
            // whole line becomes one failure.
            out.push_back(failed(line, Failure::Command, "unterminated string"));
            return out;
        }
        for (std::string_view piece : pieces) {
            piece = trim(piece);
            // Empty commands are skipped without a failure: "A;;B" gives two results, and a blank
            // line gives none.
            if (!piece.empty()) {
                out.push_back(parseCommand(piece));
            }
        }
        return out;
    }

private:
    // The result keeps a null spec and no arguments, so a failed command carries nothing that
    // could be executed.
    static ParsedCommand failed(std::string_view text, Failure failure, std::string reason) {
        ParsedCommand c;
        c.text = std::string(text);
        c.failure = failure;
        c.reason = std::move(reason);
        return c;
    }

    ParsedCommand parseCommand(std::string_view text) {
        size_t headerEnd = 0;
        while (headerEnd < text.size() && !isBlank(text[headerEnd])) {
            ++headerEnd;
        }
        std::string_view header = text.substr(0, headerEnd);
        const std::string_view params = trim(text.substr(headerEnd));

        // The marks come off from the outside in: the '?' at the end, then a leading colon, then
        // the test for a star. The keywords checked below therefore hold letters, digits and
        // underscores only.
        const bool query = header.ends_with('?');
        if (query) {
            header.remove_suffix(1);
        }
        const bool rooted = header.starts_with(':');
        if (rooted) {
            header.remove_prefix(1);
        }
        const bool common = header.starts_with('*');
        std::vector<std::string_view> written;
        for (std::string_view rest = common ? header.substr(1) : header;;) {
            const size_t colon = rest.find(':');
            // Without a further colon this is the rest of the header. Empty keywords, as in "A::B"
            // or a lone ":", are refused, and so is a colon anywhere in a common command.
            const std::string_view keyword = rest.substr(0, colon);
            if (keyword.empty() || !std::all_of(keyword.begin(), keyword.end(), isKeywordChar) ||
                (common && colon != std::string_view::npos)) {
                return failed(text, Failure::Command, "bad header");
            }
            written.push_back(keyword);
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
        if (common) {
            written.front() = header; // the table keeps the star
        }

        const TableHeader* found = nullptr;
        // The branch is tried first, so a header that exists both there and at the root means the
        // one in the branch. The root lookup also lets a script write full headers after ';'
        // without a leading colon.
        if (!common && !rooted && !branch_.empty()) {
            found = findHeader(branch_, written, query);
        }
        if (found == nullptr) {
            found = findHeader({}, written, query);
        }
        if (found == nullptr) {
            return failed(text, Failure::Command, "undefined header");
        }
        // The branch is the matched header without its last keyword, taken from the table and not
        // from the line. It moves before the parameters are read, so a command with a bad
        // parameter still sets it; an undefined header leaves it alone.
        if (!common) {
            branch_.assign(found->keywords.begin(), found->keywords.end() - 1);
        }

        ParsedCommand c = parseParameters(*found->spec, params);
        // parseParameters leaves the text empty in failures as well as successes, so it is filled
        // in here for both.
        c.text = std::string(text);
        return c;
    }

    static ParsedCommand parseParameters(const CommandSpec& spec, std::string_view text) {
        std::vector<Token> tokens;
        if (!tokenize(text, tokens)) {
            return failed({}, Failure::Command, "unterminated string");
        }
        ParsedCommand c;
        c.spec = &spec;
        size_t next = 0;
        for (size_t p = 0; p < spec.params.size(); ++p) {
            const ParamSpec& param = spec.params[p];
            const bool last = p + 1 == spec.params.size();
            // An optional parameter that is absent ends the list, so args can be shorter than
            // spec.params and handlers have to check its size.
            if (next == tokens.size()) {
                if (param.optional) {
                    break;
                }
                return failed({}, Failure::Command, "missing parameter");
            }
            // Tokens were split at blanks and commas, so the text is cut again from the token's
            // offset: my file, v2.s2p becomes one argument. This holds only for a last, unrepeated
            // parameter, since nothing could follow it; a quoted name goes through convert
            // instead.
            if (param.type == ParamType::Text && last && !param.repeated &&
                !isQuote(tokens[next].raw.front())) {
                // A bare file name may hold blanks and commas: it is the rest of the command.
                c.args.emplace_back(std::string(trim(text.substr(tokens[next].begin))));
                next = tokens.size();
                break;
            }
            // A repeated parameter takes all the tokens that are left, and the check above has
            // made sure there is at least one.
            const size_t end = param.repeated ? tokens.size() : next + 1;
            for (; next < end; ++next) {
                Failure failure = Failure::None;
                c.args.push_back(convert(param.type, tokenValue(tokens[next].raw), failure));
                if (failure != Failure::None) {
                    return failed({}, failure, "bad parameter " + std::string(tokens[next].raw));
                }
            }
        }
        if (next != tokens.size()) {
            return failed({}, Failure::Command, "too many parameters");
        }
        return c;
    }

    // The type returned selects the variant's alternative, which handlers read back by type. When
    // failure is set the value is only a filler, and parseParameters drops it.
    static Argument convert(ParamType type, const std::string& value, Failure& failure) {
        NumberResult n;
        switch (type) {
        case ParamType::Frequency:
            n = parseFrequency(value);
            failure = n.failure;
            return n.integer;
        case ParamType::Integer:
            n = parseInteger(value);
            failure = n.failure;
            return n.integer;
        case ParamType::Real:
            n = parseReal(value);
            failure = n.failure;
            return n.real;
        case ParamType::Boolean:
            if (const auto b = parseBoolean(value)) {
                return *b;
            }
            failure = Failure::Command;
            return false;
        case ParamType::Word:
        case ParamType::Text:
            // Only a quoted "" can be empty here, and it is refused as a wrong parameter.
            if (value.empty()) {
                failure = Failure::Command;
            }
            return value;
        }
        failure = Failure::Command;
        return false;
    }

    // Views into the table's keywords, not into the line. Empty means the root.
    std::vector<std::string_view> branch_;
};

} // namespace

bool keywordMatches(std::string_view tableKeyword, std::string_view written) {
    if (written.size() > tableKeyword.size()) {
        return false;
    }
    // The short form is the leading run that upper() leaves unchanged, digits and the star
    // included. TRACe accepts TRAC or TRACE in any case but not TRA. An all-capital keyword such
    // as TOUCHSTONE has only its full form.
    size_t shortLength = 0;
    while (shortLength < tableKeyword.size() &&
           upper(tableKeyword[shortLength]) == tableKeyword[shortLength]) {
        ++shortLength;
    }
    if (written.size() != shortLength && written.size() != tableKeyword.size()) {
        return false;
    }
    for (size_t i = 0; i < written.size(); ++i) {
        if (upper(written[i]) != upper(tableKeyword[i])) {
            return false;
        }
    }
    return true;
}

NumberResult parseFrequency(std::string_view text) {
    const size_t length = numberLength(text);
    if (length == 0) {
        return {};
    }
    std::string suffix = upperCase(text.substr(length));
    // The unit is optional and comes off before the multiplier is compared: "1.5MHz" splits into
    // "1.5" and "MHZ", leaving "M" and a scale of 6. What remains must equal an entry exactly, so
    // "1KK" fails.
    if (suffix.ends_with("HZ")) {
        suffix.resize(suffix.size() - 2);
    }
    // No frequency of these instruments is in millihertz, so M is mega as in MHZ.
    static constexpr std::array<std::pair<std::string_view, int>, 5> MULTIPLIERS = {
        {{"", 0}, {"K", 3}, {"M", 6}, {"MA", 6}, {"G", 9}}};
    for (const auto& [name, scale] : MULTIPLIERS) {
        if (suffix == name) {
            return scaled(text.substr(0, length), scale);
        }
    }
    return {};
}

NumberResult parseInteger(std::string_view text) {
    const size_t length = numberLength(text);
    // No suffix is allowed, so "5K" is refused here although parseFrequency takes it.
    if (length == 0 || length != text.size()) {
        return {};
    }
    return scaled(text, 0);
}

NumberResult parseReal(std::string_view text) {
    const size_t length = numberLength(text);
    if (length == 0) {
        return {};
    }
    const std::string suffix = upperCase(text.substr(length));
    if (!suffix.empty() && suffix != "DBM") {
        return {};
    }
    std::string_view number = text.substr(0, length);
    // Removes the plus so that parse_double gets digits, a point or a minus sign first. Only one
    // sign can be there, because numberLength accepts no more.
    if (number.starts_with('+')) {
        number.remove_prefix(1);
    }
    const auto value = parse_double(number);
    if (!value) {
        return {};
    }
    // Words such as "inf" have already failed for lack of digits, so a value that is not finite
    // comes from a well-formed number too large for a double.
    if (!std::isfinite(*value)) {
        return {Failure::Execution};
    }
    return {Failure::None, 0, *value};
}

std::optional<bool> parseBoolean(std::string_view text) {
    const std::string u = upperCase(text);
    if (u == "1" || u == "ON" || u == "TRUE") {
        return true;
    }
    if (u == "0" || u == "OFF" || u == "FALSE") {
        return false;
    }
    return std::nullopt;
}

std::vector<ParsedCommand> parseLine(std::string_view line) {
    // A new parser for each line: the first command starts at the root whatever the previous line
    // selected.
    return LineParser().parse(line);
}

} // namespace Scpi
