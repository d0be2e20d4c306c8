/*
 * Joins the command groups into one table and writes the texts derived from it. commandTable()
 * builds the table on first use; commandList() and manPageCommandList() walk it in the same order
 * and take each header from fullHeader(). A command added to a group therefore appears in both
 * texts without a change here.
 */
#include "ScpiCommands.hpp"

#include <vector>

namespace Scpi {

namespace {

// roff: a leading dot or quote would start a request, and a backslash an escape.
std::string roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) {
        out.insert(0, "\\&");
    }
    return out;
}

} // namespace

std::span<const CommandSpec> commandTable() {
    // Built once, at the first call, and not changed afterwards, so spans into the vector stay
    // valid. The order of the groups here is the order of both lists.
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> all;
        for (const auto group : {commonCommands(), deviceCommands(), acquisitionCommands(), traceCommands(),
                                 calibrationCommands()}) {
            all.insert(all.end(), group.begin(), group.end());
        }
        return all;
    }();
    return table;
}

std::string fullHeader(const CommandSpec& spec) {
    std::string h(spec.header);
    // The question mark is what tells the two forms of a command apart in the lists: *ESE sets the
    // mask, *ESE? reads it.
    if (spec.query) {
        h += '?';
    }
    return h;
}

std::string commandList() {
    std::string out;
    for (const CommandSpec& spec : commandTable()) {
        if (!out.empty()) {
            out += ',';
        }
        out += fullHeader(spec);
    }
    return out;
}

std::string manPageCommandList() {
    std::string out;
    for (const CommandSpec& spec : commandTable()) {
        out += ".TP\n";
        if (spec.synopsis.empty()) {
            out += ".B " + roff(fullHeader(spec));
        } else {
            // .BI sets its arguments in bold and italic by turns, hence the quotes; the space
            // inside the first pair separates header and parameter, as in .BI "DEVice:MODE "
            // "VNA".
            out += ".BI \"" + roff(fullHeader(spec)) + " \" \"" + roff(spec.synopsis) + "\"";
        }
        out += '\n';
        out += roff(spec.help);
        out += '\n';
    }
    return out;
}

} // namespace Scpi
