#pragma once
// Allocation-free line and token walking for the file readers (Touchstone, calibration).
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace TextLines {

namespace detail {
constexpr std::array<bool, 256> spaceTable() {
    std::array<bool, 256> t{};
    for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f'}) {
        t[c] = true;
    }
    return t;
}
inline constexpr std::array<bool, 256> SPACE = spaceTable();
} // namespace detail

inline bool isSpace(char c) {
    return detail::SPACE[static_cast<unsigned char>(c)];
}

inline std::string_view strip(std::string_view s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && isSpace(s[b])) {
        ++b;
    }
    while (e > b && isSpace(s[e - 1])) {
        --e;
    }
    return s.substr(b, e - b);
}

// Splits text at LF, CR LF and CR; a final line break does not start another line.
class LineReader {
public:
    explicit LineReader(std::string_view text)
        : p_(text.data())
        , end_(text.data() + text.size()) {}

    bool next(std::string_view& line) {
        if (p_ >= end_) {
            return false;
        }
        ++number_;
        const char* start = p_;
        // The next LF is remembered, so a file of CR-only line ends is not rescanned per line.
        if (lf_ == nullptr || lf_ < p_) {
            const auto* lf = static_cast<const char*>(std::memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
            lf_ = lf ? lf : end_;
        }
        const auto* cr = static_cast<const char*>(std::memchr(p_, '\r', static_cast<size_t>(lf_ - p_)));
        if (cr) {
            line = std::string_view(start, static_cast<size_t>(cr - start));
            p_ = (cr + 1 < end_ && cr[1] == '\n') ? cr + 2 : cr + 1;
        } else {
            line = std::string_view(start, static_cast<size_t>(lf_ - start));
            p_ = lf_ < end_ ? lf_ + 1 : end_;
        }
        return true;
    }

    // 1-based number of the line next() gave last; 0 before the first.
    size_t number() const { return number_; }

private:
    const char* p_;
    const char* end_;
    const char* lf_ = nullptr; // next LF at or after p_, or end_
    size_t number_ = 0;
};

// Walks whitespace-separated tokens of a line.
class Tokens {
public:
    explicit Tokens(std::string_view text)
        : s_(text) {}

    bool next(std::string_view& token) {
        while (i_ < s_.size() && isSpace(s_[i_])) {
            ++i_;
        }
        if (i_ >= s_.size()) {
            return false;
        }
        const size_t b = i_;
        while (i_ < s_.size() && !isSpace(s_[i_])) {
            ++i_;
        }
        token = s_.substr(b, i_ - b);
        return true;
    }

private:
    std::string_view s_;
    size_t i_ = 0;
};

// A line as quoted in a log record or error message: a runaway line from a damaged file is
// cut short so one record cannot hold megabytes, and control characters (a NUL would end the
// message early) are shown as \xNN.
inline std::string quoted(std::string_view line, size_t limit = 256) {
    static constexpr char hex[] = "0123456789abcdef";
    const std::string_view part = line.substr(0, limit);
    std::string out;
    out.reserve(part.size() + 3);
    for (const char c : part) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) {
            out += "\\x";
            out += hex[u >> 4];
            out += hex[u & 0xf];
        } else {
            out += c;
        }
    }
    if (line.size() > limit) {
        out += "...";
    }
    return out;
}

} // namespace TextLines
