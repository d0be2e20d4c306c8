// `tovalis-cli analyse` on files that `tovalis-cli sweep` wrote from simulated filters and
// antennas: the printed figures against the devices' exact values, and the failure texts.
#include "CliProcess.hpp"
#include "ExactResponses.hpp"
#include "core/Formatting.hpp"
#include "sim/DutModel.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {

// Runs the built program's analyse command as a user would and compares its printed figures,
// messages and exit codes with values worked out independently. For simulated devices, sweepDevice
// sweeps a simulator into a file and returns the path with the widest frequency step, which then
// serves as the tolerance; fields and frequencyOf turn the printed text back into numbers. The
// failure tests need no simulator: writeFile gives them small hand-written Touchstone files, each
// shaped to reach a chosen error.
constexpr double MHZ = 1e6;

// "Caption: value" lines by caption; a caption under a side heading carries the side
// ("Lower side: Cutoff frequency").
std::map<std::string, std::string> fields(const std::string& out) {
    // A side heading stays in force until the next one, so figures for the whole filter are found
    // under their bare caption just when they are printed before the first heading. A caption that
    // repeats under the same side overwrites the earlier value.
    std::map<std::string, std::string> found;
    std::string side;
    size_t begin = 0;
    while (begin < out.size()) {
        const size_t end = out.find('\n', begin);
        const std::string line =
            out.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
        // Without a final newline, end is npos and npos + 1 would wrap to 0, reading the text
        // again without end; jumping to the size stops the loop.
        begin = end == std::string::npos ? out.size() : end + 1;
        if (line.ends_with(" side:")) {
            side = line + " ";
            continue;
        }
        const size_t colon = line.find(": ");
        if (colon != std::string::npos) {
            found[side + line.substr(0, colon)] = line.substr(colon + 2);
        }
    }
    return found;
}

// The frequency at the start of a value ("29.9800MHz (-3.0 dB)").
double frequencyOf(const std::string& value) {
    // Cuts at the first blank so that the level in brackets does not reach parse_frequency. A
    // value without a blank gives npos and is parsed whole.
    return static_cast<double>(parse_frequency(std::string_view(value).substr(0, value.find(' '))));
}

// A sweep of a simulated device written to a Touchstone file, and its widest step.
struct SweptFile {
    QString path;
    double step = 0.0;
};

// The checks are EXPECT because ASSERT cannot be used in a function that returns a value, so a
// failed sweep is recorded and the code runs on. The simulator ends on return; the analysis needs
// just the file.
SweptFile sweepDevice(const QTemporaryDir& dir, const QString& dut, const QString& start, const QString& stop,
                      const QString& name) {
    SimulateProcess sim({"--device", "nanovna-h4", "--dut", dut});
    EXPECT_TRUE(sim.port().startsWith("/dev/")) << sim.port().toStdString();
    SweptFile file{dir.filePath(name), 0.0};
    const CliRun run = cli({"sweep", "--port", sim.port(), "--start", start, "--stop", stop, "--points",
                            "101", "--segments", "10", "--output", file.path});
    EXPECT_EQ(run.status, 0) << run.err;
    const Datapoints data = readBack(file.path).s11data();
    for (size_t i = 1; i < data.size(); ++i) {
        // Taking the widest gap keeps the tolerance valid even if the points are not evenly
        // spaced.
        file.step = std::max(file.step, static_cast<double>(data[i].freq - data[i - 1].freq));
    }
    return file;
}

// The QFile closes and flushes when it goes out of scope, so the text is on disk before another
// process is given the path.
QString writeFile(const QTemporaryDir& dir, const QString& name, const char* text) {
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return path;
}

