// Large files have their network data read a block at a time on several threads. Whatever a
// file holds, the outcome must be that of the line by line read: the same points to the bit,
// the same comments, warnings, error line and message.
#include "CapturedLog.hpp"
#include "core/Touchstone.hpp"
#include "core/TouchstoneParsing.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <charconv>
#include <cstring>
#include <gtest/gtest.h>
#include <random>

namespace {

using namespace TouchstoneParsing;

// Chunking for the life of the object, back to the program's own afterwards.
class Chunking {
public:
    // The settings belong to the whole program, not to this object, so two of these must not
    // overlap: the first one destroyed sets the defaults while the other still counts on its own
    // numbers.
    Chunking(size_t chunks, size_t minChunkBytes, size_t blockBytes) {
        setDataLineChunking(chunks, minChunkBytes, blockBytes);
    }
    // Writes the defaults out (0 chunks, 1 MiB, 8 MiB) instead of restoring what was set before.
    // They must be kept in step with those of the program.
    ~Chunking() { setDataLineChunking(0, size_t(1) << 20, size_t(8) << 20); }
    // Destroying a copy would put the defaults back while the first object is still in use.
    Chunking(const Chunking&) = delete;
    Chunking& operator=(const Chunking&) = delete;
};

// to_chars without a precision gives the shortest text that reads back to the same double, at most
// 24 characters, so 32 is enough. It writes no terminating zero, hence the end pointer.
std::string shortest(double v) {
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// `count` 2-port (or 1-port) data lines of random values at ascending frequencies.
std::vector<std::string> dataLines(size_t count, size_t pairs) {
    // A fixed seed gives the same lines at each call, so the three line endings of a case are
    // tried on the same data.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        std::string line = std::to_string(1000 + 250 * i);
        for (size_t k = 0; k < 2 * pairs; ++k) {
            line += ' ' + shortest(value(random));
        }
        lines.push_back(line);
    }
    return lines;
}

// Holds copies, so it can be compared after the Touchstone and its log are gone.
struct Outcome {
    std::array<Datapoints, 4> sdata;
    std::vector<std::string> comments;
    std::optional<TouchstoneReadError> error;
    std::vector<std::string> log;
};

// Takes the messages of the log without their levels, so a message logged at another level would
// pass as the same.
Outcome outcome(Touchstone& t, const CapturedLog& log) {
    Outcome o{t.sdata, t.comments, t.readError(), {}};
    for (const auto& record : log.records()) {
        o.log.push_back(record.message);
    }
    return o;
}

Outcome loadsText(const std::string& text) {
    CapturedLog log;
    Touchstone t("t.s2p");
    t.loads(text);
    return outcome(t, log);
}

// Messages may name the file, so a read from a file is compared with another read of the same
// path, not with loadsText, which uses a different name.
Outcome loadFile(const QString& path) {
    CapturedLog log;
    Touchstone t(path);
    t.load();
    return outcome(t, log);
}

void expectSame(const Outcome& chunked, const Outcome& lineByLine, const std::string& what) {
    for (size_t k = 0; k < 4; ++k) {
        ASSERT_EQ(chunked.sdata[k].size(), lineByLine.sdata[k].size()) << what << " list " << k;
        if (chunked.sdata[k].empty()) {
            continue; // an empty list's data() may be null, which memcmp must not be given
        }
        EXPECT_EQ(std::memcmp(chunked.sdata[k].data(), lineByLine.sdata[k].data(),
                              chunked.sdata[k].size() * sizeof(Datapoint)),
                  0)
            << what << " list " << k;
    }
    EXPECT_EQ(chunked.comments, lineByLine.comments) << what;
    // Has to stop here on a mismatch: the next step reads both errors when the chunked one is set.
    ASSERT_EQ(chunked.error.has_value(), lineByLine.error.has_value()) << what;
    if (chunked.error) {
        EXPECT_EQ(chunked.error->text(), lineByLine.error->text()) << what;
    }
    EXPECT_EQ(chunked.log, lineByLine.log) << what;
}

// The indexes count the generated data lines. Lines put in before one of them do not shift the
// others.
struct FileCase {
    const char* name;
    const char* optionLine;
    size_t pairs;
    // Lines put in place of (replace) or before the data line at each index.
    std::vector<std::pair<size_t, std::string>> before;
    std::vector<std::pair<size_t, std::string>> replace;
    std::vector<std::string> after; // lines after the data
};

// Four pairs make a line of roughly 170 bytes, so such a file has about 100 kB and spans some
// twenty blocks of 5000 bytes.
constexpr size_t LINES = 600;

const FileCase FILE_CASES[] = {
    {"Clean", "# HZ S RI R 50", 4, {}, {}, {}},
    {"OnePort", "# KHZ S RI R 50", 1, {}, {}, {}},
    {"BlankLinesAndTrailingComments",
     "# HZ S RI R 50",
     4,
     {{5, ""}, {300, "   "}},
     {{400, "101000 1 2 3 4 5 6 7 8 ! x"}},
     {}},
    {"CommentInTheMiddle", "# HZ S RI R 50", 4, {{300, "! note"}}, {}, {}},
    {"CommentAtTheEnd", "# HZ S RI R 50", 4, {}, {}, {"! last words"}},
    {"ErrorOnTheSecondLine", "# HZ S RI R 50", 4, {}, {{1, "1250 1 2 3 4 5 6 7 x"}}, {}},
    {"ErrorInTheMiddle", "# HZ S RI R 50", 4, {}, {{301, "76250 1 2 3 4 5 6 7 x"}}, {}},
    {"ErrorOnTheLastLine", "# HZ S RI R 50", 4, {}, {{LINES - 1, "150750 1 2 3"}}, {}},
    {"BadFrequency", "# HZ S RI R 50", 4, {}, {{200, "1,5 1 2 3 4 5 6 7 8"}}, {}},
    {"NotAscending",
     "# HZ S RI R 50",
     4,
     {},
     {{150, "1000 1 2 3 4 5 6 7 8"}, {450, "100 1 2 3 4 5 6 7 8"}},
     {}},
    {"Repeated", "# HZ S RI R 50", 4, {{310, "78250 1 2 3 4 5 6 7 8"}}, {}, {}},
    {"NoiseData", "# HZ S RI R 50", 4, {}, {}, {"1000 1.5 0.5 20 0.2", "2000 1.6 0.4 21 0.3"}},
    {"NetworkDataAfterNoise",
     "# HZ S RI R 50",
     4,
     {},
     {},
     {"1000 1.5 0.5 20 0.2", "999999999 1 2 3 4 5 6 7 8"}},
    {"ZToSAtFiftyOhms", "# HZ Z RI R 75", 1, {}, {}, {}},
    {"NoSAtFiftyOhms", "# HZ Z RI R 50", 1, {}, {{420, "106000 -1 0"}}, {}},
};

std::string fileText(const FileCase& c, const char* lineEnd) {
    std::vector<std::string> data = dataLines(LINES, c.pairs);
    // Random values would make impedances with a negative real part. 0.5 + 0.25j at 75 ohms is
    // 37.5 + 18.75j ohms, which converts without trouble.
    if (std::string_view(c.optionLine).find(" Z ") != std::string_view::npos) {
        for (std::string& line : data) {
            line = line.substr(0, line.find(' ')) + " 0.5 0.25"; // a load S at 50 ohms exists for
        }
    }
    // Comes after the Z values are put in, or the line -1 0 of "NoSAtFiftyOhms" would be
    // overwritten.
    for (const auto& [index, line] : c.replace) {
        data[index] = line;
    }
    // The header ends in LF whatever lineEnd is, so the CR and CR LF files have mixed line
    // endings.
    std::string text = std::string("! header\n") + c.optionLine + lineEnd;
    for (size_t i = 0; i < data.size(); ++i) {
        for (const auto& [index, line] : c.before) {
            if (index == i) {
                text += line + lineEnd;
            }
        }
        text += data[i] + lineEnd;
    }
    for (const std::string& line : c.after) {
        text += line + lineEnd;
    }
    return text;
}

TEST(TouchstoneChunkedRead, SameOutcomeAsLineByLine) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("data.s2p");
    for (const FileCase& c : FILE_CASES) {
        for (const char* lineEnd : {"\n", "\r\n", "\r"}) {
            const std::string text = fileText(c, lineEnd);
            // For a lone CR lineEnd[1] is the terminating zero, which tells it from CR LF.
            const std::string what =
                std::string(c.name) + (lineEnd[0] == '\r' ? lineEnd[1] ? " CRLF" : " CR" : " LF");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text.data(), static_cast<qint64>(text.size()));
            file.close();
            Outcome lineByLineText;
            Outcome lineByLineFile;
            {
                // The reference: one piece, and a block of 8 MiB that holds the whole file.
                const Chunking one(1, 1, size_t(8) << 20);
                lineByLineText = loadsText(text);
                lineByLineFile = loadFile(path);
            }
            // Blocks of a few kilobytes, each in four pieces: the changes above fall in the first,
            // middle and last pieces of blocks at the start, middle and end of the file.
            const Chunking four(4, 64, 5000);
            expectSame(loadsText(text), lineByLineText, what + " text");
            expectSame(loadFile(path), lineByLineFile, what + " file");
        }
    }
}

