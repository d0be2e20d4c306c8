#pragma once
// Carries out parsed commands on a backend and keeps the event status register of one client.
// Errors never produce a reply: they set the register's bit and are logged at info level with
// the command (at most 20 a second, so that a client sending garbage cannot flood the log).
// The commands' handlers (in the command table) work through the members below.
#include "RemoteBackend.hpp"
#include "ScpiParser.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

class ScpiExecutor {
public:
    // Event status register bits.
    static constexpr uint8_t OPERATION_COMPLETE = 1;
    static constexpr uint8_t QUERY_ERROR = 4;
    static constexpr uint8_t DEVICE_ERROR = 8;
    static constexpr uint8_t EXECUTION_ERROR = 16;
    static constexpr uint8_t COMMAND_ERROR = 32;

    explicit ScpiExecutor(RemoteBackend& backend);

    // The reply without its line end, for a query that answers. A failed parse raises its
    // error here.
    std::optional<std::string> execute(const Scpi::ParsedCommand& command);

    // *WAI and *OPC? hold every later command while an acquisition is pending.
    bool mustWait(const Scpi::ParsedCommand& command) const;
    bool acquisitionPending() const;
    // The backend's acquisition changed: completes an armed *OPC.
    void acquisitionChanged();
    // The instrument was lost: the device-dependent error.
    void deviceLost(const std::string& reason);

    // A reply that could not be queued for the client.
    void replyLost(const Scpi::ParsedCommand& command);
    // A line over the length limit, discarded unread.
    void lineTooLong();

    uint8_t eventStatus() const { return esr_; }

    // ---- For the handlers ----
    RemoteBackend& backend() { return backend_; }
    // Puts settings in force as the backend coerces them.
    RemoteBackend::Settings apply(const RemoteBackend::Settings& wanted);
    // The connected instrument; IoError when there is none.
    RemoteBackend::Device requireDevice() const;
    // The named trace ("S11", "S21" in any letter case) of traces; ValueError for another name.
    static const Datapoints& trace(const RemoteBackend::Traces& traces, const std::string& name);
    void clearStatus();
    // Returns the event status register and clears it.
    uint8_t takeEventStatus();
    uint8_t eventEnable() const { return ese_; }
    void setEventEnable(uint8_t mask) { ese_ = mask; }
    // *OPC: bit 0 is set once the pending acquisition is done.
    void armOperationComplete();

private:
    void fail(uint8_t bit, const std::string& what, const std::string& command, const std::string& reason);

    RemoteBackend& backend_;
    uint8_t esr_ = 0;
    uint8_t ese_ = 0;
    bool opcArmed_ = false;
    // A client sending garbage must not flood the log: errors logged in the current second.
    std::chrono::steady_clock::time_point logSecond_{};
    int loggedThisSecond_ = 0;
};
