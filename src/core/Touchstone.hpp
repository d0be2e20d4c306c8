#pragma once
// Touchstone files: 1-port and 2-port reading of versions 1.x and 2.0 in every unit and value
// format, writing of version 1.1 in one fixed form (# HZ S RI R 50, or another reference).
#include "core/RFTools.hpp"

#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class LineSource;

// The option line. Fields are held in lower case.
class Options {
public:
    // Any letter case. A unit, parameter or format outside the Touchstone sets, or a
    // resistance not a finite number above 0, is a programming error (std::invalid_argument).
    explicit Options(std::string_view unit = "GHZ", std::string_view parameter = "S",
                     std::string_view format = "MA", double resistance = 50);

    std::string unit;       // "ghz", "mhz", "khz", "hz"
    std::string parameter;  // "s", "y", "z", "g", "h"
    std::string format;     // "ma", "db", "ri"
    double resistance = 50; // ohms

    // Hz per unit, and its power of ten.
    int64_t factor() const;
    int factorExponent() const;
    // "# GHZ S MA R 50" for the defaults; "R 0.5" for half an ohm.
    std::string text() const;

    static bool isUnit(std::string_view s);
    static bool isParameter(std::string_view s);
    static bool isFormat(std::string_view s);
};

// Why a read stopped: the line (1-based; 0 when the file could not be opened or read at all)
// and the reason.
struct TouchstoneReadError {
    size_t line = 0;
    std::string message;
    // "line 3: Not a number: x", or the reason alone without a line.
    std::string text() const;
};

class Touchstone {
public:
    explicit Touchstone(QString filename);

    QString filename;
    // S11, S21, S12, S22 in this order.
    std::array<Datapoints, 4> sdata;
    // Comment lines read, stripped, each still beginning with "!".
    std::vector<std::string> comments;
    Options opts;
    // What the writer puts before the data: these lines as "! " comments, then the option line
    // with this reference resistance (the lists then hold S parameters at it).
    std::vector<std::string> headerComments;
    double reference = REF_IMPEDANCE;

    const Datapoints& s11data() const { return sdata[0]; }
    const Datapoints& s21data() const { return sdata[1]; }
    const Datapoints& s12data() const { return sdata[2]; }
    const Datapoints& s22data() const { return sdata[3]; }
    void setS11data(Datapoints d) { setList(0, std::move(d)); }
    void setS21data(Datapoints d) { setList(1, std::move(d)); }
    void setS12data(Datapoints d) { setList(2, std::move(d)); }
    void setS22data(Datapoints d) { setList(3, std::move(d)); }
    // The list of "11", "21", "12" or "22"; another name is std::invalid_argument.
    const Datapoints& s(std::string_view name) const;
    // The named list becomes whole-number zeros at the S11 frequencies; the writer prints
    // its values as 0 (the unmeasured S12 and S22 of a 2-port export).
    void fillZeros(std::string_view name);

    double r() const { return opts.resistance; }
    // First and last S11 frequency; 0 without S11 data.
    int64_t min_freq() const;
    int64_t max_freq() const;

    // Reads the file and parses it, piece by piece; an open or read failure (or a file over
    // MAX_FILE_BYTES) is logged and leaves the lists as they were.
    void load();
    // Appends what the text holds, as S parameters at 50 Ω: S data of other references are
    // renormalised, Z and Y data converted; H and G data, more than 2 ports and mixed-mode
    // data are refused. A parse error is logged and keeps what was read before it.
    void loads(std::string_view text);
    static constexpr qint64 MAX_FILE_BYTES = qint64(1) << 31;
    // Why the last load() or loads() stopped before the end; empty when it read everything.
    const std::optional<TouchstoneReadError>& readError() const { return readError_; }
    // Writes saves(nr_params) through a safe save, piece by piece; throws IoError (file) or
    // ValueError (lists that cannot be written), leaving any old file intact.
    void save(int nr_params = 1) const;
    // The file text; nr_params 1 or 4 (otherwise std::invalid_argument). Throws ValueError
    // "Frequencies of sdata not correlated" when a 2-port line's lists disagree.
    std::string saves(int nr_params = 1) const;

    // Piecewise-linear interpolators of every list (each needs two points or more, else
    // ValueError); values outside a list's range are held at its ends.
    void gen_interpolation();
    Datapoint s_freq(std::string_view name, int64_t freq) const;

private:
    struct Interp {
        std::vector<double> f, re, im;
    };

    static size_t index(std::string_view name);
    // The file text of saves() in pieces, each handed to put as it is complete.
    void writeText(int nr_params, const std::function<void(std::string_view)>& put) const;
    // Lines of the points from..to (lists already checked) into buffer; returns their length.
    size_t writeLines(size_t from, size_t to, int nr_params, char* buffer) const;
    void setList(size_t i, Datapoints d);
    void read(LineSource& lines);
    // lineNumber: the line being read, for the error of a failed parse.
    void parse(LineSource& lines, size_t& lineNumber);
    // From the line after "[Version] ..." on.
    void parseVersion2(LineSource& lines, std::string_view versionLine, size_t& lineNumber);

    std::optional<TouchstoneReadError> readError_;
    std::array<bool, 4> wholeZeros_{};
    std::array<Interp, 4> interp_{};
    bool interpBuilt_ = false;
};
