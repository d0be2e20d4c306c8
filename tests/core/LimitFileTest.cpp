// Limit files: what is written reads back the same, the README's example reads, and each kind
// of mistake in a hand-written file is named.
#include "core/Limits/LimitFile.hpp"

#include "core/Errors.hpp"
#include "core/FileText.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>

namespace {

TEST(LimitFile, WrittenFilesReadBack) {
    // The sets cover a flat line, a slope from -1.0 to -3.25, a zero-width step at 25 MHz and a
    // value as small as 2.5e-9, so a loss of digits or a dropped step would show.
    const std::vector<LimitLines> sets = {
        {"s21gain",
         {{1'000'000, 30'000'000, 0.5, 0.5}},
         {{1'000'000, 25'000'000, -1.0, -3.25}, {25'000'000, 25'000'000, -3.25, -40.0}}},
        {"s21groupdelay", {{10'000'000, 20'000'000, 2.5e-9, 2.5e-9}}, {}},
        {"vswr", {{7'000'000, 7'200'000, 1.5, 1.5}}, {}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("mask.json");
    save_limits(path, sets);
    EXPECT_EQ(load_limits(path), sets);
    // Texts with prefixes and numbers in Hz give the same lines.
    const auto typed = parse_limits(R"({"limits": [{"readout": "s21groupdelay",
        "upper": [{"start": "10M", "stop": 2e7, "value": "2.5n"}]}]})");
    // "10M" becomes 10'000'000, 2e7 becomes 20'000'000 and "2.5n" becomes 2.5e-9. The single
    // "value" fills both ends of the segment, and the absent "lower" equals an empty list.
    EXPECT_EQ(typed, (std::vector<LimitLines>{sets[1]}));
    // The highest frequency a file may hold reads back to the Hz.
    const std::vector<LimitLines> widest = {{"vswr", {{0, int64_t{1} << 53, 2.0, 2.0}}, {}}};
    // 2^53 is the end of the range in which a double holds every whole number, so a frequency
    // written as a JSON number is still exact here.
    EXPECT_EQ(parse_limits(limits_json(widest)), widest);
}

TEST(LimitFile, TheReadmeExampleReads) {
    const std::string readme = FileText::readAll(TOVALIS_TEST_DATA "/../../README.md");
    // The JSON example that holds limits (the README shows a kit file's too).
    const size_t start = readme.rfind("```json\n", readme.find("\"limits\""));
    ASSERT_NE(start, std::string::npos);
    // The opening fence with its line break is 8 characters long. The search starts behind it, or
    // it would find the opening fence again instead of the closing one.
    const size_t end = readme.find("```", start + 8);
    const auto sets = parse_limits(readme.substr(start + 8, end - start - 8));
    ASSERT_FALSE(sets.empty());
    EXPECT_FALSE(sets[0].upper.empty() && sets[0].lower.empty());
}

// Each message is only a part of the full text, so the wording around it may change. Where a
// position is given, as in "upper segment 1", it counts from 1.
TEST(LimitFile, MistakesAreNamed) {
    // Wraps one segment in an otherwise valid file, so the mistake in the body is the only one
    // there.
    const auto segment = [](const char* body) {
        return std::string(R"({"limits": [{"readout": "s21gain", "upper": [)") + body + "]}]}";
    };
    // Near neighbours fail for different reasons. The number -1 is told about 0 Hz, but the text
    // "-1M" is no frequency at all. "1e999" reads as a number and is then refused as not finite.
    // "3000000000090M" is about 3e18 Hz, which still fits int64_t, so it is the file's own bound
    // near 9 PHz that refuses it.
    const std::string cases[][2] = {
        {"[1, 2", "not JSON"},
        {"[]", "must be a JSON object"},
        {R"({"limits": [], "version": 2})", "unsupported version"},
        {R"({"limit": []})", "unknown key \"limit\""},
        {R"({"limits": {}})", "\"limits\" must be a list"},
        {R"({"limits": [{"readout": "gain", "upper": []}]})", "limits 1: unknown readout \"gain\""},
        {R"({"limits": [{"readout": "impedance", "upper": []}]})", "impedance is not a single number"},
        {R"({"limits": [{"readout": "vswr"}]})", "limits 1: no upper or lower segment"},
        {R"({"limits": [{"readout": "vswr", "lower": 3}]})", "\"lower\" must be a list"},
        {segment(R"({"start": 1, "stop": 2, "value": 1, "uper": 2})"),
         "upper segment 1: unknown key \"uper\""},
        {segment(R"({"start": 2, "stop": 1, "value": 1})"), "stop frequency below start"},
        {segment(R"({"start": 1, "stop": 2})"), "either \"value\" or both"},
        {segment(R"({"start": 1, "stop": 2, "value": 1, "startValue": 1, "stopValue": 2})"),
         "either \"value\""},
        {segment(R"({"start": 1, "stop": 2, "startValue": 1})"), "stopValue is missing"},
        {segment(R"({"start": -1, "stop": 2, "value": 1})"), "start frequency must be a frequency of 0 Hz"},
        {segment(R"({"start": "-1M", "stop": 2, "value": 1})"), "start frequency is not a frequency"},
        {segment(R"({"start": "x", "stop": 2, "value": 1})"), "start frequency is not a frequency: \"x\""},
        {segment(R"({"stop": 2, "value": 1})"), "start frequency is missing"},
        // Beyond what a saved file would read back exactly.
        {segment(R"({"start": 1, "stop": 1e16, "value": 1})"), "stop frequency is above 9 PHz"},
        {segment(R"({"start": 1, "stop": "3000000000090M", "value": 1})"), "stop frequency is above 9 PHz"},
        {segment(R"({"start": 1, "stop": 2, "value": "lots"})"), "value is not a number: \"lots\""},
        {segment(R"({"start": 1, "stop": 2, "value": "1e999"})"), "value must be finite"},
        {segment(R"({"start": 1, "stop": 2, "value": null})"), "value is missing"},
        {segment(R"(7)"), "upper segment 1: a segment must be an object"},
    };
    for (const auto& [json, message] : cases) {
        try {
            parse_limits(json);
            // Reached only when the bad text was accepted. It records the failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "read: " << json;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what() << "\n" << json;
        }
    }
}

// An absent or oversized file is an IoError, while a file that can be read but holds mistakes is a
// ValueError.
TEST(LimitFile, FilesThatCannotBeRead) {
    QTemporaryDir dir;
    EXPECT_THROW(load_limits(dir.filePath("absent.json")), IoError);
    const QString big = dir.filePath("big.json");
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // One byte above the limit, the smallest size that must be refused. Blanks are not valid JSON
    // either, so the IoError shows that the size is judged before the content.
    f.write(QByteArray(MAX_LIMIT_FILE_BYTES + 1, ' '));
    // Closing flushes the data, so load_limits finds the full size on disk.
    f.close();
    EXPECT_THROW(load_limits(big), IoError);
    const QString bad = dir.filePath("bad.json");
    FileText::writeAll(bad, "{\"limits\": [{}]}");
    try {
        load_limits(bad);
        ADD_FAILURE();
    } catch (const ValueError& e) {
        // parse_limits is given only the text, so load_limits has to add the path that tells the
        // user which file is wrong.
        EXPECT_NE(std::string(e.what()).find(bad.toStdString()), std::string::npos) << e.what();
    }
}

} // namespace
