#pragma once
// The remote-control command tree: one table from which the parser matches headers, *LST?
// answers and the man page's command list is written. Headers are written the SCPI way: the
// upper-case part of each keyword is its short form, the whole keyword its long form.
#include <span>
#include <string>
#include <string_view>

namespace Scpi {

enum class Command {
    Idn,
    Reset,
    ClearStatus,
    SetEventEnable,
    EventEnable,
    EventStatus,
    OperationComplete,
    OperationCompleteQuery,
    Wait,
    ListCommands,
    DeviceList,
    DeviceConnect,
    DeviceConnected,
    DeviceDisconnect,
    SetDeviceMode,
    DeviceMode,
    FirmwareRevision,
    MinFrequency,
    MaxFrequency,
    MaxPoints,
    MinBandwidth,
    MaxBandwidth,
    MinLevel,
    MaxLevel,
    SetSweep,
    Sweep,
    SetSweepType,
    SweepType,
    SetStart,
    Start,
    SetStop,
    Stop,
    SetCenter,
    Center,
    SetSpan,
    Span,
    FullSpan,
    SetPoints,
    Points,
    SetBandwidth,
    Bandwidth,
    SetAverages,
    Averages,
    AveragingLevel,
    Run,
    Halt,
    Running,
    SetSingle,
    Single,
    Finished,
    LimitResult,
    SetLevel,
    Level,
    TraceList,
    TraceData,
    TraceAt,
    TraceMaxAmplitude,
    TraceMinAmplitude,
    TraceTouchstone,
    CalibrationLoad,
    CalibrationSave,
    CalibrationActive,
    CalibrationReset,
};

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
    Command command;
    std::string_view header; // "VNA:FREQuency:STARt" or "*IDN"
    bool query;
    std::span<const ParamSpec> params;
    std::string_view synopsis; // the parameters as the man page shows them, "" for none
    std::string_view help;     // one sentence for the man page
};

// Every command, in the order *LST? and the man page list them.
std::span<const CommandSpec> commandTable();

// The header as sent: "VNA:FREQuency:STARt?" for a query.
std::string fullHeader(const CommandSpec& spec);

// The *LST? reply: every header, separated by commas.
std::string commandList();

// The man page's command list in roff, one tagged paragraph per command.
std::string manPageCommandList();

} // namespace Scpi
