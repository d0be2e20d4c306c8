/*
 * Combines a sweep with a stored one, keeps the stored sweeps in slots, and moves them to and from
 * Touchstone files. Both combining displays go through one point-by-point loop that differs only
 * in the operation passed in. Saving puts the name in a comment ahead of the Touchstone text, and
 * loading looks for the same prefix among the comments read, so the two must agree on it.
 */
#include "core/TraceMemory.hpp"

#include "core/Errors.hpp"
#include "core/FileText.hpp"
#include "core/Touchstone.hpp"

#include <QFileInfo>
#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

namespace {

// The comment that carries a memory's name in its file.
constexpr std::string_view NAME_COMMENT = "! Tovalis memory: ";

// Pairs the points by index and compares their frequencies exactly, without interpolation. A
// single mismatch throws and no partial result gets out. The empty sweep is dealt with first, so
// it does not count as a difference in size.
Datapoints combined(const Datapoints& data, const Datapoints& memory, Complex (*op)(Complex, Complex)) {
    if (data.empty()) {
        return {};
    }
    if (data.size() != memory.size()) {
        throw ValueError("the memory holds " + std::to_string(memory.size()) + " points, the sweep " +
                         std::to_string(data.size()));
    }
    Datapoints out;
    out.reserve(data.size());
    for (size_t i = 0; i < data.size(); ++i) {
        if (data[i].freq != memory[i].freq) {
            throw ValueError("the memory was taken at other frequencies (" + std::to_string(memory[i].freq) +
                             " Hz where the sweep has " + std::to_string(data[i].freq) + " Hz)");
        }
        const Complex c = op(data[i].z(), memory[i].z());
        out.push_back({data[i].freq, c.real(), c.imag()});
    }
    return out;
}

} // namespace

Datapoints memory_math(MemoryDisplay display, const Datapoints& data, const Datapoints& memory) {
    switch (display) {
    // The two plain displays pass their list through, with no comparison of frequencies.
    case MemoryDisplay::Data:
        return data;
    case MemoryDisplay::Memory:
        return memory;
    case MemoryDisplay::DataOverMemory:
        return combined(data, memory, [](Complex d, Complex m) {
            // Only an exact zero is singled out. Otherwise the complex quotient is taken: 0.5 over
            // 0.25 gives 2.
            if (m == Complex(0.0, 0.0)) {
                constexpr double nan = std::numeric_limits<double>::quiet_NaN();
                return Complex(nan, nan);
            }
            return d / m;
        });
    case MemoryDisplay::DataMinusMemory:
        return combined(data, memory, [](Complex d, Complex m) { return d - m; });
    }
    // Reached only by a value that is none of the enumerators.
    return data;
}

void TraceMemories::store(size_t slot, QString name, DataSnapshot s11, DataSnapshot s21) {
    assert(slot < CAPACITY && s11 && !s11->empty());
    // Replacing null by an empty list keeps the rule that s21 can be dereferenced without a test.
    if (!s21) {
        s21 = std::make_shared<const Datapoints>();
    }
    slots_[slot] = TraceMemory{std::move(name), std::move(s11), std::move(s21)};
}

void TraceMemories::clear(size_t slot) {
    assert(slot < CAPACITY);
    slots_[slot].reset();
}

// Unlike store and clear, this accepts a slot out of range and answers nullptr. The pointer leads
// into the slot itself, so it must not be used after the slot is cleared.
const TraceMemory* TraceMemories::at(size_t slot) const {
    return slot < CAPACITY && slots_[slot] ? &*slots_[slot] : nullptr;
}

std::optional<size_t> TraceMemories::freeSlot() const {
    for (size_t i = 0; i < CAPACITY; ++i) {
        if (!slots_[i]) {
            return i;
        }
    }
    return std::nullopt;
}

TraceMemory load_trace_memory(const QString& path) {
    const std::string name = path.toStdString();
    Touchstone ts(path);
    ts.load();
    if (const auto& error = ts.readError()) {
        if (error->line == 0) {
            throw IoError("cannot read " + name + ": " + error->text());
        }
        throw ValueError("cannot read " + name + ", " + error->text());
    }
    if (ts.s11data().empty()) {
        throw ValueError("no data points in " + name);
    }
    // The lists get owners of their own because ts ends with this function. completeBaseName cuts
    // only the last suffix: "a.b.s2p" gives "a.b".
    TraceMemory memory{QFileInfo(path).completeBaseName(), std::make_shared<const Datapoints>(ts.s11data()),
                       std::make_shared<const Datapoints>(ts.s21data())};
    // The first matching comment wins, and a bare prefix with nothing after it leaves the file's
    // name in place.
    const auto named = std::find_if(ts.comments.begin(), ts.comments.end(), [](const std::string& comment) {
        return comment.starts_with(NAME_COMMENT) && comment.size() > NAME_COMMENT.size();
    });
    if (named != ts.comments.end()) {
        memory.name = QString::fromStdString(named->substr(NAME_COMMENT.size())).trimmed();
    }
    return memory;
}

void save_trace_memory(const TraceMemory& memory, const QString& path) {
    Touchstone ts(path);
    ts.setS11data(*memory.s11);
    const bool twoPort = memory.s21 && !memory.s21->empty();
    if (twoPort) {
        ts.setS21data(*memory.s21);
        ts.fillZeros("12");
        ts.fillZeros("22");
    }
    // One line, whatever the name holds.
    QString name = memory.name;
    for (QChar& c : name) {
        // A line break in the name would end the comment and put the rest among the data. The two
        // separators are tested by themselves because they are not control characters.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = u' ';
        }
    }
    const std::string text =
        std::string(NAME_COMMENT) + name.toStdString() + "\n" + ts.saves(twoPort ? 4 : 1);
    try {
        FileText::writeAll(path, text);
    } catch (const IoError& e) {
        // Adds the path to the message and keeps the original reason.
        throw IoError("cannot write " + path.toStdString() + ": " + e.what());
    }
}
