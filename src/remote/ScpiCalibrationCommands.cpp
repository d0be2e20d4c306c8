// VNA:CALibration: the calibration in force.
#include "ScpiHandlers.hpp"
#include "core/Logging.hpp"

namespace Scpi {

namespace {

using namespace Params;

// A std::exception from the backend is turned into the reply FALSE and one info line, so a failed
// load sets no event status bit. If it left this handler, ScpiExecutor::execute would record an
// execution error and the query would get no reply.
Reply load(ScpiExecutor& x, const ParsedCommand& c) {
    bool loaded = false;
    try {
        loaded = x.backend().loadCalibration(Args::text(c));
    } catch (const std::exception& e) {
        Logging::get("Remote")->info("Calibration not loaded from {}: {}", Args::text(c), e.what());
    }
    return Text::boolean(loaded);
}

// Exceptions are left to ScpiExecutor::execute, which sets the execution error bit. The command
// has no reply either way, so a client sees a failed save only in the event status register.
Reply save(ScpiExecutor& x, const ParsedCommand& c) {
    x.backend().saveCalibration(Args::text(c));
    return std::nullopt;
}

Reply active(ScpiExecutor& x, const ParsedCommand&) {
    switch (x.backend().calibration()) {
    case RemoteBackend::CalibrationKind::OnePort:
        return "1-Port";
    case RemoteBackend::CalibrationKind::TwoPort:
        return "2-Port";
    case RemoteBackend::CalibrationKind::None:
        break;
    }
    return "None";
}

Reply reset(ScpiExecutor& x, const ParsedCommand&) {
    x.backend().resetCalibration();
    return std::nullopt;
}

constexpr std::array COMMANDS{
    CommandSpec{"VNA:CALibration:LOAD", true, TEXT, "FILE",
                "Loads and applies a calibration file: TRUE, or FALSE when it cannot.", load},
    CommandSpec{"VNA:CALibration:SAVE", false, TEXT, "FILE", "Saves the calibration in force to a file.",
                save},
    CommandSpec{"VNA:CALibration:ACTIVE", true, NONE, "", "The calibration in force: None, 1-Port or 2-Port.",
                active},
    CommandSpec{"VNA:CALibration:RESET", false, NONE, "", "Removes the calibration.", reset},
};

} // namespace

// The span points into COMMANDS, which has static storage, so it stays valid for the whole run.
std::span<const CommandSpec> calibrationCommands() {
    return COMMANDS;
}

} // namespace Scpi
