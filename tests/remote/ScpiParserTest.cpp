/*
 * Feeds lines of text to parseLine() and compares what comes out, written back as text. describe()
 * turns each parsed command into its full header and typed arguments, or into a word for the kind
 * of failure; parsed() does so for a whole line and checkAll() for a list of lines. An expectation
 * thus shows how many commands a line held, which ones they were and how their arguments were
 * read. Nothing is carried out here. The last test looks at the matching of single keywords on its
 * own.
 */
#include "remote/ScpiParser.hpp"

#include "core/NumberText.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace Scpi;

namespace {

// One parsed command in a line of text: the full header and its arguments, or the failure.
std::string describe(const ParsedCommand& c) {
    // Both failures are handled before spec is used: a command that failed may have no table entry
    // to point to.
    if (c.failure == Failure::Command) {
        return "!command";
    }
    if (c.failure == Failure::Execution) {
        return "!execution";
    }
    std::string out = fullHeader(*c.spec);
    for (const Argument& a : c.args) {
        out += ' ';
        // The text shows the type as well: whole numbers have no point, so 501 is an integer,
        // while a level of -10 comes out as -10.0, strings stand in quotes and booleans are words.
        if (const auto* i = std::get_if<int64_t>(&a)) {
            out += std::to_string(*i);
        } else if (const auto* d = std::get_if<double>(&a)) {
            out += shortest_double(*d);
        } else if (const auto* b = std::get_if<bool>(&a)) {
            out += *b ? "TRUE" : "FALSE";
        } else {
            out += "'" + std::get<std::string>(a) + "'";
        }
    }
    return out;
}

std::vector<std::string> parsed(std::string_view line) {
    std::vector<std::string> out;
    for (const ParsedCommand& c : parseLine(line)) {
        out.push_back(describe(c));
    }
    return out;
}

struct LineCase {
    std::string line;
    std::vector<std::string> expected;
};

// EXPECT rather than ASSERT, so one wrong line does not hide the results of those after it.
void checkAll(const std::vector<LineCase>& cases) {
    for (const LineCase& c : cases) {
        EXPECT_EQ(parsed(c.line), c.expected) << "line: " << c.line;
    }
}

} // namespace

TEST(ScpiParser, HeadersInShortOrLongFormAnyCaseWithOptionalColon) {
    // The expected text has the table's spelling, whose capitals are the short form. For STARt
    // both STAR and START are good, in any case. MAXP is the short form of MAXPoints and MAXPOW
    // that of MAXPOWer; MAXPO is neither, so it fails rather than being taken for the nearer one.
    checkAll({
        {"*IDN?", {"*IDN?"}},
        {"*idn?", {"*IDN?"}},
        {":VNA:FREQ:START?", {"VNA:FREQuency:STARt?"}},
        {"vna:frequency:start?", {"VNA:FREQuency:STARt?"}},
        {"VNA:FREQuency:STAR?", {"VNA:FREQuency:STARt?"}},
        {"DEV:INF:LIM:MAXP?", {"DEVice:INFo:LIMits:MAXPoints?"}},
        {"DEV:INF:LIM:MAXPOW?", {"DEVice:INFo:LIMits:MAXPOWer?"}},
        {"device:info:limits:maxpoints?", {"DEVice:INFo:LIMits:MAXPoints?"}},
        {"VNA:ACQ:AVGLEV?", {"VNA:ACQuisition:AVGLEVel?"}},
        {"VNA:ACQ:FIN?", {"VNA:ACQuisition:FINished?"}},
        {"VNA:SWEEPTYPE LOG", {"VNA:SWEEPTYPE 'LOG'"}},
        {"VNA:SWEEP FREQUENCY", {"VNA:SWEEP 'FREQUENCY'"}},
        {"  VNA:ACQ:RUN  ", {"VNA:ACQuisition:RUN"}},
        // Neither short nor long: a prefix between them, or longer than the long form.
        {"VNA:FREQU:START?", {"!command"}},
        {"VNA:FREQUENCYY:START?", {"!command"}},
        {"DEV:INF:LIM:MAXPO?", {"!command"}},
        // Query and event forms are different commands.
        {"VNA:FREQ:FULL?", {"!command"}},
        {"VNA:TRAC:LIST", {"!command"}},
        {"*IDN", {"!command"}},
        {"VNA::FREQ:START?", {"!command"}},
        {"VNA:FREQ:START?:", {"!command"}},
        {"VNA:FR?EQ:START", {"!command"}},
        {"*IDN:X?", {"!command"}},
        {"?", {"!command"}},
        {":", {"!command"}},
    });
}

