#pragma once
// The program's logger tree: "Tovalis" and its children ("Tovalis.SweepWorker", ...).
// Every logger writes to the same sinks, attached once at start by setupLogging; until
// then (and in tests that attach nothing) records go nowhere.
#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace Logging {

enum class Level { Debug, Info, Warning, Error, Critical };

// The logger named "Tovalis" or "Tovalis." + component; created on first use.
std::shared_ptr<spdlog::logger> get(const std::string& component = {});

// Console handler on standard error at consoleLevel; when filePath is not empty, a file
// handler at DEBUG that appends to it. Throws IoError when the file cannot be opened.
void setup(Level consoleLevel, const std::string& filePath = {});

// Attaches an extra sink (tests use this to read the records); the record layout is applied.
void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
void removeSink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// Logs an exception caught where the design asks for a traceback: its type and text at ERROR.
void logException(spdlog::logger& log, const std::exception& e, const std::string& context = {});

} // namespace Logging
