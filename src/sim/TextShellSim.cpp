/*
 * Answers the text commands of a simulated NanoVNA-style shell, taking raw bytes in and handing
 * reply bytes to a SimChannel. feed() collects characters into a line, endLine() echoes it, and
 * execute() counts it, lets run() pick the command, applies the reply faults and has sendPaced()
 * send the result. The cmd functions build a Reply whose offsets mark the end of each point, so
 * every change to the text before sending has to move those offsets too. The range and the
 * measured values live in sweep_, shared by sweep, scan, data and frequencies, so a scan also
 * changes what the later commands report. publish() copies this state into the status after a
 * command has run and again after its reply has gone out.
 */
#include "sim/TextShellSim.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdint>

namespace {

constexpr const char* PROMPT = "ch> ";
constexpr const char* CRLF = "\r\n";
constexpr size_t MAX_ARGS = 4;
// Bounds the copy of a line kept for the traffic record, which is separate from the much shorter
// command buffer: the record also shows characters the shell itself dropped.
constexpr size_t MAX_RECORDED_LINE = 4096;

// The firmware's my_atoui: optional 0x/0b/0o prefix, then digits up to the first other
// character; no digits give 0.
uint64_t parseUint(const std::string& text) {
    // Parsing stops quietly at the first character that is no digit of the base, so "0x1F" gives
    // 31, "50M" gives 50 and "-5" or "center" gives 0. Callers rely on this: they treat 0 as
    // invalid instead of checking the syntax.
    size_t i = 0;
    unsigned base = 10;
    if (text.size() > 1 && text[0] == '0') {
        const char p = text[1];
        if (p == 'x' || p == 'X') {
            base = 16;
            i = 2;
        } else if (p == 'b' || p == 'B') {
            base = 2;
            i = 2;
        } else if (p == 'o' || p == 'O') {
            base = 8;
            i = 2;
        }
    }
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<unsigned>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<unsigned>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<unsigned>(c - 'A' + 10);
        } else {
            break;
        }
        if (digit >= base) {
            break;
        }
        // Saturates at 2^40. With the old value at most 2^40 and the base at most 16, the product
        // stays far below 2^64, so a long digit string cannot wrap round to a small, valid-looking
        // number. Once the cap is reached, further digits keep it there. The result also fits
        // int64_t, which the callers cast to.
        value = std::min<uint64_t>(value * base + digit, UINT64_C(1) << 40);
    }
    return value;
}

// Splits at runs of spaces and tabs and yields no empty words; there is no quoting. The command
// name comes first in the result.
std::vector<std::string> splitArgs(const std::string& line) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > begin) {
            out.push_back(line.substr(begin, i - begin));
        }
    }
    return out;
}

// Position i names bit i of the calibration flags, because calText() walks both together. A new
// flag needs its name at the matching place.
const char* const CAL_NAMES[] = {"load", "open", "short", "thru", "isoln", "Es", "Er", "Et", "cal'ed"};
constexpr unsigned CAL_LOAD = 1u << 0, CAL_OPEN = 1u << 1, CAL_SHORT = 1u << 2, CAL_THRU = 1u << 3,
                   CAL_ISOLN = 1u << 4, CAL_ES = 1u << 5, CAL_ER = 1u << 6, CAL_ET = 1u << 7,
                   CAL_APPLY = 1u << 8;

const int ORIGINAL_BANDWIDTHS[] = {1000, 300, 100, 30, 10};

