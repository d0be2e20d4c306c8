#pragma once
// A simulated instrument on a pseudo-terminal: a thread of its own serves the firmware's wire
// protocol on the master side; the program opens portPath() like any serial port.
#include "sim/DutModel.hpp"
#include "sim/ErrorBox.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// NanoVNA: the original 0.x firmware (48-byte line buffer, 0.x "bandwidth", scan mask from 0.7.1).
// NanoVNA_H, NanoVNA_H4: the 1.x firmware (64-byte buffer, "bandwidth N (XHz)", sweep points clamped).
// NanoVNA_F: CR and LF both end lines, 6 decimals, 800 x 480 capture in four interleaved quarters.
// AVNA: the text shell without a screen. The text shells sweep on their own (see SimSweep).
// V2: the binary register protocol; firmware 1.0.1 and older report the transmission of
// frequency index 0 off by (0.125 + 0.125j).
enum class SimKind { NanoVNA, NanoVNA_H, NanoVNA_H4, NanoVNA_F, AVNA, V2 };

// Injected faults; all off by default. Changeable at any time through setFaults().
struct SimFaults {
    bool noPrompt = false;           // text shell: never send "ch> "
    bool garbageBeforeReply = false; // a line of junk after the echo (V2: a byte 0xEE before each reply)
    bool truncateReplies = false;    // the first half of every reply's bytes (V2: half the FIFO records)
    bool nonNumericValue = false;    // the middle point's first number is not a number (V2: forward wave 0)
    bool outOfRangeValue = false;    // the middle point's first number is huge (V2: forward wave 1)
    int slowReplyMs = 0;             // pause before every reply
    // Answer this many commands (text: non-empty lines; V2: commands other than NOP and 0x0D),
    // then the port disappears on the next one (-1: never).
    int vanishAfterCommands = -1;
    bool refuseBandwidth = false; // text shell: setting a bandwidth answers with a refusal
    bool shortFifoReads = false;  // V2: FIFO records arrive in small pieces with pauses
    bool silent = false;          // nothing is answered, not even the echo
    bool nonAscii = false;        // replies carry bytes >= 0x80 (V2: 0x0D is answered 0xB2)
    // Replies that never complete:
    bool endlessOutput = false;       // any kind: printable bytes stream without a line end; input is ignored
    bool fewerValues = false;         // text shell: replies with values ("data", scan) lack their last point
    int halfFifoReads = 0;            // V2: this many FIFO reads deliver half their records, later ones all
    bool indexesOutsideSweep = false; // V2: records of odd points carry an index beyond the sweep
    bool faultyScanBin = false;       // 1.x with scanBin: "scan_bin" answers in text form
};

struct SimOptions {
    SimKind kind = SimKind::NanoVNA_H;
    std::string firmware; // empty: the variant's default (defaultFirmware)
    DutModel dut;
    // The instrument's own errors (ideal by default: the device's values are read as they are).
    ErrorBox errorBox;
    // Noise this many dB below the incident wave (|S| = 1): Gaussian on re and im with an RMS
    // complex magnitude of 10^(-noiseDb / 20), fresh for every measured point. < 0: no noise.
    double noiseDb = -1.0;
    uint32_t seed = 1;
    bool scanMask = true;    // original firmware: scan takes the output mask (0.7.1 on)
    bool scanCommand = true; // original firmware: scan exists at all (0.2.0 on)
    bool bandwidth = true;   // "bandwidth" is a command
    bool dfu = false;        // V2: firmware-update mode (firmware major reads 0xFF)
    int v2Revision = 2;      // V2: hardware revision (2: V2_2, 3: V2 Plus, 4: V2 Plus4)
    bool usbBanner = false;  // text shell: send "\r\nNanoVNA Shell\r\nch> " once at start
    // 1.x firmware: lists "scan_bin" and sends scans in binary form with it or with mask bit
    // 0x80. Off by default: the binary form carries 32-bit floats, while exact-value tests rely
    // on the text form's nine decimals of the model's values.
    bool scanBin = false;
    int maxPoints = 0; // 0: the variant's default (101; 401 on the -H4; 1024 on the V2)
    // Text shell timing: the time each point of a measurement takes (0: none), in the
    // firmware's own sweep and in a scan, which sends each point as soon as it is measured,
    // like the firmware streaming its reply.
    double secondsPerPoint = 0.0;
    // Text shell: "pause" and "resume" are commands.
    bool pauseResume = true;
    // Text shell: every second pass of the sweep measures this device instead of dut, as if
    // the two were swapped between passes: a reply that mixes two passes shows it.
    std::optional<DutModel> alternateDut;
    // V2 measuring speed. Points measured while the queue of 127 records is full are lost, as on
    // the device; at 1000 per second the queue survives the host's 50 ms pause after a FIFO clear.
    double v2PointsPerSecond = 1000.0;
    SimFaults faults;
    // The error box and the connected device as the running instrument holds them; made by
    // SimulatedInstrument from dut and errorBox when empty.
    std::shared_ptr<SimFixture> fixture;
};

