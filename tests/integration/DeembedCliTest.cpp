// tovalis-cli deembed, gate and calibrate --kit on files, as a user runs them: the numbers that
// come back, what the written files say, and the exit status of bad input and bad usage.
#include "CliProcess.hpp"
#include "core/StandardModels.hpp"

#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cstdio>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;
using S4 = std::array<Complex, 4>; // S11, S21, S12, S22

void writeFile(const QString& path, const std::string& text) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text.data(), static_cast<qint64>(text.size()));
}

std::string fileText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
}

// A Touchstone file of `ports` (1 or 2) of s at the frequencies.
void writeNetwork(const QString& path, const std::vector<int64_t>& freqs, const std::function<S4(double)>& s,
                  int ports) {
    std::string text = "# HZ S RI R 50\n";
    char line[512];
    for (const int64_t f : freqs) {
        const S4 v = s(static_cast<double>(f));
        // %.17g carries a double through text without loss, so writing the file adds nothing to
        // the 1e-9 tolerances. n is the length so far, the place where the next pair is appended.
        int n = std::snprintf(line, sizeof line, "%lld %.17g %.17g", static_cast<long long>(f), v[0].real(),
                              v[0].imag());
        // The pairs follow in the Touchstone order of a 2-port, S11 S21 S12 S22, which is also the
        // order of S4. For one port the loop does not run and the last three entries are ignored.
        for (size_t p = 1; ports == 2 && p < 4; ++p) {
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %.17g %.17g", v[p].real(),
                               v[p].imag());
        }
        text += std::string(line) + "\n";
    }
    writeFile(path, text);
}

// count is the number of points, not of steps: the last one is first + (count - 1) * step, so 201
// points from 50 MHz in steps of 14.75 MHz end at 3 GHz.
std::vector<int64_t> range(int64_t first, int64_t step, int count) {
    std::vector<int64_t> out;
    for (int k = 0; k < count; ++k) {
        out.push_back(first + k * step);
    }
    return out;
}

// Transfer matrices [b1 a1] = T [a2 b2]; cascades multiply.
S4 cascade(const S4& x, const S4& y) {
    // Divides by S21, so a network that passes nothing from port 1 to port 2 cannot be cascaded.
    // The entries go row by row; an ideal through (0, 1, 1, 0) becomes the identity (1, 0, 0, 1).
    const auto t = [](const S4& s) {
        return std::array<Complex, 4>{-(s[0] * s[3] - s[2] * s[1]) / s[1], s[0] / s[1], -s[3] / s[1],
                                      1.0 / s[1]};
    };
    const auto a = t(x), b = t(y);
    // x is the network nearer port 1. Matrix products do not commute, so exchanging the arguments
    // gives another result.
    const std::array<Complex, 4> m{a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3],
                                   a[2] * b[0] + a[3] * b[2], a[2] * b[1] + a[3] * b[3]};
    return {m[1] / m[3], 1.0 / m[3], m[0] - m[1] * m[2] / m[3], -m[2] / m[3]};
}

// S21 and S12 differ, as do S11 and S22, so a fixture taken the wrong way round would show. Each
// entry is a straight line in f, which leaves no curvature to lose between the fixture file's 100
// MHz points.
S4 fixture1(double f) {
    const double g = f / 1e9;
    return {Complex(0.08, -0.03) + Complex(0.01, 0.02) * g, Complex(0.85, -0.2) - Complex(0.1, 0.15) * g,
            Complex(0.7, -0.25) - Complex(0.05, 0.12) * g, Complex(-0.05, 0.1) + Complex(0.02, -0.01) * g};
}
S4 fixture2(double f) {
    const double g = f / 1e9;
    return {Complex(-0.1, 0.04) + Complex(0.03, -0.02) * g, Complex(0.6, 0.5) + Complex(-0.2, 0.05) * g,
            Complex(0.75, 0.3) + Complex(-0.1, 0.08) * g, Complex(0.12, 0.02) + Complex(-0.01, 0.03) * g};
}
S4 device(double f) {
    const double g = f / 1e9;
    return {std::polar(0.4 + 0.1 * g, 3.0 * g), std::polar(0.7 - 0.05 * g, -5.0 * g),
            std::polar(0.2, -4.0 * g + 1.0), std::polar(0.3, 2.0 * g - 0.5)};
}

} // namespace