// Writes the lowest byte first and drops whatever lies above width bytes: 101 with width 2 becomes
// 65 00 in hex.
void putLe(std::string& out, uint32_t value, size_t width) {
    for (size_t i = 0; i < width; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// The firmware's float, little-endian. Beyond a float's range it holds an infinity (the plain
// cast would be undefined).
void putFloat(std::string& out, double value) {
    // A NaN fails the comparison and goes through the cast, so it stays a NaN on the wire; the
    // non-numeric fault in binary scans depends on that.
    const float f =
        std::abs(value) > FLT_MAX ? (value > 0 ? HUGE_VALF : -HUGE_VALF) : static_cast<float>(value);
    putLe(out, std::bit_cast<uint32_t>(f), 4);
}

} // namespace

// Takes maxPoints and firmware as they stand in the options: a 0 or an empty string is not
// replaced by the variant's default here. The starting sweep has 101 points, or maxPoints if that
// is smaller.
TextShellSim::TextShellSim(const SimOptions& options)
    : options_(options)
    , sweep_(options, std::min(101, options.maxPoints)) {
    switch (options.kind) {
    case SimKind::NanoVNA:
        line_ = Line::Original;
        break;
    case SimKind::NanoVNA_F:
        line_ = Line::F;
        break;
    case SimKind::AVNA:
        line_ = Line::Avna;
        break;
    default:
        line_ = Line::OneX;
        break;
    }
    // The size counts a terminating byte as in a C string, so feed() keeps 47 or 63 characters of
    // a line.
    bufferSize_ = line_ == Line::Original ? 48 : 64;
    if (options_.bandwidth) {
        // The same field holds two kinds of value: on the 1.x line an index, where 3 means 4000 /
        // (3 + 1) = 1000 Hz, elsewhere the bandwidth in Hz itself.
        bandwidth_ = line_ == Line::OneX ? 3 : 1000;
    }
    publish();
}

void TextShellSim::publish() {
    updateStatus([&](SimStatus& s) {
        s.start = sweep_.start();
        s.stop = sweep_.stop();
        s.points = sweep_.points();
        s.step = 0;
        s.paused = sweep_.paused();
        s.bandwidth = bandwidth_;
        s.cal = calText();
    });
}

void TextShellSim::begin(SimChannel& channel) {
    if (options_.usbBanner && !channel.faults().silent) {
        channel.send(std::string(CRLF) + "NanoVNA Shell" + CRLF + PROMPT);
    }
}

// A line may arrive spread over several calls, as lineBuf_ and received_ keep their contents
// between them. The loop stops once the channel is gone, since a command run in the middle of the
// block can make the port vanish.
void TextShellSim::feed(const uint8_t* data, size_t size, SimChannel& channel) {
    const bool silent = channel.faults().silent;
    for (size_t i = 0; i < size && !channel.gone(); ++i) {
        const uint8_t b = data[i];
        // On the -F a host that sends CR LF ends two lines, the second one empty, and so gets an
        // extra prompt.
        const bool ends = b == '\r' || (line_ == Line::F && b == '\n');
        if (ends) {
            endLine(channel);
            continue;
        }
        if (b < 0x20) {
            continue; // line feeds and other control bytes are dropped
        }
        if (received_.size() < MAX_RECORDED_LINE) {
            received_.push_back(static_cast<char>(b));
        }
        // Characters beyond the buffer are dropped without an error and without an echo, so the
        // echo shows exactly what will be executed. The line still runs in its shortened form.
        if (lineBuf_.size() + 1 < bufferSize_) {
            lineBuf_.push_back(static_cast<char>(b));
            if (!silent) {
                echo_.push_back(static_cast<char>(b));
            }
        }
    }
    // The echo of an unfinished line goes out at the end of the block, in one piece; endLine() has
    // already sent the echo of finished lines.
    if (!echo_.empty() && !channel.gone()) {
        channel.send(echo_);
        echo_.clear();
    }
}

void TextShellSim::endLine(SimChannel& channel) {
    channel.recordLine(received_);
    received_.clear();
    const std::string line = std::move(lineBuf_);
    // A moved-from string has an unspecified value, so it is cleared explicitly before the next
    // line collects into it.
    lineBuf_.clear();
    const SimFaults faults = channel.faults();
    if (faults.silent) {
        echo_.clear();
        if (!line.empty()) {
            // Unanswered commands still count towards vanishAfterCommands, which matters when the
            // silent fault is switched off later.
            ++commandsRun_;
        }
        return;
    }
    echo_ += CRLF;
    channel.send(echo_);
    echo_.clear();
    // An empty line only brings a new prompt. It is not counted as a command, and the truncation
    // and non-ASCII faults do not apply to it.
    if (line.empty()) {
        if (faults.slowReplyMs > 0 && !channel.sleepMs(faults.slowReplyMs)) {
            return;
        }
        std::string out;
        if (faults.garbageBeforeReply) {
            out += "#@!garbage!@#\r\n";
        }
        if (!faults.noPrompt) {
            out += PROMPT;
        }
        channel.send(out);
        return;
    }
    execute(line, channel);
}

void TextShellSim::execute(const std::string& line, SimChannel& channel) {
    SimFaults faults = channel.faults();
    // The test comes before the increment: with a limit of 2, two commands are answered and the
    // third closes the port. Its echo has already been sent by then.
    if (faults.vanishAfterCommands >= 0 && commandsRun_ >= faults.vanishAfterCommands) {
        channel.vanishNow();
        return;
    }
    ++commandsRun_;
    const std::vector<std::string> args = splitArgs(line);
    sweep_.advance(SimSweep::Clock::now());
    Reply reply;
    if (args.size() > MAX_ARGS + 1) {
        reply.text = std::string("too many arguments, max 4") + CRLF;
    } else {
        // Commands that read the lists hold the sweep: the pass under way ends first.
        const std::string& name = args.front();
        if ((name == "data" || name == "scan" || name == "scan_bin") && !sweep_.awaitPass(channel)) {
            return;
        }
        reply = run(args, faults);
    }
    // Only a scan sets measuredNow_. Taking it and resetting it in one step keeps the next command
    // from being paced like a scan.
    const size_t measured = std::exchange(measuredNow_, 0);
    // Publishing before any byte of the reply is sent means that a host which has seen the reply
    // also finds the new sweep, bandwidth and calibration in the status.
    publish();
    if (faults.slowReplyMs > 0 && !channel.sleepMs(faults.slowReplyMs)) {
        return;
    }
    std::string& out = reply.text;
    // Cuts the command's own output only; junk and prompt are added afterwards and stay whole.
    // Text gets a line end back so that the prompt starts on a line of its own: 20 bytes become 10
    // plus CR LF. Binary output is cut without any addition.
    if (faults.truncateReplies) {
        out.resize(out.size() / 2);
        if (!reply.binary && !out.empty()) {
            out += CRLF;
        }
    }
    size_t shift = 0;
    if (faults.nonAscii && !reply.binary && !out.empty()) {
        out.insert(out.begin(), static_cast<char>(0xB5));
        shift += 1;
    }
    if (faults.garbageBeforeReply) {
        const std::string garbage = "#@!garbage!@#\r\n";
        out.insert(0, garbage);
        shift += garbage.size();
    }
    // Moves the offsets past the inserted bytes, 16 when both the 0xB5 byte and the 15-byte junk
    // line are there. The limit is needed because truncation can leave offsets beyond the end.
    // This must happen before the prompt is appended, or a cut-off point could count the prompt as
    // its own data.
    reply.lead = std::min(reply.lead + shift, out.size());
    for (size_t& end : reply.pointEnds) {
        end = std::min(end + shift, out.size());
    }
    if (!faults.noPrompt) {
        out += PROMPT;
    }
    sendPaced(reply, measured, channel);
    sweep_.release(SimSweep::Clock::now());
    publish();
}

// Sends a scan's reply as its points become ready: first the lead, then each point's bytes at its
// time, last the remainder with the prompt. Replies without a measurement, or with no time per
// point, go out at once.
void TextShellSim::sendPaced(const Reply& reply, size_t measured, SimChannel& channel) {
    const std::string_view out = reply.text;
    if (measured == 0 || options_.secondsPerPoint <= 0) {
        channel.send(out);
        return;
    }
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    // Times are counted from the common start, not from the previous point, so delays in sending
    // do not add up. At 0.01 s per point, point 101 is due 1.01 s after the start.
    const auto measuredAfter = [&](size_t points) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                           options_.secondsPerPoint * static_cast<double>(points)));
    };
    size_t sent = reply.lead;
    if (sent > 0 && !channel.send(out.substr(0, sent))) {
        return;
    }
    // Runs over the measured points, not the listed ones. A scan without output, or one lacking
    // its last point, therefore still takes the full time before the prompt. Offsets that
    // truncation pushed together add nothing and are skipped.
    for (size_t k = 0; k < measured; ++k) {
        if (!channel.sleepUntil(measuredAfter(k + 1))) {
            return;
        }
        if (k < reply.pointEnds.size() && reply.pointEnds[k] > sent) {
            if (!channel.send(out.substr(sent, reply.pointEnds[k] - sent))) {
                return;
            }
            sent = reply.pointEnds[k];
        }
    }
    channel.send(out.substr(sent));
}

