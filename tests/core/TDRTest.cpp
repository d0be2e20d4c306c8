// The TDR computation against values computed independently: numpy's inverse FFT with a
// direct convolution (tdr_reference.py, run at test time) and transforms worked by hand.
#include "core/TDR.hpp"

#include "core/TDRPlan.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>
#include <random>

namespace {

constexpr size_t N = TDR::N;
constexpr double C = static_cast<double>(SPEED_OF_LIGHT);

// Points f0, f0 + step, ... with S11 = value(index).
Datapoints sweep(size_t count, int64_t f0, int64_t step, const std::function<Complex(size_t)>& value) {
    Datapoints points;
    points.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const Complex v = value(i);
        points.push_back({f0 + static_cast<int64_t>(i) * step, v.real(), v.imag()});
    }
    return points;
}

// A reflection `bins` transform samples away, with some ripple so that no two values agree.
std::function<Complex(size_t)> reflectionAt(double bins, double magnitude = 0.8) {
    return [=](size_t n) {
        const double phase = -2.0 * std::numbers::pi * static_cast<double>(n) * bins / static_cast<double>(N);
        return magnitude * std::polar(1.0, phase) +
               Complex(0.05 * std::sin(0.37 * static_cast<double>(n)), 0.02);
    };
}

struct Reference {
    std::vector<double> td, step, z, distance;
    size_t peak = 0;
    double length = 0;
};

std::vector<double> readDoubles(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    std::vector<double> values(static_cast<size_t>(bytes.size()) / sizeof(double));
    std::memcpy(values.data(), bytes.constData(), values.size() * sizeof(double));
    return values;
}

