/*
 * Drives a simulated instrument through its serial port, as a host program would, and compares its
 * text and binary replies with exact expected strings. A test typically builds SimOptions, starts
 * a SimulatedInstrument from them and opens a PtyClient on its port path. Commands go in through
 * the client, and the bytes that come back hold the echo, the reply and the prompt, which
 * replyLines cuts down to the reply. Expected measurements are computed from the same DutModel
 * with the simulator's static helpers, so the tests need no tables of values. State that the port
 * doesn't show, such as the sweep points or the bandwidth setting, is read from the simulator
 * object. Command order matters within a test, since pausing, ranges and settings persist between
 * commands.
 */
#include "PtyClient.hpp"
#include "sim/SimulatedInstrument.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <sstream>
#include <vector>

namespace {

// Fields not set here keep the SimOptions defaults; a test that needs others changes them before
// it constructs the simulator.
SimOptions opts(SimKind kind, DutModel dut = DutModel::open()) {
    SimOptions o;
    o.kind = kind;
    o.dut = dut;
    return o;
}

// The text after the last CR LF is added even when it is empty, so the result has at least one
// element. "version\r\n1.2.52\r\nch> " gives "version", "1.2.52" and "ch> ".
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t begin = 0;
    while (true) {
        const size_t end = text.find("\r\n", begin);
        if (end == std::string::npos) {
            out.push_back(text.substr(begin));
            return out;
        }
        out.push_back(text.substr(begin, end - begin));
        begin = end + 2;
    }
}

// The lines between the echo and the prompt.
std::vector<std::string> replyLines(const std::string& reply) {
    // The prompt has no line end, so it is the last element after splitting. A command without
    // output, "pause\r\nch> ", leaves an empty vector.
    std::vector<std::string> lines = splitLines(reply);
    if (!lines.empty()) {
        lines.erase(lines.begin()); // echo
    }
    // Checked again because text without a line break splits into one element, which the erase
    // above has already taken; pop_back on an empty vector is undefined.
    if (!lines.empty()) {
        lines.pop_back(); // prompt
    }
    return lines;
}

} // namespace

TEST(TextShellSim, EchoReplyAndPromptAreExact) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H4));
    PtyClient port(sim.portPath());
    EXPECT_EQ(port.command("version"), "version\r\n1.2.52\r\nch> ");
    // An empty line is not an unknown command: it gets a new prompt and no "?" line.
    EXPECT_EQ(port.command(""), "\r\nch> ");
    EXPECT_EQ(port.command("bogus 1 2"), "bogus 1 2\r\nbogus?\r\nch> ");
    // Line feeds and other control bytes are dropped, not echoed.
    port.write("\nver\x01sion\r");
    EXPECT_EQ(port.readUntil("ch> "), "version\r\n1.2.52\r\nch> ");
    // Silence after the prompt shows that the dropped line feed and control byte didn't cause a
    // second reply.
    EXPECT_EQ(port.readQuiet(30), "");
    // Four entries, not five: the leading line feed ended no line, and the empty command counts as
    // one. The last entry no longer has the control byte.
    const std::vector<std::string> expected = {"version", "", "bogus 1 2", "version"};
    EXPECT_EQ(sim.receivedLines(), expected);
}

// Neither the size nor the timing of a write may matter to the shell: a carriage return alone
// decides where a command ends.
TEST(TextShellSim, CommandsSplitAcrossWritesAndJoinedInOneWrite) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H));
    PtyClient port(sim.portPath());
    port.write("ver");
    // The echo arrives while the line is still incomplete, so characters are echoed as they come
    // and not when the command runs.
    EXPECT_EQ(port.readUntil("ver"), "ver");
    port.write("sion\rpause\r");
    // Waiting for "ch> " alone would stop at the prompt of version, before pause has run. The
    // expected text starts at "sion" because "ver" was already read above.
    EXPECT_EQ(port.readUntil("pause\r\nch> "), "sion\r\n1.2.52\r\nch> pause\r\nch> ");
    EXPECT_TRUE(sim.paused());
}

// On this model CR and LF each end a line, so "version\r\n" is two commands, the second one empty,
// and two prompts come back.
TEST(TextShellSim, NanoVnaFEndsLinesOnCrAndLf) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_F));
    PtyClient port(sim.portPath());
    port.write("version\r\n");
    EXPECT_EQ(port.readUntil("ch> \r\nch> "), "version\r\n0.0.6\r\nch> \r\nch> ");
    EXPECT_EQ(port.command("nothing"), "nothing\r\nCommand not recognised.\r\nch> ");
}

