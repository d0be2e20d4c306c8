/*
 * Checks and prints option lines, keeps the four S-parameter lists, writes them as text and
 * interpolates between their points. saves() and save() both go through writeText(), which
 * validates everything, emits the header and then has writeLines() format blocks of points, on
 * other threads when there is more than one block. S11 sets the frequencies and the number of
 * lines for the other lists. Interpolation works on sorted copies, so gen_interpolation() must run
 * before s_freq(), and again after a list changes.
 */
#include "Touchstone.hpp"

#include "Errors.hpp"
#include "FileText.hpp"
#include "NumberText.hpp"
#include "TouchstoneParsing.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>

namespace {

using TouchstoneParsing::logger;
using TouchstoneParsing::lower;
using TouchstoneParsing::upper;

// Whole-number zeros as "0", any other value in its shortest form; returns the end.
char* appendValue(char* out, double v, bool whole) {
    // Below 9.0e15, under 2^53, whole doubles convert to int64_t exactly. Negative zero comes out
    // as "0" this way. No terminating NUL is written, so callers need the returned end.
    if (whole && std::isfinite(v) && std::trunc(v) == v && std::abs(v) < 9.0e15) {
        return std::to_chars(out, out + 24, static_cast<int64_t>(v)).ptr;
    }
    return out + shortest_double_to(out, v);
}

} // namespace

// ---- Options ----

Options::Options(std::string_view unit_, std::string_view parameter_, std::string_view format_,
                 double resistance_)
    : unit(lower(unit_))
    , parameter(lower(parameter_))
    , format(lower(format_))
    , resistance(resistance_) {
    // The checks look at the lower-cased fields, while the message quotes the arguments as they
    // were given.
    if (!isUnit(unit) || !isParameter(parameter) || !isFormat(format) || !std::isfinite(resistance) ||
        resistance <= 0) {
        throw std::invalid_argument("Illegal Touchstone options: " + std::string(unit_) + " " +
                                    std::string(parameter_) + " " + std::string(format_) + " " +
                                    shortest_double(resistance_));
    }
}

// This check and the two after it compare with lower case only, so "GHz" must be lowered before it
// is passed in.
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

// Built by integer multiplication, so the factor is exact: "mhz" gives 1000000.
int64_t Options::factor() const {
    int64_t f = 1;
    for (int i = 0; i < factorExponent(); ++i) {
        f *= 10;
    }
    return f;
}

std::string Options::text() const {
    char buf[SHORTEST_DOUBLE_MAX];
    const std::string r(buf, appendValue(buf, resistance, true));
    return "# " + upper(unit) + " " + upper(parameter) + " " + upper(format) + " R " + r;
}

std::string TouchstoneReadError::text() const {
    return line == 0 ? message : "line " + std::to_string(line) + ": " + message;
}

// ---- Touchstone ----

Touchstone::Touchstone(QString filename_)
    : filename(std::move(filename_)) {}

// The position is shared by sdata, wholeZeros_ and interp_. S21 comes before S12, as in the
// columns of a 2-port Touchstone line.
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
    // Clears what fillZeros() may have set, so that measured values are printed in the ordinary
    // form again.
    wholeZeros_[i] = false;
}

void Touchstone::fillZeros(std::string_view name) {
    const size_t i = index(name);
    // Built apart from sdata and moved in at the end, so naming "11" does not overwrite the list
    // being walked.
    Datapoints zeros;
    zeros.reserve(sdata[0].size());
    for (const Datapoint& p : sdata[0]) {
        zeros.push_back({p.freq, 0.0, 0.0});
    }
    sdata[i] = std::move(zeros);
    wholeZeros_[i] = true;
}

// The first point, not a search for the lowest; the two agree only while S11 is in ascending
// order.
int64_t Touchstone::min_freq() const {
    return sdata[0].empty() ? 0 : sdata[0].front().freq;
}

int64_t Touchstone::max_freq() const {
    return sdata[0].empty() ? 0 : sdata[0].back().freq;
}

// Does no bounds checks: writeText() has matched the lists and provides LONGEST_LINE bytes per
// point. It only reads the object, so several blocks can be formatted at once.
size_t Touchstone::writeLines(size_t from, size_t to, int nr_params, char* buffer) const {
    char* out = buffer;
    const auto value = [&out](double v, bool whole) {
        *out++ = ' ';
        out = appendValue(out, v, whole);
    };
    for (size_t i = from; i < to; ++i) {
        const Datapoint& p = sdata[0][i];
        out = std::to_chars(out, out + 24, p.freq).ptr;
        value(p.re, wholeZeros_[0]);
        value(p.im, wholeZeros_[0]);
        if (nr_params == 4) {
            for (size_t k = 1; k < 4; ++k) {
                value(sdata[k][i].re, wholeZeros_[k]);
                value(sdata[k][i].im, wholeZeros_[k]);
            }
        }
        *out++ = '\n';
    }
    return static_cast<size_t>(out - buffer);
}

