#pragma once
// The sweep record: overall range, points per device sweep, number of segments, and the
// shared properties (name, mode, averaging, spacing). The main window owns one; the sweep
// task copies it under its lock at the start of every run.
#include <QMutex>
#include <QString>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class SweepMode { SINGLE = 0, CONTINOUS = 1, AVERAGE = 2 };

// "SweepMode.SINGLE", "SweepMode.CONTINOUS", "SweepMode.AVERAGE".
std::string toString(SweepMode mode);

// Reads per segment in AVERAGE mode, and how many outlying reads are dropped before averaging.
struct Averages {
    int count = 3;
    int discard = 0;
    friend bool operator==(const Averages&, const Averages&) = default;
};

// Shared between the main window's sweep and the sweep task's copy, so changes reach a
// running sweep. Every field is read and written whole, so the task may read it without the
// sweep's lock while the user-interface thread changes it. No value equality: records are
// compared by identity (through the pointer).
class Properties {
public:
    explicit Properties(const QString& name = {}, SweepMode mode = SweepMode::SINGLE, Averages averages = {},
                        bool logarithmic = false);
    Properties(const Properties&) = delete;
    Properties& operator=(const Properties&) = delete;

    // The one record that every sweep built without properties refers to.
    static std::shared_ptr<Properties> shared_default();
    // A new record holding these values now: what a run keeps of the properties it started with.
    std::shared_ptr<Properties> snapshot() const;

    QString name() const { return *name_.load(); }
    void setName(const QString& name) { name_.store(std::make_shared<const QString>(name)); }
    SweepMode mode() const { return mode_.load(); }
    void setMode(SweepMode mode) { mode_.store(mode); }
    Averages averages() const {
        QMutexLocker locked(&averagesLock_);
        return averages_;
    }
    void setAverages(Averages averages) {
        QMutexLocker locked(&averagesLock_);
        averages_ = averages;
    }
    bool logarithmic() const { return logarithmic_.load(); }
    void setLogarithmic(bool logarithmic) { logarithmic_.store(logarithmic); }

    // Properties('name', SweepMode.SINGLE, (3, 0), False)
    std::string toString() const;

private:
    std::atomic<std::shared_ptr<const QString>> name_;
    std::atomic<SweepMode> mode_;
    // Behind a lock of its own rather than std::atomic: clang leaves an atomic of a two-int
    // struct to libatomic.
    mutable QMutex averagesLock_;
    Averages averages_;
    std::atomic<bool> logarithmic_;
};

class Sweep {
public:
    static constexpr int64_t DEFAULT_START = 3600000;
    static constexpr int64_t DEFAULT_END = 30000000;
    static constexpr int DEFAULT_POINTS = 101;
    static constexpr int DEFAULT_SEGMENTS = 1;

    // Runs check(): throws ValueError "Illegal sweep settings: " + toString() on illegal values.
    // A null properties pointer means Properties::shared_default().
    explicit Sweep(int64_t start = DEFAULT_START, int64_t end = DEFAULT_END, int points = DEFAULT_POINTS,
                   int segments = DEFAULT_SEGMENTS, std::shared_ptr<Properties> properties = nullptr);

    // Copies are checked like new sweeps and share the properties record; the lock is never
    // copied. The caller holds other's lock when other can change meanwhile.
    Sweep(const Sweep& other);
    Sweep& operator=(const Sweep& other);

    // A checked copy sharing the properties record; the caller holds `lock`.
    Sweep copy() const;
    // Takes `lock` for the length of the copy; for callers that do not hold it.
    Sweep lockedCopy() const;

    // Same four numbers and the same properties record.
    friend bool operator==(const Sweep& a, const Sweep& b);

    int64_t span() const { return end - start; }
    // span / (points × segments − 1), rounded half to even; 0 when that divisor is 0.
    int64_t stepsize() const;

    // Throws ValueError unless segments > 0, points > 0, start > 0, end > 0 and stepsize ≥ 1.
    void check() const;

    // (start, end) in Hz of segment index (0 ≤ index < segments).
    std::pair<int64_t, int64_t> get_index_range(int index) const;

    // segments × points placeholder frequencies: per segment, round(start + k × (end − start) / points)
    // for k = 0 … points − 1, halves to even, computed exactly.
    std::vector<int64_t> get_frequencies() const;

    // Sweep(3600000, 30000000, 101, 1, Properties('', SweepMode.SINGLE, (3, 0), False))
    std::string toString() const;

    // Guarded by `lock` on the main window's sweep: writers hold it, and so does the sweep task
    // while it copies. The properties record synchronises itself.
    int64_t start;
    int64_t end;
    int points;
    int segments;
    std::shared_ptr<Properties> properties;
    mutable QMutex lock;
};