// Host software tells the models apart by this text, so the first line must match whole and the
// version text must appear at the end of a line.
TEST(TextShellSim, InfoIdentifiesEachVariant) {
    struct Case {
        SimKind kind;
        std::string firstLine;
        std::string contains;
    };
    const Case cases[] = {
        {SimKind::NanoVNA, "NanoVNA - Very tiny handheld Vector Network Analyzer",
         "Version: 0.8.0-3-g1b9b5a1"},
        {SimKind::NanoVNA_H, "Board: NanoVNA-H", "Version: 1.2.52 [p:101, IF:12k, ADC:192k, Lcd:320x240]"},
        {SimKind::NanoVNA_H4, "Board: NanoVNA-H 4", "Version: 1.2.52 [p:401, IF:12k, ADC:384k, Lcd:480x320]"},
        {SimKind::NanoVNA_F, "NanoVNA-F", "Version: 0.0.6"},
        {SimKind::AVNA, "AVNA + Teensy 3.6", "Version: 0.3.2"},
    };
    for (const Case& c : cases) {
        SimulatedInstrument sim(opts(c.kind));
        PtyClient port(sim.portPath());
        const std::string reply = port.command("info");
        const auto lines = replyLines(reply);
        ASSERT_FALSE(lines.empty()) << reply;
        EXPECT_EQ(lines.front(), c.firstLine);
        // The appended line end rejects a longer version: "Version: 0.3.2" would otherwise also be
        // found in "Version: 0.3.21".
        EXPECT_NE(reply.find(c.contains + "\r\n"), std::string::npos) << reply;
        // The hyphen directly after the name marks the other variants. "NanoVNA - Very tiny" has a
        // space before its hyphen and so doesn't match.
        if (c.kind == SimKind::NanoVNA || c.kind == SimKind::AVNA) {
            EXPECT_EQ(reply.find("NanoVNA-"), std::string::npos) << "would be detected as another variant";
        }
    }
}

// Whether help names bandwidth follows an option, while capture depends on the model: AVNA is the
// case without it.
TEST(TextShellSim, HelpListsCaptureAndBandwidthByModel) {
    struct Case {
        SimKind kind;
        bool bandwidth;
        bool capture;
    };
    const Case cases[] = {{SimKind::NanoVNA, true, true},
                          {SimKind::NanoVNA, false, true},
                          {SimKind::NanoVNA_H4, true, true},
                          {SimKind::AVNA, false, false},
                          {SimKind::NanoVNA_F, true, true}};
    for (const Case& c : cases) {
        SimOptions o = opts(c.kind);
        o.bandwidth = c.bandwidth;
        SimulatedInstrument sim(o);
        PtyClient port(sim.portPath());
        const auto lines = replyLines(port.command("help"));
        ASSERT_EQ(lines.size(), 1u);
        std::istringstream words(lines[0]);
        std::string word;
        // Takes the heading off the stream, so that the loop below sees command names alone.
        words >> word;
        EXPECT_EQ(word, "Commands:");
        bool bandwidth = false, capture = false;
        while (words >> word) {
            // Whole words are compared, so a longer name that contains "bandwidth" wouldn't count;
            // |= keeps a match once it is found.
            bandwidth |= word == "bandwidth";
            capture |= word == "capture";
        }
        EXPECT_EQ(bandwidth, c.bandwidth);
        EXPECT_EQ(capture, c.capture);
        // A command missing from help is unknown.
        if (!c.bandwidth) {
            EXPECT_EQ(replyLines(port.command("bandwidth")), std::vector<std::string>{"bandwidth?"});
        }
    }
}

// The mask picks the columns: 0b001 the frequency, 0b110 the s11 and s21 pairs, 7 (0b111) all
// three in that order. Each column is followed by a space, the last one too, and the comparisons
// include it.
TEST(TextShellSim, ScanMaskLinesCarryTheModelValues) {
    const DutModel dut = DutModel::lowpass(30e6);
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H, dut));
    PtyClient port(sim.portPath());
    // Both ends belong to the range, so 11 points make 10 steps of 5.9 MHz, and point 3, compared
    // below, lies at 18.7 MHz.
    const auto freqs = SimulatedInstrument::sweepFrequencies(1000000, 60000000, 11);

    const auto f = replyLines(port.command("scan 1000000 60000000 11 0b001"));
    // A fatal check, because the loop below indexes freqs, which has 11 elements, by the number of
    // lines received.
    ASSERT_EQ(f.size(), 11u);
    for (size_t i = 0; i < f.size(); ++i) {
        EXPECT_EQ(f[i], std::to_string(freqs[i]) + " ");
    }

    const auto v = replyLines(port.command("scan 1000000 60000000 11 0b110"));
    ASSERT_EQ(v.size(), 11u);
    for (size_t i = 0; i < v.size(); ++i) {
        const std::string expected =
            SimulatedInstrument::formatPoint(SimKind::NanoVNA_H, dut.s11(freqs[i])) + " " +
            SimulatedInstrument::formatPoint(SimKind::NanoVNA_H, dut.s21(freqs[i])) + " ";
        EXPECT_EQ(v[i], expected);
    }

    const auto all = replyLines(port.command("scan 1000000 60000000 11 7"));
    ASSERT_EQ(all.size(), 11u);
    EXPECT_EQ(all[3], std::to_string(freqs[3]) + " " +
                          SimulatedInstrument::formatPoint(SimKind::NanoVNA_H, dut.s11(freqs[3])) + " " +
                          SimulatedInstrument::formatPoint(SimKind::NanoVNA_H, dut.s21(freqs[3])) + " ");
    // A mask without data bits and no mask at all print nothing.
    EXPECT_EQ(port.command("scan 1000000 60000000 11 0"), "scan 1000000 60000000 11 0\r\nch> ");
    EXPECT_EQ(port.command("scan 1000000 60000000 11"), "scan 1000000 60000000 11\r\nch> ");
    // The scan leaves the sweep paused on its range, and data reads that same scan.
    EXPECT_TRUE(sim.paused());
    EXPECT_EQ(sim.sweepStart(), 1000000);
    EXPECT_EQ(replyLines(port.command("frequencies")).size(), 11u);
    const auto s21 = replyLines(port.command("data 1"));
    ASSERT_EQ(s21.size(), 11u);
    // Lines of data have no trailing space, unlike those of scan, so the formatted point is
    // compared as it is.
    EXPECT_EQ(s21[5], SimulatedInstrument::formatPoint(SimKind::NanoVNA_H, dut.s21(freqs[5])));
    port.command("resume");
    EXPECT_FALSE(sim.paused());
}

