/*
 * Turns faults on in a simulated instrument and checks what a host at the other end of its
 * pseudo-terminal gets to see. A test builds a FaultyInstrument, opens its port with a PtyClient,
 * sends commands and looks at the bytes that come back. Replies that must come are waited for up
 * to a generous ceiling, while silence is checked with short quiet reads. The last tests cover a
 * port that disappears, quick destruction and random input.
 */
#include "FaultyInstrument.hpp"
#include "PtyClient.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace {

constexpr SimKind SHELL = SimKind::NanoVNA_H;

// Keeps only what ends in "\r\n", so the prompt is dropped: "version\r\n1.2.52\r\nch> " gives
// version and 1.2.52. A reply with 101 points therefore counts 102 lines, the echo being the
// first.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t begin = 0;
    for (size_t end; (end = text.find("\r\n", begin)) != std::string::npos; begin = end + 2) {
        out.push_back(text.substr(begin, end - begin));
    }
    return out;
}

bool pathExists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

} // namespace

TEST(SimFaults, ReplyShapeFaults) {
    struct Case {
        const char* name;
        SimFaults faults;
        std::string expected;
    };
    SimFaults noPrompt;
    noPrompt.noPrompt = true;
    SimFaults garbage;
    garbage.garbageBeforeReply = true;
    SimFaults nonAscii;
    nonAscii.nonAscii = true;
    SimFaults truncated;
    truncated.truncateReplies = true;
    // The nonAscii text is split after \xB5 because a hex escape takes in the hex digits that
    // follow it, and the 1 of the version would become part of it.
    const Case cases[] = {
        {"noPrompt", noPrompt, "version\r\n1.2.52\r\n"},
        {"garbage", garbage, "version\r\n#@!garbage!@#\r\n1.2.52\r\nch> "},
        {"nonAscii", nonAscii,
         "version\r\n\xB5"
         "1.2.52\r\nch> "},
        {"truncated", truncated, "version\r\n1.2.\r\nch> "},
    };
    for (const Case& c : cases) {
        FaultyInstrument sim(SHELL);
        PtyClient port(sim.portPath());
        sim.setFaults(c.faults);
        port.write("version\r");
        // Reads by length, since the noPrompt reply has no ending to wait for; the quiet read
        // after it catches bytes beyond the expected ones.
        EXPECT_EQ(port.readExactly(c.expected.size()), c.expected) << c.name;
        EXPECT_EQ(port.readQuiet(30), "") << c.name;
        // Faults are switched off again at run time.
        sim.setFaults({});
        EXPECT_EQ(port.command("version"), "version\r\n1.2.52\r\nch> ") << c.name;
    }
}

TEST(SimFaults, GarbageSpoilsTheDetectionReply) {
    FaultyInstrument sim(SHELL, withFault(&SimFaults::garbageBeforeReply, true));
    PtyClient port(sim.portPath());
    port.write("\r");
    const std::string reply = port.readUntil("ch> ");
    ASSERT_TRUE(reply.ends_with("ch> ")) << reply;
    // The normal answer to an empty line is "\r\nch> ". With position 0 rfind looks only at the
    // start, so the same text may still end the reply.
    EXPECT_EQ(reply.rfind("\r\nch> ", 0), std::string::npos) << reply;
}

TEST(SimFaults, ValueFaultsHitTheMiddlePoint) {
    for (bool nonNumeric : {true, false}) {
        SimFaults faults;
        faults.nonNumericValue = nonNumeric;
        faults.outOfRangeValue = !nonNumeric;
        FaultyInstrument sim(SHELL, faults);
        PtyClient port(sim.portPath());
        // The scan mask 0b110 leaves the frequency column out, so the first field is a measured
        // value; frequencies from 1000000 to 2000000 would pass the limit for huge values.
        for (const char* command : {"data 0", "frequencies", "scan 1000000 2000000 101 0b110"}) {
            const auto reply = lines(port.command(command));
            ASSERT_EQ(reply.size(), 102u) << command;
            for (size_t i = 1; i < reply.size(); ++i) {
                const std::string first = reply[i].substr(0, reply[i].find(' '));
                // Decided before std::stod is called, which would throw on a text that is not a
                // number.
                const bool numeric = first.find_first_not_of("-.0123456789") == std::string::npos;
                const bool huge =
                    numeric && std::abs(std::stod(first)) > 1e6 && std::string(command) != "frequencies";
                const bool hugeFreq =
                    numeric && std::string(command) == "frequencies" && std::stod(first) > 1e10;
                // The echo is reply[0], so point 50 of 0 to 100 is reply[51]. Comparing with
                // middle works both ways: the middle point has to be spoiled and the other 100
                // must not be.
                const bool middle = i - 1 == 50;
                if (nonNumeric) {
                    EXPECT_EQ(!numeric, middle) << command << " line " << i << ": " << reply[i];
                } else {
                    EXPECT_EQ(huge || hugeFreq, middle) << command << " line " << i << ": " << reply[i];
                }
            }
        }
    }
}