// Commands switched off by the options or absent from the variant fall through to the end and get
// the same answer as an unknown word, so a host can detect them by that. The 1.x line has scan
// regardless of scanCommand.
TextShellSim::Reply TextShellSim::run(const std::vector<std::string>& args, const SimFaults& faults) {
    const std::string& name = args.front();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    const bool hasScreen = line_ != Line::Avna;
    const bool hasScan = line_ == Line::OneX || options_.scanCommand;
    const bool hasScanBin = line_ == Line::OneX && options_.scanBin;
    if (name == "version") {
        return {options_.firmware + CRLF};
    }
    if (name == "info") {
        return {cmdInfo()};
    }
    if (name == "help") {
        return {cmdHelp()};
    }
    if (name == "frequencies") {
        return {cmdFrequencies(faults)};
    }
    if (name == "data") {
        return cmdData(rest, faults);
    }
    if (name == "sweep") {
        return {cmdSweep(rest)};
    }
    if (name == "scan" && hasScan) {
        return cmdScan(rest, faults, false);
    }
    if (name == "scan_bin" && hasScanBin) {
        return cmdScan(rest, faults, !faults.faultyScanBin);
    }
    if (name == "pause" && options_.pauseResume) {
        sweep_.pause(SimSweep::Clock::now());
        return {};
    }
    if (name == "resume" && options_.pauseResume) {
        sweep_.resume(SimSweep::Clock::now());
        return {};
    }
    if (name == "bandwidth" && options_.bandwidth) {
        return {cmdBandwidth(rest, faults)};
    }
    if (name == "cal") {
        return {cmdCal(rest)};
    }
    if (name == "capture" && hasScreen) {
        const std::vector<uint8_t> bytes = SimulatedInstrument::captureBytes(options_.kind);
        // Marked as binary so that execute() neither puts a 0xB5 byte in front of the picture nor
        // adds a line end after cutting it.
        return {std::string(bytes.begin(), bytes.end()), true};
    }
    static const char* const quiet[] = {"freq",       "power",     "offset", "time",   "reset",
                                        "saveconfig", "marker",    "trace",  "edelay", "vbat",
                                        "transform",  "threshold", "color"};
    if (std::find(std::begin(quiet), std::end(quiet), name) != std::end(quiet)) {
        return {}; // listed commands this simulator does not model: accepted silently
    }
    if (line_ == Line::F) {
        return {std::string("Command not recognised.") + CRLF};
    }
    return {name + "?" + CRLF};
}

