#pragma once
// The subcommands of tovalis-cli. Each returns the process exit status: 0 success,
// 1 failure (message already on standard error), 2 usage error.
#include "CliArgs.hpp"
#include "core/RFTools.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILURE_STATUS = 1;
inline constexpr int EXIT_USAGE = 2;

struct Command {
    CommandSpec syntax;
    int (*run)(const ParsedArgs& args);
};

const std::vector<Command>& commands();

int runPorts(const ParsedArgs& args);
int runInfo(const ParsedArgs& args);
int runSweep(const ParsedArgs& args);
int runConvert(const ParsedArgs& args);
int runCorrect(const ParsedArgs& args);
int runSimulate(const ParsedArgs& args);
int runScreenshot(const ParsedArgs& args);
int runAnalyse(const ParsedArgs& args);
int runTdr(const ParsedArgs& args);
std::string tdrDescription();
int runCalibrate(const ParsedArgs& args);
int runMarker(const ParsedArgs& args);
std::string markerDescription();
int runCheck(const ParsedArgs& args);
int runServe(const ParsedArgs& args);
int runDeembed(const ParsedArgs& args);
int runGate(const ParsedArgs& args);
CommandSpec deembedSyntax();
CommandSpec gateSyntax();
CommandSpec calibrateSyntax();

// Shared helpers of the commands.
void printError(const std::string& message);
// The whole text as a decimal whole number (one optional minus sign); empty otherwise.
std::optional<long long> parse_whole_number_text(std::string_view text);
// Whole-number option value; UsageError naming the option otherwise.
long long wholeNumberOption(const ParsedArgs& args, const std::string& name, long long fallback);
double decimalOption(const ParsedArgs& args, const std::string& name, double fallback);

class Calibration;
// A calibration file computed with the standards it records (ideal for older files);
// ValueError/IoError with the reason.
std::shared_ptr<Calibration> loadCalibration(const std::string& path);

class Touchstone;
// A Touchstone file with at least one S11 point; IoError/ValueError naming the path otherwise.
Touchstone readTouchstone(const std::string& path);
// Touchstone::save with the path in the message of a failure.
void saveTouchstone(const Touchstone& ts, const std::string& path, int count);
// Csv::save with the path in the message of a failure; s21 empty for a 1-port table.
void saveCsv(const Datapoints& s11, const Datapoints& s21, const std::string& path);
