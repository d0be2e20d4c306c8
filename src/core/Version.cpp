/*
 * Turns text into three numbers and a note, and back, and orders versions by the numbers alone.
 * Parsing does not throw: text that does not fit is logged and leaves the version at 0.0.0 with no
 * note.
 */
#include "Version.hpp"

#include "Logging.hpp"

#include <charconv>
#include <tuple>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at pos; false when there is none or it does not fit an int.
bool readNumber(std::string_view text, size_t& pos, int& out) {
    const size_t begin = pos;
    while (pos < text.size() && isDigit(text[pos])) {
        ++pos;
    }
    if (pos == begin) {
        return false;
    }
    // Digits alone can still be too large: 2147483648 does not fit a 32-bit int and gives false.
    auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + pos, out);
    return ec == std::errc() && ptr == text.data() + pos;
}

} // namespace

Version::Version(int major, int minor, int revision, std::string note)
    : major_(major)
    , minor_(minor)
    , revision_(revision)
    , note_(std::move(note)) {}

Version::Version(std::string_view text) {
    std::string_view body = text;
    if (!body.empty() && body.back() == '\n') {
        body.remove_suffix(1);
    }
    size_t pos = 0;
    // Skips any leading text, so "v1.2.3-rc" gives 1, 2, 3 and the note "-rc".
    while (pos < body.size() && !isDigit(body[pos])) {
        ++pos;
    }
    int major = 0;
    int minor = 0;
    int revision = 0;
    // Each step moves pos for the next, and the length is tested before each dot is read, so the
    // order matters. A line break in the note fails the parse.
    const bool ok = readNumber(body, pos, major) && pos < body.size() && body[pos++] == '.' &&
                    readNumber(body, pos, minor) && pos < body.size() && body[pos++] == '.' &&
                    readNumber(body, pos, revision) && body.find('\n', pos) == std::string_view::npos;
    if (!ok) {
        Logging::get("Version")->error("Unable to parse version: {}", text);
        return;
    }
    major_ = major;
    minor_ = minor;
    revision_ = revision;
    note_ = std::string(body.substr(pos));
}

std::string Version::toString() const {
    return std::to_string(major_) + "." + std::to_string(minor_) + "." + std::to_string(revision_) + note_;
}

bool operator>(const Version& a, const Version& b) {
    return std::tie(a.major_, a.minor_, a.revision_) > std::tie(b.major_, b.minor_, b.revision_);
}
