#include "ScpiCommands.hpp"

#include <array>

namespace Scpi {

namespace {

using enum Command;
using enum ParamType;

constexpr std::array<ParamSpec, 0> NONE{};
constexpr std::array FREQUENCY{ParamSpec{Frequency}};
constexpr std::array INTEGER{ParamSpec{Integer}};
constexpr std::array REAL{ParamSpec{Real}};
constexpr std::array BOOLEAN{ParamSpec{Boolean}};
constexpr std::array WORD{ParamSpec{Word}};
constexpr std::array OPTIONAL_TEXT{ParamSpec{Text, true}};
constexpr std::array TEXT{ParamSpec{Text}};
constexpr std::array WORD_FREQUENCY{ParamSpec{Word}, ParamSpec{Frequency}};
constexpr std::array WORDS{ParamSpec{Word, false, true}};

constexpr std::array TABLE{
    CommandSpec{Idn, "*IDN", true, NONE, "",
                "Identification: Tovalis, the instrument type, its serial number or port, and the program "
                "version, separated by commas."},
    CommandSpec{Reset, "*RST", false, NONE, "",
                "Resets the sweep settings to their defaults and starts acquiring again."},
    CommandSpec{ClearStatus, "*CLS", false, NONE, "", "Clears the event status register."},
    CommandSpec{SetEventEnable, "*ESE", false, INTEGER, "MASK",
                "Sets the event status enable register (0 to 255)."},
    CommandSpec{EventEnable, "*ESE", true, NONE, "", "The event status enable register."},
    CommandSpec{EventStatus, "*ESR", true, NONE, "",
                "The event status register, which this query clears: 1 operation complete, 4 query error "
                "(a reply was lost), 16 execution error, 32 command error."},
    CommandSpec{OperationComplete, "*OPC", false, NONE, "",
                "Sets bit 0 (value 1) of the event status register once the pending acquisition is done."},
    CommandSpec{OperationCompleteQuery, "*OPC", true, NONE, "",
                "Replies 1 once the pending acquisition is done; later commands wait until then."},
    CommandSpec{Wait, "*WAI", false, NONE, "", "Later commands wait until the pending acquisition is done."},
    CommandSpec{ListCommands, "*LST", true, NONE, "", "Every command header, separated by commas."},

    CommandSpec{DeviceList, "DEVice:LIST", true, NONE, "",
                "The ports of the instruments found, separated by commas."},
    CommandSpec{DeviceConnect, "DEVice:CONNect", false, OPTIONAL_TEXT, "[PORT]",
                "Connects to the instrument on PORT. Without PORT the instrument already connected stays; "
                "when none is, the first one found is connected."},
    CommandSpec{DeviceConnected, "DEVice:CONNect", true, NONE, "",
                "The port (or serial number) of the connected instrument, or \"Not connected\"."},
    CommandSpec{DeviceDisconnect, "DEVice:DISConnect", false, NONE, "", "Disconnects the instrument."},
    CommandSpec{SetDeviceMode, "DEVice:MODE", false, WORD, "VNA",
                "The instrument's mode; these instruments have the VNA mode only."},
    CommandSpec{DeviceMode, "DEVice:MODE", true, NONE, "", "VNA."},
    CommandSpec{FirmwareRevision, "DEVice:INFo:FWREVision", true, NONE, "",
                "The instrument's firmware version."},
    CommandSpec{MinFrequency, "DEVice:INFo:LIMits:MINFrequency", true, NONE, "",
                "The lowest frequency the instrument sweeps, in Hz."},
    CommandSpec{MaxFrequency, "DEVice:INFo:LIMits:MAXFrequency", true, NONE, "",
                "The highest frequency the instrument sweeps, in Hz."},
    CommandSpec{MaxPoints, "DEVice:INFo:LIMits:MAXPoints", true, NONE, "",
                "The most points one sweep can have."},
    CommandSpec{MinBandwidth, "DEVice:INFo:LIMits:MINIFBW", true, NONE, "",
                "The narrowest IF bandwidth, in Hz."},
    CommandSpec{MaxBandwidth, "DEVice:INFo:LIMits:MAXIFBW", true, NONE, "",
                "The widest IF bandwidth, in Hz."},
    CommandSpec{MinLevel, "DEVice:INFo:LIMits:MINPOWer", true, NONE, "",
                "The lowest stimulus level, in dBm."},
    CommandSpec{MaxLevel, "DEVice:INFo:LIMits:MAXPOWer", true, NONE, "",
                "The highest stimulus level, in dBm."},

    CommandSpec{SetSweep, "VNA:SWEEP", false, WORD, "FREQUENCY",
                "The sweep type; frequency sweeps only (POWER is an execution error)."},
    CommandSpec{Sweep, "VNA:SWEEP", true, NONE, "", "FREQUENCY."},
    CommandSpec{SetSweepType, "VNA:SWEEPTYPE", false, WORD, "LIN|LOG",
                "Linear or logarithmic segment spacing."},
    CommandSpec{SweepType, "VNA:SWEEPTYPE", true, NONE, "", "LIN or LOG."},
    CommandSpec{SetStart, "VNA:FREQuency:STARt", false, FREQUENCY, "HZ",
                "The first frequency; a stop frequency below it moves up to it."},
    CommandSpec{Start, "VNA:FREQuency:STARt", true, NONE, "", "The first frequency in force, in Hz."},
    CommandSpec{SetStop, "VNA:FREQuency:STOP", false, FREQUENCY, "HZ",
                "The last frequency; a start frequency above it moves down to it."},
    CommandSpec{Stop, "VNA:FREQuency:STOP", true, NONE, "", "The last frequency in force, in Hz."},
    CommandSpec{SetCenter, "VNA:FREQuency:CENTer", false, FREQUENCY, "HZ",
                "The centre frequency; the span stays."},
    CommandSpec{Center, "VNA:FREQuency:CENTer", true, NONE, "", "The centre frequency in force, in Hz."},
    CommandSpec{SetSpan, "VNA:FREQuency:SPAN", false, FREQUENCY, "HZ",
                "The span around the centre frequency; a negative span is an execution error."},
    CommandSpec{Span, "VNA:FREQuency:SPAN", true, NONE, "", "The span in force, in Hz."},
    CommandSpec{FullSpan, "VNA:FREQuency:FULL", false, NONE, "", "Sweeps the instrument's whole range."},
    CommandSpec{SetPoints, "VNA:ACQuisition:POINTS", false, INTEGER, "N",
                "Points per sweep, coerced to what the instrument's segments can make."},
    CommandSpec{Points, "VNA:ACQuisition:POINTS", true, NONE, "", "Points per sweep in force."},
    CommandSpec{SetBandwidth, "VNA:ACQuisition:IFBW", false, FREQUENCY, "HZ",
                "IF bandwidth, coerced to the instrument's nearest setting (or its fixed one)."},
    CommandSpec{Bandwidth, "VNA:ACQuisition:IFBW", true, NONE, "", "IF bandwidth in force, in Hz."},
    CommandSpec{SetAverages, "VNA:ACQuisition:AVG", false, INTEGER, "N", "Reads averaged into every point."},
    CommandSpec{Averages, "VNA:ACQuisition:AVG", true, NONE, "",
                "Reads averaged into every point, in force."},
    CommandSpec{AveragingLevel, "VNA:ACQuisition:AVGLEVel", true, NONE, "",
                "Reads averaged into the trace data of the last completed sweep (0 before the first)."},
    CommandSpec{Run, "VNA:ACQuisition:RUN", false, NONE, "", "Starts acquiring."},
    CommandSpec{Halt, "VNA:ACQuisition:STOP", false, NONE, "", "Stops acquiring."},
    CommandSpec{Running, "VNA:ACQuisition:RUN", true, NONE, "", "TRUE while acquiring, else FALSE."},
    CommandSpec{SetSingle, "VNA:ACQuisition:SINGLE", false, BOOLEAN, "BOOL",
                "Single mode: acquisition stops after one whole sweep."},
    CommandSpec{Single, "VNA:ACQuisition:SINGLE", true, NONE, "", "TRUE in single mode, else FALSE."},
    CommandSpec{Finished, "VNA:ACQuisition:FINished", true, NONE, "",
                "TRUE once a whole sweep with the settings in force has completed, else FALSE."},
    CommandSpec{LimitResult, "VNA:ACQuisition:LIMit", true, NONE, "",
                "PASS or FAIL: the limit lines against the last completed sweep."},
    CommandSpec{SetLevel, "VNA:STIMulus:LVL", false, REAL, "DBM",
                "Stimulus level, coerced to the instrument's nearest (or its fixed one)."},
    CommandSpec{Level, "VNA:STIMulus:LVL", true, NONE, "", "Stimulus level in force, in dBm."},

    CommandSpec{TraceList, "VNA:TRACe:LIST", true, NONE, "", "The trace names: S11,S21."},
    CommandSpec{TraceData, "VNA:TRACe:DATA", true, WORD, "TRACE",
                "The trace of the last completed sweep as [f,re,im],[f,re,im],... (Hz, linear ratio); "
                "empty before the first."},
    CommandSpec{TraceAt, "VNA:TRACe:AT", true, WORD_FREQUENCY, "TRACE HZ",
                "re,im at the frequency, interpolated linearly; NaN,NaN outside the trace."},
    CommandSpec{TraceMaxAmplitude, "VNA:TRACe:MAXAmplitude", true, WORD, "TRACE",
                "f,dB of the point with the largest magnitude; NaN,NaN for an empty trace."},
    CommandSpec{TraceMinAmplitude, "VNA:TRACe:MINAmplitude", true, WORD, "TRACE",
                "f,dB of the point with the smallest magnitude; NaN,NaN for an empty trace."},
    CommandSpec{TraceTouchstone, "VNA:TRACe:TOUCHSTONE", true, WORDS, "TRACE...",
                "A Touchstone file of the traces (S11: 1-port; S11 and S21: 2-port with zero S12 and S22): "
                "each file line ends in LF, and an empty line ends the reply."},

    CommandSpec{CalibrationLoad, "VNA:CALibration:LOAD", true, TEXT, "FILE",
                "Loads and applies a calibration file: TRUE, or FALSE when it cannot."},
    CommandSpec{CalibrationSave, "VNA:CALibration:SAVE", false, TEXT, "FILE",
                "Saves the calibration in force to a file."},
    CommandSpec{CalibrationActive, "VNA:CALibration:ACTIVE", true, NONE, "",
                "The calibration in force: None, 1-Port or 2-Port."},
    CommandSpec{CalibrationReset, "VNA:CALibration:RESET", false, NONE, "", "Removes the calibration."},
};

// roff: a leading dot or quote would start a request, and a backslash an escape.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

} // namespace

std::span<const CommandSpec> commandTable() {
    return TABLE;
}

std::string fullHeader(const CommandSpec& spec) {
    std::string h(spec.header);
    if (spec.query) {
        h += '?';
    }
    return h;
}

std::string commandList() {
    std::string out;
    for (const CommandSpec& spec : TABLE) {
        if (!out.empty()) {
            out += ',';
        }
        out += fullHeader(spec);
    }
    return out;
}

std::string manPageCommandList() {
    std::string out;
    for (const CommandSpec& spec : TABLE) {
        out += ".TP\n";
        if (spec.synopsis.empty()) {
            out += ".B " + roff(fullHeader(spec));
        } else {
            out += ".BI \"" + roff(fullHeader(spec)) + " \" \"" + roff(spec.synopsis) + "\"";
        }
        out += '\n';
        out += roff(spec.help);
        out += '\n';
    }
    return out;
}

} // namespace Scpi