TEST(SimFaults, TruncatedDataReplyIsShortButPrompted) {
    FaultyInstrument sim(SHELL, withFault(&SimFaults::truncateReplies, true));
    PtyClient port(sim.portPath());
    const std::string reply = port.command("data 0");
    const auto got = lines(reply);
    // A full reply has 102 lines; about half arrive here, yet the prompt follows, so a host has to
    // count the points to notice.
    EXPECT_GT(got.size(), 40u);
    EXPECT_LT(got.size(), 60u);
    EXPECT_EQ(reply.substr(reply.size() - 4), "ch> ");
}

TEST(SimFaults, FewerValuesThanFrequencies) {
    FaultyInstrument sim(SHELL, withFault(&SimFaults::fewerValues, true));
    PtyClient port(sim.portPath());
    // Echo line, then the points: values lack the last one, frequencies do not.
    const std::pair<const char*, size_t> cases[] = {
        {"frequencies", 101},
        {"data 0", 100},
        {"data 1", 100},
        {"scan 1000000 2000000 101 0b001", 101},
        {"scan 1000000 2000000 101 0b110", 100},
        {"scan 1000000 2000000 101 0b111", 100},
    };
    // The extra line is the echo. With mask 0b111 a row holds frequency and values together, so
    // the whole last row is missing.
    for (const auto& [command, points] : cases) {
        const std::string reply = port.command(command);
        EXPECT_EQ(lines(reply).size(), points + 1) << command;
        EXPECT_EQ(reply.substr(reply.size() - 4), "ch> ") << command;
    }
}

TEST(SimFaults, EndlessOutputNeverEndsALine) {
    for (SimKind kind : {SimKind::NanoVNA_H, SimKind::V2}) {
        FaultyInstrument sim(kind, withFault(&SimFaults::endlessOutput, true));
        PtyClient port(sim.portPath());
        port.write("version\r");
        // Asks for a fixed amount, as this output has no ending that a read could wait for.
        const std::string got = port.readExactly(200000, 20000);
        EXPECT_EQ(got.size(), 200000u);
        EXPECT_EQ(got.find_first_of("\r\n"), std::string::npos);
        EXPECT_EQ(got.find("1.2.52"), std::string::npos);
    }
}

TEST(SimFaults, SlowReplyComesLate) {
    FaultyInstrument sim(SHELL, withFault(&SimFaults::slowReplyMs, 300));
    PtyClient port(sim.portPath());
    const auto t0 = std::chrono::steady_clock::now();
    port.write("version\r");
    // The echo at once, the reply after the pause: nothing of the reply before 0.3 s.
    EXPECT_EQ(port.readExactly(9), "version\r\n");
    // Returns after 100 ms of silence, well inside the 300 ms pause. The total time below has only
    // a lower bound, since a loaded machine may take longer.
    EXPECT_EQ(port.readQuiet(100, 150), "");
    EXPECT_EQ(port.readUntil("ch> "), "1.2.52\r\nch> ");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
}

TEST(SimFaults, SilentDeviceAnswersNothing) {
    for (SimKind kind : {SimKind::NanoVNA_H, SimKind::V2}) {
        FaultyInstrument sim(kind, withFault(&SimFaults::silent, true));
        PtyClient port(sim.portPath());
        port.write("\rversion\r");
        // These 3 bytes and the 9 of "\rversion\r" make the 12 awaited below. Without that wait,
        // silence could just mean that the input had not been read yet.
        port.write(std::string(1, '\x0D') + "\x10\xF0");
        // Taken in, and then nothing said.
        EXPECT_TRUE(eventually([&] { return sim.receivedBytes().size() == 12; }));
        EXPECT_EQ(port.readQuiet(80), "");
    }
}

TEST(SimFaults, RefusedBandwidth) {
    FaultyInstrument sim(SimKind::NanoVNA, withFault(&SimFaults::refuseBandwidth, true));
    PtyClient port(sim.portPath());
    EXPECT_EQ(lines(port.command("bandwidth 1000")),
              (std::vector<std::string>{"bandwidth 1000", "usage: bandwidth {1000|300|100|30|10}"}));
}

