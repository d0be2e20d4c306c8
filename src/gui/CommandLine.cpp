/*
 * Turns the argument list into either options to start with or a text and an exit code to leave
 * with. The arguments are read once from left to right: help, version and a missing file name end
 * the parsing at once, while unknown arguments are collected and reported together at the end.
 * Nothing is printed here; the caller gets the texts in the result.
 */
#include "gui/CommandLine.hpp"

namespace {

const char* const USAGE = "usage: tovalis [-h] [-d] [-D DEBUG_FILE] [--demo] [--version]\n";

const char* const HELP = "\n"
                         "Tovalis\n"
                         "\n"
                         "A multiplatform tool to save Touchstone files from the\n"
                         "NanoVNA, sweep frequency spans in segments to gain more\n"
                         "data points, and generally display and analyze the\n"
                         "resulting data.\n"
                         "\n"
                         "options:\n"
                         "  -h, --help            show this help message and exit\n"
                         "  -d, --debug           Set loglevel to debug\n"
                         "  -D DEBUG_FILE, --debug-file DEBUG_FILE\n"
                         "                        File to write debug logging output to\n"
                         "  --demo                List a simulated NanoVNA-H4 measuring an antenna as\n"
                         "                        the first serial port, to try the program without\n"
                         "                        an instrument\n"
                         "  --version             show program's version number and exit\n";

// Leaves options empty, which tells the caller to exit, here with code 2.
CommandLineResult usageError(const QString& message) {
    CommandLineResult r;
    r.exitCode = 2;
    r.err = QString(USAGE) + "tovalis: error: " + message + "\n";
    return r;
}

} // namespace

CommandLineResult parseCommandLine(const QStringList& arguments) {
    CommandLineOptions options;
    QStringList unknown;
    const auto missingFile = [] { return usageError("argument -D/--debug-file: expected one argument"); };

    // Index 0 holds the program name.
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // Help wins over unknown arguments already collected, because those are only judged after
        // the loop. A missing file name further left has returned before this is reached.
        if (arg == "-h" || arg == "--help") {
            CommandLineResult r;
            r.out = QString(USAGE) + HELP;
            return r;
        }
        if (arg == "--version") {
            CommandLineResult r;
            r.out = "Tovalis 0.3.7\n";
            return r;
        }
        if (arg == "-d" || arg == "--debug") {
            options.debug = true;
        } else if (arg == "--demo") {
            options.demo = true;
        } else if (arg == "-D" || arg == "--debug-file") {
            // A following option is not a file name.
            if (i + 1 >= arguments.size() || (arguments[i + 1].startsWith('-') && arguments[i + 1] != "-")) {
                return missingFile();
            }
            // The increment steps over the file name, so the loop does not read it as an argument
            // of its own. A repeated option replaces the earlier name.
            options.debugFile = arguments[++i];
        } else if (arg.startsWith("--debug-file=")) {
            // The prefix with its equals sign is 13 characters long, so "--debug-file=a.log"
            // leaves "a.log".
            options.debugFile = arg.mid(13);
            if (options.debugFile.isEmpty()) {
                return missingFile();
            }
        } else if (arg.startsWith("-D") && !arg.startsWith("--")) {
            // The attached form: "-Da.log" gives "a.log". A bare "-D" was taken by the branch for
            // separate names.
            options.debugFile = arg.mid(2);
        } else {
            unknown << arg;
        }
    }
    if (!unknown.isEmpty()) {
        return usageError("unrecognized arguments: " + unknown.join(' '));
    }
    CommandLineResult r;
    r.options = options;
    return r;
}
