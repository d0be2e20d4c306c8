// convert and correct: Touchstone files in, the program's own form or a CSV table out.
#include "Commands.hpp"
#include "core/Calibration.hpp"
#include "core/Csv.hpp"
#include "core/Errors.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Touchstone.hpp"

#include <QFile>
#include <QFileInfo>

namespace {

constexpr int CSV_TABLE = 0;

// 1 for .s1p, 4 for .s2p, CSV_TABLE for .csv (any letter case); UsageError for other names.
int parameterCount(const std::string& path) {
    const QString suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    if (suffix == "s1p") {
        return 1;
    }
    if (suffix == "s2p") {
        return 4;
    }
    if (suffix == "csv") {
        return CSV_TABLE;
    }
    throw UsageError("output file must end in .s1p, .s2p or .csv: " + path);
}

// A 2-port file needs all four lists on S11's frequencies; what the input lacks is written as 0.
void fillMissing(Touchstone& ts) {
    for (const char* name : {"21", "12", "22"}) {
        if (ts.s(name).empty()) {
            ts.fillZeros(name);
        }
    }
}

void writeTouchstone(Touchstone& ts, const std::string& path, int count) {
    if (count == CSV_TABLE) {
        // S21's columns only where the input had S21 data.
        saveCsv(ts.s11data(), ts.s21data(), path);
        return;
    }
    ts.filename = QString::fromStdString(path);
    if (count == 4) {
        fillMissing(ts);
    }
    saveTouchstone(ts, path, count);
}

} // namespace

Touchstone readTouchstone(const std::string& path) {
    const QString name = QString::fromStdString(path);
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        throw IoError("cannot read " + path + ": " + file.errorString().toStdString());
    }
    file.close();
    Touchstone ts(name);
    ts.load();
    // Half a file is no conversion: what follows the line that stopped the reading is lost.
    if (const auto& error = ts.readError()) {
        throw ValueError("cannot read " + path + (error->line == 0 ? ": " : ", ") + error->text());
    }
    if (ts.s11data().empty()) {
        throw ValueError("no data points in " + path);
    }
    return ts;
}

void saveTouchstone(const Touchstone& ts, const std::string& path, int count) {
    try {
        ts.save(count);
    } catch (const IoError& e) {
        throw IoError("cannot write " + path + ": " + e.what());
    }
}

void saveCsv(const Datapoints& s11, const Datapoints& s21, const std::string& path) {
    try {
        Csv::save(QString::fromStdString(path), s11, s21);
    } catch (const IoError& e) {
        throw IoError("cannot write " + path + ": " + e.what());
    }
}

int runConvert(const ParsedArgs& args) {
    const std::string& input = args.positionals()[0];
    const std::string& output = args.positionals()[1];
    const int count = parameterCount(output);
    Touchstone ts = readTouchstone(input);
    writeTouchstone(ts, output, count);
    return EXIT_OK;
}

// Loads a calibration file and computes it with the standards it records (ideal ones for a
// file written before files recorded them).
std::shared_ptr<Calibration> loadCalibration(const std::string& path) {
    return InstrumentSession::loadCalibrationFile(QString::fromStdString(path));
}

namespace {

// The raw sweep of one direction: a 2-port file with S11 and S21 read together.
Touchstone readTwoPortSweep(const std::string& path, const char* direction) {
    Touchstone ts = readTouchstone(path);
    if (ts.s21data().empty()) {
        throw ValueError("no S21 data in " + path + ": the " + direction +
                         " sweep must be a 2-port .s2p file with S11 and S21");
    }
    return ts;
}

// All four S-parameters from the forward sweep in ts and the sweep of the device turned around.
void correctByReversal(const Calibration& calibration, Touchstone& ts, const std::string& input,
                       const std::string& reversedPath) {
    if (!calibration.isValid2Port()) {
        throw ValueError("correcting by reversal needs a 2-port calibration (with isolation and through)");
    }
    const Touchstone reversed = readTwoPortSweep(reversedPath, "reversed");
    if (ts.s21data().empty()) {
        throw ValueError("no S21 data in " + input +
                         ": the forward sweep must be a 2-port .s2p file with S11 and S21");
    }
    FourParameters out = calibration.state()->correctReversed(ts.s11data(), ts.s21data(), reversed.s11data(),
                                                              reversed.s21data());
    ts.setS11data(std::move(out.s11));
    ts.setS21data(std::move(out.s21));
    ts.setS12data(std::move(out.s12));
    ts.setS22data(std::move(out.s22));
}

} // namespace

int runCorrect(const ParsedArgs& args) {
    const auto calPath = args.value("cal");
    if (!calPath) {
        throw UsageError("the following arguments are required: --cal");
    }
    const std::string& input = args.positionals()[0];
    const std::string& output = args.positionals()[1];
    const int count = parameterCount(output);
    const auto reversedPath = args.value("reverse");
    if (reversedPath && count != 4) {
        throw UsageError("with --reverse the output holds all four S-parameters and must end in .s2p: " +
                         output);
    }
    const std::shared_ptr<Calibration> calibration = loadCalibration(*calPath);
    Touchstone ts = readTouchstone(input);
    if (reversedPath) {
        correctByReversal(*calibration, ts, input, *reversedPath);
    } else if (calibration->isValid2Port() && !ts.s21data().empty()) {
        // S11 and S21 of one file line are one point of one sweep.
        Datapoints s11 = ts.s11data();
        Datapoints s21 = ts.s21data();
        calibration->state()->correct(s11, s21);
        ts.setS11data(std::move(s11));
        ts.setS21data(std::move(s21));
    } else {
        ts.setS11data(calibration->correct11(ts.s11data()));
    }
    writeTouchstone(ts, output, count);
    return EXIT_OK;
}