TEST(SimFaults, VanishAfterCommandsTakesThePortAway) {
    FaultyInstrument sim(SHELL, withFault(&SimFaults::vanishAfterCommands, 1));
    const std::string& path = sim.portPath();
    PtyClient port(path);
    EXPECT_EQ(port.command(""), "\r\nch> "); // empty lines are not commands
    EXPECT_EQ(port.command("version"), "version\r\n1.2.52\r\nch> ");
    // The one command allowed was version; the empty line before it did not count. This second
    // command finds the limit used up.
    port.write("data 0\r");
    port.readUntil("never"); // ends at the hang-up
    EXPECT_TRUE(port.hungUp());
    EXPECT_TRUE(sim.vanished());
    EXPECT_FALSE(pathExists(path));
}

TEST(SimFaults, VanishOnRequest) {
    FaultyInstrument sim(SHELL);
    PtyClient port(sim.portPath());
    EXPECT_EQ(port.command("version"), "version\r\n1.2.52\r\nch> ");
    sim.vanish();
    EXPECT_TRUE(sim.vanished());
    port.readUntil("never"); // ends at the hang-up
    EXPECT_TRUE(port.hungUp());
    // The path can no longer be opened, so the constructor throws.
    EXPECT_THROW(PtyClient again(sim.portPath()), std::runtime_error);
}

// In each block the simulator is destroyed with a reply still pending; the 50 ms give it time to
// take the command in. Waiting out the slow reply alone would take 60 s, against the 5 s allowed
// for the three blocks together.
TEST(SimFaults, DestructionDoesNotWaitForAClientThatDoesNotRead) {
    const auto begin = std::chrono::steady_clock::now();
    {
        FaultyInstrument sim(SimKind::NanoVNA_F);
        PtyClient port(sim.portPath());
        port.write("capture\r"); // 768000 bytes nobody reads
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    {
        FaultyInstrument sim(SHELL, withFault(&SimFaults::slowReplyMs, 60000));
        PtyClient port(sim.portPath());
        port.write("version\r");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    {
        SimOptions o = FaultyInstrument::optionsOf(SimKind::V2);
        o.v2PointsPerSecond = 1; // a FIFO read that would take minutes
        FaultyInstrument sim(o);
        PtyClient port(sim.portPath());
        // The length is given because the third byte is zero, where a plain C string would end.
        port.write(std::string("\x20\x30\x00\x18\x30\xFF", 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
}

TEST(SimFaults, RandomBytesNeverBreakTheSimulator) {
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    for (SimKind kind :
         {SimKind::NanoVNA, SimKind::NanoVNA_H4, SimKind::NanoVNA_F, SimKind::AVNA, SimKind::V2}) {
        FaultyInstrument sim(kind);
        PtyClient port(sim.portPath());
        size_t written = 0;
        for (int round = 0; round < 20; ++round) {
            std::string junk(1 + rng() % 300, '\0');
            for (char& c : junk) {
                c = static_cast<char>(rng() & 0xFF);
            }
            // Keep the text shells away from the long capture output.
            if (kind != SimKind::V2) {
                for (char& c : junk) {
                    if (c == 'c') {
                        c = 'x';
                    }
                }
            }
            port.write(junk);
            written += junk.size();
            // Drains the replies, so that a full terminal buffer does not hold up the simulator.
            port.readQuiet(5, 200);
        }
        port.readQuiet(100, 5000);
        if (kind == SimKind::V2) {
            port.write(std::string(300, '\0')); // completes any command left open
            written += 300;
            ASSERT_TRUE(eventually([&] { return sim.receivedBytes().size() == written; }));
            // The simulator reads on only once it has answered what it read before.
            port.write(std::string(1, '\0'));
            ASSERT_TRUE(eventually([&] { return sim.receivedBytes().size() == written + 1; }));
            port.readQuiet(100, 5000);
            port.write("\x0D");
            EXPECT_EQ(port.readExactly(1), "2");
            EXPECT_EQ(port.readQuiet(30), "");
        } else {
            // Ends whatever line the junk left unfinished and drains its reply, so that version
            // starts on a line of its own.
            port.write("\r");
            port.readQuiet(50);
            const std::string reply = port.command("version");
            EXPECT_NE(reply.find("\r\nch> "), std::string::npos) << reply;
        }
    }
}
