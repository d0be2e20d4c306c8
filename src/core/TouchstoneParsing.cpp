/*
 * Turns the text of a Touchstone file into numbers and collects them as points. The option line
 * comes first, because its unit, format, parameter and resistance decide how later tokens are
 * read. Each data line then passes through parseFrequency, toComplex and, where ToS50 says it is
 * needed, apply, before PointLists stores it. Text that cannot be used ends in a ValueError
 * quoting it. PointLists fills lists its creator owns and sorts them when it is destroyed.
 */
#include "TouchstoneParsing.hpp"

#include "Errors.hpp"
#include "Logging.hpp"
#include "MemoryHints.hpp"
#include "NumberText.hpp"
#include "TextLines.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace TouchstoneParsing {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("Touchstone");
    return log;
}

// Only ASCII letters change, whatever the locale, so the bytes of UTF-8 characters pass through
// intact.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

std::optional<long long> parseInt(std::string_view text) {
    // from_chars takes a minus but no plus, so the plus is removed here. Without the inner check
    // "+-5" would pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "50.0" stops at the point and gives nothing, as does a
    // number too large for long long.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void parseOptions(std::string_view line, Options& opts) {
    const auto illegal = [&] { return ValueError("Illegal option line: " + TextLines::quoted(line)); };
    // The tokens are views into this copy, so it has to outlive the loop.
    const std::string rest = lower(line.substr(1));
    TextLines::Tokens tokens(rest);
    bool haveUnit = false;
    bool haveParameter = false;
    bool haveFormat = false;
    bool haveResistance = false;
    std::string_view token;
    // Tokens may come in any order, but each kind counts once: a second unit matches no branch and
    // is illegal. What the line does not name keeps its value in opts.
    while (tokens.next(token)) {
        if (!haveUnit && Options::isUnit(token)) {
            opts.unit = token;
            haveUnit = true;
        } else if (!haveParameter && Options::isParameter(token)) {
            opts.parameter = token;
            haveParameter = true;
        } else if (!haveFormat && Options::isFormat(token)) {
            opts.format = token;
            haveFormat = true;
        } else if (!haveResistance && token == "r") {
            haveResistance = true;
            std::string_view value;
            if (!tokens.next(value)) {
                throw illegal();
            }
            // The integer check only decides on the warning; "50.5" is still accepted below.
            if (!parseInt(value)) {
                logger()->warn("Non integer resistance value: {}", TextLines::quoted(value));
            }
            // Any positive reference is a real one: the data are renormalised from it exactly.
            const auto r = parse_double(value);
            if (!r || !std::isfinite(*r) || *r <= 0) {
                throw illegal();
            }
            opts.resistance = *r;
        } else {
            throw illegal();
        }
    }
    // Checked after the loop, so an illegal token is reported before an unsupported parameter.
    if (opts.parameter == "h" || opts.parameter == "g") {
        throw ValueError(std::string(opts.parameter == "h" ? "Hybrid (H)" : "Inverse hybrid (G)") +
                         " parameters cannot be read; only S, Y and Z data can: " + TextLines::quoted(line));
    }
}

Format formatOf(const std::string& format) {
    if (format == "ri") {
        return Format::RI;
    }
    // Expects lower case, as parseOptions stores it; anything but "ri" and "db" counts as MA.
    return format == "db" ? Format::DB : Format::MA;
}

Complex toComplex(Format format, double a, double b) {
    constexpr double degree = std::numbers::pi / 180.0;
    switch (format) {
    case Format::RI:
        return {a, b};
    case Format::MA:
        return {a * std::cos(b * degree), a * std::sin(b * degree)};
    case Format::DB:
        break;
    }
    // Decibels of magnitude: a = -20 gives 10^-1 = 0.1. The angle b is in degrees, as for MA.
    const double mag = std::pow(10.0, a / 20.0);
    return {mag * std::cos(b * degree), mag * std::sin(b * degree)};
}

int64_t parseFrequency(std::string_view token, int unitExponent, std::string_view line) {
    const ScaledInteger hz = parse_scaled_integer(token, unitExponent);
    if (hz.status != ScaledInteger::Status::Ok) {
        // A token that is a number but no usable frequency is reported with its line, any other
        // text by itself.
        const bool number = hz.status == ScaledInteger::Status::OutOfRange || parse_double(token);
        throw ValueError(number ? "Illegal frequency: " + TextLines::quoted(line)
                                : "Not a number: " + TextLines::quoted(token));
    }
    return hz.value;
}

