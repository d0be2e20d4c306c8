#pragma once
// Comma-separated tables of a sweep, for spreadsheets and scripts: a header row, then one row
// per frequency with S11 as real/imaginary, dB, phase, the impedance it gives at 50 ohms and
// the VSWR, and S21 as real/imaginary, dB and phase for 2-port data.
//
// Numbers are written in the shortest form that reads back to the same double, with '.' as
// the decimal point whatever the locale. Infinite values are written "inf" or "-inf" (|S| of
// 0 in dB, the VSWR from |S11| = 1 on, R at S11 = 1); values a point does not define are left
// empty: the phase of an exact 0, X at S11 = 1.
#include "core/RFTools.hpp"

#include <QString>
#include <string>

namespace Csv {

// The header row, without the line end; S21's columns are appended for 2-port data.
std::string header(bool twoPort);

// The whole table. s21 empty: the 1-port columns only; otherwise s21 holds one point per S11
// point at the same frequency, or ValueError "Frequencies of S11 and S21 data differ".
std::string text(const Datapoints& s11, const Datapoints& s21 = {});

// Replaces the file with text(s11, s21) through a safe save; a failure (IoError, ValueError)
// leaves any old file as it was.
void save(const QString& path, const Datapoints& s11, const Datapoints& s21 = {});

} // namespace Csv
