#pragma once
// The standards a calibration was computed with, as cal files record them: one comment line
// per standard, which readers that do not know them skip like any other "#" line.
//   # Standard short: L0=2.0765e-12 L1=-1.0854e-22 L2=2.1705e-31 L3=-1e-44 Delay=3.1785e-11 Loss=2360000000.0
//   Z0=50.0 # Standard open: ideal
// Values in SI units (H, H/Hz..., F, F/Hz..., ohm, s, ohm/s), in the shortest form that reads
// back to the same double.
#include "core/StandardModels.hpp"

#include <array>
#include <string>
#include <string_view>

namespace CalFileStandards {

// The four lines, each ended by a line feed.
std::string lines(const CalStandards& standards);

// Reads a stripped line into standards when it is a standard's line (true), leaving the others
// alone; seen marks the standards read so far (indexed by CalStandard). ValueError with the
// reason when the line is damaged or names a standard a second time.
bool read(std::string_view line, CalStandards& standards, std::array<bool, 4>& seen);

} // namespace CalFileStandards
