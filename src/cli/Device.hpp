#pragma once
#include "CliArgs.hpp"

#include <memory>
#include <string>

class VNA;

// Opens --port and detects the instrument as the window's connect button does.
// Throws IoError when the port cannot be opened or the device fails to answer.
std::shared_ptr<VNA> connectDevice(const ParsedArgs& args);
// The same for a port given otherwise.
std::shared_ptr<VNA> connectPort(const std::string& port);