// A zero at either end or a stop below the start is refused with the same message. The point limit
// depends on the model and is inclusive: the H4 takes 401 and refuses 402, while the first model
// already refuses 102.
TEST(TextShellSim, ScanErrors) {
    SimulatedInstrument h4(opts(SimKind::NanoVNA_H4));
    PtyClient port(h4.portPath());
    const std::vector<std::string> invalid = {"frequency range is invalid"};
    EXPECT_EQ(replyLines(port.command("scan 0 1000000 101 0b110")), invalid);
    EXPECT_EQ(replyLines(port.command("scan 1000000 0 101 0b110")), invalid);
    EXPECT_EQ(replyLines(port.command("scan 2000000 1000000 101 0b110")), invalid);
    EXPECT_EQ(replyLines(port.command("scan 1000000 2000000 402 0b110")),
              std::vector<std::string>{"sweep points exceeds range 401"});
    EXPECT_EQ(replyLines(port.command("scan 1000000 2000000 401 0b001")).size(), 401u);

    SimulatedInstrument original(opts(SimKind::NanoVNA));
    PtyClient p2(original.portPath());
    EXPECT_EQ(replyLines(p2.command("scan 1000000 2000000 102 0b110")),
              std::vector<std::string>{"sweep points exceeds range 101"});
}

// Two stages of older firmware. Without mask support, scan measures but prints nothing even when
// given a mask, so the values must be fetched with data; without the command, it is answered as
// unknown.
TEST(TextShellSim, OldFirmwareScanIgnoresTheMaskAndOlderHasNoScan) {
    SimOptions o = opts(SimKind::NanoVNA);
    o.firmware = "0.7.0";
    o.scanMask = false;
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    EXPECT_EQ(port.command("scan 1000000 2000000 101 0b110"), "scan 1000000 2000000 101 0b110\r\nch> ");
    EXPECT_EQ(replyLines(port.command("data 0")).size(), 101u);

    o.firmware = "0.1.9";
    // scanMask is still false from the first half, but no longer matters: the command is refused
    // before its arguments count.
    o.scanCommand = false;
    SimulatedInstrument older(o);
    PtyClient p2(older.portPath());
    EXPECT_EQ(replyLines(p2.command("scan 1000000 2000000 101")), std::vector<std::string>{"scan?"});
}

// Too many or too few points are not an error for sweep: 5000 becomes 401 and 3 becomes 21 on this
// model. scan has no such lower limit, as other tests here scan 11 points.
TEST(TextShellSim, SweepSetsQueriesAndClampsOnTheNewLine) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H4));
    PtyClient port(sim.portPath());
    EXPECT_EQ(port.command("sweep 3600000 30000000 101"), "sweep 3600000 30000000 101\r\nch> ");
    EXPECT_EQ(replyLines(port.command("sweep")), std::vector<std::string>{"3600000 30000000 101"});
    port.command("sweep 1000000 2000000 5000");
    EXPECT_EQ(sim.sweepPoints(), 401);
    port.command("sweep 1000000 2000000 3");
    EXPECT_EQ(sim.sweepPoints(), 21);
    const auto freqs = replyLines(port.command("frequencies"));
    ASSERT_EQ(freqs.size(), 21u);
    EXPECT_EQ(freqs.front(), "1000000");
    EXPECT_EQ(freqs.back(), "2000000");
    // 21 points over 1 MHz are 50 kHz apart, so index 10 is 1000000 + 10 * 50000.
    EXPECT_EQ(freqs[10], "1500000");
}

