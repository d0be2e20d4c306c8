// tovalis-cli: sweeps, conversions and simulated instruments from the command line, on the
// same core as the windowed program.
#include "CliArgs.hpp"
#include "Commands.hpp"
#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

namespace {

// The command names come from the command table, so a new command needs no edit here.
std::string topUsage() {
    std::string names;
    for (const Command& c : commands()) {
        names += (names.empty() ? "" : ",") + c.syntax.name;
    }
    return "usage: tovalis-cli [-h] [--version] {" + names + "} ...\n";
}

// The description's first sentence, its line breaks undone: a summary cut at a line break ends
// mid-sentence.
std::string firstSentence(const std::string& description) {
    std::string flat = description;
    std::replace(flat.begin(), flat.end(), '\n', ' ');
    const size_t end = flat.find(". ");
    return end == std::string::npos ? flat : flat.substr(0, end + 1);
}

// Words filled to `width` columns, continuation lines indented to `indent`.
std::string wrapped(const std::string& text, size_t indent, size_t width) {
    std::string out;
    size_t column = indent;
    std::istringstream words(text);
    for (std::string word; words >> word;) {
        if (column > indent && column + 1 + word.size() > width) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
    }
    return out;
}

std::string topHelp() {
    std::string text =
        topUsage() +
        "\nSweeps, calibrations, de-embedding, time gating, analyses, TDR, file conversions and simulated\n"
        "instruments for Tovalis.\n\ncommands:\n";
    for (const Command& c : commands()) {
        std::string name = "  " + c.syntax.name;
        name.append(name.size() < 14 ? 14 - name.size() : 1, ' ');
        text += name + wrapped(firstSentence(c.syntax.description), 14, 100) + "\n";
    }
    return text + "\nRun tovalis-cli COMMAND --help for the options of a command.\n";
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::cerr << topUsage() << "tovalis-cli: error: a command is required\n";
        return EXIT_USAGE;
    }
    if (args[0] == "-h" || args[0] == "--help") {
        std::cout << topHelp();
        return EXIT_OK;
    }
    if (args[0] == "--version") {
        std::cout << "Tovalis 0.3.7\n";
        return EXIT_OK;
    }
    const auto found = std::find_if(commands().begin(), commands().end(),
                                    [&](const Command& c) { return c.syntax.name == args[0]; });
    const Command* command = found == commands().end() ? nullptr : &*found;
    if (!command) {
        std::cerr << topUsage() << "tovalis-cli: error: unknown command: " << args[0] << "\n";
        return EXIT_USAGE;
    }
    args.erase(args.begin());
    try {
        const ParsedArgs parsed = parseArgs(command->syntax, args);
        if (parsed.has("help")) {
            std::cout << helpText(command->syntax);
            return EXIT_OK;
        }
        try {
            // A server tells what it does (listening, clients, refused commands) as it goes.
            const Logging::Level quiet =
                command->syntax.name == "serve" ? Logging::Level::Info : Logging::Level::Warning;
            Logging::setup(parsed.has("debug") ? Logging::Level::Debug : quiet,
                           parsed.value("debug-file").value_or(""));
        } catch (const IoError& e) {
            printError(e.what());
            return EXIT_FAILURE_STATUS;
        }
        Logging::get()->info("Startup...");
        return command->run(parsed);
    } catch (const UsageError& e) {
        std::cerr << usageLine(command->syntax) << "tovalis-cli " << command->syntax.name
                  << ": error: " << e.what() << "\n";
        return EXIT_USAGE;
    } catch (const std::exception& e) {
        printError(e.what());
        return EXIT_FAILURE_STATUS;
    }
}