// Without arguments it reports start, stop and points. A setting is checked completely before
// setRange(), so a refused one leaves the sweep unchanged; an accepted one answers with nothing
// but the prompt.
std::string TextShellSim::cmdSweep(const std::vector<std::string>& args) {
    if (args.empty()) {
        return std::to_string(sweep_.start()) + ' ' + std::to_string(sweep_.stop()) + ' ' +
               std::to_string(sweep_.points()) + CRLF;
    }
    std::string usage = std::string("usage: sweep {start(Hz)} [stop(Hz)] [points]") + CRLF;
    int64_t start = sweep_.start();
    int64_t stop = sweep_.stop();
    int points = sweep_.points();
    if (line_ == Line::OneX && args.size() == 2 &&
        (args[0] == "start" || args[0] == "stop" || args[0] == "center" || args[0] == "span" ||
         args[0] == "cw")) {
        const auto value = static_cast<int64_t>(parseUint(args[1]));
        // Centre and span come from the present range. From 1000 to 3000, "center 5000" keeps the
        // span of 2000 and gives 4000 to 6000, while "span 1000" keeps the centre and gives 1500
        // to 2500. Halves are rounded down, so an odd span ends up 1 Hz narrower.
        const int64_t center = (start + stop) / 2;
        const int64_t span = stop - start;
        if (args[0] == "start") {
            start = value;
        } else if (args[0] == "stop") {
            stop = value;
        } else if (args[0] == "center") {
            start = value - span / 2;
            stop = value + span / 2;
        } else if (args[0] == "span") {
            start = center - value / 2;
            stop = center + value / 2;
        } else {
            start = stop = value;
        }
        if (start <= 0 || stop < start) {
            return usage;
        }
        sweep_.setRange(start, stop, points);
        return {};
    }
    // A keyword that reaches this point parses as 0 and so gets the usage text. With a start alone
    // the present stop is kept, and a start above it is refused.
    start = static_cast<int64_t>(parseUint(args[0]));
    if (args.size() > 1) {
        stop = static_cast<int64_t>(parseUint(args[1]));
    }
    if (start == 0 || stop == 0 || start > stop) {
        return usage;
    }
    if (args.size() > 2) {
        const auto wanted = static_cast<int64_t>(parseUint(args[2]));
        // The 1.x line forces the count into its limits, so 5 becomes 21; the others ignore a
        // count out of range and keep the present one while still setting the frequencies. The
        // clamp requires maxPoints to be at least 21.
        if (line_ == Line::OneX) {
            points = static_cast<int>(std::clamp<int64_t>(wanted, 21, options_.maxPoints));
        } else if (wanted >= 1 && wanted <= options_.maxPoints) {
            points = static_cast<int>(wanted);
        }
    }
    sweep_.setRange(start, stop, points);
    return {};
}