// Runs the same checks on both number formats, with a device whose s11 changes over the range, so
// that a shifted or repeated point would show.
TEST(TextShellSim, DataPrintsNineDecimalsAndSixOnTheF) {
    const DutModel dut = DutModel::seriesRlc(10, 1e-6, 0);
    for (SimKind kind : {SimKind::NanoVNA_H, SimKind::NanoVNA_F}) {
        SimulatedInstrument sim(opts(kind, dut));
        PtyClient port(sim.portPath());
        port.command("sweep 1000000 10000000 21");
        const auto lines = replyLines(port.command("data 0"));
        ASSERT_EQ(lines.size(), 21u);
        const auto freqs = SimulatedInstrument::sweepFrequencies(1000000, 10000000, 21);
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i], SimulatedInstrument::formatPoint(kind, dut.s11(freqs[i])));
        }
        const std::string re = lines[0].substr(0, lines[0].find(' '));
        // Counts the digits after the point: "0.500000000" has 11 characters with the point at
        // index 1, and 11 - 1 - 1 = 9.
        EXPECT_EQ(re.size() - re.find('.') - 1, kind == SimKind::NanoVNA_F ? 6u : 9u) << lines[0];
        EXPECT_EQ(replyLines(port.command("data 7")), std::vector<std::string>{"usage: data [array]"});
    }
    // The tenth decimal is rounded, not cut: ...5678|9 becomes ...5679.
    EXPECT_EQ(SimulatedInstrument::formatNumber(SimKind::NanoVNA, -0.0123456789), "-0.012345679");
    EXPECT_EQ(SimulatedInstrument::formatNumber(SimKind::NanoVNA, 0.5), "0.500000000");
    // Negative zero must lose its sign; plain printf formatting would give "-0.000000000".
    EXPECT_EQ(SimulatedInstrument::formatNumber(SimKind::NanoVNA, -0.0), "0.000000000");
    EXPECT_EQ(SimulatedInstrument::formatNumber(SimKind::NanoVNA_F, -0.25), "-0.250000");
}

// The first model takes the bandwidth in Hz and answers a query with its usage line. The H takes
// an index and answers with the index and its value in Hz. bandwidthSetting returns whichever
// number the model uses: 100 on the one, 5 on the other.
TEST(TextShellSim, BandwidthInBothStyles) {
    SimulatedInstrument original(opts(SimKind::NanoVNA));
    PtyClient p1(original.portPath());
    EXPECT_EQ(replyLines(p1.command("bandwidth")),
              std::vector<std::string>{"usage: bandwidth {1000|300|100|30|10}"});
    EXPECT_EQ(p1.command("bandwidth 100"), "bandwidth 100\r\nch> ");
    EXPECT_EQ(original.bandwidthSetting(), 100);
    // 200 is not in the usage list: one line comes back, and the setting stays at 100.
    EXPECT_EQ(replyLines(p1.command("bandwidth 200")).size(), 1u);
    EXPECT_EQ(original.bandwidthSetting(), 100);

    SimulatedInstrument h(opts(SimKind::NanoVNA_H));
    PtyClient p2(h.portPath());
    EXPECT_EQ(replyLines(p2.command("bandwidth")), std::vector<std::string>{"bandwidth 3 (1000Hz)"});
    EXPECT_EQ(replyLines(p2.command("bandwidth 0")), std::vector<std::string>{"bandwidth 0 (4000Hz)"});
    // The three replies fit 4000 / (n + 1) cut to a whole number: index 3 gives 1000, 0 gives
    // 4000, and 5 gives 666 from 666.67.
    EXPECT_EQ(replyLines(p2.command("bandwidth 5")), std::vector<std::string>{"bandwidth 5 (666Hz)"});
    EXPECT_EQ(h.bandwidthSetting(), 5);
}

TEST(TextShellSim, CalibrationFlags) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H));
    PtyClient port(sim.portPath());
    // With no flag set the list is still printed, as an empty line, hence the two line ends in a
    // row.
    EXPECT_EQ(port.command("cal"), "cal\r\n\r\nch> ");
    port.command("cal open");
    port.command("cal short");
    port.command("cal load");
    port.command("cal done");
    // Flags come in a fixed order, not the order of the commands: open was sent first, yet load
    // leads. Each flag is followed by a space.
    EXPECT_EQ(replyLines(port.command("cal")), std::vector<std::string>{"load open short Es Er cal'ed "});
    // Turning the calibration off takes away "cal'ed" alone and keeps the measured terms; reset
    // below clears those too.
    port.command("cal off");
    EXPECT_EQ(sim.calibrationText(), "load open short Es Er ");
    port.command("cal reset");
    EXPECT_EQ(sim.calibrationText(), "");
}

// The image is raw bytes without a length or an end mark, so the client must know the screen size,
// and the prompt follows the last pixel directly.
TEST(TextShellSim, CaptureSendsTheTestImageBigEndian) {
    for (SimKind kind : {SimKind::NanoVNA_H, SimKind::NanoVNA_H4}) {
        SimulatedInstrument sim(opts(kind));
        PtyClient port(sim.portPath());
        const SimScreen screen = SimulatedInstrument::screen(kind);
        port.write("capture\r");
        // Nine bytes are the echo: seven letters, CR and LF. Reading one more or less would shift
        // the pixels that follow.
        EXPECT_EQ(port.readExactly(9), "capture\r\n");
        // Read by count, since pixel bytes may happen to spell the prompt. A 480x320 screen takes
        // 480 * 320 * 2 = 307200 bytes.
        const std::string raw =
            port.readExactly(static_cast<size_t>(screen.width) * screen.height * 2, 10000);
        ASSERT_EQ(raw.size(), screen.pixels.size() * 2);
        // 997 is 37 more than a multiple of both 320 and 480, so the samples move across the
        // columns instead of staying in one.
        for (size_t i = 0; i < screen.pixels.size(); i += 997) {
            // char may be signed; without the cast a byte from 0x80 up would turn negative and
            // spoil the combined value.
            const auto hi = static_cast<uint8_t>(raw[2 * i]);
            const auto lo = static_cast<uint8_t>(raw[2 * i + 1]);
            ASSERT_EQ((hi << 8) | lo, screen.pixels[i]) << "pixel " << i;
        }
        // White reads the same in either byte order, so the order itself is checked by the sampled
        // pixels above.
        EXPECT_EQ(screen.pixels.front(), 0xFFFF);
        EXPECT_EQ(port.readUntil("ch> "), "ch> ");
    }
    EXPECT_EQ(SimulatedInstrument::screen(SimKind::NanoVNA_H4).width, 480);
    SimulatedInstrument avna(opts(SimKind::AVNA));
    PtyClient port(avna.portPath());
    EXPECT_EQ(replyLines(port.command("capture")), std::vector<std::string>{"capture?"});
}

