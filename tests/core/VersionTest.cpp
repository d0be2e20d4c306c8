/*
 * Checks how version text is parsed, compared and written back, and what a failed parse logs. A
 * parameterised suite feeds texts to the constructor and reads the three numbers and the note
 * back; the plain tests after it build on the same constructor. Text that cannot be read gives
 * 0.0.0 with an empty note, not an exception.
 */
#include "core/Version.hpp"

#include "core/Logging.hpp"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>

namespace {

struct ParseCase {
    const char* text;
    int major, minor, revision;
    const char* note;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << '"';
    // Bytes outside printable ASCII become '?'. Both bounds matter: \xff is negative where char is
    // signed and above 0x7f where it is not.
    for (const char* p = c.text; *p; ++p) {
        *os << (*p >= 0x20 && *p < 0x7f ? *p : '?');
    }
    *os << '"';
}

class VersionParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(VersionParse, ReadsNumbersAndNote) {
    const ParseCase& c = GetParam();
    const Version v(c.text);
    EXPECT_EQ(v.major(), c.major);
    EXPECT_EQ(v.minor(), c.minor);
    EXPECT_EQ(v.revision(), c.revision);
    EXPECT_EQ(v.note(), c.note);
}

// Text before the first number is skipped and whatever follows the third becomes the note. One
// final newline is dropped, but a second one, or text after it, fails the parse. 99999999999 does
// not fit an int and fails too.
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParse,
    ::testing::Values(ParseCase{"0.7.1", 0, 7, 1, ""}, ParseCase{"v1.2.3", 1, 2, 3, ""},
                      ParseCase{"ver 10.2.3-rc", 10, 2, 3, "-rc"}, ParseCase{"1.2.3.4", 1, 2, 3, ".4"},
                      ParseCase{"1.0.45-g1234", 1, 0, 45, "-g1234"}, ParseCase{"1.2.52\n", 1, 2, 52, ""},
                      ParseCase{"0.8.0-3-g1b9b5a1", 0, 8, 0, "-3-g1b9b5a1"},
                      // failures keep 0.0.0
                      ParseCase{"1.2", 0, 0, 0, ""}, ParseCase{"", 0, 0, 0, ""},
                      ParseCase{"1.2.3\nx", 0, 0, 0, ""}, ParseCase{"1.2.3\n\n", 0, 0, 0, ""},
                      ParseCase{"1..3", 0, 0, 0, ""}, ParseCase{"99999999999.1.1", 0, 0, 0, ""},
                      ParseCase{"\xff\xfe\x80 1.2.3", 1, 2, 3, ""}));

TEST(Version, FailedParseLogsTheText) {
    std::ostringstream out;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    Logging::addSink(sink);
    const Version v("1.2");
    // The sink writes into the local stream, so it is taken off before that stream goes out of
    // scope.
    Logging::removeSink(sink);
    EXPECT_EQ(v.toString(), "0.0.0");
    EXPECT_NE(out.str().find(" - Tovalis.Version - ERROR - Unable to parse version: 1.2"), std::string::npos)
        << out.str();
}

TEST(Version, Ordering) {
    EXPECT_TRUE(Version("0.7.1") == Version("0.7.1"));
    // Parts compare as numbers: as text, "1.10.0" would sort before "1.9.9".
    EXPECT_TRUE(Version("1.10.0") > Version("1.9.9"));
    EXPECT_TRUE(Version("1.9.9") < Version("1.10.0"));
    EXPECT_TRUE(Version("2.0.0") >= Version("1.99.99"));
    EXPECT_TRUE(Version("0.7.1") <= Version("0.7.1"));
    EXPECT_FALSE(Version("0.7.1") > Version("0.7.1"));
}

TEST(Version, EqualNumbersWithDifferentNotesAreUnordered) {
    const Version rc("0.7.1-rc");
    const Version release("0.7.1");
    EXPECT_FALSE(rc > release);
    EXPECT_FALSE(rc < release);
    EXPECT_FALSE(rc == release);
    // Even >= and <= are false here, so a caller must not take !(a < b) to mean a >= b.
    EXPECT_FALSE(rc >= release);
    EXPECT_FALSE(rc <= release);
}

TEST(Version, TextForm) {
    EXPECT_EQ(Version("ver 1.0.45-g1234").toString(), "1.0.45-g1234");
    EXPECT_EQ(Version().toString(), "0.0.0");
}

} // namespace