// Measures one pass over the given range and lists what the mask selects: 1 the frequency, 2 S11,
// 4 S21. The range and point count stay set afterwards. Unlike sweep, a point count out of range
// is an error on every variant, and nothing is changed or measured then.
TextShellSim::Reply TextShellSim::cmdScan(const std::vector<std::string>& args, const SimFaults& faults,
                                          bool binary) {
    if (args.size() < 2) {
        return {std::string("usage: scan {start(Hz)} {stop(Hz)} [points] [outmask]") + CRLF};
    }
    const auto start = static_cast<int64_t>(parseUint(args[0]));
    const auto stop = static_cast<int64_t>(parseUint(args[1]));
    if (start == 0 || stop == 0 || start > stop) {
        return {std::string("frequency range is invalid") + CRLF};
    }
    int points = sweep_.points();
    if (args.size() > 2) {
        const uint64_t wanted = parseUint(args[2]);
        if (wanted < 1 || wanted > static_cast<uint64_t>(options_.maxPoints)) {
            return {"sweep points exceeds range " + std::to_string(options_.maxPoints) + CRLF};
        }
        points = static_cast<int>(wanted);
    }
    const bool maskAllowed = line_ == Line::OneX || options_.scanMask;
    const uint64_t mask = (args.size() > 3 && maskAllowed) ? parseUint(args[3]) : 0;
    binary = binary || (line_ == Line::OneX && options_.scanBin && (mask & 0x80u) != 0);
    sweep_.setRange(start, stop, points);
    sweep_.measurePass();
    // Set before the mask is looked at, so a scan without output still takes its measuring time.
    measuredNow_ = static_cast<size_t>(points);
    const std::vector<int64_t>& freqs = sweep_.frequencies();
    const std::vector<Complex>& s11 = sweep_.s11();
    const std::vector<Complex>& s21 = sweep_.s21();
    Reply reply;
    reply.binary = binary;
    // Without a selected column there is no output at all, not even the binary header.
    if ((mask & 7u) == 0) {
        return reply;
    }
    std::string& out = reply.text;
    out.reserve(static_cast<size_t>(points) * 64);
    const bool values = (mask & 6u) != 0;
    // Only replies with values lose their last point; a list of frequencies alone stays complete.
    // The binary header carries the reduced count, so header and records agree.
    const size_t count = faults.fewerValues && values && !freqs.empty() ? freqs.size() - 1 : freqs.size();
    // The header is 4 bytes, mask then count. With mask 3 and 101 points it reads 83 00 65 00 in
    // hex, followed by 101 records of 12 bytes, 1216 bytes in all. As the lead it is sent before
    // the first point has been measured.
    if (binary) {
        putLe(out, static_cast<uint32_t>((mask | 0x80u) & 0xFFFFu), 2);
        putLe(out, static_cast<uint32_t>(count), 2);
        reply.lead = out.size();
    }
    const size_t middle = freqs.size() / 2;
    for (size_t i = 0; i < count; ++i) {
        // Stays true until one parameter has been written, so a value fault hits only the real
        // part of the first selected one: S11 with mask 6, S21 with mask 4.
        bool first = true;
        if (mask & 1u) {
            // With values in the line the value faults hit the first value, else the frequency.
            const bool spoilt = !values && i == middle;
            if (binary) {
                putLe(out, spoilt && faults.outOfRangeValue ? 0xFFFFFFFFu : static_cast<uint32_t>(freqs[i]),
                      4);
            } else if (spoilt && faults.nonNumericValue) {
                out += "12x45 ";
            } else if (spoilt && faults.outOfRangeValue) {
                out += "99999999999 ";
            } else {
                out += std::to_string(freqs[i]) + ' ';
            }
        }
        for (const auto* parameter : {&s11, &s21}) {
            if (!(mask & (parameter == &s11 ? 2u : 4u))) {
                continue;
            }
            const Complex v = (*parameter)[i];
            if (binary) {
                putFloat(out, faultyValue(v.real(), i, first, faults));
                putFloat(out, v.imag());
            } else {
                out += valueText(v.real(), i, first, faults) + ' ';
                out += valueText(v.imag(), i, false, faults) + ' ';
            }
            first = false;
        }
        if (!binary) {
            out += CRLF;
        }
        reply.pointEnds.push_back(out.size());
    }
    return reply;
}

