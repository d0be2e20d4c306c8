/*
 * Checks how a calibration is judged against the frequencies of a sweep. The helpers build evenly
 * spaced frequencies and ideal standards; the tests insert these into a Calibration, run
 * calc_corrections and inspect the status that calibrationStatus returns. The calculation has to
 * come first, because standards that are merely captured report as off. The wording of frequency
 * ranges, which also appears in the status text, is tested by itself at the end.
 */
#include "core/CalibrationCoverage.hpp"

#include "core/Calibration.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using Kind = CalibrationStatus::Kind;

// Gives n frequencies with both ends included. Multiplying before dividing makes k = n - 1 land
// exactly on stop and keeps rounding from adding up. n = 1 would divide by zero.
std::vector<int64_t> steps(int64_t start, int64_t stop, int n) {
    std::vector<int64_t> f;
    for (int k = 0; k < n; ++k) {
        f.push_back(start + (stop - start) * k / (n - 1));
    }
    return f;
}

// Repeats one value at each frequency, as an ideal standard does not vary with frequency.
Datapoints points(const std::vector<int64_t>& freqs, Complex value) {
    Datapoints out;
    for (int64_t f : freqs) {
        out.push_back({f, value.real(), value.imag()});
    }
    return out;
}

// Ideal standards measured at freqs; with twoPort also isolation and through.
void capture(Calibration& cal, const std::vector<int64_t>& freqs, bool twoPort = false) {
    // An ideal short reflects -1, an open 1 and a matched load 0; below, isolation leaks nothing
    // and the through passes everything.
    cal.insert("short", points(freqs, {-1, 0}));
    cal.insert("open", points(freqs, {1, 0}));
    cal.insert("load", points(freqs, {0, 0}));
    if (twoPort) {
        cal.insert("isolation", points(freqs, {0, 0}));
        cal.insert("through", points(freqs, {1, 0}));
    }
}

// 27-30 MHz in 31 points: every 100 kHz.
const std::vector<int64_t> CAL_FREQS = steps(27'000'000, 30'000'000, 31);

TEST(CalibrationCoverage, StateOfTheSweepAgainstTheCalibratedRange) {
    struct Case {
        const char* name;
        std::vector<int64_t> sweep;
        Kind kind;
        size_t outside;
        const char* text; // a part the status field must hold
    };
    // 16 points step by 200 kHz and stay on the 100 kHz grid; 101 points step by 30 kHz and miss
    // it at 27.03 MHz. From 26 MHz in 100 kHz steps, 26.0 to 26.9 are the 10 points outside. From
    // 1 to 900 MHz in 1 MHz steps only 27, 28, 29 and 30 are inside, leaving 896.
    const std::vector<Case> cases{
        {"nothing swept yet", {}, Kind::On, 0, "on (1-port, assistant"},
        {"on the calibration frequencies", CAL_FREQS, Kind::On, 0, "on (1-port"},
        {"every other calibration frequency", steps(27'000'000, 30'000'000, 16), Kind::On, 0, "on"},
        {"between calibration frequencies", steps(27'000'000, 30'000'000, 101), Kind::Interpolated, 0,
         "interpolated (1-port, assistant"},
        {"one point beyond the top",
         {27'000'000, 29'000'000, 30'000'001},
         Kind::PartlyOutside,
         1,
         "partly outside the calibrated 27\u201330 MHz"},
        {"26-30 MHz", steps(26'000'000, 30'000'000, 41), Kind::PartlyOutside, 10,
         "partly outside the calibrated 27\u201330 MHz"},
        {"1-900 MHz", steps(1'000'000, 900'000'000, 900), Kind::PartlyOutside, 896, "partly outside"},
        {"wholly below", steps(1'000'000, 26'999'999, 11), Kind::Invalid, 11,
         "invalid for this sweep: calibrated 27\u201330 MHz only"},
        {"wholly above", {31'000'000}, Kind::Invalid, 1, "invalid for this sweep"},
    };
    // One calibration serves all cases, so their results differ by the sweep alone.
    Calibration cal;
    cal.source = "Calibration assistant";
    capture(cal, CAL_FREQS);
    cal.calc_corrections();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CalibrationStatus status = calibrationStatus(cal, c.sweep);
        EXPECT_EQ(status.kind, c.kind);
        EXPECT_EQ(status.pointsOutside, c.outside);
        EXPECT_EQ(status.ports, 1);
        // Must stop the test on failure, since the next lines dereference the range.
        ASSERT_TRUE(status.range.has_value());
        EXPECT_EQ(status.range->first, 27'000'000);
        EXPECT_EQ(status.range->second, 30'000'000);
        EXPECT_TRUE(status.text.contains(QString::fromUtf8(c.text))) << status.text.toStdString();
        // A partly covered sweep still counts as corrected; only one with no point in range does
        // not.
        EXPECT_EQ(status.applies(), c.kind != Kind::Invalid);
        EXPECT_FALSE(status.titleText.isEmpty());
    }
}

