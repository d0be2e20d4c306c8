/*
 * Runs parsed commands against the backend and turns whatever goes wrong into event status bits.
 * execute() first reports a failure found by the parser, then calls the handler from the command's
 * table entry; exceptions from the handler and errors reported from outside end in fail(), which
 * sets the bit and writes a limited log. *OPC is a flag that acquisitionChanged() settles once the
 * backend has nothing pending, so that method must be called whenever the acquisition changes.
 */
#include "ScpiExecutor.hpp"

#include "ScpiHandlers.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"

using Scpi::ParsedCommand;

namespace {

// Counts bytes of the command, not of the log text: an unprintable byte takes four characters, so
// 200 of them give 800 and the dots.
constexpr size_t LOGGED_COMMAND_BYTES = 200;
constexpr int LOGGED_ERRORS_PER_SECOND = 20;

spdlog::logger& log() {
    static const auto logger = Logging::get("Remote");
    return *logger;
}

// The command for the log: printable, and short even when the line was not.
std::string printable(std::string_view text) {
    std::string out;
    for (char c : text.substr(0, LOGGED_COMMAND_BYTES)) {
        // Made unsigned first, since char may be signed: a byte such as 0xE9 would be negative and
        // index outside HEX. Byte 0x0A gives digits 0 and 10, written as \x0a.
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

} // namespace

ScpiExecutor::ScpiExecutor(RemoteBackend& backend)
    : backend_(backend) {}

bool ScpiExecutor::acquisitionPending() const {
    return backend_.running() && !backend_.finished();
}

// spec may be null, which is tested before it is read; such a command never waits, so its error is
// raised without delay.
bool ScpiExecutor::mustWait(const ParsedCommand& command) const {
    return command.spec != nullptr && command.spec->waitsForAcquisition && acquisitionPending();
}

// Does nothing unless *OPC is armed and nothing is pending, so extra calls are harmless. Disarming
// along with setting the bit makes one *OPC set it once, even if the register is read and cleared
// afterwards.
void ScpiExecutor::acquisitionChanged() {
    if (opcArmed_ && !acquisitionPending()) {
        opcArmed_ = false;
        esr_ |= OPERATION_COMPLETE;
    }
}

void ScpiExecutor::deviceLost(const std::string& reason) {
    fail(DEVICE_ERROR, "Device error", "(instrument lost)", reason);
    // Nothing is pending any more: an armed *OPC completes.
    acquisitionChanged();
}

// The armed *OPC is dropped too; otherwise an acquisition that ends later would set bit 0 in the
// register just cleared.
void ScpiExecutor::clearStatus() {
    esr_ = 0;
    opcArmed_ = false;
}

uint8_t ScpiExecutor::takeEventStatus() {
    const uint8_t esr = esr_;
    esr_ = 0;
    return esr;
}

void ScpiExecutor::armOperationComplete() {
    opcArmed_ = true;
    // Checked at once, because with nothing pending there may be no later change to complete the
    // *OPC.
    acquisitionChanged();
}

void ScpiExecutor::fail(uint8_t bit, const std::string& what, const std::string& command,
                        const std::string& reason) {
    // Set before the log limit is applied, so errors that are not logged still show in the
    // register.
    esr_ |= bit;
    const auto now = std::chrono::steady_clock::now();
    // The second runs from the first error after the previous one expired. Within it errors 1 to
    // 20 are logged, the 21st writes the notice below, and later ones are silent.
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

// The failure checks come first because spec is used without a null test further down. Waiting is
// not handled here: the caller has to ask mustWait() before calling this.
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
        return command.spec->handler(*this, command);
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

const Datapoints& ScpiExecutor::trace(const RemoteBackend::Traces& traces, const std::string& name) {
    // Static because a reference to it is returned: a known trace without data yields this empty
    // one, while an unknown name throws. For a trace with data the reference leads into the
    // snapshot, so the caller must keep traces alive while using it.
    static const Datapoints none;
    const std::string u = Scpi::Text::upper(name);
    const DataSnapshot* list = u == "S11" ? &traces.s11 : u == "S21" ? &traces.s21 : nullptr;
    if (list == nullptr) {
        throw ValueError("no trace " + name);
    }
    return *list ? **list : none;
}
