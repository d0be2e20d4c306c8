#pragma once
// One pass of a session's sweep from the command line: the range options, the device settings,
// and the run with a progress bar on a terminal. Shared by sweep and calibrate.
#include "CliArgs.hpp"
#include "core/RFTools.hpp"
#include "core/Settings/Sweep.hpp"

#include <memory>
#include <optional>
#include <string>

class InstrumentSession;
class VNA;

// --start, --stop, --segments, --average and --log; UsageError on a bad value.
struct SweepRange {
    int64_t start = 0;
    int64_t stop = 0;
    int segments = 1;
    std::optional<Averages> averages;
    bool logarithmic = false;
};
SweepRange sweepRangeOptions(const ParsedArgs& args);

// Applies --points, --bandwidth and --validate to the connected device. The reason when the
// device refuses one of them, else empty.
std::string configureDevice(VNA& vna, const ParsedArgs& args);

// One complete pass over range (Ctrl-C stops it). Its corrected data, or the reason why
// there is none: a failed read, an interruption, a device that delivered nothing.
struct CliSweepResult {
    DataSnapshot data11, data21;
    std::string error;
    bool interrupted = false;
};
// The session's calibration and attenuation apply.
CliSweepResult sweepOnce(InstrumentSession& session, const SweepRange& range, double offsetDelaySeconds);
