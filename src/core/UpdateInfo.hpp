#pragma once
// The update-check file: a small text file naming the latest release's version and the
// location of its release page.
#include "core/Version.hpp"

#include <string>
#include <string_view>

struct ReleaseInfo {
    Version latest;         // 0.0.0 when the file names none (or one that does not parse)
    std::string releaseUrl; // empty when the file names none
};

// Reads the lines that begin with "VERSION =" and "RELEASE_URL ="; a later line replaces an
// earlier one, other lines are ignored. Throws ValueError when the text is not UTF-8.
ReleaseInfo parse_release_info(std::string_view text);

// The value of such a line: blanks, quote characters and the line end cut from both ends.
std::string release_line_value(std::string_view rest);

// An absolute http or https location with a host: the only kind of link offered to the user.
bool is_web_location(std::string_view url);
