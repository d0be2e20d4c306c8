/*
 * Turns a CommandSpec and the raw argument list into ParsedArgs, and renders the same spec as
 * usage line and help, so what is accepted and what is shown share one source. Values stay text
 * here; the commands convert them and check which options they need. Bad input is thrown as
 * UsageError.
 */
#include "CliArgs.hpp"

#include <algorithm>

namespace {

// The shared options go first, and the lookups below take the first match, so a command cannot
// redefine --help or --debug. The lookups return pointers into this vector, which parseArgs keeps
// alive while it uses them.
std::vector<OptionSpec> withCommon(const CommandSpec& command) {
    std::vector<OptionSpec> all = {
        {"help", 'h', "", "show this help message and exit"},
        {"debug", 'd', "", "Set loglevel to debug"},
        {"debug-file", 'D', "FILE", "File to write debug logging output to"},
    };
    all.insert(all.end(), command.options.begin(), command.options.end());
    return all;
}

const OptionSpec* findLong(const std::vector<OptionSpec>& all, const std::string& name) {
    auto it = std::find_if(all.begin(), all.end(), [&](const OptionSpec& o) { return o.longName == name; });
    return it == all.end() ? nullptr : &*it;
}

const OptionSpec* findShort(const std::vector<OptionSpec>& all, char c) {
    auto it = std::find_if(all.begin(), all.end(), [&](const OptionSpec& o) { return o.shortName == c; });
    return it == all.end() ? nullptr : &*it;
}

} // namespace

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
    auto it = values_.find(name);
    if (it == values_.end()) {
        return std::nullopt;
    }
    return it->second;
}

ParsedArgs parseArgs(const CommandSpec& command, const std::vector<std::string>& args) {
    const std::vector<OptionSpec> all = withCommon(command);
    ParsedArgs out;
    bool onlyPositionals = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is too short to be an option and counts as a positional, as does everything
        // after "--".
        if (onlyPositionals || arg.size() < 2 || arg[0] != '-' ||
            (arg[1] >= '0' && arg[1] <= '9')) { // "-5" is a value, not an option
            out.positionals_.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyPositionals = true;
            continue;
        }
        const OptionSpec* opt = nullptr;
        std::optional<std::string> inlineValue;
        if (arg.rfind("--", 0) == 0) {
            std::string name = arg.substr(2);
            // Splits at the first '=' only: "--notes=a=b" gives the value "a=b". "--notes=" gives
            // an empty value, which still counts as present.
            if (auto eq = name.find('='); eq != std::string::npos) {
                inlineValue = name.substr(eq + 1);
                name.resize(eq);
            }
            opt = findLong(all, name);
        } else {
            opt = findShort(all, arg[1]);
            // "-Dlog.txt" gives the value "log.txt". Short flags cannot be bundled: "-dh" is read
            // as -d with the value "h" and refused below.
            if (opt && arg.size() > 2) {
                inlineValue = arg.substr(2);
            }
        }
        if (!opt) {
            throw UsageError("unrecognized argument: " + arg);
        }
        if (opt->metavar.empty()) {
            if (inlineValue) {
                throw UsageError("argument --" + opt->longName + ": takes no value");
            }
            out.flags_.insert(opt->longName);
            continue;
        }
        if (!inlineValue) {
            if (i + 1 >= args.size()) {
                throw UsageError("argument --" + opt->longName + ": expected one argument");
            }
            // The next argument is taken whatever it looks like, so "--noise -50" works; the
            // increment keeps the loop from reading it again.
            inlineValue = args[++i];
        }
        // Assignment lets the last occurrence win when an option is repeated.
        out.values_[opt->longName] = *inlineValue;
    }
    // Returns before the positionals are counted, so "convert --help" works without INPUT and
    // OUTPUT.
    if (out.flags_.count("help")) {
        return out;
    }
    const auto count = static_cast<int>(out.positionals_.size());
    if (count < command.minPositionals) {
        throw UsageError("the following arguments are required: " + command.positionals);
    }
    if (count > command.maxPositionals) {
        throw UsageError("unrecognized argument: " + out.positionals_[static_cast<size_t>(command.maxPositionals)]);
    }
    return out;
}

std::string usageLine(const CommandSpec& command) {
    std::string line = "usage: tovalis-cli " + command.name + " [-h] [-d] [-D FILE]";
    for (const OptionSpec& o : command.options) {
        line += " [--" + o.longName + (o.metavar.empty() ? "" : " " + o.metavar) + "]";
    }
    if (!command.positionals.empty()) {
        line += " " + command.positionals;
    }
    return line + "\n";
}

std::string helpText(const CommandSpec& command) {
    std::string text = usageLine(command) + "\n" + command.description + "\n\noptions:\n";
    for (const OptionSpec& o : withCommon(command)) {
        std::string left = "  ";
        if (o.shortName) {
            left += std::string("-") + o.shortName + (o.metavar.empty() ? "" : " " + o.metavar) + ", ";
        }
        left += "--" + o.longName + (o.metavar.empty() ? "" : " " + o.metavar);
        // The help column starts at 30. "  -D FILE, --debug-file FILE" has 28 characters and gets
        // two spaces; at 30 or more the help moves to a line of its own.
        if (left.size() < 30) {
            left.append(30 - left.size(), ' ');
            text += left + o.help + "\n";
        } else {
            text += left + "\n" + std::string(30, ' ') + o.help + "\n";
        }
    }
    return text;
}
