// sweep: one pass of the window's sweep task, written as a Touchstone file when complete.
#include "CliSweep.hpp"
#include "Commands.hpp"
#include "Device.hpp"
#include "core/Calibration.hpp"
#include "core/Hardware/VNA.hpp"
#include "core/InstrumentSession.hpp"
#include "core/Touchstone.hpp"

#include <QFileInfo>

// Options are checked and the calibration file is loaded before openSession, so a mistake in them
// ends the command before a session exists.
int runSweep(const ParsedArgs& args) {
    const auto output = args.value("output");
    if (!output) {
        throw UsageError("the following arguments are required: --output");
    }
    // Only the text after the last dot counts, in lower case: "Run.2.S2P" gives "s2p".
    const QString suffix = QFileInfo(QString::fromStdString(*output)).suffix().toLower();
    if (suffix != "s1p" && suffix != "s2p" && suffix != "csv") {
        throw UsageError("output file must end in .s1p, .s2p or .csv: " + *output);
    }
    const SweepRange range = sweepRangeOptions(args);
    const double offsetDelayPs = decimalOption(args, "offset-delay", 0.0);
    const double attenuation = decimalOption(args, "attenuator", 0.0);
    std::shared_ptr<Calibration> calibration;
    if (const auto cal = args.value("cal")) {
        calibration = loadCalibration(*cal);
    }

    const auto session = openSession(args);
    // An empty text means the device took its settings; anything else is the reason to give up
    // before sweeping.
    if (const std::string refusal = configureDevice(*session->device(), args); !refusal.empty()) {
        printError(refusal);
        return EXIT_FAILURE_STATUS;
    }
    if (calibration) {
        session->setCalibration(calibration, {QString::fromStdString(*args.value("cal")), std::nullopt});
    }
    session->setAttenuation(attenuation);
    // The option is in picoseconds and the sweep takes seconds: 50 becomes 5e-11.
    const CliSweepResult outcome = sweepOnce(*session, range, offsetDelayPs * 1e-12);
    if (!outcome.error.empty()) {
        printError(outcome.error + (outcome.interrupted ? "; nothing written" : ""));
        return EXIT_FAILURE_STATUS;
    }
    const DataSnapshot& data11 = outcome.data11;
    const DataSnapshot& data21 = outcome.data21;
    if (suffix == "csv") {
        // The S21 list may be absent here, and an empty one then stands in for it.
        saveCsv(*data11, data21 ? *data21 : Datapoints{}, *output);
        return EXIT_OK;
    }
    Touchstone ts(QString::fromStdString(*output));
    ts.setS11data(*data11);
    int count = 1;
    // The sweep yields S11 and S21 only, so S12 and S22 are filled with zeros to make up the four
    // parameters of a two-port file.
    if (suffix == "s2p") {
        ts.setS21data(*data21);
        ts.fillZeros("12");
        ts.fillZeros("22");
        count = 4;
    }
    saveTouchstone(ts, *output, count);
    return EXIT_OK;
}
