// The IEEE 488.2 common commands: identification, reset, the event status register and the
// synchronisation with acquisition.
#include "ScpiHandlers.hpp"
#include "core/About.hpp"
#include "core/Errors.hpp"

namespace Scpi {

namespace {

using namespace Params;
using Text::field;

// The reply keeps four fields with or without an instrument: when there is none, the second reads
// "Not connected" and the third is empty. field() turns commas in the instrument's own texts into
// spaces, so they cannot add a field.
Reply identify(ScpiExecutor& x, const ParsedCommand&) {
    const auto device = x.backend().device();
    return "Tovalis," + (device ? field(device->type) : std::string("Not connected")) + "," +
           (device ? field(device->id) : std::string()) + "," + std::string(About::VERSION);
}

Reply reset(ScpiExecutor& x, const ParsedCommand&) {
    x.backend().resetSettings();
    return std::nullopt;
}

// Besides the register this disarms a waiting *OPC; the enable mask keeps its value.
Reply clearStatus(ScpiExecutor& x, const ParsedCommand&) {
    x.clearStatus();
    return std::nullopt;
}

Reply setEventEnable(ScpiExecutor& x, const ParsedCommand& c) {
    const int64_t mask = Args::integer(c);
    // The range is checked before the cast, because a uint8_t would wrap: 256 would become 0 and
    // -1 would become 255. A refused mask leaves the old one in force and ends as an execution
    // error.
    if (mask < 0 || mask > 255) {
        throw ValueError("mask outside 0 to 255");
    }
    x.setEventEnable(static_cast<uint8_t>(mask));
    return std::nullopt;
}

Reply eventEnable(ScpiExecutor& x, const ParsedCommand&) {
    return std::to_string(x.eventEnable());
}

// Reading clears the register. After one execution error and one command error the reply is 48 (16
// + 32), and a second *ESR? replies 0 if nothing has happened in between.
Reply eventStatus(ScpiExecutor& x, const ParsedCommand&) {
    return std::to_string(x.takeEventStatus());
}

// With no acquisition pending, bit 0 is set before this returns; otherwise a later
// acquisitionChanged() sets it. Later commands are not held up, unlike with *OPC? and *WAI.
Reply operationComplete(ScpiExecutor& x, const ParsedCommand&) {
    x.armOperationComplete();
    return std::nullopt;
}

// The server holds these until nothing is pending; they run only then.
Reply operationCompleteQuery(ScpiExecutor&, const ParsedCommand&) {
    return "1";
}

// Nothing to do here: the waiting comes from the table entry's last value, waitsForAcquisition,
// which ScpiExecutor::mustWait() reads before the command is run.
Reply wait(ScpiExecutor&, const ParsedCommand&) {
    return std::nullopt;
}

Reply listCommands(ScpiExecutor&, const ParsedCommand&) {
    return commandList();
}

// A header with both a setting and a query form has two entries that differ in the query flag,
// each with its own parameters and handler. The trailing true on *OPC? and *WAI is
// waitsForAcquisition; entries without it default to false.
constexpr std::array COMMANDS{
    CommandSpec{"*IDN", true, NONE, "",
                "Identification: Tovalis, the instrument type, its serial number or port, and the program "
                "version, separated by commas.",
                identify},
    CommandSpec{"*RST", false, NONE, "",
                "Resets the sweep settings to their defaults and starts acquiring again.", reset},
    CommandSpec{"*CLS", false, NONE, "", "Clears the event status register.", clearStatus},
    CommandSpec{"*ESE", false, INTEGER, "MASK", "Sets the event status enable register (0 to 255).",
                setEventEnable},
    CommandSpec{"*ESE", true, NONE, "", "The event status enable register.", eventEnable},
    CommandSpec{"*ESR", true, NONE, "",
                "The event status register, which this query clears: 1 operation complete, 4 query error "
                "(a reply was lost), 8 device-dependent error (the instrument was lost), 16 execution error, "
                "32 command error.",
                eventStatus},
    CommandSpec{"*OPC", false, NONE, "",
                "Sets bit 0 (value 1) of the event status register once the pending acquisition is done.",
                operationComplete},
    CommandSpec{"*OPC", true, NONE, "",
                "Replies 1 once the pending acquisition is done; later commands wait until then.",
                operationCompleteQuery, true},
    CommandSpec{"*WAI", false, NONE, "", "Later commands wait until the pending acquisition is done.", wait,
                true},
    CommandSpec{"*LST", true, NONE, "", "Every command header, separated by commas.", listCommands},
};

} // namespace

std::span<const CommandSpec> commonCommands() {
    return COMMANDS;
}

} // namespace Scpi