TEST(CliAnalyse, FiltersOfTheSimulator) {
    QTemporaryDir dir;
    struct Case {
        QString dut, start, stop, type, marker;
        double lower, upper; // exact -3 dB edges, 0 where the filter has none
    };
    // The 3 dB point on the normalised frequency axis. The low-pass multiplies its corner by it
    // and the high-pass divides, being the mirror image; the band-stop passes 1 / x3 to bandEdges
    // for the same reason.
    const double x3 = butterworthX(3.0);
    const Case cases[] = {
        {"lowpass:30M", "1M", "200M", "lowpass", "5M", 0.0, 30 * MHZ * x3},
        {"highpass:10M", "1M", "60M", "highpass", "50M", 10 * MHZ / x3, 0.0},
        {"bandpass:10M,2M", "5M", "20M", "bandpass", "10M", bandEdges(10 * MHZ, 2 * MHZ, x3).first,
         bandEdges(10 * MHZ, 2 * MHZ, x3).second},
        {"bandstop:10M,2M", "1M", "30M", "bandstop", "", bandEdges(10 * MHZ, 2 * MHZ, 1.0 / x3).first,
         bandEdges(10 * MHZ, 2 * MHZ, 1.0 / x3).second},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dut.toStdString());
        const SweptFile file = sweepDevice(dir, c.dut, c.start, c.stop, c.type + ".s2p");
        QStringList args = {"analyse", "--type", c.type, file.path};
        // The band-stop case leaves the marker empty because the command refuses --marker for that
        // type, as UsageErrors checks.
        if (!c.marker.isEmpty()) {
            args << "--marker" << c.marker;
        }
        const CliRun run = cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.err.empty()) << run.err;
        const auto f = fields(run.out);
        // 101 points in each of 10 segments make 1010.
        EXPECT_EQ(f.at("Result"), "Analysis complete (1010 points)");
        // An edge of 0 marks a one-sided filter, whose captions carry no side prefix; the other
        // edge is then the cutoff to compare.
        if (c.lower == 0.0 || c.upper == 0.0) {
            const double edge = c.lower == 0.0 ? c.upper : c.lower;
            // The cutoff is reported at a swept point, so it may lie up to one step from the exact
            // edge: about 197 kHz for 1 to 200 MHz over 1010 evenly spread points.
            EXPECT_LE(std::abs(frequencyOf(f.at("Cutoff frequency")) - edge), file.step) << run.out;
            EXPECT_TRUE(f.at("Cutoff frequency").ends_with(" dB)"));
            EXPECT_TRUE(f.at("Roll-off").ends_with(" dB / decade")) << run.out;
            EXPECT_EQ(f.count("-6 dB point"), 1u);
            continue;
        }
        EXPECT_LE(std::abs(frequencyOf(f.at("Lower side: Cutoff frequency")) - c.lower), file.step)
            << run.out;
        EXPECT_LE(std::abs(frequencyOf(f.at("Upper side: Cutoff frequency")) - c.upper), file.step)
            << run.out;
        // The centre is the geometric mean. Edges near 9.05 and 11.05 MHz give 10 MHz, while their
        // plain mean of 10.05 MHz would miss by more than a step of this sweep.
        EXPECT_LE(std::abs(frequencyOf(f.at("Center frequency")) - std::sqrt(c.lower * c.upper)), file.step);
        // Both edges may be off by a step in opposite directions, so their difference gets twice
        // the tolerance.
        EXPECT_LE(std::abs(frequencyOf(f.at("Bandwidth (-3 dB)")) - (c.upper - c.lower)), 2 * file.step);
        EXPECT_EQ(f.count("Quality factor"), 1u);
        EXPECT_EQ(f.count("Upper side: -60 dB point"), 1u);
    }
}

TEST(CliAnalyse, AntennaOfTheSimulator) {
    QTemporaryDir dir;
    const SweptFile file = sweepDevice(dir, "antenna:14.2M", "13M", "15.5M", "antenna.s1p");
    CliRun run = cli({"analyse", "--type", "peak", "--source", "vswr", "--lowest", file.path});
    ASSERT_EQ(run.status, 0) << run.err;
    auto f = fields(run.out);
    EXPECT_LE(std::abs(frequencyOf(f.at("Peak frequency")) - 14.2 * MHZ), file.step) << run.out;
    // stod reads the leading number and ignores whatever text follows it.
    EXPECT_NEAR(std::stod(f.at("Peak value")), 1.24, 0.005);

    run = cli({"analyse", "--type", "vswr", file.path});
    ASSERT_EQ(run.status, 0) << run.err;
    f = fields(run.out);
    EXPECT_EQ(f.size(), 4u) << run.out; // Start, Minimum, End, Span
    EXPECT_LT(frequencyOf(f.at("Start")), 14.2 * MHZ);
    EXPECT_GT(frequencyOf(f.at("End")), 14.2 * MHZ);
    EXPECT_LE(std::abs(frequencyOf(f.at("Minimum")) - 14.2 * MHZ), file.step);

    run = cli({"analyse", "--type", "magloop", file.path});
    ASSERT_EQ(run.status, 0) << run.err;
    f = fields(run.out);
    // The loop's Q from the 2.56 VSWR width, and the next sweep on that width.
    const auto [lo, hi] = antennaEdges(14.2 * MHZ, 2.56);
    EXPECT_NEAR(std::stod(f.at("Q")), 14.2 * MHZ / (hi - lo), 1.0);
    EXPECT_LE(std::abs(frequencyOf(f.at("Sweep start")) - lo), file.step) << run.out;
    EXPECT_LE(std::abs(frequencyOf(f.at("Sweep stop")) - hi), file.step) << run.out;
    // A limit the antenna never gets under.
    run = cli({"analyse", "--type", "vswr", "--limit", "1.2", file.path});
    // The lowest VSWR was read above as about 1.24, so a limit of 1.2 leaves no area. That counts
    // as a failed analysis, with the reason on stderr and nothing on stdout.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tovalis-cli: No areas found with VSWR below 1.2.\n");
    EXPECT_EQ(run.out, "");
}

