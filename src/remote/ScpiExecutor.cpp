#include "ScpiExecutor.hpp"

#include "TraceReplies.hpp"
#include "core/About.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"
#include "core/NumberText.hpp"

#include <algorithm>
#include <limits>

using Scpi::Command;
using Scpi::ParsedCommand;

namespace {

const std::string TRUE_TEXT = "TRUE";
const std::string FALSE_TEXT = "FALSE";
constexpr size_t LOGGED_COMMAND_BYTES = 200;
constexpr int LOGGED_ERRORS_PER_SECOND = 20;

spdlog::logger& log() {
    static const auto logger = Logging::get("Remote");
    return *logger;
}

const std::string& boolText(bool b) {
    return b ? TRUE_TEXT : FALSE_TEXT;
}

// Texts from the instrument inside a reply: no line end may break the framing, and no comma
// may split a field.
std::string field(std::string_view text) {
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == ','; }, ' ');
    return out;
}

// The command for the log: printable, and short even when the line was not.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, LOGGED_COMMAND_BYTES)) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u >= 0x7F) {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[u >> 4];
            out += HEX[u & 15];
        } else {
            out += c;
        }
    }
    if (text.size() > LOGGED_COMMAND_BYTES) {
        out += "...";
    }
    return out;
}

std::string frequencyText(int64_t f) {
    return std::to_string(f);
}

// The centre of a range: whole Hz, or half of one for an odd span.
std::string centreText(int64_t start, int64_t stop) {
    const int64_t span = stop - start;
    std::string out = std::to_string(start + span / 2);
    if (span % 2 != 0) {
        out += ".5";
    }
    return out;
}

int clampToInt(int64_t v) {
    return static_cast<int>(std::min<int64_t>(v, std::numeric_limits<int>::max()));
}

// A range of the given span around centre, kept at or above 0 Hz.
void placeRange(RemoteBackend::Settings& s, int64_t centre, int64_t span) {
    // Saturates rather than wraps: a centre or span near the top of the integer range is coerced
    // by the backend, not turned into a negative stop.
    const int64_t half = span / 2;
    const int64_t upper = span - half;
    s.start = std::max<int64_t>(0, centre - half);
    s.stop = centre > std::numeric_limits<int64_t>::max() - upper ? std::numeric_limits<int64_t>::max()
                                                                  : centre + upper;
}

int64_t integerArg(const ParsedCommand& c, size_t i = 0) {
    return std::get<int64_t>(c.args.at(i));
}

const std::string& textArg(const ParsedCommand& c, size_t i = 0) {
    return std::get<std::string>(c.args.at(i));
}

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return out;
}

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

} // namespace

ScpiExecutor::ScpiExecutor(RemoteBackend& backend)
    : backend_(backend) {}

bool ScpiExecutor::acquisitionPending() const {
    return backend_.running() && !backend_.finished();
}

bool ScpiExecutor::mustWait(const ParsedCommand& command) const {
    return command.spec != nullptr &&
           (command.spec->command == Command::Wait ||
            command.spec->command == Command::OperationCompleteQuery) &&
           acquisitionPending();
}

void ScpiExecutor::acquisitionChanged() {
    if (opcArmed_ && !acquisitionPending()) {
        opcArmed_ = false;
        esr_ |= OPERATION_COMPLETE;
    }
}

void ScpiExecutor::fail(uint8_t bit, const std::string& what, const std::string& command,
                        const std::string& reason) {
    esr_ |= bit;
    const auto now = std::chrono::steady_clock::now();
    if (now - logSecond_ >= std::chrono::seconds(1)) {
        logSecond_ = now;
        loggedThisSecond_ = 0;
    }
    if (++loggedThisSecond_ <= LOGGED_ERRORS_PER_SECOND) {
        log().info("{} ({}): {}", what, printable(reason), printable(command));
    } else if (loggedThisSecond_ == LOGGED_ERRORS_PER_SECOND + 1) {
        log().info("More errors this second are not logged");
    }
}

void ScpiExecutor::replyLost(const ParsedCommand& command) {
    fail(QUERY_ERROR, "Query error", command.text, "reply lost: the client does not read");
}

void ScpiExecutor::lineTooLong() {
    fail(COMMAND_ERROR, "Command error", "(discarded)", "line over 1 MiB");
}

std::optional<std::string> ScpiExecutor::execute(const ParsedCommand& command) {
    if (command.failure == Scpi::Failure::Command) {
        fail(COMMAND_ERROR, "Command error", command.text, command.reason);
        return std::nullopt;
    }
    if (command.failure == Scpi::Failure::Execution) {
        fail(EXECUTION_ERROR, "Execution error", command.text, command.reason);
        return std::nullopt;
    }
    log().debug("Command: {}", printable(command.text));
    try {
        return run(command);
    } catch (const std::exception& e) {
        fail(EXECUTION_ERROR, "Execution error", command.text, e.what());
    }
    return std::nullopt;
}

RemoteBackend::Settings ScpiExecutor::apply(const RemoteBackend::Settings& wanted) {
    return backend_.applySettings(wanted);
}

