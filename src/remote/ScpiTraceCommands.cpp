// VNA:TRACe: the traces of the last completed sweep.
#include "ScpiHandlers.hpp"
#include "TraceReplies.hpp"
#include "core/Errors.hpp"

namespace Scpi {

namespace {

using namespace Params;

// The traces as they stand; asking for them engages acquisition in a window left idle.
RemoteBackend::Traces traces(ScpiExecutor& x) {
    x.backend().engage();
    return x.backend().traces();
}

Reply list(ScpiExecutor&, const ParsedCommand&) {
    return "S11,S21";
}

Reply data(ScpiExecutor& x, const ParsedCommand& c) {
    return TraceReplies::data(ScpiExecutor::trace(traces(x), Args::text(c)));
}

Reply at(ScpiExecutor& x, const ParsedCommand& c) {
    return TraceReplies::at(ScpiExecutor::trace(traces(x), Args::text(c)), Args::integer(c, 1));
}

Reply maxAmplitude(ScpiExecutor& x, const ParsedCommand& c) {
    return TraceReplies::maxAmplitude(ScpiExecutor::trace(traces(x), Args::text(c)));
}

Reply minAmplitude(ScpiExecutor& x, const ParsedCommand& c) {
    return TraceReplies::minAmplitude(ScpiExecutor::trace(traces(x), Args::text(c)));
}

Reply touchstone(ScpiExecutor& x, const ParsedCommand& c) {
    const RemoteBackend::Traces held = traces(x);
    std::vector<std::string> names;
    for (const auto& arg : c.args) {
        const std::string& name = std::get<std::string>(arg);
        ScpiExecutor::trace(held, name); // an unknown trace is an error of its own
        names.push_back(Text::upper(name));
    }
    const Datapoints& s11 = ScpiExecutor::trace(held, "S11");
    if (names == std::vector<std::string>{"S11"}) {
        return TraceReplies::touchstone(s11, nullptr);
    }
    if (names.size() == 2 && names[0] != names[1]) {
        // The file's lines end in LF; an empty line ends the reply.
        return TraceReplies::touchstone(s11, &ScpiExecutor::trace(held, "S21"));
    }
    // Every reader takes a 1-port file's values for S11: S21 alone would be read as a reflection.
    throw ValueError("a Touchstone file holds S11, or S11 and S21");
}

constexpr std::array COMMANDS{
    CommandSpec{"VNA:TRACe:LIST", true, NONE, "", "The trace names: S11,S21.", list},
    CommandSpec{"VNA:TRACe:DATA", true, WORD, "TRACE",
                "The trace of the last completed sweep as [f,re,im],[f,re,im],... (Hz, linear ratio); "
                "empty before the first and while the instrument is lost.",
                data},
    CommandSpec{"VNA:TRACe:AT", true, WORD_FREQUENCY, "TRACE HZ",
                "re,im at the frequency, interpolated linearly; NaN,NaN outside the trace.", at},
    CommandSpec{
        "VNA:TRACe:MAXAmplitude", true, WORD, "TRACE",
        "f,dB of the point with the largest magnitude; NaN,NaN for an empty trace or one without a level.",
        maxAmplitude},
    CommandSpec{
        "VNA:TRACe:MINAmplitude", true, WORD, "TRACE",
        "f,dB of the point with the smallest magnitude; NaN,NaN for an empty trace or one without a level.",
        minAmplitude},
    CommandSpec{
        "VNA:TRACe:TOUCHSTONE", true, WORDS, "TRACE...",
        "A Touchstone file of the traces (S11: 1-port; S11 and S21: 2-port with zero S12 and S22; S21 "
        "alone is an execution error): each file line ends in LF, and an empty line ends the reply.",
        touchstone},
};

} // namespace

std::span<const CommandSpec> traceCommands() {
    return COMMANDS;
}

} // namespace Scpi
