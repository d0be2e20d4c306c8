/*
 * Speaks the device's text commands and turns the replies into measured segments and screen
 * images. read_features() picks sweep_method from the firmware version, and measureSegment()
 * follows it: a binary scan with a text scan to fall back on, a scan whose lists are read
 * afterwards, or the base class's way. The single steps go setSweep(), readFrequencies(),
 * readValues(); with the scan mask, "data 0" fills scanMaskCache_ and "data 1" is served from it,
 * so that order matters. The scan commands take their range from start and stop, which must be set
 * first.
 */
#include "NanoVNA.hpp"

#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <QMutexLocker>
#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>

namespace {

// A reply to "scan_bin" that does not have the binary form.
class WrongBinaryReply : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// After a wrong binary reply, the prompt is taken as the reply's end once nothing follows it
// for this long.
constexpr double QUIET_AFTER_PROMPT = 0.02;
// 4 << 20 is 4 MiB; skipReply() gives up after that much even if the device keeps sending.
constexpr size_t MAX_SKIPPED_BYTES = 4 << 20;

// The start of a received text for a log line, unprintable bytes as '?'.
std::string excerpt(std::string_view bytes) {
    std::string text(bytes.substr(0, 40));
    // Where char is signed, bytes from 0x80 up are negative and meet the first test; where it is
    // unsigned, the second test catches them.
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c < 0x20 || c > 0x7E; }, '?');
    return text;
}

// The fields are views into line and must not outlive its text. A run of blanks counts as one
// separator, and an empty line gives no fields.
std::vector<std::string_view> split_fields(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        const size_t begin = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        // Blanks at the end of the line lead here with nothing collected; without the test they
        // would add an empty field.
        if (i > begin) {
            fields.push_back(line.substr(begin, i - begin));
        }
    }
    return fields;
}

} // namespace

std::pair<std::string, std::string> parse_scan_mask_line(std::string_view line) {
    const std::vector<std::string_view> f = split_fields(line);
    if (f.size() < 4) {
        throw ValueError(fmt::format("Invalid scan reply line: {}", line));
    }
    return {fmt::format("{} {}", f[0], f[1]), fmt::format("{} {}", f[2], f[3])};
}

QImage rgb565_image(std::string_view data, int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    // Read as unsigned, since a negative char as the low byte would overwrite the high byte when
    // the two are joined. Bytes F8 00 give 0xF800, which becomes the pixel 0xFFF80000.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const size_t at = (static_cast<size_t>(y) * width + x) * 2;
            row[x] = rgb565_to_argb(static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]));
        }
    }
    return image;
}

// Leaves construct() to the caller: virtual calls made while a base constructor runs do not reach
// the subclass's overrides.
NanoVNA::NanoVNA(std::shared_ptr<Interface> iface, Deferred)
    : VNA(std::move(iface), Deferred{})
    , nlog_(Logging::get("Hardware.NanoVNA")) {
    name = "NanoVNA";
}

NanoVNA::NanoVNA(std::shared_ptr<Interface> iface)
    : NanoVNA(std::move(iface), Deferred{}) {
    construct();
}

void NanoVNA::construct() {
    initialize();
    // Set before read_features(), which replaces it only for firmware from 0.2.0 on; set
    // afterwards, it would undo that choice.
    sweep_method = "sweep";
    if (connected()) {
        read_features();
    }
    start = 27000000;
    stop = 30000000;
    scanMaskCache_.clear();
}

void NanoVNA::read_features() {
    VNA::read_features();
    binaryScan_ = false;
    // The newest firmware is tested first, because it meets the older condition too: 0.7.1 gets
    // "scan_mask", 0.5.0 gets "scan", and 0.1.9 keeps the method it had.
    if (version >= Version(0, 7, 1)) {
        features.insert("Scan mask command");
        sweep_method = "scan_mask";
        nlog_->debug("Using scan mask command.");
        binaryScan_ = std::find(helpWords_.begin(), helpWords_.end(), "scan_bin") != helpWords_.end();
        if (binaryScan_) {
            nlog_->debug("Reading scans in binary form.");
        }
    } else if (version >= Version(0, 2, 0)) {
        features.insert("Scan command");
        sweep_method = "scan";
        nlog_->debug("Using new scan command.");
    }
}

// With "scan_mask" nothing is sent here; the stored range goes out with each later scan command.
void NanoVNA::setSweep(int64_t newStart, int64_t newStop) {
    start = newStart;
    stop = newStop;
    if (sweep_method == "sweep") {
        sendSweep(start, stop);
    } else if (sweep_method == "scan") {
        exec_command(fmt::format("scan {} {} {}", start, stop, datapoints.load()));
    }
}

void NanoVNA::resetSweep(int64_t newStart, int64_t newStop) {
    sendSweep(newStart, newStop);
    exec_command("resume");
}