// Spoils the first number of the middle point, index 50 of 101, and passes everything else
// through. The non-numeric fault wins when both are on, and the huge value keeps the sign of the
// real one.
double TextShellSim::faultyValue(double v, size_t index, bool first, const SimFaults& faults) const {
    if (first && index == static_cast<size_t>(sweep_.points()) / 2) {
        if (faults.nonNumericValue) {
            return NAN;
        }
        if (faults.outOfRangeValue) {
            return v < 0 ? -123456789.0 : 123456789.0;
        }
    }
    return v;
}

std::string TextShellSim::valueText(double v, size_t index, bool first, const SimFaults& faults) const {
    if (first && index == static_cast<size_t>(sweep_.points()) / 2 && faults.nonNumericValue) {
        // Starts like a valid number, so a parser that accepts a prefix, as strtod does, would
        // read -0.1 from it. Text needs this case of its own because faultyValue() can only offer
        // a NaN.
        return "-0.1x2345678";
    }
    return SimulatedInstrument::formatNumber(options_.kind, faultyValue(v, index, first, faults));
}

// Lists the values sweep_ holds, S11 without an argument. execute() has waited for the pass under
// way, so the lines belong to one pass. Nothing is measured here, so the reply goes out in one
// piece despite its point offsets.
TextShellSim::Reply TextShellSim::cmdData(const std::vector<std::string>& args, const SimFaults& faults) {
    uint64_t which = 0;
    if (!args.empty()) {
        if (args[0] != "0" && args[0] != "1") {
            return {std::string("usage: data [array]") + CRLF};
        }
        which = parseUint(args[0]);
    }
    const std::vector<Complex>& values = which == 0 ? sweep_.s11() : sweep_.s21();
    const size_t count = faults.fewerValues && !values.empty() ? values.size() - 1 : values.size();
    Reply reply;
    std::string& out = reply.text;
    out.reserve(values.size() * 28);
    for (size_t i = 0; i < count; ++i) {
        out += valueText(values[i].real(), i, true, faults);
        out += ' ';
        out += valueText(values[i].imag(), i, false, faults);
        out += CRLF;
        reply.pointEnds.push_back(out.size());
    }
    return reply;
}