void Touchstone::writeText(int nr_params, const std::function<void(std::string_view)>& put) const {
    if (nr_params != 1 && nr_params != 4) {
        throw std::invalid_argument("Touchstone files hold 1 or 4 parameters, not " +
                                    std::to_string(nr_params));
    }
    const Datapoints& s11 = sdata[0];
    // All checks come before the first put(), so bad lists produce no output at all. A list longer
    // than S11 passes, and its extra points are not written.
    if (nr_params == 4) {
        for (size_t k = 1; k < 4; ++k) {
            for (size_t i = 0; i < s11.size(); ++i) {
                if (i >= sdata[k].size() || sdata[k][i].freq != s11[i].freq) {
                    throw ValueError("Frequencies of sdata not correlated");
                }
            }
        }
    }
    if (!std::isfinite(reference) || reference <= 0) {
        throw std::invalid_argument("Touchstone reference not above 0: " + shortest_double(reference));
    }
    std::string head;
    // Taken by value, so the replacement leaves headerComments as it was; "a", a line feed and "b"
    // come out as "! a b".
    for (std::string comment : headerComments) {
        // A line break would end the comment and start a data line.
        std::replace_if(
            comment.begin(), comment.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
        head += "! " + comment + "\n";
    }
    char r[SHORTEST_DOUBLE_MAX];
    head += "# HZ S RI R " + std::string(r, appendValue(r, reference, true)) + "\n";
    put(head);
    // Pieces of lines are made ahead on other threads (the shortest form of millions of
    // numbers is most of the work) and handed on in order; their buffers go round again.
    constexpr size_t PIECE_POINTS = 8192;
    constexpr size_t AHEAD = 3;
    // The frequency, eight values with a space before each, and the line feed.
    constexpr size_t LONGEST_LINE = 24 + 8 * (SHORTEST_DOUBLE_MAX + 1) + 1;
    struct Piece {
        std::unique_ptr<char[]> text;
        size_t size = 0;
    };
    // Rounded up: 20000 points make 3 pieces, the last with 3616 points; no points make none, and
    // only the header is written.
    const size_t pieces = (s11.size() + PIECE_POINTS - 1) / PIECE_POINTS;
    std::vector<std::unique_ptr<char[]>> spare;
    for (size_t k = 0; k < std::min(AHEAD, pieces); ++k) {
        spare.emplace_back(new char[PIECE_POINTS * LONGEST_LINE]);
    }
    std::deque<std::future<Piece>> ahead;
    size_t next = 0;
    // Needs a buffer in spare and a piece left to make; both callers see to that. The buffer
    // travels into the task and comes back with the result.
    const auto launch = [&] {
        Piece piece{std::move(spare.back())};
        spare.pop_back();
        const size_t from = next * PIECE_POINTS;
        const size_t to = std::min(from + PIECE_POINTS, s11.size());
        // A single piece is deferred and runs on the calling thread inside get(), which saves
        // starting a thread. If put() throws, the futures from std::launch::async wait for their
        // tasks when destroyed, so no task outlives the lists it reads.
        ahead.push_back(std::async(pieces > 1 ? std::launch::async : std::launch::deferred,
                                   [this, from, to, nr_params, p = std::move(piece)]() mutable {
                                       p.size = writeLines(from, to, nr_params, p.text.get());
                                       return std::move(p);
                                   }));
        ++next;
    };
    while (next < pieces && !spare.empty()) {
        launch();
    }
    // Taking the oldest future first keeps the pieces in file order, whichever thread finishes
    // first. The buffer must return to spare before launch() takes one, and put() must not keep
    // the view, since the next piece overwrites that memory.
    while (!ahead.empty()) {
        Piece piece = ahead.front().get();
        ahead.pop_front();
        put(std::string_view(piece.text.get(), piece.size));
        spare.push_back(std::move(piece.text));
        if (next < pieces) {
            launch();
        }
    }
}

std::string Touchstone::saves(int nr_params) const {
    std::string out;
    // An estimate of bytes per line to limit regrowth; longer lines still fit because the string
    // grows.
    out.reserve(16 + sdata[0].size() * (nr_params == 1 ? 48 : 180));
    writeText(nr_params, [&out](std::string_view piece) { out += piece; });
    return out;
}

void Touchstone::save(int nr_params) const {
    logger()->info("Attempting to open file {} for writing", filename.toStdString());
    FileText::SafeWriter file(filename);
    writeText(nr_params, [&file](std::string_view piece) { file.write(piece); });
    // Reached only when every piece was written; an exception from writeText() skips the commit.
    file.commit();
}

void Touchstone::gen_interpolation() {
    // Filled aside and moved in once all four lists have passed, so a failure leaves the previous
    // interpolators in use. A 1-port set has to fill its other lists first, for instance with
    // fillZeros().
    std::array<Interp, 4> built;
    for (size_t k = 0; k < 4; ++k) {
        Datapoints list = sdata[k];
        if (list.size() < 2) {
            static constexpr std::array<const char*, 4> names{"S11", "S21", "S12", "S22"};
            throw ValueError(std::string("At least two points are needed to interpolate ") + names[k]);
        }
        // s_freq() searches by bisection and needs ascending frequencies. Being stable, the sort
        // keeps points of equal frequency in their list order.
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
