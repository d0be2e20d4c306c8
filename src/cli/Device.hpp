#pragma once
// The instrument of a command: an instrument session on --port, opened as the window opens one.
#include "CliArgs.hpp"

#include <memory>
#include <string>

class InstrumentSession;

// The event loop every session needs for its reports; made once for the whole command.
void ensureCliApplication();
// A session open on --port (UsageError without it). Throws IoError when the port cannot be
// opened or no instrument answers on it.
std::unique_ptr<InstrumentSession> openSession(const ParsedArgs& args);
// The same for a port given otherwise.
std::unique_ptr<InstrumentSession> openSession(const std::string& port);
