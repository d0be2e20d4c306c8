// Kit files, the standards' field texts, and cal files that carry the standards they were
// computed with: round trips, what older files and older readers see, and the refusals.
#include "core/CalibrationKit.hpp"

#include "core/Calibration.hpp"
#include "core/Errors.hpp"
#include "core/FileText.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using P = StandardParam;

// A kit as its maker quotes it, in the window's units; an ideal through.
StandardTexts sampleTexts() {
    // Fields not listed below keep their default texts. ShortZ0 is one of them, which is why the
    // kit JSON checked further down shows a z0 of 50.0 for the short.
    StandardTexts t = defaultStandardTexts();
    const std::pair<P, const char*> values[] = {
        {P::ShortL0, "2.0765"},    {P::ShortL1, "-108.54"}, {P::ShortL2, "2.1705"},   {P::ShortL3, "-0.01"},
        {P::ShortDelay, "31.785"}, {P::ShortLoss, "2.36"},  {P::OpenC0, "49.433"},    {P::OpenC1, "-310.13"},
        {P::OpenC2, "23.168"},     {P::OpenC3, "-0.15966"}, {P::OpenDelay, "29.243"}, {P::OpenLoss, "2.2"},
        {P::OpenZ0, "75"},         {P::LoadR, "50.5"},      {P::LoadL, "20"},         {P::LoadC, "5"},
        {P::LoadDelay, "10"},      {P::LoadLoss, "1"},      {P::LoadZ0, "49"},
    };
    for (const auto& [p, text] : values) {
        t[static_cast<size_t>(p)] = text;
    }
    return t;
}

// Short, open and load are modelled and the through stays ideal, so one set exercises both the
// lines that carry values and the line that only says ideal.
constexpr DescribedStandards SAMPLE_DESCRIBED{true, true, true, false};

// The conversion scales window units to SI: the load's "20" becomes 2e-11, its "5" becomes 5e-15
// and its loss "1" becomes 1e9, as the saved file line shows.
CalStandards sampleStandards() {
    return describedStandards(sampleTexts(), SAMPLE_DESCRIBED);
}

// A 1-port calibration of two frequencies with the sample standards.
void fill(Calibration& cal) {
    // Two frequencies are the least that calc_corrections accepts; with one it throws.
    for (int64_t f : {1000000, 2000000}) {
        // k is 0.01 at 1 MHz and 0.02 at 2 MHz, so the error terms differ between the two points
        // and a check at 1.5 MHz depends on interpolation.
        const double k = static_cast<double>(f) * 1e-8;
        cal.insert("short", {{f, -0.8 + k, 0.1}});
        cal.insert("open", {{f, 0.9, 0.2 - k}});
        cal.insert("load", {{f, 0.05, -0.03 + k}});
    }
    cal.notes = {"kit 85052D"};
    // The standards go in before the caller runs calc_corrections, because the error terms are
    // computed from the models set at that moment.
    cal.setStandards(sampleStandards());
}

} // namespace