// Checks the bytes from captureBytes directly, without a port: the four quarters of the capture
// hold the pixels with even or odd x and y.
TEST(TextShellSim, CaptureOfTheFInterleavesFourQuarterImages) {
    const SimScreen screen = SimulatedInstrument::screen(SimKind::NanoVNA_F);
    ASSERT_EQ(screen.width, 800);
    ASSERT_EQ(screen.height, 480);
    const std::vector<uint8_t> raw = SimulatedInstrument::captureBytes(SimKind::NanoVNA_F);
    ASSERT_EQ(raw.size(), 800u * 480u * 2u);
    // Reads one pixel of the raw capture, high byte first, by its column and row there.
    auto captured = [&](int cx, int cy) {
        const size_t i = (static_cast<size_t>(cy) * 800 + cx) * 2;
        return static_cast<uint16_t>((raw[i] << 8) | raw[i + 1]);
    };
    auto shown = [&](int x, int y) { return screen.pixels[static_cast<size_t>(y) * 800 + x]; };
    // The de-interleaving rule: output (X, Y) comes from column X/2 + (Y%2)*400, row Y/2 + (X%2)*240.
    for (int y = 0; y < 480; y += 7) {
        // Both steps are odd, so even and odd x and y all occur and each quarter is reached.
        // Example: x = 3, y = 7 comes from column 1 + 400 = 401, row 3 + 240 = 243.
        for (int x = 0; x < 800; x += 3) {
            ASSERT_EQ(shown(x, y), captured(x / 2 + (y % 2) * 400, y / 2 + (x % 2) * 240)) << x << "," << y;
        }
    }
    // The steps above skip x = 1 and y = 1, so the first pixels of two quarters are checked here
    // on their own.
    EXPECT_EQ(captured(0, 240), shown(1, 0));
    EXPECT_EQ(captured(400, 0), shown(0, 1));
}

// Characters beyond the buffer are neither echoed nor run, but the line still ends normally: 60
// characters become 47, both in the echo and in the error line.
TEST(TextShellSim, LineBufferDropsWhatDoesNotFit) {
    SimulatedInstrument original(opts(SimKind::NanoVNA)); // 48-byte buffer: 47 characters
    PtyClient port(original.portPath());
    const std::string longLine(60, 'a');
    const std::string reply = port.command(longLine);
    EXPECT_EQ(reply, std::string(47, 'a') + "\r\n" + std::string(47, 'a') + "?\r\nch> ");
    // The simulator's record keeps what was sent, all 60 characters, not what fitted the buffer.
    EXPECT_EQ(original.receivedLines().back(), longLine);

    SimulatedInstrument h(opts(SimKind::NanoVNA_H)); // 64 bytes
    PtyClient p2(h.portPath());
    EXPECT_EQ(p2.command(longLine), longLine + "\r\n" + longLine + "?\r\nch> ");
}

// The limit equals what a full scan needs: start, stop, points and mask.
TEST(TextShellSim, TooManyArguments) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H));
    PtyClient port(sim.portPath());
    EXPECT_EQ(replyLines(port.command("scan 1 2 3 4 5")),
              std::vector<std::string>{"too many arguments, max 4"});
}

TEST(TextShellSim, ClientMayCloseAndReopen) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H));
    {
        PtyClient port(sim.portPath());
        EXPECT_EQ(port.command("version"), "version\r\n1.2.52\r\nch> ");
        port.write("info\r"); // closed before the reply is read
    }
    PtyClient again(sim.portPath());
    // The stale reply of the first session may come first, whenever the simulator gets to it.
    again.write("version\r");
    const std::string fresh = "version\r\n1.2.52\r\nch> ";
    // Waits for the whole version reply, because a late info reply ends in a prompt too and would
    // satisfy a wait for "ch> " alone.
    const std::string got = again.readUntil(fresh);
    // Must be fatal: if the text were shorter than the expected reply, the subtraction below would
    // wrap around.
    ASSERT_TRUE(got.ends_with(fresh)) << got;
    const std::string stale = got.substr(0, got.size() - fresh.size());
    EXPECT_TRUE(stale.empty() || stale.ends_with("ch> ")) << stale; // whole replies only
}