TEST(DeembedCli, RemovesExtensionsAndFixturesAndWritesTheNewReference) {
    QTemporaryDir dir;
    const auto sweep = range(50'000'000, 14'750'000, 201);
    // 41 points reach 4 GHz, so the fixtures cover the sweep, which ends at 3 GHz. The grids
    // differ: the sweep's first point, 50 MHz, already lies between two fixture points and needs
    // interpolation.
    writeNetwork(dir.filePath("f1.s2p"), range(0, 100'000'000, 41), fixture1, 2);
    writeNetwork(dir.filePath("f2.s2p"), range(0, 100'000'000, 41), fixture2, 2);
    // A line of 85 ps, 0.05 dB and 0.4 dB at 1 GHz in front of port 1.
    const auto line = [](double f) {
        // The loss is a constant 0.05 dB plus 0.4 dB that grows with the root of frequency: 0.45
        // dB at 1 GHz, an amplitude of about 0.95. The delay turns the phase there by 0.085 of a
        // turn.
        return std::pow(10.0, -(0.05 + 0.4 * std::sqrt(f / 1e9)) / 20.0) *
               std::polar(1.0, -2 * PI * f * 85e-12);
    };
    writeNetwork(
        dir.filePath("measured.s2p"), sweep,
        [&](double f) {
            // The measurement is built from the device outwards, fixtures first and then the line
            // outside fixture 1. De-embedding has to peel them off the other way round, the
            // extension first.
            S4 s = cascade(cascade(fixture1(f), device(f)), fixture2(f));
            const Complex t = line(f);
            // A reflection at port 1 crosses the line twice and a transmission once. The line
            // itself reflects nothing, so S22 stays as it is.
            return S4{s[0] * t * t, s[1] * t, s[2] * t, s[3]};
        },
        2);
    const QString out = dir.filePath("device.s2p");
    const CliRun run =
        cli({"deembed", dir.filePath("measured.s2p"), out, "--fixture1", dir.filePath("f1.s2p"), "--fixture2",
             dir.filePath("f2.s2p"), "--extend1", "85ps,0.05,0.4@1G", "--z0", "75"});
    ASSERT_EQ(run.status, 0) << run.err;
    // The nested finds cut the text after its second newline, so only the comment and the option
    // line are compared. The comment names the fixture files without their directory.
    EXPECT_EQ(fileText(out).substr(0, fileText(out).find('\n', fileText(out).find('\n') + 1) + 1),
              "! De-embedded by Tovalis: port 1 extension 85 ps, 0.05 dB, 0.4 dB at 1 GHz; fixture f1.s2p on "
              "port 1; "
              "fixture f2.s2p on port 2; renormalised to 75 \u2126\n# HZ S RI R 75\n");
    // Read back, the file is renormalised to 50 ohm again: the device itself.
    const Touchstone back = readBack(out);
    ASSERT_EQ(back.s11data().size(), sweep.size());
    for (size_t p = 0; p < 4; ++p) {
        expectNear(
            back.sdata[p], [p](int64_t f) { return device(static_cast<double>(f))[p]; }, 1e-9);
    }
}

