/*
 * Reads one text with mixed line ends in two ways and expects the same lines. next() alone gives
 * the reference; then wholeLines() hands out blocks, a second source splits each of them, and
 * skipLines() moves the first source on. This runs for each block limit, from memory and from a
 * device.
 */
#include "core/LineSource.hpp"

#include <QBuffer>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string TEXT = "a 1\nbb 2\r\n\r\nccc\rd\r\r\ne\n\nlast";

std::vector<std::string> linesOf(LineSource& source) {
    std::vector<std::string> lines;
    std::string_view line;
    while (source.next(line)) {
        lines.emplace_back(line);
    }
    return lines;
}

// Blocks of whole lines of any size, split as next() would: no CR LF torn apart, no line lost
// or doubled, the line count carried on.
TEST(LineSourceBlocks, GiveTheLinesNextGives) {
    LineSource whole(TEXT);
    const std::vector<std::string> expected = linesOf(whole);
    for (size_t most = 1; most <= TEXT.size() + 1; ++most) {
        for (const bool fromDevice : {false, true}) {
            QByteArray bytes(TEXT.data(), static_cast<qsizetype>(TEXT.size()));
            QBuffer device(&bytes);
            ASSERT_TRUE(device.open(QIODevice::ReadOnly));
            LineSource source = fromDevice ? LineSource(device, 1 << 20) : LineSource(TEXT);
            std::vector<std::string> lines;
            std::string_view block;
            std::string_view line;
            for (;;) {
                if (source.wholeLines(most, block)) {
                    LineSource inBlock(block);
                    const std::vector<std::string> more = linesOf(inBlock);
                    lines.insert(lines.end(), more.begin(), more.end());
                    // The inner source has counted the block's lines, so number() is read only
                    // after linesOf has run it to its end.
                    source.skipLines(block.size(), inBlock.number());
                } else if (source.next(line)) {
                    // Where no block comes, next() takes a single line; the loop ends only when it
                    // too gives nothing.
                    lines.emplace_back(line);
                } else {
                    break;
                }
                EXPECT_EQ(source.number(), lines.size()) << most;
            }
            EXPECT_EQ(lines, expected) << "blocks of " << most << (fromDevice ? " from a device" : "");
        }
    }
}

} // namespace