RemoteBackend::Device ScpiExecutor::requireDevice() const {
    auto device = backend_.device();
    if (!device) {
        throw IoError("no instrument connected");
    }
    return *device;
}

const Datapoints& ScpiExecutor::trace(const RemoteBackend::Traces& traces, const std::string& name) const {
    static const Datapoints none;
    const std::string u = upper(name);
    const DataSnapshot* list = u == "S11" ? &traces.s11 : u == "S21" ? &traces.s21 : nullptr;
    if (list == nullptr) {
        throw ValueError("no trace " + name);
    }
    return *list ? **list : none;
}

std::optional<std::string> ScpiExecutor::run(const ParsedCommand& c) {
    using S = RemoteBackend::Settings;
    switch (c.spec->command) {
    case Command::Idn: {
        const auto device = backend_.device();
        return "Tovalis," + (device ? field(device->type) : std::string("Not connected")) + "," +
               (device ? field(device->id) : std::string()) + "," + std::string(About::VERSION);
    }
    case Command::Reset:
        backend_.resetSettings();
        return std::nullopt;
    case Command::ClearStatus:
        esr_ = 0;
        opcArmed_ = false;
        return std::nullopt;
    case Command::SetEventEnable: {
        const int64_t mask = integerArg(c);
        if (mask < 0 || mask > 255) {
            throw ValueError("mask outside 0 to 255");
        }
        ese_ = static_cast<uint8_t>(mask);
        return std::nullopt;
    }
    case Command::EventEnable:
        return std::to_string(ese_);
    case Command::EventStatus: {
        const uint8_t esr = esr_;
        esr_ = 0;
        return std::to_string(esr);
    }
    case Command::OperationComplete:
        opcArmed_ = true;
        acquisitionChanged();
        return std::nullopt;
    case Command::OperationCompleteQuery:
        return "1";
    case Command::Wait:
        return std::nullopt;
    case Command::ListCommands:
        return Scpi::commandList();

    case Command::DeviceList: {
        std::string out;
        for (const std::string& port : backend_.devices()) {
            out += (out.empty() ? "" : ",") + field(port);
        }
        return out;
    }
    case Command::DeviceConnect:
        backend_.connectDevice(c.args.empty() ? std::string() : textArg(c));
        return std::nullopt;
    case Command::DeviceConnected: {
        const auto device = backend_.device();
        return device ? field(device->id) : std::string("Not connected");
    }
    case Command::DeviceDisconnect:
        backend_.disconnectDevice();
        return std::nullopt;
    case Command::SetDeviceMode:
        if (upper(textArg(c)) != "VNA") {
            throw ValueError("mode " + textArg(c) + " is not offered");
        }
        return std::nullopt;
    case Command::DeviceMode:
        return "VNA";
    case Command::FirmwareRevision:
        return field(requireDevice().firmware);
    case Command::MinFrequency:
        requireDevice();
        return frequencyText(backend_.limits().minFrequency);
    case Command::MaxFrequency:
        requireDevice();
        return frequencyText(backend_.limits().maxFrequency);
    case Command::MaxPoints:
        requireDevice();
        return std::to_string(backend_.limits().maxPoints);
    case Command::MinBandwidth:
        requireDevice();
        return frequencyText(backend_.limits().minBandwidth);
    case Command::MaxBandwidth:
        requireDevice();
        return frequencyText(backend_.limits().maxBandwidth);
    case Command::MinLevel:
        requireDevice();
        return shortest_double(backend_.limits().minLevel);
    case Command::MaxLevel:
        requireDevice();
        return shortest_double(backend_.limits().maxLevel);

    case Command::SetSweep: {
        const std::string type = upper(textArg(c));
        if (type != "FREQUENCY" && type != "FREQ") {
            throw ValueError("sweep type " + textArg(c) + " is not offered");
        }
        return std::nullopt;
    }
    case Command::Sweep:
        return "FREQUENCY";
    case Command::SetSweepType: {
        const std::string type = upper(textArg(c));
        if (type != "LIN" && type != "LOG") {
            throw ValueError("spacing " + textArg(c) + " is not LIN or LOG");
        }
        S s = backend_.settings();
        s.logarithmic = type == "LOG";
        apply(s);
        return std::nullopt;
    }
    case Command::SweepType:
        return backend_.settings().logarithmic ? "LOG" : "LIN";
    case Command::SetStart: {
        S s = backend_.settings();
        s.start = nonNegative(integerArg(c), "frequency");
        s.stop = std::max(s.stop, s.start);
        apply(s);
        return std::nullopt;
    }
    case Command::Start:
        return frequencyText(backend_.settings().start);
    case Command::SetStop: {
        S s = backend_.settings();
        s.stop = nonNegative(integerArg(c), "frequency");
        s.start = std::min(s.start, s.stop);
        apply(s);
        return std::nullopt;
    }
    case Command::Stop:
        return frequencyText(backend_.settings().stop);
    case Command::SetCenter: {
        S s = backend_.settings();
        placeRange(s, nonNegative(integerArg(c), "frequency"), s.stop - s.start);
        apply(s);
        return std::nullopt;
    }
    case Command::Center: {
        const S s = backend_.settings();
        return centreText(s.start, s.stop);
    }
    case Command::SetSpan: {
        S s = backend_.settings();
        placeRange(s, s.start + (s.stop - s.start) / 2, nonNegative(integerArg(c), "span"));
        apply(s);
        return std::nullopt;
    }
    case Command::Span: {
        const S s = backend_.settings();
        return frequencyText(s.stop - s.start);
    }
    case Command::FullSpan: {
        requireDevice();
        const RemoteBackend::Limits limits = backend_.limits();
        S s = backend_.settings();
        s.start = limits.minFrequency;
        s.stop = limits.maxFrequency;
        apply(s);
        return std::nullopt;
    }
    case Command::SetPoints: {
        S s = backend_.settings();
        s.points = clampToInt(positive(integerArg(c), "points"));
        apply(s);
        return std::nullopt;
    }
    case Command::Points:
        return std::to_string(backend_.settings().points);
    case Command::SetBandwidth: {
        S s = backend_.settings();
        s.bandwidth = positive(integerArg(c), "IF bandwidth");
        apply(s);
        return std::nullopt;
    }
    case Command::Bandwidth:
        return frequencyText(backend_.settings().bandwidth);
    case Command::SetAverages: {
        S s = backend_.settings();
        s.averages = clampToInt(positive(integerArg(c), "averages"));
        apply(s);
        return std::nullopt;
    }
    case Command::Averages:
        return std::to_string(backend_.settings().averages);
    case Command::AveragingLevel:
        return std::to_string(backend_.averagingLevel());
    case Command::Run:
        backend_.run();
        return std::nullopt;
    case Command::Halt:
        backend_.stop();
        return std::nullopt;
    case Command::Running:
        return boolText(backend_.running());
    case Command::SetSingle:
        backend_.setSingle(std::get<bool>(c.args.at(0)));
        return std::nullopt;
    case Command::Single:
        return boolText(backend_.single());
    case Command::Finished:
        return boolText(backend_.finished());
    case Command::LimitResult: {
        const RemoteBackend::LimitSetup limits = backend_.limitLines();
        if (limits.sets.empty()) {
            throw ValueError("no limit lines are set");
        }
        const RemoteBackend::Traces traces = backend_.traces();
        if (!traces.s11 || traces.s11->empty()) {
            throw ValueError("no sweep has completed");
        }
        const Datapoints none;
        return check_sweep(limits.sets, *traces.s11, traces.s21 ? *traces.s21 : none, limits.options).text();
    }
    case Command::SetLevel: {
        S s = backend_.settings();
        s.level = std::get<double>(c.args.at(0));
        apply(s);
        return std::nullopt;
    }
    case Command::Level:
        return shortest_double(backend_.settings().level);

    case Command::TraceList:
        return "S11,S21";
    case Command::TraceData:
        return TraceReplies::data(trace(backend_.traces(), textArg(c)));
    case Command::TraceAt:
        return TraceReplies::at(trace(backend_.traces(), textArg(c)), integerArg(c, 1));
    case Command::TraceMaxAmplitude:
        return TraceReplies::maxAmplitude(trace(backend_.traces(), textArg(c)));
    case Command::TraceMinAmplitude:
        return TraceReplies::minAmplitude(trace(backend_.traces(), textArg(c)));
    case Command::TraceTouchstone: {
        const RemoteBackend::Traces traces = backend_.traces();
        std::vector<const Datapoints*> lists;
        std::vector<std::string> names;
        for (const auto& arg : c.args) {
            lists.push_back(&trace(traces, std::get<std::string>(arg)));
            names.push_back(upper(std::get<std::string>(arg)));
        }
        std::string text;
        if (names.size() == 1) {
            text = TraceReplies::touchstone(*lists[0], nullptr);
        } else if (names.size() == 2 && names[0] != names[1]) {
            const bool s11First = names[0] == "S11";
            text = TraceReplies::touchstone(*lists[s11First ? 0 : 1], lists[s11First ? 1 : 0]);
        } else {
            throw ValueError("a Touchstone file holds S11, or S11 and S21");
        }
        // The file's lines end in LF; an empty line ends the reply.
        return text;
    }

    case Command::CalibrationLoad: {
        bool loaded = false;
        try {
            loaded = backend_.loadCalibration(textArg(c));
        } catch (const std::exception& e) {
            log().info("Calibration not loaded from {}: {}", textArg(c), e.what());
        }
        return boolText(loaded);
    }
    case Command::CalibrationSave:
        backend_.saveCalibration(textArg(c));
        return std::nullopt;
    case Command::CalibrationActive:
        switch (backend_.calibration()) {
        case RemoteBackend::CalibrationKind::OnePort:
            return "1-Port";
        case RemoteBackend::CalibrationKind::TwoPort:
            return "2-Port";
        case RemoteBackend::CalibrationKind::None:
            break;
        }
        return "None";
    case Command::CalibrationReset:
        backend_.resetCalibration();
        return std::nullopt;
    }
    return std::nullopt;
}
