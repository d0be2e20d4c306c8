// Checks of the sweep range as typed: which field is named and what range the message gives.
#include "core/Settings/SweepInput.hpp"

#include <gtest/gtest.h>

namespace {

using SweepInput::Field;

// Holds one row of the table. The texts stand in the order start, stop, center, span, segments. An
// empty list of fields means the input must be accepted, and then words must be empty too, since
// there is no first problem whose message could be searched.
struct Case {
    const char* what;
    SweepInput::Texts texts;
    int points;
    std::vector<Field> fields;      // fields named, in order
    std::vector<const char*> words; // each must appear in the message of the first field named
};

// GoogleTest prints the parameter of a failing case through this operator. Without it the report
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const Case& c) {
    return os << c.what;
}

class SweepInputCheck : public ::testing::TestWithParam<Case> {};

TEST_P(SweepInputCheck, NamesTheFieldAndItsRange) {
    const Case& c = GetParam();
    const std::vector<SweepInput::Problem> problems = SweepInput::check(c.texts, c.points);
    std::vector<Field> named;
    for (const auto& p : problems) {
        named.push_back(p.field);
    }
    // Must be an ASSERT: the loop below calls problems.front(), which is undefined on an empty
    // vector. Comparing the whole list also checks the order and that no further field is named.
    ASSERT_EQ(named, c.fields);
    for (const char* word : c.words) {
        EXPECT_TRUE(problems.front().message.contains(QString::fromUtf8(word)))
            << problems.front().message.toStdString() << " lacks " << word;
    }
    for (const auto& p : problems) {
        EXPECT_TRUE(p.message.startsWith(SweepInput::fieldName(p.field))) << p.message.toStdString();
        // Never the program's own description of a sweep.
        EXPECT_FALSE(p.message.contains("Sweep(")) << p.message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SweepInputCheck,
    ::testing::Values(
        Case{"a sound range", {"1M", "30M", "15.5M", "29M", "1"}, 101, {}, {}},
        Case{"center and span left empty", {"1M", "30M", "", "", "4"}, 101, {}, {}},
        Case{"unreadable start",
             {"hello", "30M", "", "", "1"},
             101,
             {Field::Start},
             {"\"hello\"", "1Hz", "100GHz"}},
        Case{"empty start", {"", "30M", "", "", "1"}, 101, {Field::Start}, {"empty", "1Hz"}},
        Case{"start of 0 Hz", {"0", "30M", "", "", "1"}, 101, {Field::Start}, {"0Hz", "outside", "1Hz"}},
        Case{"negative start reads as 0 Hz", {"-5", "30M", "", "", "1"}, 101, {Field::Start}, {"0Hz"}},
        Case{"start past the top", {"1E", "30M", "", "", "1"}, 101, {Field::Start}, {"100GHz"}},
        Case{"stop below start", {"2M", "1M", "", "", "1"}, 101, {Field::Stop}, {"1MHz", "2.0001MHz"}},
        Case{"stop equal to start", {"2M", "2M", "", "", "1"}, 101, {Field::Stop}, {"2.0001MHz"}},
        // 101 points need 100 steps of at least 1 Hz.
        Case{"a span of 99 Hz is too small for 101 points",
             {"1000", "1099", "", "", "1"},
             101,
             {Field::Stop},
             {"1.1kHz"}},
        Case{"a span of 100 Hz is enough", {"1000", "1100", "", "", "1"}, 101, {}, {}},
        Case{"more segments need a wider span",
             {"1000", "1100", "", "", "2"},
             101,
             {Field::Stop},
             {"1.201kHz"}},
        Case{"unreadable stop", {"1M", "abc", "", "", "1"}, 101, {Field::Stop}, {"\"abc\""}},
        Case{"segments 0", {"1M", "30M", "", "", "0"}, 101, {Field::Segments}, {"0", "1 to 100000"}},
        Case{"segments -5", {"1M", "30M", "", "", "-5"}, 101, {Field::Segments}, {"-5", "1 to 100000"}},
        Case{"segments abc",
             {"1M", "30M", "", "", "abc"},
             101,
             {Field::Segments},
             {"\"abc\"", "whole number"}},
        Case{"segments past the limit", {"1M", "30M", "", "", "100001"}, 101, {Field::Segments}, {"100001"}},
        Case{"99,999 segments are allowed", {"1M", "30G", "", "", "99999"}, 101, {}, {}},
        Case{"unreadable center", {"1M", "30M", "x", "29M", "1"}, 101, {Field::Center}, {"\"x\""}},
        Case{"span reaching below 0 Hz", {"1M", "3M", "1M", "3M", "1"}, 101, {Field::Span}, {"2MHz"}},
        Case{"several at once, in field order",
             {"abc", "", "", "", "0"},
             101,
             {Field::Start, Field::Stop, Field::Segments},
             {"\"abc\""}}));

TEST(SweepInput, LargeSweepsAreQuestioned) {
    EXPECT_FALSE(SweepInput::largeSweepQuestion(1, 101));
    EXPECT_FALSE(SweepInput::largeSweepQuestion(990, 101)); // 99,990 points
    const auto question = SweepInput::largeSweepQuestion(99'999, 101);
    // Stops the test when no question came back, as the lines below dereference it. The counts
    // carry thousands separators: 99,999 × 101 = 10,099,899.
    ASSERT_TRUE(question);
    EXPECT_TRUE(question->contains("99,999 segments")) << question->toStdString();
    EXPECT_TRUE(question->contains("10,099,899 points")) << question->toStdString();
}

// The result is an optional, so EXPECT_FALSE checks that nothing was read, not that the number is
// 0. A negative number is still read, which lets the check above quote -5 with the allowed range.
// Suffixes such as k, accepted for frequencies, are refused here.
TEST(SweepInput, SegmentsReadAsWholeNumbersOnly) {
    EXPECT_EQ(SweepInput::parseSegments(" 12 "), 12);
    EXPECT_EQ(SweepInput::parseSegments("-5"), -5);
    EXPECT_FALSE(SweepInput::parseSegments("1.5"));
    EXPECT_FALSE(SweepInput::parseSegments("3k"));
    EXPECT_FALSE(SweepInput::parseSegments(""));
}

} // namespace
