// The DEVice branch: finding, connecting and describing the instrument.
#include "ScpiHandlers.hpp"
#include "core/Errors.hpp"
#include "core/NumberText.hpp"

namespace Scpi {

namespace {

using namespace Params;
using Text::field;

// With no instrument found the reply is an empty string, which is still a reply and not the
// std::nullopt of a command that does not answer. field() keeps a comma within a port name from
// looking like a separator.
Reply list(ScpiExecutor& x, const ParsedCommand&) {
    std::string out;
    for (const std::string& port : x.backend().devices()) {
        out += (out.empty() ? "" : ",") + field(port);
    }
    return out;
}

// PORT is optional, so the argument list may be empty; Args::text() would then throw from at(0)
// and the command would end as an execution error. The backend gets an empty string for a missing
// port.
Reply connect(ScpiExecutor& x, const ParsedCommand& c) {
    x.backend().connectDevice(c.args.empty() ? std::string() : Args::text(c));
    return std::nullopt;
}

// Having no instrument is an ordinary answer here, so this asks the backend directly and not
// through requireDevice(), which would throw and leave the query without a reply.
Reply connected(ScpiExecutor& x, const ParsedCommand&) {
    const auto device = x.backend().device();
    return device ? field(device->id) : std::string("Not connected");
}

Reply disconnect(ScpiExecutor& x, const ParsedCommand&) {
    x.backend().disconnectDevice();
    return std::nullopt;
}

// The comparison ignores letter case, so "vna" is accepted. VNA is the only mode, so accepting it
// changes nothing; another word raises ValueError, which ends as an execution error.
Reply setMode(ScpiExecutor&, const ParsedCommand& c) {
    if (Text::upper(Args::text(c)) != "VNA") {
        throw ValueError("mode " + Args::text(c) + " is not offered");
    }
    return std::nullopt;
}

Reply mode(ScpiExecutor&, const ParsedCommand&) {
    return "VNA";
}

// Without an instrument requireDevice() throws IoError: the client gets no reply and the execution
// error bit is set.
Reply firmware(ScpiExecutor& x, const ParsedCommand&) {
    return field(x.requireDevice().firmware);
}

// One of the connected instrument's limits, as a whole number or as a level.
template <auto Member> Reply limit(ScpiExecutor& x, const ParsedCommand&) {
    // Called only for its exception; the device it returns is dropped. It keeps the query from
    // answering with limits when no instrument is connected.
    x.requireDevice();
    const auto value = x.backend().limits().*Member;
    // The branch is chosen at compile time from the member's type, so each instance compiles one
    // conversion only. value is const, which the trait ignores.
    if constexpr (std::is_floating_point_v<decltype(value)>) {
        return shortest_double(value);
    } else {
        return std::to_string(value);
    }
}

using L = RemoteBackend::Limits;

// Each limit<&L::...> is a separate function with the member fixed at compile time, which lets it
// serve as the plain function pointer that Handler requires. A new limit needs only a member in
// Limits and an entry here.
constexpr std::array COMMANDS{
    CommandSpec{"DEVice:LIST", true, NONE, "", "The ports of the instruments found, separated by commas.",
                list},
    CommandSpec{"DEVice:CONNect", false, OPTIONAL_TEXT, "[PORT]",
                "Connects to the instrument on PORT. Without PORT (or with the port in use) the instrument "
                "connected stays; one that was lost, or is being disconnected, is connected again at once; "
                "when none was connected, the first one found is.",
                connect},
    CommandSpec{"DEVice:CONNect", true, NONE, "",
                "The port (or serial number) of the connected instrument, or \"Not connected\".", connected},
    CommandSpec{"DEVice:DISConnect", false, NONE, "", "Disconnects the instrument.", disconnect},
    CommandSpec{"DEVice:MODE", false, WORD, "VNA",
                "The instrument's mode; these instruments have the VNA mode only.", setMode},
    CommandSpec{"DEVice:MODE", true, NONE, "", "VNA.", mode},
    CommandSpec{"DEVice:INFo:FWREVision", true, NONE, "", "The instrument's firmware version.", firmware},
    CommandSpec{"DEVice:INFo:LIMits:MINFrequency", true, NONE, "",
                "The lowest frequency the instrument sweeps, in Hz.", limit<&L::minFrequency>},
    CommandSpec{"DEVice:INFo:LIMits:MAXFrequency", true, NONE, "",
                "The highest frequency the instrument sweeps, in Hz.", limit<&L::maxFrequency>},
    CommandSpec{"DEVice:INFo:LIMits:MAXPoints", true, NONE, "", "The most points one sweep can have.",
                limit<&L::maxPoints>},
    CommandSpec{"DEVice:INFo:LIMits:MINIFBW", true, NONE, "", "The narrowest IF bandwidth, in Hz.",
                limit<&L::minBandwidth>},
    CommandSpec{"DEVice:INFo:LIMits:MAXIFBW", true, NONE, "", "The widest IF bandwidth, in Hz.",
                limit<&L::maxBandwidth>},
    CommandSpec{"DEVice:INFo:LIMits:MINPOWer", true, NONE, "", "The lowest stimulus level, in dBm.",
                limit<&L::minLevel>},
    CommandSpec{"DEVice:INFo:LIMits:MAXPOWer", true, NONE, "", "The highest stimulus level, in dBm.",
                limit<&L::maxLevel>},
};

} // namespace

std::span<const CommandSpec> deviceCommands() {
    return COMMANDS;
}

} // namespace Scpi