struct SimScreen {
    int width = 0;
    int height = 0;
    std::vector<uint16_t> pixels; // RGB565, row by row from the top
};

class SimulatedInstrument {
public:
    // Throws IoError when no pseudo-terminal can be made.
    explicit SimulatedInstrument(SimOptions options);
    ~SimulatedInstrument();
    SimulatedInstrument(const SimulatedInstrument&) = delete;
    SimulatedInstrument& operator=(const SimulatedInstrument&) = delete;

    const std::string& portPath() const;
    const SimOptions& options() const;

    // Text shell: every line as received (bytes below 0x20 removed, at most 4096 kept), empty
    // lines included; empty on the V2. Both keep the recent traffic only (100000 lines, 4 MiB).
    std::vector<std::string> receivedLines() const;
    std::vector<uint8_t> receivedBytes() const;
    void clearTraffic();

    void setFaults(const SimFaults& faults);
    // Connects another device under test (a standard, a through, a device); the next
    // measurement reads it. Safe from any thread.
    void setDut(const DutModel& dut);
    DutModel dut() const;
    // Closes the master: the port disappears, readers of the slave see a hang-up.
    void vanish();
    bool vanished() const;

    // Current sweep as the device holds it (text shell: set by sweep and scan; V2: registers).
    int64_t sweepStart() const;
    int64_t sweepStop() const;
    int sweepPoints() const;
    int64_t sweepStep() const;    // V2 step register; text shell: 0
    bool paused() const;          // text shell: after scan or pause, until resume
    int bandwidthSetting() const; // text shell: value (0.x style) or index (1.x); -1 without the command
    // Text shell calibration flags as "cal" prints them, e.g. "open short ".
    std::string calibrationText() const;

    // ---- Expected values, exactly as the simulator produces them ----
    // Names for command lines and logs: "nanovna", "nanovna-h", "nanovna-h4", "nanovna-f",
    // "avna", "v2" (parsing ignores case).
    static std::string kindName(SimKind kind);
    static std::optional<SimKind> parseKind(std::string_view name);
    static std::string defaultFirmware(SimKind kind);
    static int defaultMaxPoints(SimKind kind);
    // The firmware's %f: 9 decimals on the common firmware, 6 on the -F; rounded, minus when negative.
    static std::string formatNumber(SimKind kind, double value);
    // One "data" line: real, blank, imaginary.
    static std::string formatPoint(SimKind kind, Complex value);
    // A value as the binary scan sends it: the model's value as a 32-bit float, widened again.
    static Complex binaryPoint(Complex value);
    // Frequencies of a sweep as the text firmware lists them (start + (stop - start) i / (points - 1)).
    static std::vector<int64_t> sweepFrequencies(int64_t start, int64_t stop, int points);
    // V2 wave value: value * 2^30, rounded, clamped to int32.
    static int32_t v2Scaled(double value);
    // The picture the screen shows (what a correct capture decodes to).
    static SimScreen screen(SimKind kind);
    // The raw capture bytes (RGB565 big-endian; on the -F the four interleaved quarter images).
    static std::vector<uint8_t> captureBytes(SimKind kind);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};