TEST(TextShellSim, UsbBannerOnlyWhenAsked) {
    SimOptions o = opts(SimKind::NanoVNA_H);
    o.usbBanner = true;
    SimulatedInstrument banner(o);
    PtyClient p1(banner.portPath());
    const std::string shell = "\r\nNanoVNA Shell\r\nch> ";
    // Read before anything is sent: the banner comes when the port is opened, not in answer to a
    // command.
    EXPECT_EQ(p1.readExactly(shell.size()), shell);
    // Once: an empty line after it is answered with the prompt alone.
    EXPECT_EQ(p1.command(""), "\r\nch> ");

    // The banner would come before the answer to the first line.
    SimulatedInstrument quiet(opts(SimKind::NanoVNA_H));
    PtyClient p2(quiet.portPath());
    EXPECT_EQ(p2.command(""), "\r\nch> ");
}

// A matched 50 ohm load reflects nothing, so the s11 values printed here are the noise alone and
// its level can be measured directly.
TEST(TextShellSim, NoiseIsSeededAndFreshPerMeasurement) {
    SimOptions o = opts(SimKind::NanoVNA_H, DutModel::load(50));
    o.noiseDb = 40;
    o.seed = 7;
    SimulatedInstrument a(o);
    SimulatedInstrument b(o);
    PtyClient pa(a.portPath());
    PtyClient pb(b.portPath());
    const auto first = replyLines(pa.command("data 0"));
    // Both simulators have had the same commands so far; an extra measurement on one of them would
    // put their noise sequences out of step.
    EXPECT_EQ(first, replyLines(pb.command("data 0"))); // same seed, same values
    const auto second = replyLines(pa.command("data 0"));
    EXPECT_NE(first, second); // running sweep: a new measurement each time
    double sumSq = 0;
    for (const std::string& line : second) {
        const double re = std::stod(line.substr(0, line.find(' ')));
        const double im = std::stod(line.substr(line.find(' ') + 1));
        // Adds the squared magnitude of each complex value, so the RMS is that of the whole vector
        // and not of one component.
        sumSq += re * re + im * im;
    }
    const double rms = std::sqrt(sumSq / static_cast<double>(second.size()));
    // The bounds allow a factor of two either way, as a finite number of random points won't hit
    // 0.01 exactly.
    EXPECT_GT(rms, 0.005);
    EXPECT_LT(rms, 0.02); // -40 dB is 0.01 RMS
    pa.command("pause");
    // Paused, no new measurement comes between the two reads, so the same noisy values are printed
    // twice.
    EXPECT_EQ(replyLines(pa.command("data 0")), replyLines(pa.command("data 0")));
}

// Each name must read back to the kind it came from. Unknown and empty names give no value rather
// than a default kind.
TEST(SimulatedInstrument, KindNamesReadBack) {
    for (SimKind kind : {SimKind::NanoVNA, SimKind::NanoVNA_H, SimKind::NanoVNA_H4, SimKind::NanoVNA_F,
                         SimKind::AVNA, SimKind::V2}) {
        EXPECT_EQ(SimulatedInstrument::parseKind(SimulatedInstrument::kindName(kind)), kind);
    }
    EXPECT_EQ(SimulatedInstrument::parseKind("NanoVNA-H4"), SimKind::NanoVNA_H4);
    EXPECT_FALSE(SimulatedInstrument::parseKind("nanovna-x").has_value());
    EXPECT_FALSE(SimulatedInstrument::parseKind("").has_value());
}

namespace {

// A binary scan reply after its echo line: header, then per point frequency and four floats.
struct BinaryScan {
    // The mask as the instrument reports it, with the binary bit included, not as the command gave
    // it.
    uint16_t mask = 0;
    uint16_t points = 0;
    std::vector<uint32_t> freqs;
    // Real and imaginary part of s11, then of s21.
    std::vector<std::array<float, 4>> values;
};

// Least significant byte first: 87 00 0B 00 gives 0x000B0087. Needs four bytes from at onwards;
// the index is not checked.
uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) {
        // Goes through unsigned char because a signed 0x87 would widen to 0xFFFFFF87 and set the
        // higher bytes as well.
        v |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    }
    return v;
}

// The first four bytes are the header: 0x000B0087 splits into mask 0x87 in the low half and 11
// points in the high half. The text must hold at least these four bytes.
BinaryScan decodeBinaryScan(const std::string& bytes) {
    BinaryScan scan;
    scan.mask = static_cast<uint16_t>(le32(bytes, 0) & 0xFFFF);
    scan.points = static_cast<uint16_t>(le32(bytes, 0) >> 16);
    // The number of records comes from the length, not from the header, so a test can compare the
    // two. With 224 bytes the last record starts at 204; an incomplete one at the end would be
    // left out.
    for (size_t at = 4; at + 20 <= bytes.size(); at += 20) {
        scan.freqs.push_back(le32(bytes, at));
        std::array<float, 4> v{};
        for (size_t k = 0; k < 4; ++k) {
            // The first four bytes of a record are its frequency, hence the extra 4. bit_cast
            // keeps the bits as they are instead of converting the integer.
            v[k] = std::bit_cast<float>(le32(bytes, at + 4 + 4 * k));
        }
        scan.values.push_back(v);
    }
    return scan;
}

