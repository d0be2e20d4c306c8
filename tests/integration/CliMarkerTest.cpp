// tovalis-cli marker and check on files of simulated devices, against the devices' exact
// responses; and a filter normalised to a through that a simulated instrument swept behind
// lossy, long cables.
#include "CliProcess.hpp"
#include "ExactResponses.hpp"
#include "core/FileText.hpp"
#include "core/NumberText.hpp"
#include "core/TraceMemory.hpp"
#include "sim/DutModel.hpp"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <numbers>
#include <string>

namespace {

// Tests the marker and check commands by running the program on Touchstone files whose right
// answers can be computed. writeModel samples a device model into a file, the command reads it,
// and fields and number take its printed lines apart for comparison with the same model's exact
// response. The last test instead sweeps one simulator twice, first as a through and then as a
// filter, divides the two and expects the bare filter back. There the order matters: the simulator
// must confirm the change of device before the second sweep starts.
constexpr double MHZ = 1e6;

// A file of the device's exact response at start + i step.
QString writeModel(const QTemporaryDir& dir, const QString& name, const DutModel& dut, int64_t start,
                   int64_t step, int points, bool twoPort) {
    Touchstone ts(dir.filePath(name));
    Datapoints s11;
    Datapoints s21;
    for (int i = 0; i < points; ++i) {
        // Points include both ends: 301 points from 5 MHz at 50 kHz run to 5 + 300 × 0.05 = 20
        // MHz.
        const int64_t f = start + step * i;
        s11.push_back({f, dut.s11(f).real(), dut.s11(f).imag()});
        s21.push_back({f, dut.s21(f).real(), dut.s21(f).imag()});
    }
    ts.setS11data(s11);
    if (twoPort) {
        ts.setS21data(s21);
        // A two-port file has four parameters per frequency, so the two that no test here looks at
        // are filled with zeros before all four are saved.
        ts.fillZeros("12");
        ts.fillZeros("22");
    }
    ts.save(twoPort ? 4 : 1);
    return ts.filename;
}

// "Caption: value" lines by caption.
std::map<std::string, std::string> fields(const std::string& out) {
    std::map<std::string, std::string> found;
    size_t begin = 0;
    while (begin < out.size()) {
        // On a last line without a newline, find gives npos and min turns it into the size; begin
        // then lands past the end and the loop stops.
        const size_t end = std::min(out.find('\n', begin), out.size());
        const std::string line = out.substr(begin, end - begin);
        begin = end + 1;
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            found[line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return found;
}

// The number a field starts with ("9011874 Hz (interpolated)", "-3.5 dB").
double number(const std::string& field) {
    // Text that is not a number becomes NaN. Comparisons with NaN are false, so the check on that
    // field fails instead of passing by accident.
    return parse_double(field.substr(0, field.find(' '))).value_or(NAN);
}

TEST(CliMarker, SearchesAgainstTheExactResponse) {
    QTemporaryDir dir;
    // A band-pass of 10 MHz centre and 2 MHz width, 50 kHz apart, and a series resonator.
    const QString filter =
        writeModel(dir, "bandpass.s2p", DutModel::bandpass(10 * MHZ, 2 * MHZ), 5'000'000, 50'000, 301, true);
    // These values resonate at 1 / (2π · 1e-8 s), about 15.915 MHz. That falls between the file's
    // points at 15.9 and 16.0 MHz, so the zero has to be interpolated.
    const double l = 1e-6, c = 100e-12;
    const QString resonator =
        writeModel(dir, "rlc.s1p", DutModel::seriesRlc(30, l, c), 10'000'000, 100'000, 121, false);
    // A hundredth of the 50 kHz step, 500 Hz, which an edge merely snapped to the nearest point
    // would in general miss.
    const double tolerance = 50'000 / 100.0;

    // The maximum with the bandwidth 3 dB below it: edges where |S21|² = 1/2 at x = butterworthX(3).
    CliRun run = cli({"marker", filter, "--readout", "s21gain", "--search", "max", "--bandwidth", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto f = fields(run.out);
    // 10 MHz is itself a point of the file, the hundredth step above 5 MHz, so the maximum is
    // printed as a plain frequency.
    EXPECT_EQ(f["Frequency"], "10000000 Hz");
    EXPECT_NEAR(number(f["Value"]), 0.0, 1e-9);
    const auto [lower, upper] = bandEdges(10 * MHZ, 2 * MHZ, butterworthX(3.0));
    EXPECT_NEAR(number(f["Lower edge"]), lower, tolerance);
    EXPECT_NEAR(number(f["Upper edge"]), upper, tolerance);
    EXPECT_TRUE(f["Lower edge"].ends_with("(interpolated)"));
    // Edges near 9.05 and 11.05 MHz have a plain mean of 10.05 MHz, a hundred tolerances away, so
    // this holds the centre to the filter's own 10 MHz.
    EXPECT_NEAR(number(f["Centre"]), 10 * MHZ, tolerance);
    EXPECT_NEAR(number(f["Span"]), upper - lower, 2 * tolerance);
    EXPECT_NEAR(number(f["Q"]), 10 * MHZ / (upper - lower), 1e-3);

    // The -10 dB point above the pass band, searched in a band.
    run = cli({"marker", filter, "--readout", "s21gain", "--search", "target:-10", "--band", "11M:20M"});
    ASSERT_EQ(run.status, 0) << run.err;
    f = fields(run.out);
    EXPECT_NEAR(number(f["Frequency"]), bandEdges(10 * MHZ, 2 * MHZ, butterworthX(10.0)).second, tolerance);
    EXPECT_EQ(f["Value"], "-10.0 dB");

    // The resonance as the zero of the series reactance.
    run = cli({"marker", resonator, "--readout", "serx", "--search", "zero"});
    ASSERT_EQ(run.status, 0) << run.err;
    f = fields(run.out);
    // 1000 Hz is again a hundredth of the step, here 100 kHz.
    EXPECT_NEAR(number(f["Frequency"]), 1 / (2 * std::numbers::pi * std::sqrt(l * c)), 1000.0);
    EXPECT_EQ(f["Frequency"].find("(interpolated)") != std::string::npos, true) << run.out;
    EXPECT_EQ(f["Value"], "0.0 \u2126");

    struct Case {
        QStringList args;
        int status;
        std::string message;
    };
    // Status 1 is for requests that the data cannot meet, status 2 for requests that make no sense
    // for any data. In the bandwidth case the band starts on the maximum at 10 MHz, so there is
    // nothing below it in which to find the lower edge.
    const Case failures[] = {
        {{resonator, "--readout", "s21gain", "--search", "max"}, 1, "has no S21 data for readout s21gain"},
        {{filter, "--readout", "s21gain", "--search", "target:-100"}, 1, "s21gain does not reach -100.0 dB"},
        {{filter, "--readout", "s21gain", "--search", "max", "--band", "100M:200M"}, 1, "no point of"},
        {{filter, "--readout", "s21gain", "--search", "max", "--band", "10M:20M", "--bandwidth", "3"},
         1,
         "does not reach 3.0 dB below its maximum below 10000000 Hz"},
        {{dir.filePath("none.s2p"), "--readout", "vswr", "--search", "min"}, 1, "cannot read"},
        {{filter, "--readout", "gain", "--search", "max"}, 2, "unknown readout gain"},
        {{filter, "--readout", "impedance", "--search", "max"}, 2, "not a single number"},
        {{filter, "--readout", "vswr", "--search", "nextpeak"}, 2, "max, min, target:VALUE or zero"},
        {{filter, "--readout", "vswr", "--search", "target:low"}, 2, "--search"},
        {{filter, "--readout", "vswr", "--search", "target:2", "--bandwidth", "3"},
         2,
         "needs --search max or min"},
        {{filter, "--readout", "vswr", "--search", "min", "--bandwidth", "0"}, 2, "above 0"},
        {{filter, "--readout", "vswr", "--search", "min", "--band", "7M"}, 2, "--band"},
        {{filter, "--search", "min"}, 2, "--readout"},
        {{filter, "--readout", "vswr"}, 2, "--search"},
        {{"--readout", "vswr", "--search", "min"}, 2, "INPUT"},
    };
    for (const Case& c : failures) {
        run = cli(QStringList{"marker"} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // A failed search must leave stdout empty, so a script cannot take half a result for an
        // answer.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

TEST(CliCheck, LimitLinesOverAFilter) {
    QTemporaryDir dir;
    const DutModel bandpass = DutModel::bandpass(10 * MHZ, 2 * MHZ);
    const QString filter = writeModel(dir, "bandpass.s2p", bandpass, 5'000'000, 50'000, 301, true);
    // Writes the limits and returns their path, so a failure case can create its file inside its
    // own table entry.
    const auto limits = [&](const char* name, const std::string& json) {
        const QString path = dir.filePath(name);
        FileText::writeAll(path, json);
        return path;
    };
    // Pass band within 1 dB, stop band above 15 MHz at least 20 dB down.
    const QString pass = limits("pass.json", R"({"limits": [{"readout": "s21gain",
        "lower": [{"start": "9.5M", "stop": "10.5M", "value": -1}],
        "upper": [{"start": "15M", "stop": "20M", "value": -20}]}]})");
    CliRun run = cli({"check", "--limits", pass, filter});
    ASSERT_EQ(run.status, 0) << run.err;
    // Both ends of a segment count: 9.5 to 10.5 MHz holds 21 points at 50 kHz and 15 to 20 MHz
    // holds 101, together 122.
    EXPECT_EQ(run.out, "Result: PASS\nChecked points: 122\n");

    // 40 dB down from 15 MHz on is more than this filter does: 15 MHz is the first to fail.
    const QString fail = limits("fail.json", R"({"limits": [{"readout": "s21gain",
        "upper": [{"start": "15M", "stop": "20M", "value": -40}]}]})");
    run = cli({"check", "--limits", fail, filter});
    ASSERT_EQ(run.status, 1) << run.err;
    auto f = fields(run.out);
    EXPECT_EQ(f["Result"], "FAIL");
    EXPECT_EQ(f["First failure"], "s21gain at 15000000 Hz");
    EXPECT_EQ(f["Upper limit"], "-40.0 dB");
    const double gain = 20 * std::log10(std::abs(bandpass.s21(15'000'000)));
    EXPECT_NEAR(number(f["Value"]), gain, 1e-9);
    // The excess is the gain minus the limit, gain - (-40). The tolerance is wider than for the
    // value itself, which is compared to 1e-9.
    EXPECT_NEAR(number(f["Above by"]), gain + 40, 1e-4);
    EXPECT_GT(number(f["Failing points"]), 1);

    // Limits exactly at values read from a dB file pass.
    const QString db = dir.filePath("steps.s2p");
    // Values such as -0.1 dB have no exact binary form and go through a conversion to a complex
    // number and back. The same line serves as upper and lower limit, so a rounding error in
    // either direction would fail if the check did not allow for it.
    FileText::writeAll(db, "# MHz S DB R 50\n1 -20 0 -3 45 -3 45 -20 0\n2 -20 0 -0.1 0 -0.1 0 -20 0\n");
    const QString exact = limits("exact.json", R"({"limits": [{"readout": "s21gain",
        "upper": [{"start": "1M", "stop": "2M", "startValue": -3, "stopValue": -0.1}],
        "lower": [{"start": "1M", "stop": "2M", "startValue": -3, "stopValue": -0.1}]}]})");
    run = cli({"check", "--limits", exact, db});
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    struct Case {
        QStringList args;
        int status;
        std::string message;
    };
    const QString onePort = writeModel(dir, "bandpass.s1p", bandpass, 5'000'000, 50'000, 301, false);
    // The limits in beside.json start at 1 GHz, far above the file's 20 MHz; having no point to
    // check is an error and not a pass. The message for bad.json counts limits and segments from
    // 1.
    const Case failures[] = {
        {{"--limits", pass, onePort}, 1, "has no S21 data for the limits on s21gain"},
        {{"--limits",
          limits(
              "beside.json",
              R"({"limits": [{"readout": "vswr", "upper": [{"start": "1G", "stop": "2G", "value": 2}]}]})"),
          filter},
         1,
         "no point of"},
        {{"--limits", limits("bad.json", R"({"limits": [{"readout": "vswr", "upper": [{"start": 1}]}]})"),
          filter},
         1,
         "limits 1, upper segment 1: stop frequency is missing"},
        {{"--limits", limits("empty.json", R"({"limits": []})"), filter}, 1, "no limit lines in"},
        {{"--limits", dir.filePath("absent.json"), filter}, 1, "cannot read"},
        {{filter}, 2, "--limits"},
    };
    for (const Case& c : failures) {
        run = cli(QStringList{"check"} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// Polls until done() holds or ms pass.
bool waitUntil(const std::function<bool()>& done, int ms) {
    // There is no pause in the loop, so done() should itself block for a moment, or this spins at
    // full load. The time is checked after a failed done(), so the wait can exceed ms by the
    // length of one call.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms) {
            return false;
        }
    }
    return true;
}

TEST(CliMarker, FilterNormalisedToASweptThrough) {
    // Lossy, long test cables: S21 reads tracking · e^(-jωτ) · S21 of the device.
    SimulateProcess sim({"--device", "nanovna-h4", "--dut", "thru", "--transmission-tracking", "0.6-0.3j",
                         "--port1-delay", "3n"});
    ASSERT_TRUE(sim.port().startsWith("/dev/")) << sim.port().toStdString();
    QTemporaryDir dir;
    // Both sweeps go through here with the same range and segments, so their points match in
    // frequency and can be divided one by one.
    const auto sweepTo = [&](const QString& name) {
        const QString out = dir.filePath(name);
        const CliRun run = cli({"sweep", "--port", sim.port(), "--start", "1M", "--stop", "60M", "--segments",
                                "2", "--output", out});
        EXPECT_EQ(run.status, 0) << run.err;
        return out;
    };
    const QString throughFile = sweepTo("through.s2p");
    // A line on the simulator's standard input swaps the device while the process, and with it the
    // tracking and cable delay, stays as it was. A restart would work against the point of the
    // test, which needs one unchanged test setup.
    sim.process().write("lowpass:30M\n");
    // Sweeping before the reply has arrived could still measure the through. waitForReadyRead also
    // lets QProcess send the pending line and take in output.
    ASSERT_TRUE(waitUntil(
        [&] {
            sim.process().waitForReadyRead(50);
            return sim.process().canReadLine();
        },
        30000));
    ASSERT_TRUE(sim.process().readLine().startsWith("Connected: "));
    const Touchstone measured = readBack(sweepTo("filter.s2p"));

    // The through kept as a memory file and read back, then divided out.
    const TraceMemory through = load_trace_memory(throughFile);
    save_trace_memory({"Through", through.s11, through.s21}, dir.filePath("memory.s2p"));
    const TraceMemory memory = load_trace_memory(dir.filePath("memory.s2p"));
    EXPECT_EQ(memory.name, "Through");
    // With the test setup's factor T, the filter reads T · S21 and the through reads T · 1, so the
    // quotient is S21 alone, magnitude and phase.
    const Datapoints normalised = memory_math(MemoryDisplay::DataOverMemory, measured.s21data(), *memory.s21);
    // The firmware prints nine decimals of values near 0.67 in magnitude.
    const DutModel lowpass = DutModel::lowpass(30 * MHZ);
    // Rounding to nine decimals errs by up to 5e-10 per part; dividing by a magnitude of 0.67
    // leaves errors of the order of 1e-9, under the 1e-8 allowed.
    expectNear(
        normalised, [&](int64_t f) { return lowpass.s21(f); }, 1e-8);

    // Its -3 dB point is the filter's own, where the raw sweep is far off.
    Touchstone ts(dir.filePath("normalised.s2p"));
    ts.setS11data(measured.s11data());
    ts.setS21data(normalised);
    ts.fillZeros("12");
    ts.fillZeros("22");
    ts.save(4);
    const double step = static_cast<double>(normalised[1].freq - normalised[0].freq);
    for (const auto& [file, near] :
         {std::pair{ts.filename, true}, std::pair{dir.filePath("filter.s2p"), false}}) {
        const CliRun run = cli({"marker", file, "--readout", "s21gain", "--search", "target:-3"});
        // The tracking 0.6-0.3j has magnitude √0.45, or -3.5 dB, so the raw sweep lies below -3 dB
        // even in the pass band. The target is never reached there and the command must end with
        // status 1.
        ASSERT_EQ(run.status, near ? 0 : 1) << run.err;
        if (near) {
            // A twentieth of a step, so the crossing has to be interpolated between points.
            EXPECT_NEAR(number(fields(run.out)["Frequency"]), 30 * MHZ * butterworthX(3.0), step / 20);
        }
    }
}

} // namespace
