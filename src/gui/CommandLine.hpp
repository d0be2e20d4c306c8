#pragma once
// The program's command line. Parsing never touches Qt's application object, so it runs
// before logging and the window exist.
#include <QStringList>

#include <optional>

struct CommandLineOptions {
    bool debug = false;
    QString debugFile;
    bool demo = false;
};

struct CommandLineResult {
    std::optional<CommandLineOptions> options; // empty: exit at once
    int exitCode = 0;
    QString out; // for standard output
    QString err; // for standard error
};

CommandLineResult parseCommandLine(const QStringList& arguments);
