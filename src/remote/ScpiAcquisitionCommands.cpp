// The sweep and its acquisition: VNA:SWEEP, VNA:FREQuency, VNA:ACQuisition and VNA:STIMulus.
#include "ScpiHandlers.hpp"
#include "core/Errors.hpp"
#include "core/NumberText.hpp"

#include <algorithm>
#include <limits>

namespace Scpi {

namespace {

using namespace Params;
using S = RemoteBackend::Settings;

// Passes the value through so that the check can sit inside an assignment; 0 is allowed, unlike in
// positive().
int64_t nonNegative(int64_t v, const char* what) {
    if (v < 0) {
        throw ValueError(std::string("negative ") + what);
    }
    return v;
}

int64_t positive(int64_t v, const char* what) {
    if (v <= 0) {
        throw ValueError(std::string(what) + " must be above 0");
    }
    return v;
}

// Caps the top end only, so callers pass values already checked by positive(). 3000000000 becomes
// 2147483647, where a bare cast would turn it negative.
int clampToInt(int64_t v) {
    return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max()));
}

// The centre of a range: whole Hz, or half of one for an odd span.
std::string centreText(int64_t start, int64_t stop) {
    // Halving the span instead of the sum of both ends cannot overflow for non-negative
    // frequencies. For 100 to 105 the span is 5, the whole part is 100 + 2 = 102, and the odd span
    // adds ".5", giving "102.5".
    const int64_t span = stop - start;
    std::string out = std::to_string(start + span / 2);
    if (span % 2 != 0) {
        out += ".5";
    }
    return out;
}

// A range of the given span around centre, kept at or above 0 Hz.
void placeRange(S& s, int64_t centre, int64_t span) {
    // Saturates rather than wraps: a centre or span near the top of the integer range is coerced
    // by the backend, not turned into a negative stop.
    const int64_t half = span / 2;
    // The upper part takes the odd hertz, so the width stays exact: span 5 around 100 splits into
    // 2 and 3 and gives 98 to 103.
    const int64_t upper = span - half;
    // Cutting at 0 does not push the stop up to make good the loss. Centre 10 with span 100 gives
    // 0 to 60, so both the span and the centre read back differently from what was asked.
    s.start = std::max<int64_t>(0, centre - half);
    s.stop = centre > std::numeric_limits<int64_t>::max() - upper ? std::numeric_limits<int64_t>::max()
                                                                  : centre + upper;
}

// A setting changed from what is in force now.
template <typename Change> Reply change(ScpiExecutor& x, Change&& edit) {
    // Starts from the complete settings, so a command for one field hands the others on as they
    // are. The edit may throw on a bad argument; apply() is then never reached and nothing
    // changes.
    S s = x.backend().settings();
    edit(s);
    x.apply(s);
    return std::nullopt;
}

// Accepts the one sweep type there is, in either spelling and in upper or lower case, and changes
// no setting, so it does not restart acquisition. Any other word throws.
Reply setSweep(ScpiExecutor&, const ParsedCommand& c) {
    const std::string type = Text::upper(Args::text(c));
    if (type != "FREQUENCY" && type != "FREQ") {
        throw ValueError("sweep type " + Args::text(c) + " is not offered");
    }
    return std::nullopt;
}

Reply sweep(ScpiExecutor&, const ParsedCommand&) {
    return "FREQUENCY";
}

Reply setSweepType(ScpiExecutor& x, const ParsedCommand& c) {
    const std::string type = Text::upper(Args::text(c));
    if (type != "LIN" && type != "LOG") {
        throw ValueError("spacing " + Args::text(c) + " is not LIN or LOG");
    }
    // The check above leaves only two words, so whatever is not LOG here is LIN.
    return change(x, [&](S& s) { s.logarithmic = type == "LOG"; });
}

Reply sweepType(ScpiExecutor& x, const ParsedCommand&) {
    return x.backend().settings().logarithmic ? "LOG" : "LIN";
}

Reply setStart(ScpiExecutor& x, const ParsedCommand& c) {
    return change(x, [&](S& s) {
        s.start = nonNegative(Args::integer(c), "frequency");
        // Keeps stop at or above start, which the backend relies on. With 1 to 2 GHz in force, a
        // start of 3 GHz gives 3 to 3 GHz, a zero span, until the script sends a new stop. A
        // script moving the range upwards can therefore send start first and stop second.
        s.stop = std::max(s.stop, s.start);
    });
}

Reply start(ScpiExecutor& x, const ParsedCommand&) {
    return std::to_string(x.backend().settings().start);
}

Reply setStop(ScpiExecutor& x, const ParsedCommand& c) {
    return change(x, [&](S& s) {
        s.stop = nonNegative(Args::integer(c), "frequency");
        // The mirror of setStart: with 1 to 2 GHz in force, a stop of 500 MHz pulls start down to
        // 500 MHz as well.
        s.start = std::min(s.start, s.stop);
    });
}

Reply stop(ScpiExecutor& x, const ParsedCommand&) {
    return std::to_string(x.backend().settings().stop);
}

