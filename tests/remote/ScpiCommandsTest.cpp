/*
 * Checks the command table against the world around it: the commands scripts send, the *LST? reply
 * and the man page. Lines of text go through parseLine(), and the spec pointer that comes back
 * tells which table entry was reached. Entries are told apart by address, so the table must stay
 * in place while a test runs. A new or renamed command has to agree with the list in the man page
 * as well, or the last test fails and prints the text to put there.
 */
#include "remote/ScpiCommands.hpp"

#include "remote/ScpiParser.hpp"

#include <QFile>
#include <gtest/gtest.h>
#include <set>
#include <string>

using namespace Scpi;

// The commands a LibreVNA script sends, as its programming guide writes them: each must reach
// a command of the table.
TEST(ScpiCommands, EveryLibreVnaCommandScriptsUseIsThere) {
    const char* lines[] = {
        "*IDN?",
        "*RST",
        "*CLS",
        "*ESE 4",
        "*ESE?",
        "*ESR?",
        "*OPC",
        "*OPC?",
        "*WAI",
        "*LST?",
        ":DEV:LIST?",
        ":DEV:CONN X",
        ":DEV:CONN?",
        ":DEV:DISC",
        ":DEV:MODE VNA",
        ":DEV:MODE?",
        ":DEV:INF:FWREV?",
        ":DEV:INF:LIM:MINF?",
        ":DEV:INF:LIM:MAXF?",
        ":DEV:INF:LIM:MAXP?",
        ":VNA:SWEEP FREQUENCY",
        ":VNA:SWEEP?",
        ":VNA:SWEEPTYPE LIN",
        ":VNA:SWEEPTYPE?",
        ":VNA:FREQuency:START 1",
        ":VNA:FREQuency:START?",
        ":VNA:FREQuency:STOP 1",
        ":VNA:FREQuency:STOP?",
        ":VNA:FREQuency:CENTer 1",
        ":VNA:FREQuency:CENTer?",
        ":VNA:FREQuency:SPAN 1",
        ":VNA:FREQuency:SPAN?",
        ":VNA:FREQuency:FULL",
        ":VNA:ACQuisition:POINTS 1",
        ":VNA:ACQuisition:POINTS?",
        ":VNA:ACQ:IFBW 1",
        ":VNA:ACQ:IFBW?",
        ":VNA:ACQ:AVG 1",
        ":VNA:ACQ:AVG?",
        ":VNA:ACQ:AVGLEV?",
        ":VNA:ACQ:RUN",
        ":VNA:ACQ:STOP",
        ":VNA:ACQ:RUN?",
        ":VNA:ACQ:SINGLE TRUE",
        ":VNA:ACQ:SINGLE?",
        ":VNA:ACQ:FIN?",
        ":VNA:STIMulus:LVL -10",
        ":VNA:STIMulus:LVL?",
        ":VNA:TRACe:LIST?",
        ":VNA:TRACe:DATA? S11",
        ":VNA:TRACe:AT? S11 1",
        ":VNA:TRACe:MAXAmplitude? S11",
        ":VNA:TRACe:MINAmplitude? S11",
        ":VNA:TRACe:TOUCHSTONE? S11 S21",
        ":VNA:CALibration:LOAD? a.cal",
        ":VNA:CAL:SAVE a.cal",
        ":VNA:CAL:ACTIVE?",
        ":VNA:CAL:RESET",
    };
    // A set of addresses: two lines that reach the same entry leave it smaller than the list of
    // lines.
    std::set<const CommandSpec*> reached;
    for (const char* line : lines) {
        const auto commands = parseLine(line);
        ASSERT_EQ(commands.size(), 1u) << line;
        // Ends the test before a failed command's spec is put into the set.
        ASSERT_EQ(commands[0].failure, Failure::None) << line << ": " << commands[0].reason;
        reached.insert(commands[0].spec);
    }
    EXPECT_EQ(reached.size(), std::size(lines)) << "two lines reached the same command";
}

TEST(ScpiCommands, HeadersAreUniqueAndListedByLst) {
    std::set<std::string> headers;
    const std::string list = commandList();
    for (const CommandSpec& spec : commandTable()) {
        // insert() reports false in second when the header was there before, which catches
        // duplicates in the table.
        EXPECT_TRUE(headers.insert(fullHeader(spec)).second) << fullHeader(spec);
        // The commas on both sides make it a match of whole entries: ",*ESE," is not found in
        // ",*ESE?,", as a plain search for *ESE would be. Those around the list let its first and
        // last entry match too.
        EXPECT_NE(("," + list + ",").find("," + fullHeader(spec) + ","), std::string::npos)
            << fullHeader(spec);
        // Each header parses back to its own command, in its short and its long form.
        std::string line = fullHeader(spec);
        for (const ParamSpec& param : spec.params) {
            // Adds the least a command needs to parse: nothing for an optional parameter, a trace
            // name for a word and 1 for the rest, which reads equally as a number, a boolean or a
            // file name.
            line += param.optional ? "" : param.type == ParamType::Word ? " S11" : " 1";
        }
        const auto parsed = parseLine(line);
        ASSERT_EQ(parsed.size(), 1u);
        ASSERT_NE(parsed[0].spec, nullptr) << fullHeader(spec);
        // The same entry is required, not an equal one: a header that also matched another entry
        // could come back as that one.
        EXPECT_EQ(parsed[0].spec, &spec) << fullHeader(spec);
    }
    // *LST? answers with this text as one reply line, and a line feed inside would split it in
    // two.
    EXPECT_EQ(list.find('\n'), std::string::npos);
}

// The man page's list is the table's: regenerate it from manPageCommandList() after a change.
TEST(ScpiCommands, ManPageListsEveryCommandAsTheTableHasIt) {
    QFile page(TOVALIS_TEST_DATA "/../../resources/man/tovalis-cli.1.in");
    ASSERT_TRUE(page.open(QIODevice::ReadOnly));
    const std::string text = page.readAll().toStdString();
    // A roff line that starts with .\" is a comment, so the markers do not show in the formatted
    // page.
    const std::string begin = ".\\\" SCPI commands: begin\n";
    const std::string end = ".\\\" SCPI commands: end\n";
    const size_t from = text.find(begin);
    const size_t to = text.find(end);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    // Cuts out what lies between the markers. With the 25 characters of begin found at 100 and end
    // at 400, that is 275 characters from 125 on.
    const std::string listed = text.substr(from + begin.size(), to - from - begin.size());
    EXPECT_EQ(listed, manPageCommandList()) << "Replace the man page's list by:\n" << manPageCommandList();
}
