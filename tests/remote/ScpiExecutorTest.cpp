// What the commands do to the backend and what they answer, without the transport.
#include "remote/ScpiExecutor.hpp"

#include "FakeBackend.hpp"

#include <gtest/gtest.h>

namespace {

// Commands go straight to execute(), one after the other, so nothing here holds them back for *WAI
// or *OPC?. What the executor must be told from outside, acquisitionChanged() and deviceLost(),
// the tests call themselves.
class ScpiExecutorTest : public ::testing::Test {
protected:
    FakeBackend backend;
    ScpiExecutor executor{backend};

    // The replies of one line.
    std::vector<std::string> send(std::string_view line) {
        std::vector<std::string> replies;
        for (const Scpi::ParsedCommand& c : Scpi::parseLine(line)) {
            // Tests whether there is a reply, not whether it has text: an empty string is an
            // answer and is kept, while events and failed commands give none.
            if (auto r = executor.execute(c)) {
                replies.push_back(*r);
            }
        }
        return replies;
    }
    std::string query(std::string_view line) {
        const auto replies = send(line);
        // A wrong number of replies becomes text such as "<0 replies>", so a comparison fails with
        // the reason in its message.
        return replies.size() == 1 ? replies[0] : "<" + std::to_string(replies.size()) + " replies>";
    }
    // The event status register, read and cleared.
    int esr() { return std::stoi(query("*ESR?")); }
};

using Strings = std::vector<std::string>;

} // namespace

TEST_F(ScpiExecutorTest, RangeCommandsKeepAValidRangeAndAnswerWhatIsInForce) {
    struct Case {
        const char* line;
        const char* range; // START?;STOP? afterwards
        int esr;
    };
    // Each case starts from 1 to 30 MHz with 101 points, so the centre is 15.5 MHz and the span 29
    // MHz. SPAN 2M gives 14.5 to 16.5 MHz, and CENT 5M then moves that to 4 to 6 MHz. CENT 100k
    // would reach from -14.4 to 14.6 MHz; the lower end is raised to 50 kHz and the upper one
    // stays. Rejected values leave the range as it was, with 16 for a bad value and 32 for text
    // that is no number.
    const Case cases[] = {
        {"VNA:FREQ:START 10M", "10000000 30000000", 0},
        {"VNA:FREQ:START 40M", "40000000 40000100", 0}, // stop moves up; the points need a span of 100 Hz
        {"VNA:FREQ:STOP 500k", "500000 500100", 0},     // start moves down
        {"VNA:FREQ:START 10k", "50000 30000000", 0},    // coerced to the lowest
        {"VNA:FREQ:STOP 2G", "1000000 1500000000", 0},  // coerced to the highest
        {"VNA:FREQ:SPAN 2M;CENT 5M", "4000000 6000000", 0},
        {"VNA:FREQ:SPAN 0", "15500000 15500100", 0},
        {"VNA:FREQ:CENT 100k", "50000 14600000", 0}, // the span cannot reach below 0 Hz
        {"VNA:FREQ:SPAN -1", "1000000 30000000", 16},
        {"VNA:FREQ:START -1", "1000000 30000000", 16},
        {"VNA:FREQ:START 1e30", "1000000 30000000", 16},
        {"VNA:FREQ:START abc", "1000000 30000000", 32},
        {"VNA:FREQ:FULL", "50000 1500000000", 0},
        {"VNA:FREQ:CENT 9223372036854775000", "1500000000 1500000100", 0}, // no wrap past the top
        {"VNA:FREQ:SPAN 9223372036854775000", "50000 1500000000", 0},
    };
    for (const Case& c : cases) {
        // The backend is shared by all cases, so the range is put back first; esr() at the end of
        // the round clears the status.
        backend.current = {1000000, 30000000, 101, 1000, 1, -10.0, false};
        send(c.line);
        EXPECT_EQ(query("VNA:FREQ:START?") + " " + query("VNA:FREQ:STOP?"), c.range) << c.line;
        EXPECT_EQ(esr(), c.esr) << c.line;
    }
    // An odd span: (1000000 + 1000101) / 2 is 1000050.5, and the half must not be lost in the
    // answer.
    backend.current = {1000000, 1000101, 101, 1000, 1, -10.0, false};
    EXPECT_EQ(query("VNA:FREQ:CENT?"), "1000050.5");
    EXPECT_EQ(query("VNA:FREQ:SPAN?"), "101");
}

