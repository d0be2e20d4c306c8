#pragma once
// Trace memories: sweeps stored under a name, kept until cleared, saved and loaded as
// Touchstone files, and the memory maths a chart shows (data/memory normalises a filter's
// insertion loss to a through, data−memory subtracts a fixture's reflection), on complex values.
#include "core/RFTools.hpp"

#include <QString>
#include <array>
#include <cstddef>
#include <optional>

enum class MemoryDisplay { Data, Memory, DataOverMemory, DataMinusMemory };

// What a chart of one parameter draws from its data and the memory of the same parameter.
// The two combined need the same frequencies, point for point (ValueError otherwise; an empty
// data list gives an empty result). Where the memory is exactly 0, data/memory has no value:
// that point is NaN.
Datapoints memory_math(MemoryDisplay display, const Datapoints& data, const Datapoints& memory);

struct TraceMemory {
    QString name;
    DataSnapshot s11; // never null
    DataSnapshot s21; // never null; empty for a 1-port memory
};

// Up to four memories in numbered slots.
class TraceMemories {
public:
    static constexpr size_t CAPACITY = 4;

    // slot < CAPACITY; s21 may be empty; s11 must not be.
    void store(size_t slot, QString name, DataSnapshot s11, DataSnapshot s21);
    void clear(size_t slot);
    // nullptr for an empty slot.
    const TraceMemory* at(size_t slot) const;
    // The first empty slot, none when all are taken.
    std::optional<size_t> freeSlot() const;

private:
    std::array<std::optional<TraceMemory>, CAPACITY> slots_;
};

// A memory from a Touchstone file (S21 with a 2-port file). Its name is the one saved with it,
// or the file's base name. Throws IoError or ValueError with the path in the message; a file
// that cannot be read to its end is refused.
TraceMemory load_trace_memory(const QString& path);
// Writes a 2-port file (S12 and S22 zero) when the memory has S21, a 1-port file otherwise,
// with the name in a comment line. Throws IoError or ValueError.
void save_trace_memory(const TraceMemory& memory, const QString& path);