TEST(DeembedCli, BadInputExitsOneAndBadUsageTwo) {
    QTemporaryDir dir;
    const auto sweep = range(50'000'000, 14'750'000, 201);
    writeNetwork(dir.filePath("measured.s2p"), sweep, device, 2);
    writeNetwork(dir.filePath("measured.s1p"), sweep, device, 1);
    writeNetwork(dir.filePath("narrow.s2p"), range(0, 100'000'000, 21), fixture1, 2);
    writeNetwork(dir.filePath("one.s1p"), range(0, 100'000'000, 41), fixture1, 1);
    const QString m2 = dir.filePath("measured.s2p"), m1 = dir.filePath("measured.s1p"),
                  out2 = dir.filePath("o.s2p");
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    // Status 1 is for files or times that do not fit the data or each other, 2 for a command line
    // that is wrong in itself. The 67.8 ns limit is one over the sweep's 14.75 MHz step, the span
    // after which the time response repeats.
    const Case cases[] = {
        {{"deembed", m2, out2, "--fixture1", dir.filePath("narrow.s2p")},
         1,
         "the fixture on port 1 (narrow.s2p) covers 0 Hz to 2 GHz, not the sweep's 50 MHz to 3 GHz"},
        {{"deembed", m2, out2, "--fixture2", dir.filePath("one.s1p")}, 1, "one.s1p is a 1-port file"},
        {{"deembed", m1, dir.filePath("o.s1p"), "--extend2", "10ps"}, 1, "belong to port 2"},
        {{"deembed", m2, out2, "--fixture1", dir.filePath("missing.s2p")}, 1, "missing.s2p"},
        {{"deembed", m2, dir.filePath("o.s1p"), "--z0", "75"}, 2, "the output must end in .s2p as well"},
        {{"deembed", m2, out2}, 2, "nothing to remove"},
        {{"deembed", m2, out2, "--extend1", "85"}, 2, "argument --extend1: not a time with its unit"},
        {{"deembed", m2, out2, "--z0", "-50"}, 2, "argument --z0"},
        {{"gate", m2, out2, "--start", "7ns", "--stop", "2ns"},
         1,
         "the gate's stop (2 ns) is not after its start (7 ns)"},
        {{"gate", m2, out2, "--start", "1ns", "--stop", "2us"},
         1,
         "lies outside the time range of the data, 0 s to 67.8 ns"},
        {{"gate", m2, out2, "--start", "1ns"}, 2, "required: --stop"},
        {{"gate", m2, out2, "--start", "1ns", "--stop", "5ns", "--window", "gauss"}, 2, "argument --window"},
    };
    for (const Case& c : cases) {
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.status, c.status) << c.args.join(' ').toStdString() << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_FALSE(QFile::exists(out2));
}

TEST(GateCli, KeepsOneReflectionAndRemovesIt) {
    QTemporaryDir dir;
    const auto sweep = range(100'000'000, 2'900'000, 1001);
    // Two echoes, at 2 ns and 9 ns. The gate from 500 ps to 5 ns holds the first alone, so
    // bandpass must return near and bandstop far.
    const auto near = [](double f) { return std::polar(0.5, -2 * PI * f * 2e-9); };
    const auto far = [](double f) { return std::polar(-0.3, -2 * PI * f * 9e-9); };
    writeNetwork(
        dir.filePath("cable.s1p"), sweep,
        [&](double f) {
            return S4{near(f) + far(f), 0.0, 0.0, 0.0};
        },
        1);
    for (const bool bandstop : {false, true}) {
        const QString out = dir.filePath(bandstop ? "far.s1p" : "near.s1p");
        QStringList args{"gate", dir.filePath("cable.s1p"), out, "--start", "500ps", "--stop", "5ns"};
        if (bandstop) {
            args << "--bandstop";
        }
        const CliRun run = cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const Touchstone back = readBack(out);
        ASSERT_EQ(back.s11data().size(), sweep.size());
        // About 100 points at each end are left out, since gating distorts the edges of the band.
        // The comparison runs from 390 MHz to 2707.1 MHz.
        for (size_t k = 100; k < 900; ++k) {
            const Datapoint& p = back.s11data()[k];
            const auto f = static_cast<double>(p.freq);
            // 0.02 is small against both echoes, so a gate that kept the wrong one, or both, would
            // fail.
            ASSERT_LT(std::abs(p.z() - (bandstop ? far(f) : near(f))), 0.02) << p.freq;
        }
        EXPECT_EQ(fileText(out).substr(0, fileText(out).find('\n')),
                  std::string("! Time-gated by Tovalis: ") + (bandstop ? "bandstop" : "bandpass") +
                      " 500 ps to 5 ns, kaiser window");
    }
}