std::vector<int64_t> NanoVNA::readFrequencies() {
    nlog_->debug("readFrequencies: {}", sweep_method);
    // The mask 0b001 asks for the frequencies alone. This is a scan of its own, apart from the one
    // that readValues() starts.
    if (sweep_method != "scan_mask") {
        return VNA::readFrequencies();
    }
    std::vector<int64_t> result;
    for (const std::string& line :
         exec_command(fmt::format("scan {} {} {} 0b001", start, stop, datapoints.load()))) {
        result.push_back(parse_whole_number(line));
    }
    return result;
}

std::vector<std::string> NanoVNA::readValues(const std::string& value) {
    if (sweep_method != "scan_mask") {
        return VNA::readValues(value);
    }
    nlog_->debug("readValue with scan mask ({})", value);
    std::vector<std::string> result;
    if (value == "data 0") {
        // Emptied before the command goes out, so that a failed scan does not leave the previous
        // sweep to be read as "data 1".
        scanMaskCache_.clear();
        for (const std::string& line :
             exec_command(fmt::format("scan {} {} {} 0b110", start, stop, datapoints.load()))) {
            scanMaskCache_.push_back(parse_scan_mask_line(line));
        }
        for (const auto& pair : scanMaskCache_) {
            result.push_back(pair.first);
        }
    } else if (value == "data 1") {
        for (const auto& pair : scanMaskCache_) {
            result.push_back(pair.second);
        }
    } else {
        return VNA::readValues(value);
    }
    return result;
}

MeasuredSegment NanoVNA::measureSegment(int64_t newStart, int64_t newStop, const PointProgress& progress) {
    if (sweep_method == "scan") {
        // The scan measures one pass and holds it: the lists are read from it.
        setSweep(newStart, newStop);
        return readLists(progress);
    }
    if (sweep_method != "scan_mask") {
        return VNA::measureSegment(newStart, newStop, progress);
    }
    start = newStart;
    stop = newStop;
    // Taken once, so that the binary try and the text scan after it ask for the same count even if
    // datapoints changes in between.
    const int points = datapoints;
    if (binaryScan_) {
        // Only a reply of the wrong form leads to the text scan. A time-out is an IoError, which
        // passes to the caller and leaves binaryScan_ as it was.
        try {
            return scanBinary(points, progress);
        } catch (const WrongBinaryReply& e) {
            nlog_->warn("The {} answered \"scan_bin\" wrongly ({}); its scans are read as text from now on",
                        name, e.what());
            binaryScan_ = false;
        }
    }
    return scanText(points, progress);
}

MeasuredSegment NanoVNA::scanText(int points, const PointProgress& progress) {
    const auto asked = static_cast<size_t>(points);
    std::vector<std::string> lines;
    lines.reserve(asked);
    exec_lines(fmt::format("scan {} {} {} 0b111", start, stop, points), [&](std::string_view line) {
        lines.emplace_back(line);
        if (progress) {
            progress(std::min(lines.size(), asked), asked);
        }
    });
    // Parsed once the reply is whole, so that a bad line never leaves the rest in the port.
    MeasuredSegment segment;
    segment.expected = asked;
    for (const std::string& line : lines) {
        append_scan_line(line, segment);
    }
    return segment;
}

