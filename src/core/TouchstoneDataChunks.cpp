// The network data of a large file read on several threads. Only the common case is taken
// here: lines of values alone, frequencies ascending. Anything else leaves the lists as they
// were, and the line by line read does the whole rest again with its messages.
#include "LineSource.hpp"
#include "NumberText.hpp"
#include "TextLines.hpp"
#include "TouchstoneParsing.hpp"

#include <algorithm>
#include <atomic>
#include <future>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

namespace TouchstoneParsing {

namespace {

constexpr size_t MOST_CHUNKS = 16;
std::atomic<size_t> chunksWanted{0};
std::atomic<size_t> leastChunkBytes{size_t(1) << 20};
std::atomic<size_t> blockBytes{size_t(8) << 20};

// Pieces of text that end after a line break (CR LF kept whole), the last one at the end.
std::vector<std::string_view> splitAtLineBreaks(std::string_view text, size_t pieces) {
    std::vector<std::string_view> out;
    size_t from = 0;
    for (size_t i = 1; i < pieces && from < text.size(); ++i) {
        size_t at = std::max(from, text.size() / pieces * i);
        while (at < text.size() && text[at] != '\n' && text[at] != '\r') {
            ++at;
        }
        if (at == text.size()) {
            break;
        }
        size_t end = at + 1;
        if (text[at] == '\r' && end < text.size() && text[end] == '\n') {
            ++end;
        }
        out.push_back(text.substr(from, end - from));
        from = end;
    }
    out.push_back(text.substr(from));
    return out;
}

struct Chunk {
    std::string_view text;
    std::array<Datapoints*, MAX_PAIRS> out{};
    int64_t first = 0;
    int64_t last = 0;
    size_t count = 0; // points
    size_t lines = 0;
};

// The same per line rules as the line by line read, false at the first line they do not
// take as it is.
bool readPlainLines(Chunk& chunk, const DataLineRules& rules, int64_t previous) noexcept {
    try {
        LineSource lines(chunk.text);
        std::string_view raw;
        std::array<std::string_view, 2 * MAX_PAIRS> tokens;
        const size_t valueCount = 2 * rules.pairs;
        while (lines.next(raw)) {
            const std::string_view line = TextLines::strip(raw);
            if (line.empty()) {
                continue;
            }
            if (line.front() == '!') {
                return false;
            }
            std::string_view data = line;
            if (const size_t bang = data.find('!'); bang != std::string_view::npos) {
                data = data.substr(0, bang);
            }
            TextLines::Tokens split(data);
            std::string_view token;
            split.next(token);
            const int64_t freq = parseFrequency(token, rules.unitExponent, line);
            if (freq <= previous) {
                return false;
            }
            size_t n = 0;
            while (split.next(token)) {
                if (n == valueCount) {
                    return false;
                }
                tokens[n++] = token;
            }
            if (n != valueCount) {
                return false;
            }
            Values values;
            for (size_t k = 0; k < rules.pairs; ++k) {
                const auto a = parse_double(tokens[2 * k]);
                const auto b = parse_double(tokens[2 * k + 1]);
                if (!a || !b) {
                    return false;
                }
                values[k] = toComplex(rules.format, *a, *b);
            }
            if (rules.toS50->needed()) {
                rules.toS50->apply(values, rules.pairs, line);
            }
            for (size_t k = 0; k < rules.pairs; ++k) {
                chunk.out[k]->push_back({freq, values[k].real(), values[k].imag()});
            }
            if (chunk.count++ == 0) {
                chunk.first = freq;
            }
            previous = freq;
        }
        chunk.last = previous;
        chunk.lines = lines.number();
        return true;
    } catch (...) {
        return false;
    }
}

// Lines in text, estimated from the breaks in its first part: for sizing lists once.
size_t linesEstimate(std::string_view text) {
    const std::string_view sample = text.substr(0, size_t(1) << 16);
    const auto breaks = static_cast<size_t>(std::max(std::count(sample.begin(), sample.end(), '\n'),
                                                     std::count(sample.begin(), sample.end(), '\r'))) +
                        1;
    const double perLine = static_cast<double>(sample.size()) / static_cast<double>(breaks);
    return static_cast<size_t>(static_cast<double>(text.size()) / std::max(perLine, 1.0) * 1.05) + 1;
}

} // namespace

size_t dataLineChunks(size_t bytes) {
    size_t chunks = chunksWanted.load();
    if (chunks == 0) {
        chunks = std::max(std::thread::hardware_concurrency(), 1U);
    }
    const size_t least = std::max(leastChunkBytes.load(), size_t(1));
    return std::clamp(std::min(chunks, bytes / least), size_t(1), MOST_CHUNKS);
}

size_t dataLineBlockBytes() {
    return blockBytes.load();
}

void setDataLineChunking(size_t chunks, size_t minChunkBytes, size_t blockSize) {
    chunksWanted = chunks;
    leastChunkBytes = minChunkBytes;
    blockBytes = blockSize;
}

bool PointLists::addPlainLines(std::string_view text, const DataLineRules& rules, size_t chunks,
                               size_t& lines) {
    const std::vector<std::string_view> pieces = splitAtLineBreaks(text, std::max(chunks, size_t(1)));
    std::array<size_t, MAX_PAIRS> sizesBefore{};
    for (size_t k = 0; k < MAX_PAIRS; ++k) {
        sizesBefore[k] = lists_[k].size();
    }
    // The first piece goes straight into the lists, the others into lists of their own that
    // are appended once all are read, and kept for the next block: fresh memory is costly.
    if (scratch_.size() < pieces.size() - 1) {
        scratch_.resize(pieces.size() - 1);
    }
    std::vector<Chunk> read(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) {
        read[i].text = pieces[i];
        for (size_t k = 0; k < rules.pairs; ++k) {
            read[i].out[k] = i == 0 ? &lists_[k] : &scratch_[i - 1][k];
            if (i > 0) {
                scratch_[i - 1][k].clear();
            }
        }
    }
    bool plain = true;
    {
        std::vector<std::future<bool>> others;
        try {
            for (size_t i = 1; i < read.size(); ++i) {
                others.push_back(std::async(std::launch::async, [&chunk = read[i], &rules] {
                    const size_t estimate = linesEstimate(chunk.text);
                    try {
                        for (size_t k = 0; k < rules.pairs; ++k) {
                            chunk.out[k]->reserve(estimate);
                        }
                    } catch (const std::bad_alloc&) {
                        return false;
                    }
                    // Order across pieces is checked once all are read.
                    return readPlainLines(chunk, rules, std::numeric_limits<int64_t>::min());
                }));
            }
        } catch (const std::system_error&) {
            plain = false; // no thread to be had: the line by line read does it all
        }
        if (plain) {
            plain = readPlainLines(read[0], rules, previous_);
        }
        for (auto& other : others) {
            plain = other.get() && plain;
        }
    }
    int64_t previous = previous_;
    size_t lineCount = 0;
    for (const Chunk& chunk : read) {
        if (!plain) {
            break;
        }
        if (chunk.count > 0) {
            plain = chunk.first > previous;
            previous = chunk.last;
        }
        lineCount += chunk.lines;
    }
    try {
        for (size_t i = 1; plain && i < read.size(); ++i) {
            for (size_t k = 0; k < rules.pairs; ++k) {
                const Datapoints& more = scratch_[i - 1][k];
                lists_[k].insert(lists_[k].end(), more.begin(), more.end());
            }
        }
    } catch (const std::bad_alloc&) {
        plain = false;
    }
    if (!plain) {
        for (size_t k = 0; k < MAX_PAIRS; ++k) {
            lists_[k].resize(sizesBefore[k]);
        }
        return false;
    }
    previous_ = previous;
    lines = lineCount;
    return true;
}

} // namespace TouchstoneParsing
