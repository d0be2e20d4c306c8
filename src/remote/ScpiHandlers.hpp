#pragma once
// What the command groups share: the parameter lists of the table and the reading of a parsed
// command's arguments.
#include "ScpiCommands.hpp"
#include "ScpiExecutor.hpp"
#include "ScpiParser.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Scpi::Params {

inline constexpr std::array<ParamSpec, 0> NONE{};
inline constexpr std::array FREQUENCY{ParamSpec{ParamType::Frequency}};
inline constexpr std::array INTEGER{ParamSpec{ParamType::Integer}};
inline constexpr std::array REAL{ParamSpec{ParamType::Real}};
inline constexpr std::array BOOLEAN{ParamSpec{ParamType::Boolean}};
inline constexpr std::array WORD{ParamSpec{ParamType::Word}};
inline constexpr std::array OPTIONAL_TEXT{ParamSpec{ParamType::Text, true}};
inline constexpr std::array TEXT{ParamSpec{ParamType::Text}};
inline constexpr std::array WORD_FREQUENCY{ParamSpec{ParamType::Word}, ParamSpec{ParamType::Frequency}};
inline constexpr std::array WORDS{ParamSpec{ParamType::Word, false, true}};

} // namespace Scpi::Params

namespace Scpi::Args {

inline int64_t integer(const ParsedCommand& c, size_t i = 0) {
    return std::get<int64_t>(c.args.at(i));
}

inline const std::string& text(const ParsedCommand& c, size_t i = 0) {
    return std::get<std::string>(c.args.at(i));
}

inline bool boolean(const ParsedCommand& c, size_t i = 0) {
    return std::get<bool>(c.args.at(i));
}

inline double real(const ParsedCommand& c, size_t i = 0) {
    return std::get<double>(c.args.at(i));
}

} // namespace Scpi::Args

namespace Scpi::Text {

inline const std::string& boolean(bool b) {
    static const std::string yes = "TRUE";
    static const std::string no = "FALSE";
    return b ? yes : no;
}

inline std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

// A text from the instrument inside a reply: no line end may break the framing, and no comma
// may split a field.
inline std::string field(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == ',') {
            c = ' ';
        }
    }
    return out;
}

} // namespace Scpi::Text