TEST(CalibrationCoverage, OffUntilCalculatedAndInvalidOnceStandardsNoLongerCoverIt) {
    Calibration cal;
    EXPECT_EQ(calibrationStatus(cal, CAL_FREQS).kind, Kind::Off);
    capture(cal, CAL_FREQS, true);
    // Captured but not applied: the sweep does not correct with it.
    const CalibrationStatus captured = calibrationStatus(cal, CAL_FREQS);
    EXPECT_EQ(captured.kind, Kind::Off);
    EXPECT_EQ(captured.text, "off");
    EXPECT_TRUE(captured.titleText.isEmpty());
    EXPECT_FALSE(captured.range.has_value());

    cal.calc_corrections();
    const CalibrationStatus twoPort = calibrationStatus(cal, CAL_FREQS);
    EXPECT_EQ(twoPort.kind, Kind::On);
    EXPECT_EQ(twoPort.ports, 2);
    EXPECT_TRUE(twoPort.text.startsWith("on (2-port, manual, ")) << twoPort.text.toStdString();
    EXPECT_TRUE(cal.date.isValid());

    // A short alone at a new frequency: the data set is incomplete, the sweep goes uncorrected.
    cal.insert("short", points({31'000'000}, {-1, 0}));
    // CAL_FREQS is still fully covered and was calculated before, yet the lone short at 31 MHz
    // makes the whole set invalid.
    const CalibrationStatus invalid = calibrationStatus(cal, CAL_FREQS);
    EXPECT_EQ(invalid.kind, Kind::Invalid);
    EXPECT_FALSE(invalid.applies());
    EXPECT_TRUE(invalid.text.startsWith("invalid")) << invalid.text.toStdString();
}

TEST(CalibrationCoverage, NamesTheFileAndItsDate) {
    QTemporaryDir dir;
    Calibration made;
    capture(made, CAL_FREQS);
    const QString path = dir.filePath("bench.cal");
    made.save(path);
    // A fixed modification time gives the status text a known date, as the loaded calibration
    // takes its date from the file.
    const QDateTime written = QDateTime(QDate(2026, 3, 14), QTime(9, 26));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    file.close();

    Calibration loaded;
    loaded.load(path);
    loaded.calc_corrections();
    EXPECT_EQ(loaded.date, written);
    // Seven points over 2 MHz step by a sixth of it: the second is 27333333 Hz, off the 100 kHz
    // grid, hence interpolated.
    const CalibrationStatus status = calibrationStatus(loaded, steps(27'000'000, 29'000'000, 7));
    EXPECT_EQ(status.kind, Kind::Interpolated);
    EXPECT_EQ(status.text, "interpolated (1-port, bench.cal, 2026-03-14 09:26)");
}

TEST(CalibrationCoverage, RangeTexts) {
    // A unit shared by both ends is written once, after the second number; with different units
    // each end carries its own.
    EXPECT_EQ(frequencyRangeText(27'000'000, 30'000'000), QStringLiteral("27\u201330 MHz"));
    EXPECT_EQ(frequencyRangeText(27'510'000, 29'520'000), QStringLiteral("27.51\u201329.52 MHz"));
    EXPECT_EQ(frequencyRangeText(50'000, 2'400'000'000), QStringLiteral("50 kHz\u20132.4 GHz"));
    EXPECT_EQ(frequencyRangeText(100, 900), QStringLiteral("100\u2013900 Hz"));
}

} // namespace