TEST(CliAnalyse, FailuresGiveTheWindowsText) {
    QTemporaryDir dir;
    // After the frequency come pairs of dB and angle in the order S11, S21, S12, S22. S21 is
    // therefore 0, -1, -4 and -5 dB at 1 to 4 MHz: it passes the 3 dB point but ends before 6 dB.
    const QString lowpass = writeFile(dir, "lp.s2p",
                                      "# MHz S DB R 50\n"
                                      "1 -20 0 0 0 0 0 -20 0\n"
                                      "2 -20 0 -1 0 0 0 -20 0\n"
                                      "3 -20 0 -4 0 0 0 -20 0\n"
                                      "4 -20 0 -5 0 0 0 -20 0\n");
    const QString onePort = writeFile(dir, "one.s1p", "# MHz S RI R 50\n1 0.5 0\n2 0.5 0\n");
    const QString onePoint = writeFile(dir, "point.s2p", "# MHz S DB R 50\n1 -20 0 0 0 0 0 -20 0\n");
    // S21 of an open: noise around -68 dB, no filter at all.
    const QString noise = writeFile(dir, "noise.s2p",
                                    "# MHz S DB R 50\n"
                                    "1 -20 0 -70 10 0 0 -20 0\n"
                                    "2 -20 0 -65 80 0 0 -20 0\n"
                                    "3 -20 0 -72 -40 0 0 -20 0\n"
                                    "4 -20 0 -61 120 0 0 -20 0\n"
                                    "5 -20 0 -74 -150 0 0 -20 0\n"
                                    "6 -20 0 -62 30 0 0 -20 0\n"
                                    "7 -20 0 -69 -90 0 0 -20 0\n");
    struct Case {
        const char* name;
        QStringList args;
        int status;
        std::string err;
        std::string out;
    };
    // Traced for "ends before -6 dB": from 0 dB at the 1 MHz marker, 3 MHz is the first point more
    // than 3 dB down and is printed with its own -4.0 dB, then the search for 6 dB runs off the
    // data. In the noise cases the marker sits on -61 dB, the strongest of the seven points.
    const Case cases[] = {
        {"no marker", {"--type", "lowpass", lowpass}, 1, "Please place Marker 1 in the passband.", ""},
        {"marker off the data",
         {"--type", "bandpass", "--marker", "500M", lowpass},
         1,
         "Please place Marker 1 in the passband.",
         ""},
        {"no S21", {"--type", "highpass", "--marker", "1M", onePort}, 1, "No data to analyse.", ""},
        {"no S21 to search", {"--type", "peak", onePort}, 1, "No S21 data to analyse.", ""},
        {"one point", {"--type", "lowpass", "--marker", "1M", onePoint}, 1, "Cutoff location not found.", ""},
        // What was found before the failing step is still printed.
        {"ends before -6 dB",
         {"--type", "lowpass", "--marker", "1M", lowpass},
         1,
         "6 dB location not found.",
         "Cutoff frequency: 3.00000MHz (-4.0 dB)\n"},
        {"no stop band", {"--type", "bandstop", onePoint}, 1, "Lower cutoff location not found.", ""},
        // No figure of points that were not found: no Q, no roll-off, no "Analysis complete".
        {"noise, band-pass",
         {"--type", "bandpass", "--marker", "4M", noise},
         1,
         "Upper cutoff location not found.",
         ""},
        {"noise, low-pass",
         {"--type", "lowpass", "--marker", "4M", noise},
         1,
         "Cutoff location not found.",
         ""},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(QStringList{"analyse"} + c.args);
        EXPECT_EQ(run.status, c.status) << c.name;
        // The table holds the bare text; the program name and newline are added here, and the
        // whole of stderr must match, so an extra warning would fail too.
        EXPECT_EQ(run.err, "tovalis-cli: " + c.err + "\n") << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
    }
}

TEST(CliAnalyse, UsageErrors) {
    QTemporaryDir dir;
    const QString onePort = writeFile(dir, "one.s1p", "# MHz S RI R 50\n1 0.5 0\n2 0.5 0\n");
    struct Case {
        QStringList args;
        int status;
        const char* message;
    };
    // Status 2 means the command line was refused, status 1 that the work itself failed, as for
    // the missing file. The one-port file has no S21, so a low-pass run that got as far as the
    // analysis would end with status 1; the 2 shows that options are checked first.
    const Case cases[] = {
        {{onePort}, 2, "--type"},
        {{"--type", "notch", onePort}, 2, "unknown analysis notch"},
        {{"--type", "lowpass", "--marker", "abc", onePort}, 2, "--marker: not a frequency: abc"},
        {{"--type", "bandstop", "--marker", "1M", onePort}, 2, "--marker: not used by --type bandstop"},
        {{"--type", "vswr", "--limit", "0.5", onePort}, 2, "--limit: must be from 1 to 25"},
        {{"--type", "vswr", "--limit", "x", onePort}, 2, "--limit: not a number"},
        {{"--type", "peak", "--source", "phase", onePort}, 2, "unknown source phase"},
        {{"--type", "lowpass", "--limit", "2", onePort}, 2, "--limit: not used by --type lowpass"},
        {{"--type", "vswr"}, 2, "required"},
        {{"--type", "vswr", dir.filePath("missing.s1p")}, 1, "cannot read"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(QStringList{"analyse"} + c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString();
        // Looks for a fragment, so the wording around it may change without breaking the test.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
