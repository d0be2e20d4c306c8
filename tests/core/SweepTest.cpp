/*
 * Checks how a sweep turns start, end, points and segments into a step size, segment ranges and
 * single frequencies, and how it validates, copies, prints and logs itself. The rounded step size
 * is span / (points × segments - 1) and sets the equal segment ranges; each range is then divided
 * by the number of points to give the frequencies. Sweeps hold their Properties by shared pointer,
 * so a change made through one copy shows in the others. Tests that change properties therefore
 * build their own record instead of touching the shared default.
 */
#include "core/Settings/Sweep.hpp"

#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <QMutexLocker>
#include <atomic>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sstream>
#include <thread>

namespace {

// The last argument turns on logarithmic spacing. Each call makes a new record, so no two sweeps
// are tied together by it.
std::shared_ptr<Properties> logProps() {
    return std::make_shared<Properties>(QString(), SweepMode::SINGLE, Averages{}, true);
}

TEST(Sweep, DefaultSweep) {
    const Sweep sweep;
    EXPECT_EQ(sweep.span(), 26400000);
    EXPECT_EQ(sweep.stepsize(), 264000);
    EXPECT_EQ(sweep.get_index_range(0), std::make_pair(int64_t{3600000}, int64_t{30000000}));
    EXPECT_EQ(sweep.toString(),
              "Sweep(3600000, 30000000, 101, 1, Properties('', SweepMode.SINGLE, (3, 0), False))");
}

// Arguments left out appear with their defaults: averages (3, 0) and logarithmic False. The
// accented letter must come through unescaped.
TEST(Sweep, TextForms) {
    EXPECT_EQ(Properties("Ant\u00e9nna", SweepMode::CONTINOUS, {5, 2}, true).toString(),
              "Properties('Ant\u00e9nna', SweepMode.CONTINOUS, (5, 2), True)");
    EXPECT_EQ(toString(SweepMode::AVERAGE), "SweepMode.AVERAGE");
    const Sweep sweep(1000000, 2000000, 11, 3, std::make_shared<Properties>("x", SweepMode::AVERAGE));
    EXPECT_EQ(sweep.toString(),
              "Sweep(1000000, 2000000, 11, 3, Properties('x', SweepMode.AVERAGE, (3, 0), False))");
}

TEST(Sweep, StepsizeRoundsHalfToEven) {
    struct Case {
        int64_t span;
        int64_t step;
    };
    // 101 points in one segment: span / 100.
    const Case cases[] = {{51, 1}, {150, 2}, {250, 2}, {350, 4}, {149, 1}, {151, 2}, {26400000, 264000}};
    for (const auto& c : cases) {
        const Sweep sweep(1000, 1000 + c.span);
        EXPECT_EQ(sweep.stepsize(), c.step) << c.span;
    }
}

TEST(Sweep, IllegalSettingsFailWithTextForm) {
    struct Case {
        int64_t start, end;
        int points, segments;
    };
    const Case cases[] = {
        {1000, 1050, 101, 1},       // 0.5 rounds to a step of 0
        {2000000, 1000000, 101, 1}, // negative step
        {-1, 30000000, 101, 1},     // unparsable start field
        {0, 30000000, 101, 1},      {1000000, -1, 101, 1},
        {1000000, 2000000, 0, 1},   {1000000, 2000000, 101, 0},
        {1000000, 2000000, -5, 1},  {1000000, 2000000, 1, 1}, // a single point: no step at all
    };
    for (const auto& c : cases) {
        const auto props = std::make_shared<Properties>();
        const std::string expected = "Illegal sweep settings: Sweep(" + std::to_string(c.start) + ", " +
                                     std::to_string(c.end) + ", " + std::to_string(c.points) + ", " +
                                     std::to_string(c.segments) + ", " + props->toString() + ")";
        try {
            // Only the constructor is under test. The next line is reached just when it did not
            // throw, and records a failure without leaving the loop, so the remaining cases still
            // run.
            Sweep(c.start, c.end, c.points, c.segments, props);
            ADD_FAILURE() << "accepted " << expected;
        } catch (const ValueError& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }
    // 51 / 100 = 0.51 rounds to a step of 1, so this is the narrowest span accepted for 101
    // points. The check of typed input is stricter and asks for 100 Hz.
    EXPECT_NO_THROW(Sweep(1000, 1051));
}

// 1000000 / 201 = 4975.12 rounds to 4975. Segment 0 ends 100 steps after the start, and segment 1
// begins one step later, so no frequency is measured twice. The rounding leaves the last end 25 Hz
// short of 2000000.
TEST(Sweep, EqualSegmentsAreOneStepApart) {
    const Sweep sweep(1000000, 2000000, 101, 2, std::make_shared<Properties>());
    EXPECT_EQ(sweep.stepsize(), 4975);
    EXPECT_EQ(sweep.get_index_range(0), std::make_pair(int64_t{1000000}, int64_t{1497500}));
    EXPECT_EQ(sweep.get_index_range(1), std::make_pair(int64_t{1502475}, int64_t{1999975}));
}

// The frequencies exceed the signed 32-bit maximum of 2147483647. Here the step is rounded up, so
// the last segment ends at 2450000143, 143 Hz above the requested end.
TEST(Sweep, EqualSegmentsBeyond32Bits) {
    const Sweep sweep(2320000000, 2450000000, 101, 4, std::make_shared<Properties>());
    const int64_t step = sweep.stepsize(); // 130000000 / 403 = 322580.6...
    EXPECT_EQ(step, 322581);
    EXPECT_EQ(sweep.get_index_range(3).first, 2320000000 + 3 * 101 * step);
    EXPECT_EQ(sweep.get_index_range(3).second, 2320000000 + 403 * step);
}

// Logarithmic segments share their border instead of lying one step apart. The border at 369070 of
// 1000000 Hz agrees with 1 - ln 2 / ln 3.
TEST(Sweep, LogarithmicSegments) {
    const Sweep two(1000000, 2000000, 101, 2, logProps());
    EXPECT_EQ(two.get_index_range(0), std::make_pair(int64_t{1000000}, int64_t{1369070}));
    EXPECT_EQ(two.get_index_range(1), std::make_pair(int64_t{1369070}, int64_t{2000000}));

    // Many segments: contiguous, exact at both ends, each wider than the one before.
    const Sweep many(100000, 2450000000, 11, 40, logProps());
    // Starting from many.start makes the first pass check the exact beginning, and the width of 0
    // makes it require a segment that is not empty.
    int64_t previousEnd = many.start;
    int64_t previousWidth = 0;
    for (int i = 0; i < many.segments; ++i) {
        const auto [s, e] = many.get_index_range(i);
        EXPECT_EQ(s, previousEnd) << i;
        EXPECT_GT(e - s, previousWidth) << i;
        previousEnd = e;
        previousWidth = e - s;
    }
    EXPECT_EQ(previousEnd, many.end);
}

// Spacing is read from the properties at each call, not fixed at construction: the same sweep
// gives a new range after the switch.
TEST(Sweep, SpacingFollowsTheSharedProperties) {
    const auto props = std::make_shared<Properties>();
    const Sweep sweep(1000000, 2000000, 101, 2, props);
    EXPECT_EQ(sweep.get_index_range(1).first, 1502475);
    props->setLogarithmic(true);
    EXPECT_EQ(sweep.get_index_range(1).first, 1369070);
}

TEST(Sweep, FrequenciesOfTheDefaultSweep) {
    const auto f = Sweep().get_frequencies();
    // The range is divided by 101 points, not 100 intervals, so the last frequency lies one step
    // below 30000000. Offsets come from the unrounded step: 50 × 261386 would end in 16669300, not
    // 16669307.
    ASSERT_EQ(f.size(), 101u);
    EXPECT_EQ(f.front(), 3600000);
    EXPECT_EQ(f[1], 3861386);   // 3600000 + 261386.14
    EXPECT_EQ(f[50], 16669307); // 3600000 + 13069306.93
    EXPECT_EQ(f.back(), 29738614);
}

// The end used is start plus whole steps, not the end passed in: 1000 to 1002 with 4 points has a
// step of 2 / 3, rounded to 1, and so runs to 1003. Rounding applies to the sum, not the offset;
// rounding 3.5 to 4 first would give 1005 instead of 1004.
TEST(Sweep, FrequenciesRoundExactHalvesToEven) {
    // One segment 1000..1005 with 2 points: step 2.5, so 1002.5 must round down to 1002.
    EXPECT_EQ(Sweep(1000, 1005, 2, 1).get_frequencies(), (std::vector<int64_t>{1000, 1002}));
    // Step 3 / 4 = 0.75: 1000, 1000.75, 1001.5, 1002.25.
    EXPECT_EQ(Sweep(1000, 1002, 4, 1).get_frequencies(), (std::vector<int64_t>{1000, 1001, 1002, 1002}));
    // Step 7 / 2 = 3.5 at an odd base: 1001 + 3.5 = 1004.5 rounds to 1004.
    EXPECT_EQ(Sweep(1001, 1008, 2, 1).get_frequencies(), (std::vector<int64_t>{1001, 1004}));
}

// Segment i fills the indices from 101 × i to 101 × i + 100, so index 101 is the start of segment
// 1.
TEST(Sweep, FrequenciesCoverEverySegmentInOrder) {
    const Sweep sweep(1000000, 2000000, 101, 2, std::make_shared<Properties>());
    const auto f = sweep.get_frequencies();
    ASSERT_EQ(f.size(), 202u);
    EXPECT_EQ(f[0], 1000000);
    EXPECT_EQ(f[100], 1492574); // 1000000 + 100 × 497500 / 101 = 1492574.26, one step short of 1497500
    EXPECT_EQ(f[101], 1502475);
    EXPECT_EQ(f[201], 1995049);
}

TEST(Sweep, CopySharesPropertiesAndComparesEqual) {
    const auto props = std::make_shared<Properties>("a");
    const Sweep sweep(1000000, 2000000, 101, 2, props);
    const Sweep copy = sweep.copy();
    EXPECT_TRUE(copy == sweep);
    copy.properties->setName("b");
    copy.properties->setMode(SweepMode::CONTINOUS);
    EXPECT_EQ(sweep.properties->name(), "b");
    EXPECT_EQ(sweep.properties->mode(), SweepMode::CONTINOUS);

    // Holds the same values as sweep but in a separate record. Equality compares which record is
    // shared, not its contents.
    const Sweep lookalike(1000000, 2000000, 101, 2, std::make_shared<Properties>("b", SweepMode::CONTINOUS));
    EXPECT_FALSE(lookalike == sweep);
    EXPECT_FALSE(Sweep(1000000, 2000000, 101, 1, props) == sweep);
    // Sweeps built without properties share the one default record.
    EXPECT_TRUE(Sweep() == Sweep());
    EXPECT_EQ(Sweep().properties, Properties::shared_default());
}

// The fields are public, so a sweep can become illegal after construction. Copying and assigning
// validate again and throw.
TEST(Sweep, CopyOfAnIllegalRecordFails) {
    Sweep sweep(1000000, 2000000, 101, 1, std::make_shared<Properties>());
    {
        QMutexLocker locker(&sweep.lock);
        sweep.start = -1; // a start field that did not parse
    }
    EXPECT_THROW(sweep.lockedCopy(), ValueError);
    Sweep target(1000, 2000, 11, 1, std::make_shared<Properties>());
    EXPECT_THROW(target = sweep, ValueError);
    EXPECT_EQ(target.start, 1000); // a failed assignment changes nothing
    sweep.start = 1500000;
    target = sweep;
    EXPECT_TRUE(target == sweep);
}

TEST(Sweep, CopiesUnderTheLockAreConsistent) {
    // A writer moves the range while keeping the span fixed; every copy must see a matching pair,
    // and the averaging pair, read without the lock, must never be half of one write and half of another.
    Sweep sweep(1000000, 2000000, 101, 1,
                std::make_shared<Properties>("", SweepMode::AVERAGE, Averages{1, 0}));
    // Tells the reading loop that the writer has finished; atomic because both threads use it
    // without the lock.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int64_t i = 0; i < 200000; ++i) {
            QMutexLocker locker(&sweep.lock);
            sweep.start = 1000000 + i;
            sweep.end = sweep.start + 1000000;
            // The writer keeps count equal to discard + 1, from (1, 0) to (50, 49), so a mixed
            // pair is recognisable.
            sweep.properties->setAverages({int(i % 50) + 1, int(i % 50)});
        }
        done = true;
    });
    int copies = 0;
    int tornRanges = 0;
    int tornAverages = 0;
    // The second condition ensures at least one copy even if the writer finishes before the loop
    // starts.
    while (!done || copies == 0) {
        const Sweep copy = sweep.lockedCopy();
        tornRanges += copy.span() != 1000000;
        // The copy shares the live properties, so this read races with the writer although the
        // range was copied under the lock.
        const Averages avg = copy.properties->averages();
        tornAverages += avg.count != avg.discard + 1;
        ++copies;
    }
    // A std::thread destroyed while still joinable ends the program, and the final start is
    // settled only after the join.
    writer.join();
    EXPECT_EQ(tornRanges, 0);
    EXPECT_EQ(tornAverages, 0);
    EXPECT_EQ(sweep.lockedCopy().start, 1000000 + 199999);
}

TEST(Sweep, LogsRangesAtDebug) {
    std::ostringstream out;
    const auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
    // Added before the sweep is built, so that the line with its text form is captured too.
    Logging::addSink(sink);
    const Sweep sweep(1000000, 2000000, 101, 2, std::make_shared<Properties>());
    sweep.get_index_range(1);
    // The sink writes to the local stream by reference, so it must be removed before that stream
    // goes out of scope.
    Logging::removeSink(sink);
    const std::string text = out.str();
    EXPECT_NE(text.find("Tovalis.Settings.Sweep - DEBUG - Sweep(1000000, 2000000, 101, 2, Properties("),
              std::string::npos);
    EXPECT_NE(text.find("Tovalis.Settings.Sweep - DEBUG - get_index_range(1) -> (1502475, 1999975)"),
              std::string::npos)
        << text;
}

} // namespace