Reply setCenter(ScpiExecutor& x, const ParsedCommand& c) {
    // The old span is passed by value, so it is computed before placeRange() overwrites start and
    // stop.
    return change(x,
                  [&](S& s) { placeRange(s, nonNegative(Args::integer(c), "frequency"), s.stop - s.start); });
}

Reply center(ScpiExecutor& x, const ParsedCommand&) {
    const S s = x.backend().settings();
    return centreText(s.start, s.stop);
}

Reply setSpan(ScpiExecutor& x, const ParsedCommand& c) {
    return change(x, [&](S& s) {
        // The centre is rounded down to whole hertz, so an odd span loses its half: 100 to 105 has
        // its centre at 102.5, but a new span of 10 is laid around 102 and gives 97 to 107.
        placeRange(s, s.start + (s.stop - s.start) / 2, nonNegative(Args::integer(c), "span"));
    });
}

Reply span(ScpiExecutor& x, const ParsedCommand&) {
    const S s = x.backend().settings();
    return std::to_string(s.stop - s.start);
}

Reply fullSpan(ScpiExecutor& x, const ParsedCommand&) {
    // Comes before limits() is read, since the range to sweep is that of the connected instrument.
    x.requireDevice();
    const RemoteBackend::Limits limits = x.backend().limits();
    return change(x, [&](S& s) {
        s.start = limits.minFrequency;
        s.stop = limits.maxFrequency;
    });
}

Reply setPoints(ScpiExecutor& x, const ParsedCommand& c) {
    // Zero and negative counts are refused before the cap, while a count that is merely too large
    // goes on to the backend, which coerces it to what the instrument can do.
    return change(x, [&](S& s) { s.points = clampToInt(positive(Args::integer(c), "points")); });
}

Reply points(ScpiExecutor& x, const ParsedCommand&) {
    return std::to_string(x.backend().settings().points);
}

Reply setBandwidth(ScpiExecutor& x, const ParsedCommand& c) {
    // Stays 64 bits wide as the setting does, so unlike points and averages it needs no cap.
    return change(x, [&](S& s) { s.bandwidth = positive(Args::integer(c), "IF bandwidth"); });
}

Reply bandwidth(ScpiExecutor& x, const ParsedCommand&) {
    return std::to_string(x.backend().settings().bandwidth);
}

Reply setAverages(ScpiExecutor& x, const ParsedCommand& c) {
    return change(x, [&](S& s) { s.averages = clampToInt(positive(Args::integer(c), "averages")); });
}

Reply averages(ScpiExecutor& x, const ParsedCommand&) {
    return std::to_string(x.backend().settings().averages);
}

// Asking for measurement data counts as wanting acquisition, so engage() comes before the read.
// The settings queries above leave it out and can be polled without starting anything.
Reply averagingLevel(ScpiExecutor& x, const ParsedCommand&) {
    x.backend().engage();
    return std::to_string(x.backend().averagingLevel());
}

Reply run(ScpiExecutor& x, const ParsedCommand&) {
    x.backend().run();
    return std::nullopt;
}

// Not called stop because that name is taken in this namespace by the query for the stop
// frequency.
Reply halt(ScpiExecutor& x, const ParsedCommand&) {
    x.backend().stop();
    return std::nullopt;
}

// Reports the state without engage(), so asking whether acquisition runs does not itself start it.
Reply running(ScpiExecutor& x, const ParsedCommand&) {
    return Text::boolean(x.backend().running());
}

Reply setSingle(ScpiExecutor& x, const ParsedCommand& c) {
    x.backend().setSingle(Args::boolean(c));
    return std::nullopt;
}

Reply single(ScpiExecutor& x, const ParsedCommand&) {
    return Text::boolean(x.backend().single());
}

Reply finished(ScpiExecutor& x, const ParsedCommand&) {
    // A script may poll this without ever sending RUN; engaging first lets a backend start the
    // pass being waited for.
    x.backend().engage();
    return Text::boolean(x.backend().finished());
}

Reply limitResult(ScpiExecutor& x, const ParsedCommand&) {
    // Engages before either check below, so a query that ends in an error has still asked for
    // acquisition, and a later one can succeed once a pass has completed.
    x.backend().engage();
    const RemoteBackend::LimitSetup limits = x.backend().limitLines();
    if (limits.sets.empty()) {
        throw ValueError("no limit lines are set");
    }
    const RemoteBackend::Traces traces = x.backend().traces();
    // Before the first pass the snapshot may be null or hold an empty list; both are reported as
    // an error rather than judged as PASS or FAIL.
    if (!traces.s11 || traces.s11->empty()) {
        throw ValueError("no sweep has completed");
    }
    // S21 can be missing when S11 is present; the check then gets an empty list in its place.
    const Datapoints none;
    return check_sweep(limits.sets, *traces.s11, traces.s21 ? *traces.s21 : none, limits.options).text();
}

Reply setLevel(ScpiExecutor& x, const ParsedCommand& c) {
    // No sign check here, since levels in dBm are commonly negative; the backend coerces the value
    // to what the instrument offers.
    return change(x, [&](S& s) { s.level = Args::real(c); });
}

