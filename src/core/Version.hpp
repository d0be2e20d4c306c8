#pragma once
// Three-part version numbers with a free-text note, as firmware and releases print them.
// Versions with equal numbers but different notes are neither equal nor ordered; the
// device classes rely on that when they compare firmware with their thresholds.
#include <string>
#include <string_view>

class Version {
public:
    Version() = default;
    explicit Version(std::string_view text);
    Version(int major, int minor, int revision, std::string note = {});

    int major() const { return major_; }
    int minor() const { return minor_; }
    int revision() const { return revision_; }
    const std::string& note() const { return note_; }
    std::string toString() const;

    friend bool operator>(const Version& a, const Version& b);
    friend bool operator<(const Version& a, const Version& b) { return b > a; }
    friend bool operator==(const Version& a, const Version& b) = default;
    friend bool operator>=(const Version& a, const Version& b) { return a > b || a == b; }
    friend bool operator<=(const Version& a, const Version& b) { return a < b || a == b; }

private:
    int major_ = 0;
    int minor_ = 0;
    int revision_ = 0;
    std::string note_;
};
