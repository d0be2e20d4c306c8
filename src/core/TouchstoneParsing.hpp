#pragma once
// Pieces the Touchstone readers of both versions share: the option line, number pairs to
// complex values, conversion to S at 50 Ω and the lists being filled. Not for other callers.
#include "core/NetworkParameters.hpp"
#include "core/Touchstone.hpp"

#include <array>
#include <memory>
#include <spdlog/logger.h>
#include <string>
#include <string_view>
#include <vector>

namespace TouchstoneParsing {

std::shared_ptr<spdlog::logger> logger();
std::string lower(std::string_view s);
std::string upper(std::string_view s);
// A whole decimal integer, one optional sign.
std::optional<long long> parseInt(std::string_view text);

constexpr size_t MAX_PAIRS = 4;
using Values = std::array<Complex, MAX_PAIRS>;

// Reads "# ..." into opts; ValueError for an illegal line and for H and G data.
void parseOptions(std::string_view line, Options& opts);

enum class Format { RI, MA, DB };
Format formatOf(const std::string& format);
Complex toComplex(Format format, double a, double b);

// Hz of a frequency token in the file's unit: exact from the decimal text, so a half such
// as 1.0000000015 GHz is rounded as written. ValueError naming the line otherwise.
int64_t parseFrequency(std::string_view token, int unitExponent, std::string_view line);

// Turns a point's values, read as the file's parameter at the ports' references, into S at
// 50 Ω. `normalised`: Z and Y are given divided (Z) or multiplied (Y) by the reference, as
// Touchstone 1.x holds them.
class ToS50 {
public:
    ToS50(std::string_view parameter, std::array<double, 2> references, bool normalised);

    bool needed() const { return needed_; }
    // ValueError naming the line when the values have no S parameters at 50 Ω.
    void apply(Values& v, size_t pairs, std::string_view line) const;

private:
    Complex one(Complex x) const;
    Values four(const Values& x) const;

    NetworkParameter kind_ = NetworkParameter::S;
    std::array<double, 2> r_;
    bool normalised_;
    bool needed_ = false;
};

// What a plain network data line must be once the first one has fixed the number of pairs.
struct DataLineRules {
    int unitExponent = 0;
    Format format = Format::RI;
    const ToS50* toS50 = nullptr;
    size_t pairs = 0;
};

// Pieces a block of data lines is read in at once, for that many bytes: 1 for too few to
// gain from threads.
size_t dataLineChunks(size_t bytes);
// Bytes of lines read from a file at a time when they are read in pieces.
size_t dataLineBlockBytes();
// Sets the number of pieces (0: one per hardware thread), their least size and the block
// size; for tests that compare the reads on one and on several threads.
void setDataLineChunking(size_t chunks, size_t minChunkBytes, size_t blockBytes);

// The lists one read appends to: frequencies that do not ascend are logged and the lists
// put in order at the end, also when the read stops early.
class PointLists {
public:
    explicit PointLists(std::array<Datapoints, 4>& lists)
        : lists_(lists) {}
    ~PointLists() { order(); }
    PointLists(const PointLists&) = delete;
    PointLists& operator=(const PointLists&) = delete;

    void reserve(size_t pairs, size_t points);
    // Frequency order checked against the point before, the line quoted when it is not.
    void add(int64_t freq, const Values& v, size_t pairs, std::string_view line);
    int64_t previous() const { return previous_; }
    // Adds the lines of text, split into that many pieces read on their own threads, when all
    // are plain data lines by the rules, in ascending frequency after the points before;
    // `lines` is their number. Otherwise the lists are left as they were and false returned:
    // the line by line read then gives the warnings, comments, noise data and errors.
    bool addPlainLines(std::string_view text, const DataLineRules& rules, size_t chunks, size_t& lines);

private:
    void order();

    std::array<Datapoints, 4>& lists_;
    // The points of the pieces after the first, kept from block to block.
    std::vector<std::array<Datapoints, MAX_PAIRS>> scratch_;
    int64_t previous_ = 0;
    bool reorder_ = false;
};

} // namespace TouchstoneParsing
