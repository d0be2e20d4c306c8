#pragma once
// What a sweep run produces: passes (one measurement of every segment, or the measured part
// of one that did not finish) and the run's one outcome. Both are plain values, handed out as
// immutable snapshots, so no reader ever sees a list that two runs or two passes made.
#include "core/Corrections.hpp"
#include "core/RFTools.hpp"
#include "core/Settings/Sweep.hpp"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>

struct SweepPass {
    uint64_t run = 0; // the run that measured it, counted from 1
    int number = 0;   // its place in the run, from 1 (continuous mode makes several)
    Sweep settings;   // the run's own copy of the sweep settings, properties included
    int segments = 0; // of the settings
    int segmentsDone = 0;
    // Measured points only, in frequency order: as received, and after offset delay and
    // calibration (the same corrections for the whole list).
    DataSnapshot raw11, raw21;
    DataSnapshot data11, data21;
    // What turned raw into data: a pass is published only with the corrections in force.
    Corrections corrections;
    QDateTime finished; // when its last segment was stored (or the run ended, when incomplete)

    bool complete() const { return segments > 0 && segmentsDone == segments; }
    // "name 2026-12-15 19:36:47": how the window title names the sweep.
    QString source() const;
};
using PassSnapshot = std::shared_ptr<const SweepPass>;

struct SweepOutcome {
    enum class Kind { Completed, Stopped, Failed };
    Kind kind = Kind::Completed;
    uint64_t run = 0;
    // Of the pass that was under way when the run ended: the segment that was being read
    // (from 1) and how many the pass has. A completed run: segments of segments.
    int segment = 0;
    int segments = 0;
    int passesCompleted = 0;
    std::string stoppedBy; // who asked to stop: "user", "calibration assistant", ...
    std::string reason;    // why a run failed, as the user reads it
    // The run failed because the port itself failed: the instrument is gone.
    bool deviceLost = false;

    // One line for a status bar: "Sweep stopped at segment 3 of 8" and the like.
    QString summary() const;
};
