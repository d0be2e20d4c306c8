#include "Touchstone.hpp"

#include "Errors.hpp"
#include "FileText.hpp"
#include "Logging.hpp"
#include "NetworkParameters.hpp"
#include "NumberText.hpp"
#include "TextLines.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <stdexcept>

namespace {

std::shared_ptr<spdlog::logger> logger() {
    static const auto log = Logging::get("Touchstone");
    return log;
}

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

constexpr size_t MAX_PAIRS = 4;

enum class Format { RI, MA, DB };

Format formatOf(const std::string& f) {
    if (f == "ri") {
        return Format::RI;
    }
    return f == "db" ? Format::DB : Format::MA;
}

std::optional<int> parseInt(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    int value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

void parseOptions(std::string_view line, Options& opts) {
    const auto illegal = [&] { return ValueError("Illegal option line: " + TextLines::quoted(line)); };
    const std::string rest = lower(line.substr(1));
    TextLines::Tokens tokens(rest);
    bool haveUnit = false;
    bool haveParameter = false;
    bool haveFormat = false;
    bool haveResistance = false;
    std::string_view token;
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
    if (opts.parameter == "h" || opts.parameter == "g") {
        throw ValueError(std::string(opts.parameter == "h" ? "Hybrid (H)" : "Inverse hybrid (G)") +
                         " parameters cannot be read; only S, Y and Z data can: " + TextLines::quoted(line));
    }
}

// Turns a line's values, read as the file's parameter at its reference, into S at 50 Ω.
// Touchstone 1.x holds Z and Y normalised to the reference resistance.
class ToS50 {
public:
    explicit ToS50(const Options& opts)
        : r_(opts.resistance) {
        if (opts.parameter == "z") {
            kind_ = NetworkParameter::Z;
        } else if (opts.parameter == "y") {
            kind_ = NetworkParameter::Y;
        }
        needed_ = kind_ != NetworkParameter::S || r_ != REF_IMPEDANCE;
    }

    bool needed() const { return needed_; }

    void apply(std::array<Complex, MAX_PAIRS>& v, size_t pairs, std::string_view line) const {
        if (pairs == 1) {
            v[0] = one(v[0]);
        } else if (pairs == 4) {
            v = four(v);
        } else {
            throw ValueError("Only 1-port and 2-port data (1 or 4 pairs) can be converted to S parameters at "
                             "50 ohms: " +
                             TextLines::quoted(line));
        }
        for (size_t k = 0; k < pairs; ++k) {
            if (!std::isfinite(v[k].real()) || !std::isfinite(v[k].imag())) {
                throw ValueError("Values that have no S parameters at 50 ohms: " + TextLines::quoted(line));
            }
        }
    }

private:
    Complex one(Complex x) const {
        switch (kind_) {
        case NetworkParameter::Z:
            return z_to_s(x * r_, REF_IMPEDANCE);
        case NetworkParameter::Y:
            return y_to_s(x / r_, REF_IMPEDANCE);
        default:
            return renormalize_s(x, r_, REF_IMPEDANCE);
        }
    }

    std::array<Complex, MAX_PAIRS> four(const std::array<Complex, MAX_PAIRS>& x) const {
        switch (kind_) {
        case NetworkParameter::Z:
            return z_to_s({x[0] * r_, x[1] * r_, x[2] * r_, x[3] * r_}, REF_IMPEDANCE);
        case NetworkParameter::Y:
            return y_to_s({x[0] / r_, x[1] / r_, x[2] / r_, x[3] / r_}, REF_IMPEDANCE);
        default:
            return renormalize_s(x, r_, REF_IMPEDANCE);
        }
    }

    NetworkParameter kind_ = NetworkParameter::S;
    double r_;
    bool needed_ = false;
};

// Appends integer or shortest-double text without a temporary per number.
void appendInt(std::string& out, int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    out.append(buf, end);
}

void appendValue(std::string& out, double v, bool whole) {
    if (whole && std::isfinite(v) && std::trunc(v) == v && std::abs(v) < 9.0e15) {
        appendInt(out, static_cast<int64_t>(v));
        return;
    }
    char buf[SHORTEST_DOUBLE_MAX];
    out.append(buf, shortest_double_to(buf, v));
}

} // namespace

// ---- Options ----

Options::Options(std::string_view unit_, std::string_view parameter_, std::string_view format_,
                 double resistance_)
    : unit(lower(unit_))
    , parameter(lower(parameter_))
    , format(lower(format_))
    , resistance(resistance_) {
    if (!isUnit(unit) || !isParameter(parameter) || !isFormat(format) || !std::isfinite(resistance) ||
        resistance <= 0) {
        throw std::invalid_argument("Illegal Touchstone options: " + std::string(unit_) + " " +
                                    std::string(parameter_) + " " + std::string(format_) + " " +
                                    shortest_double(resistance_));
    }
}

bool Options::isUnit(std::string_view s) {
    return s == "ghz" || s == "mhz" || s == "khz" || s == "hz";
}

bool Options::isParameter(std::string_view s) {
    return s == "s" || s == "y" || s == "z" || s == "g" || s == "h";
}

bool Options::isFormat(std::string_view s) {
    return s == "ma" || s == "db" || s == "ri";
}

int Options::factorExponent() const {
    if (unit == "ghz") {
        return 9;
    }
    if (unit == "mhz") {
        return 6;
    }
    if (unit == "khz") {
        return 3;
    }
    return 0;
}

int64_t Options::factor() const {
    int64_t f = 1;
    for (int i = 0; i < factorExponent(); ++i) {
        f *= 10;
    }
    return f;
}

std::string Options::text() const {
    std::string r;
    appendValue(r, resistance, true);
    return "# " + upper(unit) + " " + upper(parameter) + " " + upper(format) + " R " + r;
}

std::string TouchstoneReadError::text() const {
    return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

// ---- Touchstone ----

Touchstone::Touchstone(QString filename_)
    : filename(std::move(filename_)) {}

size_t Touchstone::index(std::string_view name) {
    if (name == "11") {
        return 0;
    }
    if (name == "21") {
        return 1;
    }
    if (name == "12") {
        return 2;
    }
    if (name == "22") {
        return 3;
    }
    throw std::invalid_argument("Unknown S-parameter: " + std::string(name));
}

const Datapoints& Touchstone::s(std::string_view name) const {
    return sdata[index(name)];
}

void Touchstone::setList(size_t i, Datapoints d) {
    sdata[i] = std::move(d);
    wholeZeros_[i] = false;
}

void Touchstone::fillZeros(std::string_view name) {
    const size_t i = index(name);
    Datapoints zeros;
    zeros.reserve(sdata[0].size());
    for (const Datapoint& p : sdata[0]) {
        zeros.push_back({p.freq, 0.0, 0.0});
    }
    sdata[i] = std::move(zeros);
    wholeZeros_[i] = true;
}

int64_t Touchstone::min_freq() const {
    return sdata[0].empty() ? 0 : sdata[0].front().freq;
}

int64_t Touchstone::max_freq() const {
    return sdata[0].empty() ? 0 : sdata[0].back().freq;
}

void Touchstone::load() {
    logger()->info("Attempting to open file {}", filename.toStdString());
    std::string text;
    try {
        text = FileText::readAll(filename);
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Failed to open " + filename.toStdString() + ": " + e.what());
        readError_ = TouchstoneReadError{0, e.what()};
        return;
    }
    loads(text);
}

void Touchstone::loads(std::string_view text) {
    readError_.reset();
    size_t line = 0;
    try {
        parse(text, line);
    } catch (const std::exception& e) {
        Logging::logException(*logger(), e, "Failed to parse " + filename.toStdString() + ": " + e.what());
        readError_ = TouchstoneReadError{line, e.what()};
    }
    interpBuilt_ = false;
}

void Touchstone::parse(std::string_view text, size_t& lineNumber) {
    static constexpr std::string_view BOM = "\xEF\xBB\xBF";
    if (text.starts_with(BOM)) {
        text.remove_prefix(BOM.size());
    }
    TextLines::LineReader lines(text);
    std::string_view raw;
    std::string_view line;
    bool haveOptionLine = false;
    while (lines.next(raw)) {
        line = TextLines::strip(raw);
        if (!line.empty() && line.front() == '!') {
            logger()->info("{}", TextLines::quoted(line));
            comments.emplace_back(line);
            continue;
        }
        haveOptionLine = true;
        break;
    }
    lineNumber = lines.number() + (haveOptionLine ? 0 : 1);
    if (!haveOptionLine) {
        throw ValueError("Missing option line");
    }
    if (line.empty() || line.front() != '#') {
        throw ValueError("Not an option line: " + TextLines::quoted(line));
    }
    parseOptions(line, opts);

    const int unitExponent = opts.factorExponent();
    const Format format = formatOf(opts.format);
    const ToS50 toS50(opts);
    constexpr double degree = std::numbers::pi / 180.0;
    int64_t previous = 0;
    bool reorder = false;
    bool noise = false;    // the noise parameters that may follow 2-port data
    size_t valueCount = 0; // fixed by the first line with values
    const auto sortLists = [&] {
        if (!reorder) {
            return;
        }
        logger()->warn("Reordering data");
        for (Datapoints& list : sdata) {
            std::stable_sort(list.begin(), list.end(),
                             [](const Datapoint& a, const Datapoint& b) { return a.freq < b.freq; });
        }
    };

    try {
        std::array<std::string_view, 2 * MAX_PAIRS> tokens;
        while (lines.next(raw)) {
            lineNumber = lines.number();
            line = TextLines::strip(raw);
            if (line.empty()) {
                continue;
            }
            if (line.front() == '!') {
                logger()->warn("Comment after header: {}", TextLines::quoted(line));
                comments.emplace_back(line);
                continue;
            }
            std::string_view data = line;
            if (const size_t bang = data.find('!'); bang != std::string_view::npos) {
                data = data.substr(0, bang);
            }
            TextLines::Tokens split(data);
            std::string_view token;
            split.next(token); // the line is not empty and does not start with "!"
            // Exact from the decimal text: a double would misround halves such as 1.0000000015 GHz.
            const ScaledInteger hz = parse_scaled_integer(token, unitExponent);
            if (hz.status != ScaledInteger::Status::Ok) {
                const bool number = hz.status == ScaledInteger::Status::OutOfRange || parse_double(token);
                throw ValueError(number ? "Illegal frequency: " + TextLines::quoted(line)
                                        : "Not a number: " + TextLines::quoted(token));
            }
            const int64_t freq = hz.value;
            size_t n = 0;
            while (split.next(token)) {
                if (n < tokens.size()) {
                    tokens[n] = token;
                }
                ++n;
            }
            // Noise parameters (frequency and four values) follow the network data of a 2-port
            // file, starting again from a lower frequency.
            if (valueCount == 2 * MAX_PAIRS && n == 4 && (noise || freq <= previous)) {
                if (!noise) {
                    logger()->info("Noise parameters from line {} on are skipped", lineNumber);
                    noise = true;
                }
                continue;
            }
            if (noise) {
                throw ValueError("Network data after the noise parameters: " + TextLines::quoted(line));
            }
            if (freq <= previous) {
                logger()->warn("Frequency not ascending: {}", TextLines::quoted(line));
                reorder = true;
            }
            previous = freq;

            if (valueCount == 0) {
                if (n == 0) {
                    continue;
                }
                if (n % 2 != 0) {
                    throw ValueError("Data values aren't pairs: " + TextLines::quoted(line));
                }
                if (n > 2 * MAX_PAIRS) {
                    throw ValueError("More than four pairs of values: " + TextLines::quoted(line));
                }
                valueCount = n;
                // One pass over the rest estimates the line count, so the lists grow once.
                const size_t estimate = 1 + static_cast<size_t>(std::count(raw.data() + raw.size(),
                                                                           text.data() + text.size(), '\n'));
                for (size_t k = 0; k < n / 2; ++k) {
                    sdata[k].reserve(sdata[k].size() + estimate);
                }
            } else if (n != valueCount) {
                throw ValueError("Inconsistent number of pairs: " + TextLines::quoted(line));
            }
            // The whole line is checked before any of it is stored.
            std::array<Complex, MAX_PAIRS> values;
            for (size_t k = 0; k < n / 2; ++k) {
                const auto a = parse_double(tokens[2 * k]);
                const auto b = parse_double(tokens[2 * k + 1]);
                if (!a || !b) {
                    throw ValueError("Not a number: " +
                                     TextLines::quoted(a ? tokens[2 * k + 1] : tokens[2 * k]));
                }
                switch (format) {
                case Format::RI:
                    values[k] = {*a, *b};
                    break;
                case Format::MA:
                    values[k] = {*a * std::cos(*b * degree), *a * std::sin(*b * degree)};
                    break;
                case Format::DB: {
                    const double mag = std::pow(10.0, *a / 20.0);
                    values[k] = {mag * std::cos(*b * degree), mag * std::sin(*b * degree)};
                    break;
                }
                }
            }
            if (toS50.needed()) {
                toS50.apply(values, n / 2, line);
            }
            for (size_t k = 0; k < n / 2; ++k) {
                sdata[k].push_back({freq, values[k].real(), values[k].imag()});
            }
        }
    } catch (...) {
        // What was read stays, in ascending order like every list the program holds.
        sortLists();
        throw;
    }
    sortLists();
}

std::string Touchstone::saves(int nr_params) const {
    if (nr_params != 1 && nr_params != 4) {
        throw std::invalid_argument("Touchstone files hold 1 or 4 parameters, not " +
                                    std::to_string(nr_params));
    }
    const Datapoints& s11 = sdata[0];
    std::string out;
    out.reserve(16 + s11.size() * (nr_params == 1 ? 48 : 180));
    out += "# HZ S RI R 50\n";
    for (size_t i = 0; i < s11.size(); ++i) {
        const Datapoint& p = s11[i];
        appendInt(out, p.freq);
        out += ' ';
        appendValue(out, p.re, wholeZeros_[0]);
        out += ' ';
        appendValue(out, p.im, wholeZeros_[0]);
        if (nr_params == 4) {
            for (size_t k = 1; k < 4; ++k) {
                if (i >= sdata[k].size() || sdata[k][i].freq != p.freq) {
                    throw ValueError("Frequencies of sdata not correlated");
                }
                out += ' ';
                appendValue(out, sdata[k][i].re, wholeZeros_[k]);
                out += ' ';
                appendValue(out, sdata[k][i].im, wholeZeros_[k]);
            }
        }
        out += '\n';
    }
    return out;
}

void Touchstone::save(int nr_params) const {
    const std::string text = saves(nr_params);
    logger()->info("Attempting to open file {} for writing", filename.toStdString());
    FileText::writeAll(filename, text);
}

void Touchstone::gen_interpolation() {
    std::array<Interp, 4> built;
    for (size_t k = 0; k < 4; ++k) {
        Datapoints list = sdata[k];
        if (list.size() < 2) {
            static constexpr std::array<const char*, 4> names{"S11", "S21", "S12", "S22"};
            throw ValueError(std::string("At least two points are needed to interpolate ") + names[k]);
        }
        std::stable_sort(list.begin(), list.end(),
                         [](const Datapoint& a, const Datapoint& b) { return a.freq < b.freq; });
        Interp& in = built[k];
        in.f.reserve(list.size());
        in.re.reserve(list.size());
        in.im.reserve(list.size());
        for (const Datapoint& p : list) {
            in.f.push_back(static_cast<double>(p.freq));
            in.re.push_back(p.re);
            in.im.push_back(p.im);
        }
    }
    interp_ = std::move(built);
    interpBuilt_ = true;
}

Datapoint Touchstone::s_freq(std::string_view name, int64_t freq) const {
    const size_t k = index(name);
    if (!interpBuilt_) {
        throw ValueError("No interpolation built");
    }
    const Interp& in = interp_[k];
    const double f = static_cast<double>(freq);
    // Last point at or below f; the ends are held.
    const auto it = std::upper_bound(in.f.begin(), in.f.end(), f);
    if (it == in.f.begin()) {
        return {freq, in.re.front(), in.im.front()};
    }
    const auto i = static_cast<size_t>(it - in.f.begin()) - 1;
    if (i + 1 >= in.f.size()) {
        return {freq, in.re.back(), in.im.back()};
    }
    const double t = (f - in.f[i]) / (in.f[i + 1] - in.f[i]);
    return {freq, in.re[i] + t * (in.re[i + 1] - in.re[i]), in.im[i] + t * (in.im[i + 1] - in.im[i])};
}
