// Standards described in the units of the calibration window's fields: what reaches the
// calibration, what is refused, and that a refused description changes nothing.
#include "core/CalibrationStandards.hpp"

#include "core/Errors.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

using P = StandardParam;

// All fields but the given ones keep valid defaults, so when a case is refused the reason can only
// be the text it changed.
StandardTexts texts(std::initializer_list<std::pair<P, const char*>> changes) {
    StandardTexts t = defaultStandardTexts();
    for (const auto& [p, text] : changes) {
        t[static_cast<size_t>(p)] = text;
    }
    return t;
}

} // namespace

TEST(CalibrationStandards, TableKeysAndDefaults) {
    const auto& params = standardParams();
    for (size_t i = 0; i < params.size(); ++i) {
        // Text lists are indexed by the enum value, so a table entry out of order would pair a
        // text with the wrong parameter.
        EXPECT_EQ(static_cast<size_t>(params[i].param), i);
        // Comparing addresses shows that the lookup returns the table's own entry and not a copy.
        EXPECT_EQ(&standardParam(params[i].param), &params[i]);
    }
    const StandardTexts d = defaultStandardTexts();
    EXPECT_EQ(d[static_cast<size_t>(P::OpenC0)], "50");
    EXPECT_EQ(d[static_cast<size_t>(P::LoadR)], "50");
    EXPECT_EQ(d[static_cast<size_t>(P::ShortL1)], "0");
    EXPECT_STREQ(standardParam(P::LoadR).label, "Resistance (\u2126)");
    EXPECT_STREQ(standardParam(P::ThroughDelay).key, "ThroughDelay");
    EXPECT_STREQ(standardParam(P::OpenC2).option, "open-c2");
}

TEST(CalibrationStandards, FieldsReachTheCalibrationInSiUnits) {
    Calibration cal;
    const StandardTexts t = texts({{P::ShortL0, "10"},
                                   {P::ShortL1, ""}, // empty reads as 0
                                   {P::ShortL2, "-3.5"},
                                   {P::ShortL3, " 2 "},
                                   {P::ShortDelay, "31.4"},
                                   {P::OpenC0, "62.5"},
                                   {P::OpenC1, "1e3"},
                                   {P::OpenDelay, "-12"},
                                   {P::LoadR, "49.5"},
                                   {P::LoadL, "7"},
                                   {P::LoadDelay, "0.5"},
                                   {P::ThroughDelay, "100"}});
    // describeStandard handles one standard per call and clears that standard's ideal flag, so all
    // four calls are needed.
    for (CalStandard s : MODELLED_STANDARDS) {
        describeStandard(cal, s, t);
    }
    EXPECT_FALSE(cal.useIdealShort || cal.useIdealOpen || cal.useIdealLoad || cal.useIdealThrough);
    // Each coefficient has its own scale: 1e-12 for L0, 1e-33 for L2, 1e-42 for L3, 1e-15 for C0
    // and 1e-27 for C1, which turns the text "1e3" into 1e-24.
    EXPECT_DOUBLE_EQ(cal.shortL0, 10e-12);
    EXPECT_DOUBLE_EQ(cal.shortL1, 0.0);
    EXPECT_DOUBLE_EQ(cal.shortL2, -3.5e-33);
    EXPECT_DOUBLE_EQ(cal.shortL3, 2e-42);
    EXPECT_DOUBLE_EQ(cal.shortLength, 31.4e-12);
    EXPECT_DOUBLE_EQ(cal.openC0, 62.5e-15);
    EXPECT_DOUBLE_EQ(cal.openC1, 1e3 / 1e27);
    EXPECT_DOUBLE_EQ(cal.openC2, 0.0);
    EXPECT_DOUBLE_EQ(cal.openLength, -12e-12);
    EXPECT_DOUBLE_EQ(cal.loadR, 49.5);
    EXPECT_DOUBLE_EQ(cal.loadL, 7e-12);
    EXPECT_DOUBLE_EQ(cal.loadLength, 0.5e-12);
    EXPECT_DOUBLE_EQ(cal.throughLength, 100e-12);

    // The described short is the model of an inductor behind a delay.
    const int64_t f = 100'000'000;
    const double w = 2 * std::numbers::pi * static_cast<double>(f);
    // At 100 MHz f squared is 1e16 and f cubed is 1e24, so the inductance is 1e-11 - 3.5e-17 +
    // 2e-18. The L1 term is absent because its field was empty.
    const double l = 10e-12 - 3.5e-33 * 1e16 + 2e-42 * 1e24;
    const Complex zs(0.0, w * l);
    // The delay counts twice because the wave passes the offset on the way in and again on the way
    // out. Here that turns the phase by 2 * w * 31.4e-12, about 0.039 rad.
    const Complex want = (zs / 50.0 - 1.0) / (zs / 50.0 + 1.0) * std::exp(Complex(0, -2.0 * w * 31.4e-12));
    EXPECT_NEAR(std::abs(cal.gamma_short(f) - want), 0.0, 1e-12);

    for (CalStandard s : MODELLED_STANDARDS) {
        useIdealStandard(cal, s);
    }
    EXPECT_TRUE(cal.useIdealShort && cal.useIdealOpen && cal.useIdealLoad && cal.useIdealThrough);
}

TEST(CalibrationStandards, UnreadableFieldsChangeNothing) {
    struct Case {
        CalStandard standard;
        P param;
        const char* text;
        const char* message;
    };
    // C0 is refused for any text that reads as zero, including "-0.0" and the empty field, which
    // is allowed elsewhere. Words such as "inf" and "nan" and the overflowing "1e999" count as
    // unreadable, so no field can yield a value that is not finite.
    const Case cases[] = {
        {CalStandard::Open, P::OpenC0, "0", "C0 cannot be 0."},
        {CalStandard::Open, P::OpenC0, "-0.0", "C0 cannot be 0."},
        {CalStandard::Open, P::OpenC0, "", "C0 cannot be 0."},
        {CalStandard::Open, P::OpenC3, "1,5", "could not convert string to float: '1,5'"},
        {CalStandard::Short, P::ShortL2, "abc", "could not convert string to float: 'abc'"},
        {CalStandard::Short, P::ShortDelay, "inf", "could not convert string to float: 'inf'"},
        {CalStandard::Load, P::LoadR, "nan", "could not convert string to float: 'nan'"},
        {CalStandard::Load, P::LoadL, "1e999", "could not convert string to float: '1e999'"},
        {CalStandard::Through, P::ThroughDelay, "5 ps", "could not convert string to float: '5 ps'"},
    };
    for (const Case& c : cases) {
        Calibration cal;
        // One value in each standard is set to something the texts would not produce. If
        // describeStandard wrote part of a standard before it threw, the checks at the end of the
        // loop would see the change.
        cal.shortL2 = 1.0;
        cal.openC3 = 2.0;
        cal.loadR = 75.0;
        cal.throughLength = 3.0;
        try {
            describeStandard(cal, c.standard, texts({{c.param, c.text}}));
            ADD_FAILURE() << c.text << " was accepted";
        } catch (const ValueError& e) {
            // The whole message is compared, not just a part of it, so any change of wording shows
            // up here.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The flags must still say ideal: a cleared flag would put the old numbers into use as a
        // model.
        EXPECT_TRUE(cal.useIdealShort && cal.useIdealOpen && cal.useIdealLoad && cal.useIdealThrough)
            << c.text;
        EXPECT_EQ(cal.shortL2, 1.0);
        EXPECT_EQ(cal.openC3, 2.0);
        EXPECT_EQ(cal.loadR, 75.0);
        EXPECT_EQ(cal.throughLength, 3.0);
    }
}