// The fewerValues fault does not touch this list, so under it a host receives one frequency more
// than it gets data lines.
std::string TextShellSim::cmdFrequencies(const SimFaults& faults) const {
    const std::vector<int64_t>& freqs = sweep_.frequencies();
    std::string out;
    out.reserve(freqs.size() * 12);
    for (size_t i = 0; i < freqs.size(); ++i) {
        if (i == freqs.size() / 2 && faults.nonNumericValue) {
            out += "12x45";
        } else if (i == freqs.size() / 2 && faults.outOfRangeValue) {
            out += "99999999999";
        } else {
            out += std::to_string(freqs[i]);
        }
        out += CRLF;
    }
    return out;
}

// On the 1.x line the argument is an index and the reply states the resulting bandwidth, also when
// only asked. The other variants accept just the listed values in Hz, confirm with a bare prompt
// and answer a query with the usage text. A refusal leaves the setting as it was.
std::string TextShellSim::cmdBandwidth(const std::vector<std::string>& args, const SimFaults& faults) {
    if (line_ == Line::OneX) {
        auto report = [&] {
            return "bandwidth " + std::to_string(bandwidth_) + " (" +
                   std::to_string(4000 / (bandwidth_ + 1)) + "Hz)" + CRLF;
        };
        if (args.empty()) {
            return report();
        }
        if (faults.refuseBandwidth) {
            return std::string("usage: bandwidth {bw(Hz)}") + CRLF;
        }
        // The cap gives a lowest bandwidth of 4000 / 1024, reported as 3Hz.
        bandwidth_ = static_cast<int>(std::min<uint64_t>(parseUint(args[0]), 1023));
        return report();
    }
    std::string usage = std::string("usage: bandwidth {1000|300|100|30|10}") + CRLF;
    if (args.empty() || faults.refuseBandwidth) {
        return usage;
    }
    // Limited before the comparison because parseUint() can return up to 2^40, which an int cannot
    // hold.
    const auto value = static_cast<int>(std::min<uint64_t>(parseUint(args[0]), 1000000));
    if (std::find(std::begin(ORIGINAL_BANDWIDTHS), std::end(ORIGINAL_BANDWIDTHS), value) ==
        std::end(ORIGINAL_BANDWIDTHS)) {
        return usage;
    }
    bandwidth_ = value;
    return {};
}

// Names appear in bit order, not in the order of the commands, each followed by a space: open,
// short, load and done give "load open short Es Er cal'ed ".
std::string TextShellSim::calText() const {
    std::string out;
    for (unsigned i = 0; i < std::size(CAL_NAMES); ++i) {
        if (calFlags_ & (1u << i)) {
            out += CAL_NAMES[i];
            out += ' ';
        }
    }
    return out;
}

std::string TextShellSim::cmdCal(const std::vector<std::string>& args) {
    if (args.empty()) {
        return calText() + CRLF;
    }
    const std::string& what = args[0];
    if (what == "load") {
        calFlags_ |= CAL_LOAD;
    } else if (what == "open") {
        calFlags_ |= CAL_OPEN;
    } else if (what == "short") {
        calFlags_ |= CAL_SHORT;
    } else if (what == "thru") {
        calFlags_ |= CAL_THRU;
    } else if (what == "isoln") {
        calFlags_ |= CAL_ISOLN;
    } else if (what == "done") {
        // Es and Er are set whichever standards were measured before; only Et depends on an
        // earlier thru.
        calFlags_ |= CAL_ES | CAL_ER | CAL_APPLY;
        if (calFlags_ & CAL_THRU) {
            calFlags_ |= CAL_ET;
        }
    } else if (what == "on") {
        // Correction can be switched on only once done has set the error terms; otherwise the
        // command changes nothing, yet answers as if accepted. off clears just the apply flag, so
        // a later on works without a new calibration.
        if (calFlags_ & (CAL_ES | CAL_ER)) {
            calFlags_ |= CAL_APPLY;
        }
    } else if (what == "off") {
        calFlags_ &= ~CAL_APPLY;
    } else if (what == "reset") {
        calFlags_ = 0;
    } else {
        return std::string("usage: cal [load|open|short|thru|isoln|done|reset|on|off]") + CRLF;
    }
    return {};
}
