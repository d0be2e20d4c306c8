#pragma once
// The remote-control command tree: one table that declares every command once, with its
// header, parameters, help text and handler; the parser matches headers in it, the executor
// runs its handlers, *LST? and the man page's command list are written from it. Headers are
// written the SCPI way: the upper-case part of each keyword is its short form, the whole
// keyword its long form.
#include <optional>
#include <span>
#include <string>
#include <string_view>

class ScpiExecutor;

namespace Scpi {

struct ParsedCommand;
// A query's reply without its line end; none for a command that does not answer.
using Reply = std::optional<std::string>;
// Carries out a parsed command on the executor's backend and registers. Throws IoError or
// ValueError for an execution error.
using Handler = Reply (*)(ScpiExecutor& executor, const ParsedCommand& command);

enum class ParamType {
    Frequency, // Hz, whole; suffixes K, M (mega), MA, G, optionally followed by HZ
    Integer,   // whole number; a fraction rounds half to even
    Real,      // decimal number; a DBM suffix is allowed
    Boolean,   // 1, 0, ON, OFF, TRUE, FALSE
    Word,      // a keyword or a name, kept as written
    Text,      // a quoted string, or the rest of the command when it is the last parameter
};

struct ParamSpec {
    ParamType type;
    bool optional = false;
    bool repeated = false; // one or more, to the end of the command
};

struct CommandSpec {
    std::string_view header; // "VNA:FREQuency:STARt" or "*IDN"
    bool query;
    std::span<const ParamSpec> params;
    std::string_view synopsis; // the parameters as the man page shows them, "" for none
    std::string_view help;     // one sentence for the man page
    Handler handler;
    // *WAI and *OPC?: later commands wait while an acquisition is pending.
    bool waitsForAcquisition = false;
};

// Every command, in the order *LST? and the man page list them.
std::span<const CommandSpec> commandTable();

// The groups the table is made of, each declared beside its handlers.
std::span<const CommandSpec> commonCommands();
std::span<const CommandSpec> deviceCommands();
std::span<const CommandSpec> acquisitionCommands();
std::span<const CommandSpec> traceCommands();
std::span<const CommandSpec> calibrationCommands();

// The header as sent: "VNA:FREQuency:STARt?" for a query.
std::string fullHeader(const CommandSpec& spec);

// The *LST? reply: every header, separated by commas.
std::string commandList();

// The man page's command list in roff, one tagged paragraph per command.
std::string manPageCommandList();

} // namespace Scpi