TEST(StandardTexts, ConvertBothWaysExactlyAndReadOlderLists) {
    // Texts as typed come back as they were; values from elsewhere exactly, in whatever digits.
    EXPECT_EQ(standardTexts(sampleStandards()), sampleTexts());
    // Open and load are left unset here, so they must come back as ideal although their texts hold
    // default numbers.
    CalStandards s;
    s.shortStandard = ShortModel{{2.0765e-12, -1.0854e-22, 2.1705e-31, -1e-44}, {31.785e-12, 2.36e9, 50.0}};
    s.throughStandard = ThroughModel{-12.3e-12, 0.1e9};
    const StandardTexts texts = standardTexts(s);
    EXPECT_EQ(texts[static_cast<size_t>(P::OpenC0)], "50"); // ideal: the default text
    // The flags are what keep the ideal open ideal: its default text "50" is a valid capacitance,
    // and converting it as a described standard would give a model instead.
    EXPECT_EQ(describedStandards(texts, s.described()), s);

    // Every old text is "1", so a "1" read back came from the list and a "50" came from the
    // padding. ThroughDelay lies within the older length and ShortZ0 beyond it.
    std::vector<std::string> older(OLDER_STANDARD_PARAM_COUNT, "1");
    const auto padded = standardTextsFromList(older);
    ASSERT_TRUE(padded.has_value());
    EXPECT_EQ((*padded)[static_cast<size_t>(P::ThroughDelay)], "1");
    EXPECT_EQ((*padded)[static_cast<size_t>(P::ShortZ0)], "50");
    // A list whose length is not a recognised one gives an empty optional; 13 texts are not padded
    // to a full set.
    EXPECT_FALSE(standardTextsFromList(std::vector<std::string>(13, "1")).has_value());

    // Loss may be 0 but not negative, while Z0 must be strictly positive. The empty text reads as
    // 0 and so fails the same check as "0".
    for (const auto& [param, text, message] :
         {std::tuple{P::ShortLoss, "-1", "The offset loss cannot be negative."},
          {P::OpenZ0, "0", "The offset Z0 must be above 0."},
          {P::LoadZ0, "", "The offset Z0 must be above 0."}}) {
        StandardTexts bad = defaultStandardTexts();
        bad[static_cast<size_t>(param)] = text;
        try {
            // All four standards are flagged as described, so the bad field is converted whichever
            // standard it belongs to.
            describedStandards(bad, {true, true, true, true});
            ADD_FAILURE() << text;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(CalibrationFileStandards, AFileComputesAsItsMakerDid) {
    Calibration made;
    fill(made);
    made.calc_corrections();
    const std::string text = made.saves();
    // The file holds SI values, not the window's texts, and each line names its parameters in a
    // fixed order.
    EXPECT_NE(text.find("# Standard load: R=50.5 L=2e-11 C=5e-15 Delay=1e-11 Loss=1000000000.0 Z0=49.0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("# Standard through: ideal\n"), std::string::npos);

    QTemporaryDir dir;
    const QString path = dir.filePath("kit.cal");
    made.save(path);
    const CalibrationFromFile read = readCalibrationFile(path);
    ASSERT_TRUE(read.standards.has_value());
    EXPECT_EQ(*read.standards, sampleStandards());
    // readCalibrationFile also puts the recorded standards into use in the calibration, besides
    // returning them. Calling loads by itself does not, as the end of this test shows.
    EXPECT_EQ(read.calibration->standards(), sampleStandards());
    EXPECT_EQ(read.calibration->notes, made.notes);
    // The terms are computed again from the raw data and standards that were read. The comparison
    // below is exact, so every saved number has to return as the same double.
    read.calibration->calc_corrections();
    for (const Datapoint p : {Datapoint{1000000, 0.3, -0.7}, Datapoint{1500000, -0.2, 0.1}}) {
        EXPECT_EQ(read.calibration->correct11(p), made.correct11(p));
    }

    // What an older reader sees: comment lines it skips, the same data.
    std::string older = text;
    // Each pass erases one line together with its newline, so no blank line is left behind, and
    // the search ends once the prefix no longer occurs.
    for (size_t at; (at = older.find("# Standard ")) != std::string::npos;) {
        older.erase(at, older.find('\n', at) + 1 - at);
    }
    Calibration plain;
    plain.loads(older);
    EXPECT_FALSE(plain.fileStandards().has_value());
    Calibration withLines;
    withLines.loads(text);
    // Saving writes the standards in use, not those the text described. After loads these are
    // ideal in both objects, so the outputs match although only one input had the lines.
    EXPECT_EQ(withLines.saves(), plain.saves());
    EXPECT_TRUE(withLines.standards().described() == (DescribedStandards{false, false, false, false}));
}

TEST(CalibrationFileStandards, OlderFilesRecordNoStandards) {
    const CalibrationFromFile read = readCalibrationFile(TOVALIS_TEST_DATA "/two_port.cal");
    // A file without standard lines gives an empty optional, which a caller can tell from a file
    // that states ideal standards. The calibration itself then uses the default, ideal set.
    EXPECT_FALSE(read.standards.has_value());
    EXPECT_EQ(read.calibration->standards(), CalStandards{});
    EXPECT_TRUE(read.calibration->isValid2Port());
}

TEST(CalibrationFileStandards, DamagedLinesAreRefusedNamingTheLine) {
    const std::string head = "# Calibration data for Tovalis\n";
    const std::string tail =
        "# Hz ShortR ShortI OpenR OpenI LoadR LoadI ThroughR ThroughI IsolationR IsolationI\n"
        "1000000 -1.0 0.0 1.0 0.0 0.0 0.0\n2000000 -1.0 0.0 1.0 0.0 0.0 0.0\n";
    // The cases cover an unknown standard, a missing key, a key the through does not have, a
    // repeated key, a value that is no number, one too large for a double, and a standard given
    // twice.
    const std::pair<const char*, const char*> cases[] = {
        {"# Standard sort: ideal", "line 2: not a standard"},
        {"# Standard through: Delay=1e-12", "line 2: the through standard: no value for Loss"},
        {"# Standard through: Delay=1e-12 Loss=0 Z0=50",
         "line 2: the through standard: unexpected \"Z0=50\""},
        {"# Standard through: Delay=1e-12 Delay=2e-12 Loss=0", "unexpected \"Delay=2e-12\""},
        {"# Standard load: R=x L=0 C=0 Delay=0 Loss=0 Z0=50", "the load standard: not a number: \"R=x\""},
        {"# Standard load: R=1e999 L=0 C=0 Delay=0 Loss=0 Z0=50", "not a number"},
        {"# Standard open: ideal\n# Standard open: ideal", "line 3: the open standard: described twice"},
    };
    for (const auto& [lines, message] : cases) {
        Calibration cal;
        // A good text with two frequencies is loaded first. The refused text has a third one at 3
        // MHz, so a size of 3 would show that a failed load had replaced the data.
        cal.loads(head + tail);
        try {
            cal.loads(head + lines + "\n" + tail + "3000000 -1.0 0.0 1.0 0.0 0.0 0.0\n");
            ADD_FAILURE() << lines;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
        EXPECT_EQ(cal.size(), 2u) << lines; // unchanged
    }
}

TEST(CalibrationKit, FilesRoundTripAndOptionsOverlayThem) {
    CalKit kit;
    // The quotes and the non-ASCII letter have to survive the JSON escaping and come back as the
    // same string.
    kit.name = "SMA \"85052D\" \u00b5-kit";
    kit.texts = sampleTexts();
    kit.described = SAMPLE_DESCRIBED;
    QTemporaryDir dir;
    const QString path = dir.filePath("kit.json");
    writeKitFile(path, kit);
    const std::string json = FileText::readAll(path);
    EXPECT_NE(json.find("\"format\": \"Tovalis calibration kit\""), std::string::npos);
    // Values are written as JSON numbers in the kit's units, not in SI, so the short's delay stays
    // 31.785 and is not written as 3.1785e-11.
    EXPECT_NE(
        json.find("\"short\": {\"L0\": 2.0765, \"L1\": -108.54, \"L2\": 2.1705, \"L3\": -0.01, \"delay\": "
                  "31.785, \"loss\": 2.36, \"z0\": 50.0},"),
        std::string::npos)
        << json;
    EXPECT_EQ(json.find("\"through\""), std::string::npos); // ideal
    const CalKit back = readKitFile(path);
    EXPECT_EQ(back.name, kit.name);
    EXPECT_EQ(back.described, kit.described);
    EXPECT_EQ(back.standards(), sampleStandards());

    // Hand-written: parameters left out take the field defaults.
    const CalKit brief = parseKit(R"({"name": "brief", "open": {"C0": 62.5, "delay": 12},
                                       "through": {"loss": 1.5}, "units": {"C0": "fF", "loss": "Gohm/s"}})");
    // The short has no key in the text and stays ideal. The units object only confirms the fixed
    // units: 62.5 is read in fF and becomes 62.5e-15, and 1.5 Gohm/s becomes 1.5e9.
    const CalStandards s = brief.standards();
    EXPECT_FALSE(s.shortStandard.has_value());
    ASSERT_TRUE(s.openStandard && s.throughStandard);
    EXPECT_DOUBLE_EQ(s.openStandard->C[0], 62.5e-15);
    EXPECT_DOUBLE_EQ(s.openStandard->offset.delay, 12e-12);
    EXPECT_EQ(s.openStandard->offset.z0, 50.0);
    EXPECT_DOUBLE_EQ(s.throughStandard->loss, 1.5e9);
}

TEST(CalibrationKit, TheReadmeExampleReads) {
    const std::string readme = FileText::readAll(TOVALIS_TEST_DATA "/../../README.md");
    // The search runs backwards from the first mention of the format name to the fence that opens
    // its block, so earlier JSON blocks are not picked up. The 8 used below is the length of that
    // opening fence with its newline.
    const size_t start = readme.rfind("```json\n", readme.find(KIT_FORMAT));
    ASSERT_NE(start, std::string::npos);
    const size_t end = readme.find("```", start + 8);
    const CalKit kit = parseKit(readme.substr(start + 8, end - start - 8));
    EXPECT_EQ(kit.name, "SMA kit");
    const CalStandards s = kit.standards();
    ASSERT_TRUE(s.shortStandard && s.openStandard && s.loadStandard && s.throughStandard);
    EXPECT_DOUBLE_EQ(s.shortStandard->offset.loss, 2.36e9);
}

TEST(CalibrationKit, RefusesWhatItCannotReadWithTheReason) {
    // The last two cases are well-formed JSON with impossible values. parseKit refuses them
    // itself, so a caller does not have to call standards() to find them.
    const std::pair<const char*, const char*> cases[] = {
        {"{", "not JSON"},
        {"[1]", "one JSON object"},
        {R"({"format": "something else"})", "not a kit file"},
        {R"({"version": 2})", "kit file version 2 is newer than this program reads (1)"},
        {R"({"colour": "red"})", "unknown key \"colour\""},
        {R"({"short": {"L5": 1}})", "short: unknown key \"L5\""},
        {R"({"load": {"R": "50"}})", "load: R is not a number"},
        {R"({"open": 3})", "\"open\" is not an object"},
        {R"({"units": {"L0": "nH"}})", "units: L0 is given in \"nH\"; kit files give it in pH"},
        {R"({"units": {"delay": 1}})", "units: delay is not a unit's name"},
        {R"({"open": {"C0": 0}})", "the open standard: C0 cannot be 0."},
        {R"({"load": {"loss": -2}})", "the load standard: The offset loss cannot be negative."},
    };
    for (const auto& [json, message] : cases) {
        try {
            parseKit(json);
            ADD_FAILURE() << json;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << json << ": " << e.what();
        }
    }
    // A file that cannot be opened raises IoError and not ValueError, which keeps it apart from a
    // file with bad contents.
    EXPECT_THROW(readKitFile(QStringLiteral("/nonexistent/kit.json")), IoError);
}