Reply level(ScpiExecutor& x, const ParsedCommand&) {
    return shortest_double(x.backend().settings().level);
}

// A setting and its query share one pattern in two entries, told apart by the flag after it: true
// marks the query. The session uses that flag to drop queries while too many replies wait unread,
// so it must match what the handler does. Handlers of the false entries return nullopt, which
// sends nothing back.
constexpr std::array COMMANDS{
    CommandSpec{"VNA:SWEEP", false, WORD, "FREQUENCY",
                "The sweep type; frequency sweeps only (POWER is an execution error).", setSweep},
    CommandSpec{"VNA:SWEEP", true, NONE, "", "FREQUENCY.", sweep},
    CommandSpec{"VNA:SWEEPTYPE", false, WORD, "LIN|LOG", "Linear or logarithmic segment spacing.",
                setSweepType},
    CommandSpec{"VNA:SWEEPTYPE", true, NONE, "", "LIN or LOG.", sweepType},
    CommandSpec{"VNA:FREQuency:STARt", false, FREQUENCY, "HZ",
                "The first frequency; a stop frequency below it moves up to it.", setStart},
    CommandSpec{"VNA:FREQuency:STARt", true, NONE, "", "The first frequency in force, in Hz.", start},
    CommandSpec{"VNA:FREQuency:STOP", false, FREQUENCY, "HZ",
                "The last frequency; a start frequency above it moves down to it.", setStop},
    CommandSpec{"VNA:FREQuency:STOP", true, NONE, "", "The last frequency in force, in Hz.", stop},
    CommandSpec{"VNA:FREQuency:CENTer", false, FREQUENCY, "HZ", "The centre frequency; the span stays.",
                setCenter},
    CommandSpec{"VNA:FREQuency:CENTer", true, NONE, "", "The centre frequency in force, in Hz.", center},
    CommandSpec{"VNA:FREQuency:SPAN", false, FREQUENCY, "HZ",
                "The span around the centre frequency; a negative span is an execution error.", setSpan},
    CommandSpec{"VNA:FREQuency:SPAN", true, NONE, "", "The span in force, in Hz.", span},
    CommandSpec{"VNA:FREQuency:FULL", false, NONE, "", "Sweeps the instrument's whole range.", fullSpan},
    CommandSpec{"VNA:ACQuisition:POINTS", false, INTEGER, "N",
                "Points per sweep, coerced to what the instrument's segments can make.", setPoints},
    CommandSpec{"VNA:ACQuisition:POINTS", true, NONE, "", "Points per sweep in force.", points},
    CommandSpec{"VNA:ACQuisition:IFBW", false, FREQUENCY, "HZ",
                "IF bandwidth, coerced to the instrument's nearest setting (or its fixed one).",
                setBandwidth},
    CommandSpec{"VNA:ACQuisition:IFBW", true, NONE, "", "IF bandwidth in force, in Hz.", bandwidth},
    CommandSpec{"VNA:ACQuisition:AVG", false, INTEGER, "N", "Reads averaged into every point.", setAverages},
    CommandSpec{"VNA:ACQuisition:AVG", true, NONE, "", "Reads averaged into every point, in force.",
                averages},
    CommandSpec{"VNA:ACQuisition:AVGLEVel", true, NONE, "",
                "Reads averaged into the trace data of the last completed sweep (0 before the first).",
                averagingLevel},
    CommandSpec{"VNA:ACQuisition:RUN", false, NONE, "", "Starts acquiring.", run},
    CommandSpec{"VNA:ACQuisition:STOP", false, NONE, "", "Stops acquiring.", halt},
    CommandSpec{"VNA:ACQuisition:RUN", true, NONE, "", "TRUE while acquiring, else FALSE.", running},
    CommandSpec{"VNA:ACQuisition:SINGLE", false, BOOLEAN, "BOOL",
                "Single mode: acquisition stops after one whole sweep.", setSingle},
    CommandSpec{"VNA:ACQuisition:SINGLE", true, NONE, "", "TRUE in single mode, else FALSE.", single},
    CommandSpec{
        "VNA:ACQuisition:FINished", true, NONE, "",
        "TRUE once a whole sweep with the settings in force has completed, else FALSE (also while the "
        "instrument is lost).",
        finished},
    CommandSpec{"VNA:ACQuisition:LIMit", true, NONE, "",
                "PASS or FAIL: the limit lines against the last completed sweep.", limitResult},
    CommandSpec{"VNA:STIMulus:LVL", false, REAL, "DBM",
                "Stimulus level, coerced to the instrument's nearest (or its fixed one).", setLevel},
    CommandSpec{"VNA:STIMulus:LVL", true, NONE, "", "Stimulus level in force, in dBm.", level},
};

} // namespace

// The span refers to the table above, which lives as long as the program, so callers may keep it.
std::span<const CommandSpec> acquisitionCommands() {
    return COMMANDS;
}

} // namespace Scpi