// Reads the echo, the header, the points and the prompt under one lock and one deadline. A
// time-out throws IoError; a reply of another form throws WrongBinaryReply once its rest has been
// read away.
MeasuredSegment NanoVNA::scanBinary(int points, const PointProgress& progress) {
    const auto asked = static_cast<size_t>(points);
    const std::string command = fmt::format("scan_bin {} {} {} 0b111", start, stop, points);
    nlog_->debug("exec_command({})", command);
    MeasuredSegment segment;
    segment.expected = asked;
    QMutexLocker locker(&serial->lock);
    drain_serial(*serial);
    const double started = monotonic_seconds();
    const double deadline = started + replySeconds(WRITE_WAIT);
    serial->write(command + "\r");
    const auto timedOut = [&](const std::string& what) {
        return IoError(fmt::format("too many retries: the binary reply to \"{}\" {}", command, what));
    };
    try {
        for (;;) {
            // A text without a line end is taken as cut off by the deadline, unless it is the
            // prompt. A prompt here passes this test, does not match the command and becomes a
            // WrongBinaryReply below.
            const std::string raw = serial->readLine(deadline, PROMPT);
            if (!raw.ends_with('\n') && !raw.starts_with("ch>")) {
                throw timedOut("did not begin");
            }
            const std::string_view line = strip(raw);
            if (line == command) {
                break;
            }
            if (!line.empty()) {
                throw WrongBinaryReply(fmt::format("it began with \"{}\"", excerpt(raw)));
            }
        }
        std::string data;
        while (data.size() < SCAN_BIN_HEADER_SIZE) {
            // Asks for the missing header bytes only; point bytes read along with them would be
            // lost in the clear() below.
            const std::string got = serial->readAvailable(SCAN_BIN_HEADER_SIZE - data.size(), deadline);
            if (got.empty()) {
                throw timedOut("stopped before its header");
            }
            data += got;
        }
        const ScanBinHeader header = decode_scan_bin_header(data);
        if (!scan_bin_header_answers(header, asked)) {
            throw WrongBinaryReply(
                fmt::format("a header of mask {:#06x} and {} points, asked were 0b111 and {}", header.mask,
                            header.points, asked));
        }
        // The header may announce fewer points than asked, and its count decides what is read: 101
        // points are 2020 bytes.
        const size_t total = header.points * SCAN_BIN_POINT_SIZE;
        data.clear();
        size_t used = 0;
        while (used < total) {
            // Never asks beyond the last point, so the prompt stays in the port for readLine().
            const std::string got = serial->readAvailable(total - used - data.size(), deadline);
            if (got.empty()) {
                throw timedOut(
                    fmt::format("stopped after {} of {} points", segment.frequencies.size(), header.points));
            }
            data += got;
            // Only whole points are decoded: of 50 bytes, 40 give two points and 10 wait in data
            // for the next read.
            const size_t whole = data.size() / SCAN_BIN_POINT_SIZE * SCAN_BIN_POINT_SIZE;
            append_scan_bin_points(std::string_view(data).substr(0, whole), segment);
            data.erase(0, whole);
            used += whole;
            if (progress) {
                progress(segment.frequencies.size(), asked);
            }
        }
        std::string tail = serial->readLine(deadline, PROMPT);
        for (int blank = 0; blank < 2 && tail.ends_with('\n') && strip(tail).empty(); ++blank) {
            tail = serial->readLine(deadline, PROMPT); // a line end before the prompt
        }
        if (!strip(tail).starts_with("ch>")) {
            if (tail.empty()) {
                throw timedOut("did not end with a prompt");
            }
            throw WrongBinaryReply(fmt::format("\"{}\" followed the {} points its header announced",
                                               excerpt(tail), header.points));
        }
        nlog_->debug("Reply to {} in {:.3f} s", command, monotonic_seconds() - started);
    } catch (const WrongBinaryReply&) {
        // The lock is still held, so the rest of this reply is gone before another command can be
        // sent.
        skipReply(deadline);
        throw;
    }
    return segment;
}

void NanoVNA::skipReply(double deadline) {
    std::string tail;
    size_t skipped = 0;
    while (skipped < MAX_SKIPPED_BYTES) {
        // The prompt's characters may also occur inside binary data, so they count as the end only
        // when nothing follows; further bytes lead to a new look at the tail.
        const bool prompted = tail.ends_with(PROMPT);
        const double until =
            prompted ? std::min(deadline, monotonic_seconds() + QUIET_AFTER_PROMPT) : deadline;
        const std::string got = serial->readAvailable(4096, until);
        if (got.empty()) {
            return;
        }
        skipped += got.size();
        tail += got;
        if (tail.size() > PROMPT.size()) {
            // Keeping as many bytes as the prompt has is enough to recognise one that arrives
            // split over two reads.
            tail.erase(0, tail.size() - PROMPT.size());
        }
    }
}

// Failures are logged and give a null image instead of an exception.
QImage NanoVNA::getScreenshot() {
    nlog_->debug("Capturing screenshot...");
    if (!connected()) {
        return {};
    }
    try {
        std::string data;
        const size_t size = static_cast<size_t>(screenwidth) * screenheight * 2;
        {
            QMutexLocker locker(&serial->lock);
            drain_serial(*serial);
            // The longer time-out is for the pixel data alone; the saved one is put back on both
            // ways out, since later exchanges use the same port.
            const double saved = serial->timeout();
            try {
                serial->write("capture\r");
                serial->readLine();
                serial->setTimeout(4.0);
                data = serial->read(size);
            } catch (...) {
                serial->setTimeout(saved);
                throw;
            }
            serial->setTimeout(saved);
        }
        // rgb565_image() does not check the length, so a short capture must stop here. A 320 x 240
        // screen needs 153600 bytes.
        if (data.size() < size) {
            throw IoError(fmt::format("expected {} bytes, got {}", size, data.size()));
        }
        QImage image = arrangeScreenshot(rgb565_image(data, screenwidth, screenheight));
        nlog_->debug("Captured screenshot");
        return image;
    } catch (const std::exception& e) {
        Logging::logException(*nlog_, e, fmt::format("Exception while capturing screenshot: {}", e.what()));
        return {};
    }
}