// Sends a command and returns the bytes between its echo line and the prompt.
std::string binaryBody(PtyClient& port, const std::string& command, size_t bodySize) {
    // The body may contain the bytes of the prompt, so the reply is read by its exact length and
    // not up to "ch> ". A wrong bodySize shows as a misplaced prompt.
    port.write(command + "\r");
    const std::string echo = command + "\r\n";
    const std::string all = port.readExactly(echo.size() + bodySize + 4);
    EXPECT_EQ(all.substr(0, echo.size()), echo);
    // substr throws when it starts past the end; the min turns a short read into a failed check
    // instead of an exception.
    EXPECT_EQ(all.substr(std::min(all.size(), echo.size() + bodySize)), "ch> ") << command;
    return all.substr(std::min(all.size(), echo.size()), bodySize);
}

} // namespace

// scan_bin with mask 0b111 and scan with 0x87 must give identical bytes: 0x87 is the same three
// column bits plus bit 7, which asks for binary.
TEST(TextShellSim, BinaryScanSendsHeaderAndFloatsWhereOffered) {
    const DutModel dut = DutModel::lowpass(30e6);
    SimOptions o = opts(SimKind::NanoVNA_H4, dut);
    o.scanBin = true;
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    // The spaces on both sides match whole names and also fix that scan_bin follows scan directly.
    EXPECT_NE(port.command("help").find(" scan scan_bin "), std::string::npos);
    const auto freqs = SimulatedInstrument::sweepFrequencies(1000000, 60000000, 11);
    // Four header bytes and 11 records of 20 bytes: 224.
    const std::string viaCommand = binaryBody(port, "scan_bin 1000000 60000000 11 0b111", 4 + 11 * 20);
    const std::string viaMaskBit = binaryBody(port, "scan 1000000 60000000 11 0x87", 4 + 11 * 20);
    EXPECT_EQ(viaCommand, viaMaskBit);
    const BinaryScan scan = decodeBinaryScan(viaCommand);
    EXPECT_EQ(scan.mask, 0x87);
    EXPECT_EQ(scan.points, 11);
    ASSERT_EQ(scan.freqs.size(), 11u);
    for (size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(scan.freqs[i], freqs[i]);
        const Complex s11 = dut.s11(freqs[i]);
        const Complex s21 = dut.s21(freqs[i]);
        // The doubles are narrowed to float before the comparison; against the full doubles the
        // received values would differ in the last digits.
        const std::array<float, 4> expected{static_cast<float>(s11.real()), static_cast<float>(s11.imag()),
                                            static_cast<float>(s21.real()), static_cast<float>(s21.imag())};
        EXPECT_EQ(scan.values[i], expected) << i;
    }
    // Without the binary bit the same scan is text.
    EXPECT_EQ(replyLines(port.command("scan 1000000 60000000 11 7")).size(), 11u);

    // A point fewer: the header says so, and the records follow it.
    sim.setFaults(SimFaults{.fewerValues = true});
    // Still asks for 11 points, but expects 4 + 10 * 20 = 204 bytes.
    const BinaryScan fewer =
        decodeBinaryScan(binaryBody(port, "scan_bin 1000000 60000000 11 0b111", 4 + 10 * 20));
    EXPECT_EQ(fewer.points, 10);
    EXPECT_EQ(fewer.freqs.size(), 10u);
    // The faulty firmware answers scan_bin in text.
    sim.setFaults(SimFaults{.faultyScanBin = true});
    // The text has 11 lines again, so the earlier fault no longer applies once new faults are set.
    EXPECT_EQ(replyLines(port.command("scan_bin 1000000 60000000 11 0b111")).size(), 11u);
}

TEST(TextShellSim, FirmwareWithoutScanBinKnowsNeitherForm) {
    SimulatedInstrument sim(opts(SimKind::NanoVNA_H4));
    PtyClient port(sim.portPath());
    EXPECT_EQ(port.command("help").find("scan_bin"), std::string::npos);
    EXPECT_EQ(replyLines(port.command("scan_bin 1000000 60000000 11 0b111")),
              std::vector<std::string>{"scan_bin?"});
    // The binary bit is ignored: text lines.
    EXPECT_EQ(replyLines(port.command("scan 1000000 60000000 11 0x87")).size(), 11u);
}