TEST(ScpiParser, ChainedCommandsStayInTheirBranchUnlessRooted) {
    // The branch is the last header without its final keyword. After VNA:FREQ:START a bare STOP is
    // tried as VNA:FREQ:STOP first and from the root next; that order decides between the two STOP
    // commands. Empty commands between semicolons are passed over and are no error.
    checkAll({
        {":VNA:FREQ:START 1M;STOP 2M", {"VNA:FREQuency:STARt 1000000", "VNA:FREQuency:STOP 2000000"}},
        {"VNA:FREQ:START 1M;STOP?;SPAN?",
         {"VNA:FREQuency:STARt 1000000", "VNA:FREQuency:STOP?", "VNA:FREQuency:SPAN?"}},
        // Common commands leave the branch alone.
        {"VNA:ACQ:POINTS 201;*OPC?;IFBW 100",
         {"VNA:ACQuisition:POINTS 201", "*OPC?", "VNA:ACQuisition:IFBW 100"}},
        // A leading colon goes back to the root.
        {"VNA:ACQ:RUN;:VNA:FREQ:STOP?", {"VNA:ACQuisition:RUN", "VNA:FREQuency:STOP?"}},
        // A header the branch does not have is looked up from the root.
        {"VNA:FREQ:START?;VNA:ACQ:RUN?", {"VNA:FREQuency:STARt?", "VNA:ACQuisition:RUN?"}},
        // STOP in the acquisition branch is the acquisition's, in the frequency branch the range's.
        {"VNA:ACQ:RUN;STOP", {"VNA:ACQuisition:RUN", "VNA:ACQuisition:STOP"}},
        {"VNA:FREQ:CENT 5M;STOP 7M", {"VNA:FREQuency:CENTer 5000000", "VNA:FREQuency:STOP 7000000"}},
        // A failed command leaves the branch as it was and the rest of the line still runs.
        {"VNA:FREQ:START 1M;BOGUS 3;STOP 2M",
         {"VNA:FREQuency:STARt 1000000", "!command", "VNA:FREQuency:STOP 2000000"}},
        {"*CLS;;*ESR?;", {"*CLS", "*ESR?"}},
        {"", {}},
        {"   ", {}},
    });
}

// Two kinds of failure are told apart: text that does not have the form of its parameter is a
// command error, while a well-formed number too large for its type, such as 1e30 Hz, is an
// execution error.
TEST(ScpiParser, ParametersAreTypedByTheTable) {
    // Frequencies are rounded to whole Hz, halves to the even neighbour: 1.0000000015G is
    // 1000000001.5 and becomes 1000000002, while 2.5 becomes 2. M means mega in either case. A
    // blank separates parameters, so "1 MHz" is two of them and fails. The multipliers belong to
    // frequencies, which is why 10k is no number of points. A file name without quotes keeps its
    // blanks and commas; with quotes it may also hold a semicolon, but nothing may follow the
    // closing quote.
    checkAll({
        // Frequencies: whole Hz, exact, with SI multipliers and an optional HZ in any case.
        {"VNA:FREQ:START 1000000", {"VNA:FREQuency:STARt 1000000"}},
        {"VNA:FREQ:START 1e6", {"VNA:FREQuency:STARt 1000000"}},
        {"VNA:FREQ:START 1.5E+6", {"VNA:FREQuency:STARt 1500000"}},
        {"VNA:FREQ:START 14.074M", {"VNA:FREQuency:STARt 14074000"}},
        {"VNA:FREQ:START 14.074mhz", {"VNA:FREQuency:STARt 14074000"}},
        {"VNA:FREQ:START 2.4GHz", {"VNA:FREQuency:STARt 2400000000"}},
        {"VNA:FREQ:START 100k", {"VNA:FREQuency:STARt 100000"}},
        {"VNA:FREQ:START 3MA", {"VNA:FREQuency:STARt 3000000"}},
        {"VNA:FREQ:START 7100000Hz", {"VNA:FREQuency:STARt 7100000"}},
        {"VNA:FREQ:START 1.0000000015G", {"VNA:FREQuency:STARt 1000000002"}},
        {"VNA:FREQ:START 2.5", {"VNA:FREQuency:STARt 2"}},
        {"VNA:FREQ:START +5", {"VNA:FREQuency:STARt 5"}},
        {"VNA:FREQ:SPAN -1M", {"VNA:FREQuency:SPAN -1000000"}},
        {"VNA:FREQ:START 1 MHz", {"!command"}},
        {"VNA:FREQ:START abc", {"!command"}},
        {"VNA:FREQ:START nan", {"!command"}},
        {"VNA:FREQ:START inf", {"!command"}},
        {"VNA:FREQ:START 1e", {"!command"}},
        {"VNA:FREQ:START 1X", {"!command"}},
        {"VNA:FREQ:START 1e30", {"!execution"}},
        {"VNA:FREQ:START", {"!command"}},
        {"VNA:FREQ:START 1 2", {"!command"}},
        // Whole numbers, levels, booleans.
        {"VNA:ACQ:POINTS 501", {"VNA:ACQuisition:POINTS 501"}},
        {"VNA:ACQ:POINTS 1e3", {"VNA:ACQuisition:POINTS 1000"}},
        {"VNA:ACQ:POINTS 10k", {"!command"}},
        {"VNA:STIM:LVL -10", {"VNA:STIMulus:LVL -10.0"}},
        {"VNA:STIM:LVL -7.5dBm", {"VNA:STIMulus:LVL -7.5"}},
        {"VNA:STIM:LVL +3", {"VNA:STIMulus:LVL 3.0"}},
        {"VNA:STIM:LVL 3dB", {"!command"}},
        {"VNA:STIM:LVL 1e999", {"!execution"}},
        {"VNA:ACQ:SINGLE 1", {"VNA:ACQuisition:SINGLE TRUE"}},
        {"VNA:ACQ:SINGLE on", {"VNA:ACQuisition:SINGLE TRUE"}},
        {"VNA:ACQ:SINGLE True", {"VNA:ACQuisition:SINGLE TRUE"}},
        {"VNA:ACQ:SINGLE 0", {"VNA:ACQuisition:SINGLE FALSE"}},
        {"VNA:ACQ:SINGLE OFF", {"VNA:ACQuisition:SINGLE FALSE"}},
        {"VNA:ACQ:SINGLE false", {"VNA:ACQuisition:SINGLE FALSE"}},
        {"VNA:ACQ:SINGLE 2", {"!command"}},
        {"VNA:ACQ:SINGLE YES", {"!command"}},
        // Names, separated by blanks or commas.
        {"VNA:TRAC:AT? S11 14M", {"VNA:TRACe:AT? 'S11' 14000000"}},
        {"VNA:TRAC:AT? S11,14M", {"VNA:TRACe:AT? 'S11' 14000000"}},
        {"VNA:TRAC:TOUCHSTONE? S11 S21", {"VNA:TRACe:TOUCHSTONE? 'S11' 'S21'"}},
        {"VNA:TRAC:TOUCHSTONE? S11, S21", {"VNA:TRACe:TOUCHSTONE? 'S11' 'S21'"}},
        {"VNA:TRAC:TOUCHSTONE?", {"!command"}},
        // File names: quoted (quotes doubled inside), or the rest of the command as it stands.
        {"VNA:CAL:LOAD? /home/me/my cal, 2.cal", {"VNA:CALibration:LOAD? '/home/me/my cal, 2.cal'"}},
        {"VNA:CAL:LOAD? \"a;b.cal\";*ESR?", {"VNA:CALibration:LOAD? 'a;b.cal'", "*ESR?"}},
        {"VNA:CAL:SAVE 'it''s.cal'", {"VNA:CALibration:SAVE 'it's.cal'"}},
        {"VNA:CAL:SAVE \"x.cal\" extra", {"!command"}},
        {"VNA:CAL:SAVE \"open.cal", {"!command"}},
        {"VNA:CAL:SAVE \"\"", {"!command"}},
        {"DEV:CONN", {"DEVice:CONNect"}},
        {"DEV:CONN /dev/ttyACM1", {"DEVice:CONNect '/dev/ttyACM1'"}},
        {"*ESE 36", {"*ESE 36"}},
        {"*ESR? 1", {"!command"}},
    });
}

