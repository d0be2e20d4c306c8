#pragma once
// Reading a line of SCPI: commands chained with ';', headers in short or long form in any
// letter case, an optional leading colon, and parameters typed by the command table.
// Pure: no state beyond the line, so it can be fuzzed and tested by tables of cases.
#include "ScpiCommands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Scpi {

// The classes of the event status register that a failed command raises.
enum class Failure {
    None,
    Command,   // unknown header, bad syntax, a parameter of the wrong type
    Execution, // a well-formed value that cannot be used (a number out of every range)
};

using Argument = std::variant<int64_t, double, bool, std::string>;

struct ParsedCommand {
    const CommandSpec* spec = nullptr; // null when failure is set
    std::vector<Argument> args;        // one per parameter given, typed by the spec
    std::string text;                  // the command as written, for the log
    Failure failure = Failure::None;
    std::string reason;
};

// Lines longer than this are discarded whole by the server.
inline constexpr size_t MAX_LINE_BYTES = size_t{1} << 20;

// Parses one line (without its line end). A line that is not text (control characters other
// than tab, or bytes that are not UTF-8) gives one command failure for the whole line.
// Commands after a failed one are still parsed, each on its own.
//
// Chaining: the first command starts at the root; a later one with a leading colon too, one
// without stays in the branch of the command before it (":VNA:FREQ:STAR 1M;STOP 2M"), and is
// looked up from the root when that branch has no such header. Common commands (*IDN?)
// leave the branch as it was.
std::vector<ParsedCommand> parseLine(std::string_view line);

// Numbers as the parameters take them, suffix included. failure is None when read, Command
// when the text is no such number, Execution when it is one but beyond every range.
struct NumberResult {
    Failure failure = Failure::Command;
    int64_t integer = 0;
    double real = 0;
};
NumberResult parseFrequency(std::string_view text);
NumberResult parseInteger(std::string_view text);
NumberResult parseReal(std::string_view text);
// 1, 0, ON, OFF, TRUE, FALSE in any letter case.
std::optional<bool> parseBoolean(std::string_view text);

// Whether the keyword written matches the table's keyword, in its short or long form.
bool keywordMatches(std::string_view tableKeyword, std::string_view written);

} // namespace Scpi
