// The update-check file: its two lines, the version comparison the check relies on, text that
// is not UTF-8, and which release links may be offered.
#include "core/UpdateInfo.hpp"

#include "CapturedLog.hpp"
#include "core/Errors.hpp"

#include <gtest/gtest.h>

namespace {

struct FileCase {
    const char* name;
    std::string text;
    Version latest;
    std::string releaseUrl;
    // Holds the outcome of info.latest > Version("0.3.7"). False covers an equal, an older and a
    // missing version alike, and also a pre-release of 0.3.7 itself.
    bool newerThanProgram; // than 0.3.7
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the struct would be dumped as raw bytes.
void PrintTo(const FileCase& c, std::ostream* os) {
    *os << c.name;
}

class ReleaseFile : public ::testing::TestWithParam<FileCase> {};

TEST_P(ReleaseFile, GivesVersionAndLocation) {
    const FileCase& c = GetParam();
    const ReleaseInfo info = parse_release_info(c.text);
    EXPECT_EQ(info.latest, c.latest);
    EXPECT_EQ(info.releaseUrl, c.releaseUrl);
    // The same comparison decides whether an update exists. "0.3.7-beta" has equal numbers but
    // another note, which makes the two unordered, so > is false and the beta is not newer.
    EXPECT_EQ(info.latest > Version("0.3.7"), c.newerThanProgram);
}

// OtherLinesIgnored shows how strict the match is: an indented line, one without the blank before
// '=', and a lower-case key all leave the default 0.0.0. For a repeated key the last line wins,
// even when its version is lower (0.3.9, then 0.3.6). A leading UTF-8 byte order mark is skipped.
// In Utf8Elsewhere the letter e is written \x65 because a plain e after \x9F would be read as
// another hex digit of that escape.
INSTANTIATE_TEST_SUITE_P(
    Files, ReleaseFile,
    ::testing::Values(
        FileCase{"SingleQuotes", "VERSION = '0.3.8'\nRELEASE_URL = 'https://example.org/r/0.3.8'\n",
                 Version(0, 3, 8), "https://example.org/r/0.3.8", true},
        FileCase{"DoubleQuotes", "VERSION = \"0.3.8\"\nRELEASE_URL = \"https://example.org/r\"\n",
                 Version(0, 3, 8), "https://example.org/r", true},
        FileCase{"Same", "VERSION = \"0.3.7\"\n", Version(0, 3, 7), "", false},
        FileCase{"Beta", "VERSION = \"0.3.7-beta\"\n", Version(0, 3, 7, "-beta"), "", false},
        FileCase{"Older", "VERSION = \"0.2.9\"\n", Version(0, 2, 9), "", false},
        FileCase{"NewerMajor", "VERSION = \"1.0.0\"", Version(1, 0, 0), "", true},
        FileCase{"WindowsLineEnds",
                 "# release file\r\nVERSION = \"0.4.0\"\r\nRELEASE_URL = \"http://a.b/c\"\r\n",
                 Version(0, 4, 0), "http://a.b/c", true},
        FileCase{"BlanksAndTabsAroundTheValue", "VERSION =  \t'0.3.10' \t\n", Version(0, 3, 10), "", true},
        FileCase{"LaterLineReplacesEarlier",
                 "VERSION = '0.3.9'\nRELEASE_URL = 'https://x.org/a'\nVERSION = '0.3.6'\nRELEASE_URL = "
                 "'https://x.org/b'\n",
                 Version(0, 3, 6), "https://x.org/b", false},
        FileCase{"OtherLinesIgnored",
                 "NAME = 'Tovalis'\n  VERSION = '9.9.9'\nVERSION= '9.9.9'\nversion = '9.9.9'\n", Version(),
                 "", false},
        FileCase{"NoVersionLine", "RELEASE_URL = 'https://x.org/'\n", Version(), "https://x.org/", false},
        FileCase{"UnparseableVersion", "VERSION = 'latest'\n", Version(), "", false},
        FileCase{"Empty", "", Version(), "", false},
        FileCase{"ByteOrderMark", "\xEF\xBB\xBFVERSION = '0.3.8'\n", Version(0, 3, 8), "", true},
        FileCase{"Utf8Elsewhere", "NOTE = 'Gr\xC3\xBC\xC3\x9F\x65'\nVERSION = '0.3.8'\n", Version(0, 3, 8),
                 "", true}),
    [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

TEST(ReleaseFile, UnparseableVersionLineIsLogged) {
    // The capture has to exist before the parse, since the error is logged during that call. The
    // result is still a plain 0.0.0, not an exception.
    CapturedLog log;
    EXPECT_EQ(parse_release_info("VERSION = 'soon'\n").latest, Version());
    EXPECT_EQ(log.count(spdlog::level::err, "Unable to parse version: soon"), 1u);
}

TEST(ReleaseFile, TextThatIsNotUtf8IsAValueError) {
    // Three ways to break UTF-8: bytes that cannot occur in it, a lead byte followed by '('
    // instead of a continuation byte, and a lone continuation byte. The first text has a good
    // version line ahead of the bad bytes and is refused all the same.
    for (const std::string& text : {std::string("VERSION = '0.3.8'\n\xFF\xFE\n"), std::string("\xC3\x28"),
                                    std::string("VERSION = '0.3.\x80'")}) {
        EXPECT_THROW(parse_release_info(text), ValueError);
    }
}

TEST(ReleaseFile, LineValueCutsBlanksQuotesAndLineEnds) {
    EXPECT_EQ(release_line_value(" '0.3.8'\n"), "0.3.8");
    EXPECT_EQ(release_line_value(" \"https://x.org/a b\"\r\n"), "https://x.org/a b");
    // Both kinds of quote are cut whatever their order, so a double quote between single quotes
    // leaves nothing.
    EXPECT_EQ(release_line_value(" '\"'"), "");
    // Only the ends are cut.
    EXPECT_EQ(release_line_value(" 'it''s'"), "it''s");
}

TEST(ReleaseLink, OnlyWebLocationsAreOffered) {
    struct Case {
        const char* url;
        bool offered;
    };
    for (const Case& c : {Case{"https://example.org/releases/0.3.8", true}, Case{"http://example.org", true},
                          Case{"HTTPS://EXAMPLE.ORG/", true}, Case{"http://127.0.0.1:8080/r", true},
                          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false},
                          Case{"ftp://example.org/r", false}, Case{"example.org/releases", false},
                          Case{"/releases/0.3.8", false}, Case{"https://", false}, Case{"", false},
                          Case{"data:text/html,<b>x</b>", false}, Case{"http://exa mple.org/", false}}) {
        EXPECT_EQ(is_web_location(c.url), c.offered) << c.url;
    }
}

} // namespace