TEST(ScpiParser, BytesThatAreNotTextFailTheWholeLine) {
    // The first line needs its length, 5 + 1 + 1 + 5 = 12, since the text would otherwise end at
    // the NUL. The others hold control characters or bytes that are not valid UTF-8.
    const std::vector<std::string> lines = {
        std::string("*IDN?\0;*IDN?", 12),
        "*IDN?\x01",
        "VNA:CAL:SAVE \xff\xfe.cal",
        "*IDN?\x7f",
        "VNA:CAL:SAVE \xc3.cal", // a lone lead byte
        "*IDN?\r*IDN?",
    };
    for (const std::string& line : lines) {
        // Exactly one failure for the line, although some lines also hold a complete *IDN?: no
        // part of it may be carried out.
        EXPECT_EQ(parsed(line), std::vector<std::string>{"!command"}) << "line: " << line;
    }
    // UTF-8 names and tabs are text.
    EXPECT_EQ(parsed("VNA:CAL:SAVE \tmessung-\xc3\xa4.cal"),
              std::vector<std::string>{"VNA:CALibration:SAVE 'messung-\xc3\xa4.cal'"});
}

TEST(ScpiParser, KeywordsMatchOnlyTheirShortOrLongForm) {
    struct Case {
        const char* table;
        const char* written;
        bool matches;
    };
    // A keyword in capitals throughout has one form, so SWEEP does not match SWEEPTYPE and the two
    // remain separate commands. MAXP does not match MAXPOWer, whose short form is MAXPOW. The
    // empty text matches nothing, which is what makes a doubled colon in a header an error.
    const Case cases[] = {
        {"FREQuency", "FREQ", true},     {"FREQuency", "frequency", true},
        {"FREQuency", "FREQUEN", false}, {"FREQuency", "FRE", false},
        {"SWEEP", "SWEEP", true},        {"SWEEPTYPE", "SWEEP", false},
        {"*IDN", "*idn", true},          {"LVL", "lvl", true},
        {"MAXPoints", "MAXP", true},     {"MAXPOWer", "MAXP", false},
        {"MAXPOWer", "maxpower", true},  {"STARt", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keywordMatches(c.table, c.written), c.matches) << c.table << " / " << c.written;
    }
}