TEST_F(ScpiExecutorTest, ValuesTheInstrumentCannotDoAreCoercedOnlyNonsenseFails) {
    struct Case {
        const char* set;
        const char* ask;
        const char* answer;
        int esr;
    };
    // Points go up to a whole multiple of 101: 150 becomes 202, and the top is 100 x 101 = 10100.
    // A coerced value is no error. Zero or negative counts and unknown words give 16 and leave the
    // setting alone; a level that is not a number gives 32.
    const Case cases[] = {
        {"VNA:ACQ:POINTS 150", "VNA:ACQ:POINTS?", "202", 0},
        {"VNA:ACQ:POINTS 1", "VNA:ACQ:POINTS?", "101", 0},
        {"VNA:ACQ:POINTS 1000000", "VNA:ACQ:POINTS?", "10100", 0},
        {"VNA:ACQ:POINTS 0", "VNA:ACQ:POINTS?", "101", 16},
        {"VNA:ACQ:POINTS 1.5", "VNA:ACQ:POINTS?", "101", 0},
        {"VNA:ACQ:IFBW 300", "VNA:ACQ:IFBW?", "100", 0},
        {"VNA:ACQ:IFBW 1MHz", "VNA:ACQ:IFBW?", "1000", 0},
        {"VNA:ACQ:IFBW 0", "VNA:ACQ:IFBW?", "1000", 16},
        {"VNA:ACQ:AVG 3", "VNA:ACQ:AVG?", "3", 0},
        {"VNA:ACQ:AVG -3", "VNA:ACQ:AVG?", "1", 16},
        {"VNA:STIM:LVL 0", "VNA:STIM:LVL?", "-10.0", 0},
        {"VNA:STIM:LVL x", "VNA:STIM:LVL?", "-10.0", 32},
        {"VNA:SWEEPTYPE LOG", "VNA:SWEEPTYPE?", "LOG", 0},
        {"VNA:SWEEPTYPE EXP", "VNA:SWEEPTYPE?", "LIN", 16},
        {"VNA:SWEEP FREQUENCY", "VNA:SWEEP?", "FREQUENCY", 0},
        {"VNA:SWEEP POWER", "VNA:SWEEP?", "FREQUENCY", 16},
        {"DEV:MODE vna", "DEV:MODE?", "VNA", 0},
        {"DEV:MODE SA", "DEV:MODE?", "VNA", 16},
        {"*ESE 36", "*ESE?", "36", 0},
        {"*ESE 256", "*ESE?", "0", 16},
    };
    for (const Case& c : cases) {
        backend.current = {1000000, 30000000, 101, 1000, 1, -10.0, false};
        // The mask lives in the executor and is not reset with the settings. Without this the 36
        // of one case would still be there when the next expects 0.
        send("*ESE 0");
        send(c.set);
        EXPECT_EQ(query(c.ask), c.answer) << c.set;
        EXPECT_EQ(esr(), c.esr) << c.set;
    }
}

TEST_F(ScpiExecutorTest, AcquisitionStartsAnewWithEverySettingAndFinishesWithAWholePass) {
    // No RUN is sent: changing the start frequency is enough to set an acquisition going.
    send("VNA:ACQ:SINGLE TRUE;:VNA:FREQ:START 2M");
    EXPECT_EQ(send("VNA:ACQ:RUN?;FIN?;SINGLE?"), (Strings{"TRUE", "FALSE", "TRUE"}));
    EXPECT_TRUE(executor.acquisitionPending());
    backend.completePass();
    // In single mode the pass ends the run, so RUN? turns FALSE as FIN? turns TRUE.
    EXPECT_EQ(send("VNA:ACQ:RUN?;FIN?;AVGLEV?"), (Strings{"FALSE", "TRUE", "1"}));
    send("VNA:ACQ:POINTS 202");
    // New points make the finished pass stale: the acquisition runs again and FIN? falls back to
    // FALSE.
    EXPECT_EQ(send("VNA:ACQ:RUN?;FIN?"), (Strings{"TRUE", "FALSE"}));
    send("VNA:ACQ:STOP");
    EXPECT_EQ(query("VNA:ACQ:RUN?"), "FALSE");
    EXPECT_FALSE(executor.acquisitionPending());
    EXPECT_EQ(esr(), 0);
}