TEST(CalibrateCli, AKitDescribesTheStandardsAndCorrectUsesThemFromTheFile) {
    // Lossy standards as a kit file gives them (the load's R wrong, put right by an option).
    QTemporaryDir dir;
    writeFile(dir.filePath("kit.json"), R"({"name": "lossy", "units": {"loss": "Gohm/s"},
        "short": {"L0": 2.0765, "delay": 31.785, "loss": 2.36},
        "open": {"C0": 49.433, "C1": -310.13, "delay": 29.243, "loss": 2.2, "z0": 60},
        "load": {"R": 40, "C": 5, "delay": 10, "loss": 1}})");
    // The same standards in SI units: the kit's L0 is in pH, C0 in fF and delays in ps, and its
    // loss is scaled by 1e9. The open alone names a z0; the others take 50. The load's 50.5 is the
    // value of --load-r, not the kit's 40.
    const ShortModel shortModel{{2.0765e-12, 0, 0, 0}, {31.785e-12, 2.36e9, 50}};
    const OpenModel openModel{{49.433e-15, -310.13e-27, 0, 0}, {29.243e-12, 2.2e9, 60}};
    const LoadModel loadModel{50.5, 0, 5e-15, {10e-12, 1e9, 50}};
    // An error box of port 0.
    const auto box = [](double f, Complex g) {
        const double x = f / 1e9;
        const Complex e00(0.05 + 0.01 * x, -0.02), e11(0.1, 0.15 - 0.02 * x), de(-0.7, 0.2 + 0.05 * x);
        // What the instrument reads for a true reflection g. e11 sends part of the reflected wave
        // back to the device, hence the denominator; with g = 0 only e00 remains.
        return (e00 - de * g) / (1.0 - e11 * g);
    };
    const auto sweep = range(10'000'000, 29'950'000, 201);
    const auto reflection = [&](const std::function<Complex(double)>& g) {
        // g is copied because it names a parameter that ends with this call, while the returned
        // lambda runs later. box outlives both and can be held by reference.
        return [&box, g](double f) { return S4{box(f, g(f)), 0.0, 0.0, 0.0}; };
    };
    writeNetwork(dir.filePath("s.s1p"), sweep,
                 reflection([&](double f) { return gammaShort(shortModel, f); }), 1);
    writeNetwork(dir.filePath("o.s1p"), sweep, reflection([&](double f) { return gammaOpen(openModel, f); }),
                 1);
    writeNetwork(dir.filePath("l.s1p"), sweep, reflection([&](double f) { return gammaLoad(loadModel, f); }),
                 1);
    const auto dut = [](double f) { return std::polar(0.6 - f * 2e-11, f * 7e-10); };
    writeNetwork(dir.filePath("raw.s1p"), sweep, reflection(dut), 1);

    const QString cal = dir.filePath("kit.cal");
    const CliRun made =
        cli({"calibrate", "--short", dir.filePath("s.s1p"), "--open", dir.filePath("o.s1p"), "--load",
             dir.filePath("l.s1p"), "--kit", dir.filePath("kit.json"), "--load-r", "50.5", "--output", cal});
    ASSERT_EQ(made.status, 0) << made.err;
    // The cal file itself must carry the load's description, 50.5 from the option and the rest
    // from the kit, because the correct run below is given no kit.
    EXPECT_NE(
        fileText(cal).find("# Standard load: R=50.5 L=0.0 C=5e-15 Delay=1e-11 Loss=1000000000.0 Z0=50.0\n"),
        std::string::npos);
    const CliRun corrected =
        cli({"correct", "--cal", cal, dir.filePath("raw.s1p"), dir.filePath("device.s1p")});
    ASSERT_EQ(corrected.status, 0) << corrected.err;
    expectNear(
        readBack(dir.filePath("device.s1p")).s11data(),
        [&](int64_t f) { return dut(static_cast<double>(f)); }, 1e-9);

    // A Touchstone file is not JSON, so it serves as a kit that cannot be read.
    const CliRun badKit =
        cli({"calibrate", "--short", dir.filePath("s.s1p"), "--open", dir.filePath("o.s1p"), "--load",
             dir.filePath("l.s1p"), "--kit", dir.filePath("s.s1p"), "--output", cal});
    EXPECT_EQ(badKit.status, 1);
    EXPECT_NE(badKit.err.find("cannot read the kit"), std::string::npos) << badKit.err;
}