// ---- ToS50 ----

ToS50::ToS50(std::string_view parameter, std::array<double, 2> references, bool normalised)
    : r_(references)
    , normalised_(normalised) {
    if (parameter == "z") {
        kind_ = NetworkParameter::Z;
    } else if (parameter == "y") {
        kind_ = NetworkParameter::Y;
    }
    // Z and Y always need converting, S only when a port's reference differs from the target.
    needed_ = kind_ != NetworkParameter::S || r_[0] != REF_IMPEDANCE || r_[1] != REF_IMPEDANCE;
}

void ToS50::apply(Values& v, size_t pairs, std::string_view line) const {
    // Two or three pairs fail only here, so S data already at 50 ohms, for which callers skip this
    // call, may have them.
    if (pairs == 1) {
        v[0] = one(v[0]);
    } else if (pairs == 4) {
        v = four(v);
    } else {
        throw ValueError("Only 1-port and 2-port data (1 or 4 pairs) can be converted to S parameters at "
                         "50 ohms: " +
                         TextLines::quoted(line));
    }
    // Some values have no finite result: z = -50 ohms makes the denominator of (z - 50) / (z + 50)
    // zero. By now v is overwritten, so after a throw it must not be used.
    for (size_t k = 0; k < pairs; ++k) {
        if (!std::isfinite(v[k].real()) || !std::isfinite(v[k].imag())) {
            throw ValueError("Values that have no S parameters at 50 ohms: " + TextLines::quoted(line));
        }
    }
}

Complex ToS50::one(Complex x) const {
    switch (kind_) {
    case NetworkParameter::Z:
        // With a reference of 75, a normalised 2 becomes 150 ohms. Values not normalised are used
        // as they are, and the reference plays no part.
        return z_to_s(normalised_ ? x * r_[0] : x, REF_IMPEDANCE);
    case NetworkParameter::Y:
        return y_to_s(normalised_ ? x / r_[0] : x, REF_IMPEDANCE);
    default:
        return renormalize_s(x, r_[0], REF_IMPEDANCE);
    }
}

Values ToS50::four(const Values& x) const {
    switch (kind_) {
    case NetworkParameter::Z:
        // A normalised 2-port shares one reference: the option line's.
        return z_to_s(normalised_ ? Values{x[0] * r_[0], x[1] * r_[0], x[2] * r_[0], x[3] * r_[0]} : x,
                      REF_IMPEDANCE);
    case NetworkParameter::Y:
        return y_to_s(normalised_ ? Values{x[0] / r_[0], x[1] / r_[0], x[2] / r_[0], x[3] / r_[0]} : x,
                      REF_IMPEDANCE);
    default:
        return r_[0] == r_[1] ? renormalize_s(x, r_[0], REF_IMPEDANCE) : renormalize_s(x, r_, REF_IMPEDANCE);
    }
}

// ---- PointLists ----

void PointLists::reserve(size_t pairs, size_t points) {
    for (size_t k = 0; k < pairs; ++k) {
        Datapoints& list = lists_[k];
        // The count is on top of the points already held. Reserving may move the buffer, so the
        // advice on its memory has to follow.
        list.reserve(list.size() + points);
        adviseHugePages(list.data(), list.capacity() * sizeof(Datapoint));
    }
}

void PointLists::add(int64_t freq, const Values& v, size_t pairs, std::string_view line) {
    // An equal frequency counts as not ascending too. The point is stored all the same and becomes
    // the new one to compare with: after 1, 3, 2 a 2.5 gives no second warning, but the sort stays
    // due.
    if (freq <= previous_) {
        logger()->warn("Frequency not ascending: {}", TextLines::quoted(line));
        reorder_ = true;
    }
    previous_ = freq;
    for (size_t k = 0; k < pairs; ++k) {
        lists_[k].push_back({freq, v[k].real(), v[k].imag()});
    }
}

void PointLists::order() {
    if (!reorder_) {
        return;
    }
    logger()->warn("Reordering data");
    for (Datapoints& list : lists_) {
        // Stable, so points of equal frequency keep their file order and the same index in each
        // filled list still belongs to the same data line.
        std::stable_sort(list.begin(), list.end(),
                         [](const Datapoint& a, const Datapoint& b) { return a.freq < b.freq; });
    }
}

} // namespace TouchstoneParsing