// Checks that lines are sent during the pass and not saved up until it ends, and that data waits
// for a running pass but not for a paused one.
TEST(TextShellSim, TimingModelSendsEachPointWhenMeasured) {
    SimOptions o = opts(SimKind::NanoVNA_H);
    o.secondsPerPoint = 0.01; // half a second: far more than a reader held up on a busy machine
    o.maxPoints = 51;         // so is the pass under way when the scan comes
    SimulatedInstrument sim(o);
    PtyClient port(sim.portPath());
    using Clock = std::chrono::steady_clock;
    // Uses the steady clock, so a change of the system time can't distort the measured spans.
    const auto seconds = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };
    const auto t0 = Clock::now();
    port.write("scan 1000000 2000000 51 0b111\r");
    std::string reply;
    // Two line ends mean that the echo and the first point are in. The 30 second limit ends the
    // loop if the replies stop.
    while (std::count(reply.begin(), reply.end(), '\n') < 2 && seconds(t0) < 30) {
        reply += port.readUntil("\r\n"); // the echo, then the first point
    }
    const double firstAt = seconds(t0);
    reply += port.readUntil("ch> ");
    const double promptAt = seconds(t0);
    const std::vector<std::string> lines = replyLines(reply);
    ASSERT_EQ(lines.size(), 51u);
    // rfind from position 0 tests for a prefix; the space keeps 10000000 from passing as 1000000.
    EXPECT_EQ(lines.front().rfind("1000000 ", 0), 0u) << lines.front();
    EXPECT_GE(promptAt, 51 * 0.01);
    // After the first point 50 more remain, about 0.5 s of measuring, so a gap of 0.1 s leaves
    // room for a slow reader.
    EXPECT_LT(firstAt, promptAt - 0.1) << "the points came all at the end";

    // The paused scan is read again at once; with the sweep resumed, "data" waits for the end of
    // the pass that began then.
    auto t1 = Clock::now();
    EXPECT_EQ(replyLines(port.command("data 0")).size(), 51u);
    const double paused = seconds(t1);
    // Taken before resume, so that the whole pass falls inside the measured span; taken later, the
    // span could come out below 0.51 s.
    t1 = Clock::now();
    port.command("resume");
    EXPECT_EQ(replyLines(port.command("data 0")).size(), 51u);
    const double running = seconds(t1);
    EXPECT_GE(running, 51 * 0.01);
    // Compared with the running case rather than a fixed limit, which a busy machine could exceed.
    EXPECT_LT(paused, running);
}

// With the option off, the commands are missing from help and are answered like an unknown one, in
// the wording of the model.
TEST(TextShellSim, PauseAndResumeOnlyWhereTheFirmwareHasThem) {
    for (const SimKind kind : {SimKind::NanoVNA_H, SimKind::NanoVNA_F, SimKind::AVNA}) {
        SCOPED_TRACE(SimulatedInstrument::kindName(kind));
        SimOptions o = opts(kind);
        o.pauseResume = false;
        SimulatedInstrument sim(o);
        PtyClient port(sim.portPath());
        const std::string help = port.command("help");
        EXPECT_EQ(help.find(" pause"), std::string::npos) << help;
        EXPECT_EQ(help.find(" resume"), std::string::npos) << help;
        const std::string unknown = kind == SimKind::NanoVNA_F ? "Command not recognised." : "pause?";
        EXPECT_EQ(replyLines(port.command("pause")), std::vector<std::string>{unknown});
        // The refused command must not have paused the sweep all the same.
        EXPECT_FALSE(sim.paused());

        // The counterpart with default options shows that the names are missing above because of
        // the option and not because of the model.
        SimulatedInstrument full(opts(kind));
        PtyClient fullPort(full.portPath());
        const std::string fullHelp = fullPort.command("help");
        EXPECT_NE(fullHelp.find(" pause resume "), std::string::npos) << fullHelp;
    }
}

// "data" prints the lists as the last pass left them: after a new range set while paused, the
// values are still those of the old range's pass, until a pass of the new one has run.
TEST(TextShellSim, DataPrintsThePassTheListsHold) {
    const DutModel dut = DutModel::lowpass(1.5e6);
    SimulatedInstrument sim(opts(SimKind::NanoVNA_F, dut));
    PtyClient port(sim.portPath());
    // Builds the lines that data 1 should print if s21 had been measured at these frequencies.
    const auto printed = [&](const std::vector<int64_t>& freqs) {
        std::vector<std::string> lines;
        for (const int64_t f : freqs) {
            lines.push_back(SimulatedInstrument::formatPoint(SimKind::NanoVNA_F, dut.s21(f)));
        }
        return lines;
    };
    // The range the simulator starts with, before a sweep command. Its steps are 8999500 Hz, so
    // its second point is at 9049500 Hz, while that of the new range is at 1100000 Hz; the lowpass
    // tells them apart.
    const std::vector<int64_t> before = SimulatedInstrument::sweepFrequencies(50000, 900000000, 101);
    const std::vector<int64_t> after = SimulatedInstrument::sweepFrequencies(1000000, 2000000, 11);
    // Pausing first lets the pass of the old range end and keeps the new range from being measured
    // before the first read.
    port.command("pause");
    port.command("sweep 1000000 2000000 11");
    EXPECT_TRUE(sim.paused());
    // The number of lines already follows the new range, 11, while the values are the first 11 of
    // the old pass.
    EXPECT_EQ(replyLines(port.command("data 1")),
              printed(std::vector<int64_t>(before.begin(), before.begin() + 11)));
    port.command("resume");
    // data waits for the pass that resume began, so this read can't show the old values again.
    EXPECT_EQ(replyLines(port.command("data 1")), printed(after));
}
