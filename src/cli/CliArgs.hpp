#pragma once
// A small option parser for the subcommands of tovalis-cli: long options with an optional
// short form, flags or options with one value, positional arguments.
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

struct OptionSpec {
    std::string longName;  // without the dashes
    char shortName = 0;    // 0: none
    std::string metavar;   // empty: a flag
    std::string help;
};

struct CommandSpec {
    std::string name;
    std::string positionals; // shown in the usage line, e.g. "INPUT OUTPUT"
    std::string description;
    std::vector<OptionSpec> options;
    int minPositionals = 0;
    int maxPositionals = 0;
};

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ParsedArgs {
public:
    bool has(const std::string& name) const { return flags_.count(name) || values_.count(name); }
    std::optional<std::string> value(const std::string& name) const;
    const std::vector<std::string>& positionals() const { return positionals_; }

private:
    friend ParsedArgs parseArgs(const CommandSpec&, const std::vector<std::string>&);
    std::set<std::string> flags_;
    std::map<std::string, std::string> values_;
    std::vector<std::string> positionals_;
};

// The options every subcommand takes (-h, -d, -D FILE) are added by these functions.
ParsedArgs parseArgs(const CommandSpec& command, const std::vector<std::string>& args);
std::string usageLine(const CommandSpec& command);
std::string helpText(const CommandSpec& command);
