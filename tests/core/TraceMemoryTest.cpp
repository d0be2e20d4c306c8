// Memory maths on complex values, memory files, and the four slots.
#include "core/TraceMemory.hpp"

#include "AnalyticTraces.hpp"
#include "core/Errors.hpp"
#include "core/FileText.hpp"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace analytic;

const SeriesRlc FILTER{0, 10e-6, 10e-12};

TEST(TraceMemory, NormalisingToAThroughGivesTheDevice) {
    // An instrument with lossy, long test cables reads tracking · S21. Divided by its reading of
    // a through, the filter's own S21 comes back, in magnitude and phase.
    const auto tracking = [](double f) { return 0.7 * std::exp(Complex(0, -TWO_PI * f * 4e-9)); };
    const Datapoints through = sweep(10'000'000, 100'000, 101, tracking);
    const Datapoints measured =
        sweep(10'000'000, 100'000, 101, [&](double f) { return tracking(f) * FILTER.s21(f); });
    const Datapoints normalised = memory_math(MemoryDisplay::DataOverMemory, measured, through);
    ASSERT_EQ(normalised.size(), measured.size());
    for (const Datapoint& p : normalised) {
        const Complex exact = FILTER.s21(static_cast<double>(p.freq));
        EXPECT_NEAR(p.re, exact.real(), 1e-12) << p.freq;
        EXPECT_NEAR(p.im, exact.imag(), 1e-12) << p.freq;
    }
    // Subtracting a memory takes its vector away: data - data is zero everywhere.
    for (const Datapoint& p : memory_math(MemoryDisplay::DataMinusMemory, measured, measured)) {
        EXPECT_EQ(p.z(), Complex(0, 0));
    }
    EXPECT_EQ(memory_math(MemoryDisplay::Memory, measured, through), through);
    EXPECT_EQ(memory_math(MemoryDisplay::Data, measured, through), measured);
}

TEST(TraceMemory, CombinesOnlyTheSameFrequencies) {
    const Datapoints data = {{1'000'000, 0.5, 0}, {2'000'000, 0.5, 0.5}};
    EXPECT_THROW(memory_math(MemoryDisplay::DataOverMemory, data, {data[0]}), ValueError);
    EXPECT_THROW(memory_math(MemoryDisplay::DataMinusMemory, data, {{1'000'000, 1, 0}, {2'000'001, 1, 0}}),
                 ValueError);
    EXPECT_TRUE(memory_math(MemoryDisplay::DataOverMemory, {}, data).empty()); // nothing swept yet
    // A memory of exactly zero leaves that point without a value, not an infinite one.
    const Datapoints ratio =
        memory_math(MemoryDisplay::DataOverMemory, data, {{1'000'000, 0, 0}, {2'000'000, 1, 0}});
    EXPECT_TRUE(std::isnan(ratio[0].re) && std::isnan(ratio[0].im));
    EXPECT_EQ(ratio[1].z(), Complex(0.5, 0.5));
}

TEST(TraceMemory, FilesKeepNameAndPorts) {
    QTemporaryDir dir;
    const auto s11 =
        std::make_shared<const Datapoints>(Datapoints{{1'000'000, 0.25, -0.5}, {2'000'000, 0.1, 0.2}});
    const auto s21 =
        std::make_shared<const Datapoints>(Datapoints{{1'000'000, 0.9, 0.1}, {2'000'000, 0.8, -0.3}});

    const QString twoPort = dir.filePath("through.s2p");
    save_trace_memory({"Through\nwith adapters", s11, s21}, twoPort);
    TraceMemory back = load_trace_memory(twoPort);
    EXPECT_EQ(back.name, "Through with adapters"); // one line in the file
    EXPECT_EQ(*back.s11, *s11);
    EXPECT_EQ(*back.s21, *s21);

    const QString onePort = dir.filePath("antenna.s1p");
    save_trace_memory({"Antenna", s11, std::make_shared<const Datapoints>()}, onePort);
    back = load_trace_memory(onePort);
    EXPECT_EQ(back.name, "Antenna");
    EXPECT_EQ(*back.s11, *s11);
    EXPECT_TRUE(back.s21->empty());

    // A file from elsewhere is named after itself; a broken one is refused, not half read.
    const QString plain = dir.filePath("dipole 40m.s1p");
    FileText::writeAll(plain, "# MHz S RI R 50\n7.0 0.1 0.2\n7.1 0.0 0.1\n");
    EXPECT_EQ(load_trace_memory(plain).name, "dipole 40m");
    const QString broken = dir.filePath("broken.s1p");
    FileText::writeAll(broken, "# MHz S RI R 50\n7.0 0.1 0.2\n7.1 x 0.1\n");
    EXPECT_THROW(load_trace_memory(broken), ValueError);
    EXPECT_THROW(load_trace_memory(dir.filePath("absent.s1p")), IoError);
}

TEST(TraceMemory, FourSlots) {
    TraceMemories memories;
    const auto s11 = std::make_shared<const Datapoints>(Datapoints{{1, 0, 0}});
    for (size_t i = 0; i < TraceMemories::CAPACITY; ++i) {
        ASSERT_EQ(memories.freeSlot(), i);
        memories.store(i, QString::number(i), s11, nullptr);
    }
    EXPECT_FALSE(memories.freeSlot());
    ASSERT_NE(memories.at(2), nullptr);
    EXPECT_TRUE(memories.at(2)->s21 && memories.at(2)->s21->empty());
    memories.clear(1);
    EXPECT_EQ(memories.at(1), nullptr);
    EXPECT_EQ(memories.freeSlot(), 1u);
    EXPECT_EQ(memories.at(TraceMemories::CAPACITY), nullptr);
}

} // namespace