// The pieces themselves: taken only when every line is plain data, the lists untouched otherwise.
struct PieceCase {
    const char* name;
    std::string text;
    bool taken;
    size_t lines;  // when taken
    size_t points; // when taken: at 2, 3, ... Hz, values 1 2, 3 4, ...
};

TEST(TouchstonePlainLines, TakenOnlyWhenEveryLineIsPlainData) {
    const PieceCase cases[] = {
        {"Plain", "2 1 2\n3 3 4\r\n4 5 6\r5 7 8", true, 4, 4},
        {"BlankAndTrailingComment", "2 1 2\n\n3 3 4 ! c\n4 5 6\n", true, 4, 3},
        {"Comment", "2 1 2\n! c\n3 3 4\n", false, 0, 0},
        {"Descending", "2 1 2\n4 3 4\n3 5 6\n", false, 0, 0},
        {"AtThePreviousFrequency", "1 1 2\n", false, 0, 0},
        {"TooFewValues", "2 1 2\n3 3\n", false, 0, 0},
        {"TooManyValues", "2 1 2\n3 3 4 5 6\n", false, 0, 0},
        {"NotANumber", "2 1 2\n3 3 x\n", false, 0, 0},
        {"BadFrequency", "2 1 2\n3x 3 4\n", false, 0, 0},
    };
    // S at 50 ohms comes through unchanged, so the values can be compared exactly. The rules keep
    // a pointer to toS50, which must outlive them.
    const ToS50 toS50("s", {50, 50}, true);
    const DataLineRules rules{0, Format::RI, &toS50, 1};
    for (const PieceCase& c : cases) {
        for (size_t chunks : {1, 2, 3}) {
            const std::string what = std::string(c.name) + " in " + std::to_string(chunks);
            std::array<Datapoints, 4> lists;
            {
                PointLists points(lists);
                // Sets the previous frequency to 1 Hz, so the line at 1 Hz in
                // "AtThePreviousFrequency" is refused as not above it. It is also the one point
                // that must remain when a text is not taken.
                points.add(1, {Complex(9, 9)}, 1, "1 9 9");
                size_t lines = 0;
                EXPECT_EQ(points.addPlainLines(c.text, rules, chunks, lines), c.taken) << what;
                if (c.taken) {
                    // Blank lines count as lines but give no point: "BlankAndTrailingComment" has
                    // four lines and three points.
                    EXPECT_EQ(lines, c.lines) << what;
                    EXPECT_EQ(points.previous(), int64_t(c.points + 1)) << what;
                }
            }
            ASSERT_EQ(lists[0].size(), c.taken ? c.points + 1 : 1) << what;
            // Skips the point added by hand. Entry 3, for example, is at 4 Hz with the values 5
            // and 6.
            for (size_t i = 1; i < lists[0].size(); ++i) {
                EXPECT_EQ(lists[0][i].freq, int64_t(i + 1)) << what;
                EXPECT_EQ(lists[0][i].re, double(2 * i - 1)) << what;
                EXPECT_EQ(lists[0][i].im, double(2 * i)) << what;
            }
        }
    }
}

} // namespace