TEST_F(ScpiExecutorTest, OperationCompleteIsSetWhenThePendingAcquisitionEnds) {
    send("VNA:ACQ:RUN;*OPC");
    // *OPC is armed but the pass is still pending, so bit 1 must not be set yet.
    EXPECT_EQ(esr(), 0);
    backend.completePass();
    executor.acquisitionChanged();
    EXPECT_EQ(esr(), 1);
    // Nothing pending: at once. *CLS forgets an armed *OPC.
    send("*OPC");
    EXPECT_EQ(esr(), 1);
    // The change of points makes an acquisition pending again, so this *OPC is armed and not
    // completed at once; only then is there something for *CLS to forget.
    send("VNA:ACQ:POINTS 202;*OPC;*CLS");
    backend.completePass();
    executor.acquisitionChanged();
    EXPECT_EQ(esr(), 0);
}

TEST_F(ScpiExecutorTest, ALostInstrumentIsADeviceErrorAndEndsTheWait) {
    send("VNA:ACQ:RUN;*OPC");
    // Still 0, so the 1 read below comes from the loss of the instrument and not from *OPC itself.
    EXPECT_EQ(esr(), 0);
    backend.disconnectDevice();
    executor.deviceLost("read failed: Input/output error (device disconnected?)");
    // Bit 8 (device-dependent error), and an armed *OPC completes: nothing is pending any more.
    EXPECT_EQ(esr(), 8 | 1);
    EXPECT_EQ(esr(), 0);
}

TEST_F(ScpiExecutorTest, WithoutAnInstrumentWhatNeedsOneIsAnExecutionError) {
    backend.disconnectDevice();
    EXPECT_EQ(query("DEV:CONN?"), "Not connected");
    // The reply keeps its four fields; the one for the port is empty.
    EXPECT_EQ(query("*IDN?"), "Tovalis,Not connected,,0.3.7");
    for (const char* line : {"VNA:ACQ:RUN", "DEV:INF:FWREV?", "DEV:INF:LIM:MAXF?", "VNA:FREQ:FULL"}) {
        // A query that fails sends no reply at all, not an empty one.
        EXPECT_EQ(send(line), Strings{}) << line;
        EXPECT_EQ(esr(), 16) << line;
    }
    // Without a name and with nothing connected, the first instrument of the list is taken.
    send("DEV:CONN");
    // Each header is found in the branch of the one before: INF under DEV, LIM under DEV:INF, and
    // MAXF and MAXP beside MINF.
    EXPECT_EQ(send("DEV:CONN?;INF:FWREV?;LIM:MINF?;MAXF?;MAXP?"),
              (Strings{"/dev/ttyACM0", "1.2.27", "50000", "1500000000", "10100"}));
    send("DEV:CONN /dev/ttyACM1");
    EXPECT_EQ(query("*IDN?"), "Tovalis,NanoVNA-H4,/dev/ttyACM1,0.3.7");
    // Without a name the instrument already connected stays.
    send("DEV:CONN");
    EXPECT_EQ(query("DEV:CONN?"), "/dev/ttyACM1");
    // This port is not in the list of instruments, so connecting fails.
    send("DEV:CONN /dev/ttyUSB7");
    EXPECT_EQ(esr(), 16);
    EXPECT_EQ(query("DEV:LIST?"), "/dev/ttyACM0,/dev/ttyACM1");
}

TEST_F(ScpiExecutorTest, TracesComeFromTheLastCompletedPass) {
    // Before the first pass the queries still answer, with an empty list or NaN, and set no error.
    EXPECT_EQ(send("VNA:TRAC:LIST?;DATA? S11;AT? S21 1M;MAXA? S11"),
              (Strings{"S11,S21", "", "NaN,NaN", "NaN,NaN"}));
    backend.current = {1000000, 3000000, 3, 1000, 1, -10.0, false};
    backend.completePass();
    EXPECT_EQ(query("VNA:TRAC:DATA? s21"), "[1000000,0.5,-0.0],[2000000,0.5,-0.08333333333333333],"
                                           "[3000000,0.5,-0.16666666666666666]");
    // 2.5 MHz lies halfway between two points, so the value is interpolated: the mean of -1/12 and
    // -1/6 is -0.125.
    EXPECT_EQ(query("VNA:TRAC:AT? S21 2.5M"), "0.5,-0.125");
    // The magnitude is least at 1 MHz, where the imaginary part is zero: 20 log10(0.5) is -6.02
    // dB.
    EXPECT_EQ(query("VNA:TRAC:MINA? S21"), "1000000,-6.020599913279624");
    EXPECT_EQ(esr(), 0);
    for (const char* line : {"VNA:TRAC:DATA? S12", "VNA:TRAC:AT? S22 1M", "VNA:TRAC:TOUCHSTONE? S11 S11",
                             "VNA:TRAC:TOUCHSTONE? S11 S21 S11", "VNA:TRAC:TOUCHSTONE? S11 X",
                             // A 1-port file of S21 values would be read as a reflection.
                             "VNA:TRAC:TOUCHSTONE? S21"}) {
        EXPECT_EQ(send(line), Strings{}) << line;
        EXPECT_EQ(esr(), 16) << line;
    }
    // The file's lines each end in LF; the line end the server adds closes the reply with an empty line.
    EXPECT_EQ(query("VNA:TRAC:TOUCHSTONE? S21,S11"),
              "# HZ S RI R 50\n"
              "1000000 0.101 0.05 0.5 -0.0 0 0 0 0\n"
              "2000000 0.1 -0.0 0.5 -0.08333333333333333 0 0 0 0\n"
              "3000000 0.101 -0.05 0.5 -0.16666666666666666 0 0 0 0\n");
}