Reference numpyReference(const Datapoints& points, double velocity) {
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    QFile input(dir.filePath("input.txt"));
    EXPECT_TRUE(input.open(QIODevice::WriteOnly));
    input.write(QByteArray::number(velocity, 'g', 17) + "\n");
    for (const Datapoint& p : points) {
        input.write(QByteArray::number(static_cast<qlonglong>(p.freq)) + " " +
                    QByteArray::number(p.re, 'g', 17) + " " + QByteArray::number(p.im, 'g', 17) + "\n");
    }
    input.close();
    QProcess python;
    // Debian's interpreter, which python3-numpy belongs to.
    python.start("/usr/bin/python3", {QStringLiteral(TOVALIS_TEST_DATA "/../core/tdr_reference.py"),
                                      input.fileName(), dir.path()});
    EXPECT_TRUE(python.waitForFinished(120000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    Reference r;
    r.td = readDoubles(dir.filePath("td.bin"));
    r.step = readDoubles(dir.filePath("step.bin"));
    r.z = readDoubles(dir.filePath("z.bin"));
    r.distance = readDoubles(dir.filePath("distance.bin"));
    QFile meta(dir.filePath("meta.txt"));
    EXPECT_TRUE(meta.open(QIODevice::ReadOnly));
    const QList<QByteArray> fields = meta.readAll().trimmed().split(' ');
    EXPECT_EQ(fields.size(), 2);
    if (fields.size() == 2) {
        r.peak = fields[0].toULongLong();
        r.length = fields[1].toDouble();
    }
    return r;
}

TDR::Result computed(const Datapoints& points, double velocity) {
    TDR::Transform transform;
    TDR::Result result;
    EXPECT_EQ(transform.compute(points, velocity, result), TDR::Status::Ok);
    return result;
}

void expectMatchesReference(const TDR::Result& got, const Reference& want) {
    ASSERT_EQ(got.td.size(), N);
    ASSERT_EQ(want.td.size(), N);
    ASSERT_EQ(want.step.size(), TDR::STEP_LENGTH);
    const double tdScale = *std::max_element(want.td.begin(), want.td.end());
    for (size_t k = 0; k < N; ++k) {
        ASSERT_NEAR(got.td[k], want.td[k], 1e-12 * tdScale + 1e-300) << k;
        ASSERT_NEAR(got.distance_axis[k], want.distance[k], 1e-13 * want.distance.back()) << k;
    }
    const double stepScale = want.step[N - 1];
    for (size_t k = 0; k < TDR::STEP_LENGTH; ++k) {
        ASSERT_NEAR(got.step_response[k], want.step[k], 1e-12 * stepScale + 1e-300) << k;
        // Where the profile is steep (s near 1) the step response's rounding shows.
        const double slope = 100.0 / ((1.0 - want.step[k]) * (1.0 - want.step[k]));
        ASSERT_NEAR(got.step_response_Z[k], want.z[k], 1e-12 * (1.0 + stepScale) * slope + 1e-9) << k;
    }
    EXPECT_EQ(got.peak, want.peak);
    EXPECT_EQ(got.length, want.length);
}

struct ReferenceCase {
    const char* name;
    size_t points;
    int64_t f0;
    int64_t step;
    double bins;
    double velocity;
};

class TDRReferenceTest : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(TDRReferenceTest, MatchesNumpy) {
    const ReferenceCase& c = GetParam();
    const Datapoints points = sweep(c.points, c.f0, c.step, reflectionAt(c.bins));
    expectMatchesReference(computed(points, c.velocity), numpyReference(points, c.velocity));
}

INSTANTIATE_TEST_SUITE_P(Sweeps, TDRReferenceTest,
                         ::testing::Values(
                             // 50 kHz to 900 MHz in 101 points
                             ReferenceCase{"scale_example", 101, 50'000, 8'999'500, 2345.6, 0.66},
                             ReferenceCase{"segmented", 1010, 1'000'000, 990'000, 7000.3, 0.82},
                             ReferenceCase{"ten_thousand", 10'100, 100'000, 99'000, 512.25, 0.695},
                             // more points than the transform takes: the window spans all
                             ReferenceCase{"beyond_transform", 20'000, 100'000, 50'000, 15000.3, 0.7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TDR, ScaleOfTheDistanceAxis) {
    // 101 points from 50 kHz to 900 MHz: 21.99 m round trip at velocity factor 0.66.
    const Datapoints points = sweep(101, 50'000, 8'999'500, reflectionAt(3000));
    const TDR::Result r = computed(points, 0.66);
    EXPECT_EQ(points.back().freq, 900'000'000);
    EXPECT_DOUBLE_EQ(r.distance_axis.front(), 0.0);
    EXPECT_NEAR(r.distance_axis.back(), 21.99, 0.005);
    EXPECT_DOUBLE_EQ(r.distance_axis.back(), 1.0 / 8'999'500.0 * 0.66 * C);
    // Spacing over N - 1 intervals; the chart's automatic view ends at about 5.5 m one way.
    EXPECT_NEAR(r.distance_axis[1], r.distance_axis.back() / (N - 1), 1e-15);
    EXPECT_NEAR(r.distance_axis[N / 2] / 2, 5.5, 0.01);
    EXPECT_NEAR(r.distance_axis.back() / 2, 10.99, 0.01);
}

TEST(TDR, TwoPointsHaveAnAllZeroWindow) {
    const Datapoints points = {{1'000'000, 0.5, -0.25}, {2'000'000, -0.75, 0.1}};
    const TDR::Result r = computed(points, 0.66);
    for (double v : r.td) {
        ASSERT_EQ(v, 0.0);
    }
    for (size_t k = 0; k < TDR::STEP_LENGTH; ++k) {
        ASSERT_EQ(r.step_response[k], 0.0);
        ASSERT_EQ(r.step_response_Z[k], 50.0);
    }
    EXPECT_EQ(r.peak, 0u);
    EXPECT_EQ(r.length, 0.0);
    EXPECT_EQ(TDR::lengthText(r.length), "0.0m (0ft 0.0in)");
}

TEST(TDR, ThreePointsWorkedByHand) {
    // Window 0, 1, 0: Y[k] = x1 e^(2 pi j k / N) / N, so td is |x1| / N everywhere and the step
    // response climbs by that much per sample, then falls the same way.
    const Complex x1(0.6, -0.8); // |x1| = 1
    const Datapoints points = {
        {10'000'000, 0.3, 0.4}, {20'000'000, x1.real(), x1.imag()}, {30'000'000, 1.0, 0.0}};
    const TDR::Result r = computed(points, 0.5);
    const double unit = 1.0 / N;
    for (size_t k = 0; k < N; ++k) {
        ASSERT_NEAR(r.td[k], unit, 1e-17) << k;
    }
    for (size_t k = 0; k < TDR::STEP_LENGTH; ++k) {
        const double s = static_cast<double>(k < N ? k + 1 : 2 * N - 1 - k) * unit;
        ASSERT_NEAR(r.step_response[k], s, 1e-11) << k;
        if (std::abs(1 - s) > 1e-3) {
            ASSERT_NEAR(r.step_response_Z[k], 50.0 * (1 + s) / (1 - s), 1e-4) << k;
        }
    }
    // The running sum reaches exactly 1 at k = N - 1: an infinite impedance, not a stop.
    EXPECT_TRUE(std::isinf(r.step_response_Z[N - 1]) || r.step_response_Z[N - 1] > 1e12);
    // 10 MHz steps: 100 ns round trip at the end of the axis.
    EXPECT_DOUBLE_EQ(r.distance_axis.back(), 1e-7 * 0.5 * C);
}

TEST(TDR, ReflectionOfAKnownDelayPeaksAtItsSample) {
    // A delay of exactly 4096 samples: the strongest reflection is at index 4096.
    const Datapoints points = sweep(201, 1'000'000, 5'000'000, reflectionAt(4096, 1.0));
    const TDR::Result r = computed(points, 0.66);
    EXPECT_EQ(r.peak, 4096u);
    const double expected = 4096.0 / (N - 1) / 5e6 * 0.66 * C / 2;
    EXPECT_NEAR(r.length, expected, 0.0005);
}

TEST(TDR, PointsBeyondTheTransformOnlyWidenTheWindow) {
    const Datapoints longSweep = sweep(N + 500, 100'000, 10'000, reflectionAt(200));
    Datapoints changedTail = longSweep;
    for (size_t i = N; i < changedTail.size(); ++i) {
        changedTail[i].re = 5.0;
        changedTail[i].im = -3.0;
    }
    const TDR::Result a = computed(longSweep, 0.7);
    const TDR::Result b = computed(changedTail, 0.7);
    EXPECT_EQ(a.td, b.td);
    // Only the first N points, but windowed as N of them: a different result.
    const Datapoints firstN(longSweep.begin(), longSweep.begin() + N);
    const TDR::Result c = computed(firstN, 0.7);
    EXPECT_NE(a.td, c.td);
}

TEST(TDR, ReusedWorkspaceGivesTheResultOfAFreshOne) {
    // A long sweep, then a short one: the input left over from the long one must not leak in.
    TDR::Transform transform;
    TDR::Result reused;
    ASSERT_EQ(transform.compute(sweep(5000, 1'000'000, 100'000, reflectionAt(900)), 0.66, reused),
              TDR::Status::Ok);
    const Datapoints shortSweep = sweep(101, 1'000'000, 1'000'000, reflectionAt(300));
    ASSERT_EQ(transform.compute(shortSweep, 0.66, reused), TDR::Status::Ok);
    const TDR::Result fresh = computed(shortSweep, 0.66);
    EXPECT_EQ(reused.td, fresh.td);
    EXPECT_EQ(reused.step_response_Z, fresh.step_response_Z);
    EXPECT_EQ(reused.peak, fresh.peak);
    // Another factor or step into the same result: a new distance axis.
    ASSERT_EQ(transform.compute(shortSweep, 0.7, reused), TDR::Status::Ok);
    EXPECT_EQ(reused.distance_axis, computed(shortSweep, 0.7).distance_axis);
    const Datapoints finer = sweep(101, 1'000'000, 500'000, reflectionAt(300));
    ASSERT_EQ(transform.compute(finer, 0.7, reused), TDR::Status::Ok);
    EXPECT_EQ(reused.distance_axis, computed(finer, 0.7).distance_axis);
    EXPECT_EQ(reused.length, computed(finer, 0.7).length);
}

TEST(TDR, InputsThatGiveNoResultLeaveThePreviousOne) {
    TDR::Transform transform;
    TDR::Result result;
    ASSERT_EQ(transform.compute(sweep(101, 1'000'000, 1'000'000, reflectionAt(100)), 0.66, result),
              TDR::Status::Ok);
    const TDR::Result before = result;
    const Datapoints good = sweep(101, 1'000'000, 1'000'000, reflectionAt(700));
    Datapoints notFinite = good;
    notFinite[50].im = std::numeric_limits<double>::quiet_NaN();
    Datapoints infinite = good;
    infinite[3].re = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        Datapoints points;
        double velocity;
        TDR::Status status;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0.66, TDR::Status::TooFewPoints},
        {"one point", {{1'000'000, 0.5, 0.0}}, 0.66, TDR::Status::TooFewPoints},
        {"single frequency", sweep(101, 7'000'000, 0, reflectionAt(10)), 0.66, TDR::Status::ZeroSpan},
        {"zero factor", good, 0.0, TDR::Status::InvalidVelocity},
        {"negative factor", good, -0.66, TDR::Status::InvalidVelocity},
        {"faster than light", good, 1.5, TDR::Status::InvalidVelocity},
        {"nan factor", good, nan, TDR::Status::InvalidVelocity},
        {"infinite factor", good, std::numeric_limits<double>::infinity(), TDR::Status::InvalidVelocity},
        {"nan value", notFinite, 0.66, TDR::Status::NotFinite},
        {"infinite value", infinite, 0.66, TDR::Status::NotFinite},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(transform.compute(c.points, c.velocity, result), c.status) << c.name;
        EXPECT_EQ(result.td, before.td) << c.name;
        EXPECT_EQ(result.length, before.length) << c.name;
    }
    // Velocity factor 1 is the largest accepted.
    EXPECT_EQ(transform.compute(good, 1.0, result), TDR::Status::Ok);
    // The stale non-finite input is gone once a good sweep follows.
    EXPECT_EQ(result.td, computed(good, 1.0).td);
}

TEST(TDR, LengthTexts) {
    struct Case {
        double metres;
        int64_t feet;
        double inches;
        const char* text;
        const char* shortText;
    };
    const std::vector<Case> cases = {
        {12.345, 40, 6.0, "12.345m (40ft 6.0in)", "12.345 m"},
        {0.0, 0, 0.0, "0.0m (0ft 0.0in)", "0.0 m"},
        // 0.99737 ft: the fraction rounds up to 12.0 inches, the feet stay at 0
        {0.304, 0, 12.0, "0.304m (0ft 12.0in)", "0.304 m"},
        {0.3048, 1, 0.0, "0.3048m (1ft 0.0in)", "0.3048 m"},
        {3.0, 9, 10.1, "3.0m (9ft 10.1in)", "3.0 m"},
        {5.5, 18, 0.5, "5.5m (18ft 0.5in)", "5.5 m"},
        {100.123, 328, 5.9, "100.123m (328ft 5.9in)", "100.123 m"},
    };
    for (const Case& c : cases) {
        const TDR::FeetInches fi = TDR::feetAndInches(c.metres);
        EXPECT_EQ(fi.feet, c.feet) << c.metres;
        EXPECT_EQ(fi.inches, c.inches) << c.metres;
        EXPECT_EQ(TDR::lengthText(c.metres), c.text);
        EXPECT_EQ(TDR::shortLengthText(c.metres), c.shortText);
    }
}

TEST(TDR, LengthIsRoundedToMillimetres) {
    // A peak whose one-way distance is not a whole number of millimetres.
    const Datapoints points = sweep(201, 1'000'000, 5'000'000, reflectionAt(4096, 1.0));
    const TDR::Result r = computed(points, 0.66);
    const double exact = r.distance_axis[r.peak] / 2;
    EXPECT_NE(exact, r.length);
    EXPECT_EQ(r.length, std::round(exact * 1000) / 1000);
}

TEST(TDR, LengthOnlyForADistinctPeakResolvedFromThePort) {
    using Kind = TDR::LengthEstimate::Kind;
    std::mt19937 rng(27);
    std::normal_distribution<double> gauss(0.0, 1e-3);
    const auto noise = [&](size_t) { return Complex(gauss(rng), gauss(rng)); };
    // 101 points, 50 kHz to 900 MHz: the main lobe spans 491.5 of the 16384 bins.
    const int64_t wideStep = 8'999'500;
    const struct {
        const char* name;
        Datapoints points;
        Kind kind;
    } cases[] = {
        {"in the first half", sweep(101, 50'000, wideStep, reflectionAt(3000)), Kind::Length},
        {"in the second half", sweep(101, 50'000, wideStep, reflectionAt(12000)), Kind::Length},
        {"just past the lobe", sweep(101, 50'000, wideStep, reflectionAt(520)), Kind::Length},
        {"closer than the lobe", sweep(101, 50'000, wideStep, reflectionAt(400)), Kind::SpanTooNarrow},
        // The lobe of a reflection near the port leaking to negative times, as a resonant
        // antenna on a 5 m feed line gives over 27 to 30 MHz.
        {"wrapped below zero", sweep(101, 27'000'000, 30'000, reflectionAt(-75)), Kind::SpanTooNarrow},
        {"noise alone", sweep(101, 50'000, wideStep, noise), Kind::NoReflection},
        {"seven points", sweep(7, 50'000, wideStep, reflectionAt(3000)), Kind::TooFewPoints},
        {"two points", {{1'000'000, 0.5, -0.25}, {2'000'000, -0.75, 0.1}}, Kind::TooFewPoints},
    };
    for (const auto& c : cases) {
        const TDR::Result r = computed(c.points, 0.66);
        const TDR::LengthEstimate& e = r.estimate;
        EXPECT_EQ(e.kind, c.kind) << c.name << ": peak " << r.peak << ", " << e.reason;
        EXPECT_EQ(e.bin, r.distance_axis[1] / 2) << c.name;
        EXPECT_EQ(e.reason.empty(), c.kind == Kind::Length) << c.name;
        const std::string text = TDR::estimateText(e);
        if (c.kind == Kind::Length) {
            EXPECT_EQ(e.length, r.length) << c.name;
            // Two faults 2.33 bins of 900 MHz apart, c·0.66/(2·899.95 MHz) each; the figure's step
            // one bin of the transform.
            EXPECT_NEAR(e.separation, 2.33 * C * 0.66 / (2 * 100 * 8'999'500.0), 1e-9) << c.name;
            EXPECT_EQ(text, TDR::lengthText(r.length) + ", resolution 256 mm, step 671 \u00b5m") << c.name;
        } else {
            EXPECT_EQ(text, "no cable length: " + e.reason) << c.name;
        }
    }
    // The advice, worked by hand. Over 3 MHz in 101 points the lobe is 3 N / 100 bins of
    // 0.2013 m: 98.94 m. With 101 points a span x reaches 97 c v / 2x, so 97 MHz reaches that.
    const TDR::Result narrow = computed(sweep(101, 27'000'000, 30'000, reflectionAt(-75)), 0.66);
    EXPECT_NEAR(narrow.estimate.resolution, 98.94, 0.01);
    EXPECT_EQ(narrow.estimate.reason,
              "span too narrow: sweep from near 0 Hz over at least 97 MHz for cables up to 98.9 m");
}

TEST(TDRPlan, MeasuredPlanIsSavedReloadedAndGivesTheSameResult) {
    QTemporaryDir dir;
    const Datapoints points = sweep(1010, 1'000'000, 990'000, reflectionAt(7000.3));
    const TDR::Result quick = computed(points, 0.82);
    EXPECT_FALSE(TDRPlan::measured());

    // Files that are not wisdom are refused without harm.
    const QString garbage = dir.filePath("garbage");
    QFile g(garbage);
    ASSERT_TRUE(g.open(QIODevice::WriteOnly));
    g.write("(fftw-3.3 fftw_wisdom (not wisdom at all");
    g.close();
    const QString huge = dir.filePath("huge");
    QFile h(huge);
    ASSERT_TRUE(h.open(QIODevice::WriteOnly));
    h.write(QByteArray(1 << 20, '('));
    h.close();
    for (const QString& path : {garbage, huge, dir.filePath("absent")}) {
        EXPECT_FALSE(TDRPlan::loadWisdom(path.toStdString())) << path.toStdString();
    }
    EXPECT_FALSE(TDRPlan::measured());

    const std::string wisdom = dir.filePath("cache/fftw-wisdom").toStdString();
    ASSERT_TRUE(TDRPlan::measure(wisdom));
    EXPECT_TRUE(TDRPlan::measured());
    const TDR::Result measured = computed(points, 0.82);
    for (size_t k = 0; k < N; ++k) {
        ASSERT_NEAR(measured.td[k], quick.td[k], 1e-14) << k;
    }
    EXPECT_EQ(measured.peak, quick.peak);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(wisdom)));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(wisdom + ".new")));
    EXPECT_TRUE(TDRPlan::loadWisdom(wisdom));
}

// The resolution shown is what it says: two equal faults that far apart show as two peaks,
// closer ones as one.
TEST(TDR, ResolutionSeparatesTwoFaults) {
    constexpr size_t points = 101;
    const auto twoFaults = [](double bins) {
        return [bins](size_t n) {
            const auto at = [n](double b) {
                return std::polar(0.4, -2.0 * std::numbers::pi * static_cast<double>(n) * b /
                                           static_cast<double>(N));
            };
            return at(3000.0) + at(3000.0 + bins);
        };
    };
    const TDR::Result one = computed(sweep(points, 50'000, 8'999'500, twoFaults(1000)), 0.66);
    // The separation in transform samples: metres over the one-way length of a sample.
    const double apart = one.estimate.separation / one.estimate.bin;
    const auto peaksBetween = [](const std::vector<double>& td, size_t from, size_t to) {
        const double top = *std::max_element(td.begin() + static_cast<std::ptrdiff_t>(from),
                                             td.begin() + static_cast<std::ptrdiff_t>(to));
        int peaks = 0;
        for (size_t k = from + 1; k + 1 < to; ++k) {
            peaks += td[k] > td[k - 1] && td[k] >= td[k + 1] && td[k] > top / 2 ? 1 : 0;
        }
        return peaks;
    };
    for (const auto& [factor, expected] : {std::pair{1.25, 2}, std::pair{0.75, 1}}) {
        const TDR::Result r = computed(sweep(points, 50'000, 8'999'500, twoFaults(factor * apart)), 0.66);
        EXPECT_EQ(peaksBetween(r.td, 2500, 4500), expected) << factor;
    }
}

} // namespace