TEST_F(ScpiExecutorTest, CalibrationFilesLoadSaveAndReset) {
    EXPECT_EQ(query("VNA:CAL:ACTIVE?"), "None");
    send("VNA:CAL:SAVE /tmp/x.cal");
    // There is no calibration to save yet.
    EXPECT_EQ(esr(), 16);
    EXPECT_EQ(query("VNA:CAL:LOAD? /tmp/missing.txt"), "FALSE");
    EXPECT_EQ(esr(), 0); // FALSE is the answer, not an error
    // The quotes let the name hold a blank and are not part of it; ACTIVE? is then found in the
    // CAL branch.
    EXPECT_EQ(send("VNA:CAL:LOAD? \"/tmp/my cal.cal\";ACTIVE?"), (Strings{"TRUE", "1-Port"}));
    send("VNA:CAL:SAVE /tmp/copy of it.cal");
    EXPECT_EQ(backend.calls.back(), "save /tmp/copy of it.cal");
    send("VNA:CAL:RESET");
    EXPECT_EQ(query("VNA:CAL:ACTIVE?"), "None");
    EXPECT_EQ(esr(), 0);
}

TEST_F(ScpiExecutorTest, ResetRestoresTheDefaults) {
    // Both values differ from the defaults, so the answers below can come from *RST alone.
    send("VNA:FREQ:START 10M;:VNA:ACQ:AVG 4;*RST");
    EXPECT_EQ(send("VNA:FREQ:START?;STOP?;:VNA:ACQ:AVG?"), (Strings{"50000", "1500000000", "1"}));
}

TEST_F(ScpiExecutorTest, LimitQueryJudgesTheLastCompletedPassAndSaysWhyItCannot) {
    // Nothing to judge yet: no lines, then no sweep.
    EXPECT_EQ(send("VNA:ACQ:LIM?"), Strings{});
    EXPECT_EQ(esr(), 16);
    LimitLines lines{"s21gain", {}, {{1000000, 3000000, -7.0, -7.0}}};
    backend.limitSetup = {{lines}, {}};
    // With lines set but no completed pass there is still nothing to judge, so the query fails as
    // before.
    EXPECT_EQ(send("VNA:ACQuisition:LIMit?"), Strings{});
    EXPECT_EQ(esr(), 16);

    // S21 runs from -6.02 dB at 1 MHz upwards.
    backend.current = {1000000, 3000000, 3, 1000, 1, -10.0, false};
    // The lowest value of this pass is -6.02 dB at 1 MHz. A lower line at -7 dB is kept; one at -6
    // dB is missed at that first point alone, which is enough for FAIL.
    backend.completePass();
    EXPECT_EQ(query("VNA:ACQ:LIM?"), "PASS");
    backend.limitSetup.sets[0].lower[0] = {1000000, 3000000, -6.0, -6.0};
    EXPECT_EQ(query("VNA:ACQ:LIM?"), "FAIL");
    // Lines on S21 against a pass without S21 check nothing, which is no pass.
    backend.pass.s21 = nullptr;
    // Back to the line that passed before, so the missing trace is the one reason left for FAIL.
    backend.limitSetup.sets[0].lower[0] = {1000000, 3000000, -7.0, -7.0};
    EXPECT_EQ(query("VNA:ACQ:LIM?"), "FAIL");
    // FAIL is an answer like FALSE above and sets no error bit.
    EXPECT_EQ(esr(), 0);
}
