/*
 * Drives an instrument through a text shell: a command goes out, reply lines come back, and a
 * prompt ends the reply. Exchanges of this kind pass through exec_lines, which holds the port's
 * lock, drains leftovers and bounds the reply; exec_command collects its lines. initialize() asks
 * for version and features first, because the flags found there choose how bandwidths are set and
 * how measureSegment gets whole passes. sweptRange_ remembers the last range the device accepted,
 * so a changed range can be told from a repeated one. The free functions parse and format the
 * texts involved.
 */
#include "VNA.hpp"

#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <QMutexLocker>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <fmt/ranges.h>

namespace {

// A reply that never reaches its prompt but keeps sending must still end: by its line count,
// its size, and its deadline.
constexpr size_t MAX_REPLY_LINES = 65536;
// 4 << 20 is 4194304 bytes. SerialPort::MAX_LINE bounds a single line; this bounds the sum of
// them, blank lines and echo included.
constexpr size_t MAX_REPLY_BYTES = 4 << 20;
// Lines that had arrived when the deadline passed are still read for this long: a device that
// keeps sending lines must not keep the exchange going.
constexpr double LATE_LINES_SECONDS = 0.5;

// Spelled out because std::isspace depends on the locale and is undefined for negative char
// values.
bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<std::string> split_words(std::string_view text) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) {
            ++i;
        }
        const size_t begin = i;
        while (i < text.size() && !is_space(text[i])) {
            ++i;
        }
        if (i > begin) {
            words.emplace_back(text.substr(begin, i - begin));
        }
    }
    return words;
}

} // namespace

// The result is a view into the caller's text and must not outlive it. Text of nothing but white
// space gives an empty view.
std::string_view strip(std::string_view text) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Applied to commands and replies alike, so binary noise ends an exchange with ValueError instead
// of reaching a parser.
void check_ascii(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x80) {
            throw ValueError(fmt::format("'ascii' codec can't decode byte {:#04x} in position {}: "
                                         "ordinal not in range(128)",
                                         byte, i));
        }
    }
}

// Accepts white space around the number and one sign: " +12\n" gives 12. Empty text, "12a", "+-5"
// and values beyond 64 bits throw ValueError.
int64_t parse_whole_number(std::string_view text) {
    const std::string_view body = strip(text);
    std::string_view digits = body;
    if (!digits.empty() && digits.front() == '+') {
        digits.remove_prefix(1);
        // from_chars would read "+-5" as −5: one sign only.
        if (!digits.empty() && digits.front() == '-') {
            digits = {};
        }
    }
    int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // from_chars stops quietly at the first character that is no digit; comparing ptr with the end
    // is what rejects "12a".
    if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size()) {
        throw ValueError(fmt::format("invalid literal for int() with base 10: '{}'", text));
    }
    return value;
}

namespace {

std::string frequency_text(int64_t hz) {
    struct Unit {
        double scale;
        const char* name;
    };
    // Largest first, because the first unit that fits is taken: 1500000 fails GHz and becomes "1.5
    // MHz", while 900 passes all three and stays "900 Hz".
    static constexpr Unit UNITS[] = {{1e9, "GHz"}, {1e6, "MHz"}, {1e3, "kHz"}};
    for (const Unit& unit : UNITS) {
        if (static_cast<double>(hz) >= unit.scale) {
            // Ten significant digits keep every frequency below 10 GHz to the hertz.
            return fmt::format("{:.10g} {}", static_cast<double>(hz) / unit.scale, unit.name);
        }
    }
    return fmt::format("{} Hz", hz);
}

} // namespace

std::string frequency_range_text(int64_t minHz, int64_t maxHz) {
    return frequency_text(minHz) + " - " + frequency_text(maxHz);
}

std::string points_range_text(const FrequencyLimits& limits) {
    return fmt::format("{} to {}", limits.minPoints, limits.maxPoints);
}

// Returns 0 when the text gives no usable count, which limits() takes as no cap. Digits are read
// up to the first other character, so "[p:401]" gives 401, while "[p:x" and "[p:0" give 0.
int info_max_points(std::string_view info) {
    const size_t at = info.find("[p:");
    if (at == std::string_view::npos) {
        return 0;
    }
    const std::string_view digits = info.substr(at + 3);
    int value = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || ptr == digits.data() || value <= 0) {
        return 0;
    }
    return value;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view separator) {
    return fmt::format("{}", fmt::join(lines, separator));
}

// Reads the choices out of a usage text: "usage: bandwidth {1000|300|100}" gives 100, 300, 1000.
// Anything unexpected gives the single width 1000, so the result is never empty and callers may
// use back().
std::vector<int> parse_bandwidth_usage(const std::string& reply) {
    const size_t open = reply.find(" {");
    if (open == std::string::npos) {
        return {1000};
    }
    const size_t begin = open + 2;
    // A second group in braces is cut off, so that its text does not spoil the last number of the
    // first.
    const size_t next = reply.find(" {", begin);
    std::string_view list =
        std::string_view(reply).substr(begin, next == std::string::npos ? std::string::npos : next - begin);
    while (!list.empty() && list.front() == '}') {
        list.remove_prefix(1);
    }
    while (!list.empty() && list.back() == '}') {
        list.remove_suffix(1);
    }
    std::vector<int> result;
    size_t pos = 0;
    for (;;) {
        const size_t bar = list.find('|', pos);
        const std::string_view piece = list.substr(pos, bar == std::string_view::npos ? bar : bar - pos);
        try {
            const int64_t value = parse_whole_number(piece);
            // The upper bound keeps the cast to int in range. One bad entry discards the whole
            // list, as does an empty piece such as the middle of "10||30".
            if (value <= 0 || value > 1000000000) {
                return {1000};
            }
            result.push_back(static_cast<int>(value));
        } catch (const ValueError&) {
            return {1000};
        }
        if (bar == std::string_view::npos) {
            break;
        }
        pos = bar + 1;
    }
    // Ascending order puts the widest last, where initialize() picks it.
    std::sort(result.begin(), result.end());
    return result;
}

// Exchanges nothing with the device. While this base is being constructed, virtual calls would
// reach VNA's own versions, so a subclass has to call initialize() from its own constructor.
VNA::VNA(std::shared_ptr<Interface> iface, Deferred)
    : serial(std::move(iface))
    , log_(Logging::get("Hardware.VNA")) {}

VNA::VNA(std::shared_ptr<Interface> iface)
    : VNA(std::move(iface), Deferred{}) {
    // A plain VNA talks through its own operations; subclasses run initialize() themselves.
    initialize();
}

void VNA::initialize() {
    // Set before the port is looked at: a closed port still leaves a valid count, and the commands
    // below need it for their deadline. valid_datapoints must not be empty.
    datapoints = valid_datapoints.front();
    if (!serial || !serial->isOpen()) {
        return;
    }
    version = readVersion();
    read_features();
    log_->debug("Features: {}", fmt::join(features, ", "));
    if (features.count("Bandwidth")) {
        // Needs read_features() to have run, since dividerMethod_ decides where the widths come
        // from.
        const std::vector<int> widths = get_bandwidths();
        set_bandwidth(widths.back());
    }
}

// Grows with the points and with narrower filters. 101 points at 1000 Hz give 20 + 20 + 1 = 41; at
// 10 Hz the last term is 100 to the power 1.3, about 398, and the result 438. A bandwidth of 0
// counts as 1 to avoid dividing by zero.
int VNA::_max_retries(int bandwidth, int datapoints) {
    const double points = datapoints / 101.0;
    const double value = 20.0 + 20.0 * points + std::pow(1000.0 / std::max(bandwidth, 1), 1.3) * points;
    return static_cast<int>(std::nearbyint(value));
}

void VNA::connect() {
    log_->info("connect {}", serial->toString());
    QMutexLocker locker(&serial->lock);
    serial->open();
}

void VNA::disconnect() {
    log_->info("disconnect {}", serial->toString());
    QMutexLocker locker(&serial->lock);
    serial->close();
}

// Both steps take the lock themselves and it is not recursive, so the caller must not hold it. The
// lock is free during the pauses.
void VNA::reconnect() {
    disconnect();
    sleep_seconds(0.05);
    connect();
    sleep_seconds(0.05);
}

bool VNA::connected() const {
    return serial && serial->isOpen();
}

// The time a whole reply may take: 41 retries with a wait of 0.05 s and a time-out of 0.05 s allow
// 4.1 s. No loop counts these retries; they only scale the deadline.
double VNA::replySeconds(double wait) const {
    return _max_retries(bandwidth, datapoints) * (wait + serial->timeout());
}

std::vector<std::string> VNA::exec_command(const std::string& command, double wait) {
    std::vector<std::string> reply;
    // The view passed to the callback points into a string that lives for one round of the loop,
    // hence the copy.
    exec_lines(
        command, [&reply](std::string_view line) { reply.emplace_back(line); }, wait);
    return reply;
}

// onLine runs with the port's lock held, so it must not send a command of its own: the lock is not
// recursive and the thread would block on itself. An exception from it ends the exchange and
// releases the lock.
void VNA::exec_lines(const std::string& command, const std::function<void(std::string_view)>& onLine,
                     double wait) {
    log_->debug("exec_command({})", command);
    check_ascii(command);
    QMutexLocker locker(&serial->lock);
    // Leftovers of an exchange that failed could hold a prompt, which would end this reply before
    // it began.
    drain_serial(*serial);
    log_->debug("Max retries: {}", _max_retries(bandwidth, datapoints));
    const double started = monotonic_seconds();
    const double deadline = started + replySeconds(wait);
    serial->write(command + "\r");
    size_t lines = 0;
    size_t bytes = 0;
    for (;;) {
        // The prompt has no line end. Without naming it here, readLine would hold it back until
        // the deadline on every command.
        const std::string raw = serial->readLine(deadline, PROMPT);
        bytes += raw.size();
        if (bytes > MAX_REPLY_BYTES) {
            throw IoError(fmt::format("The reply to \"{}\" did not end with a prompt within {} bytes",
                                      command, MAX_REPLY_BYTES));
        }
        check_ascii(raw);
        const std::string_view line = strip(raw);
        if (line.starts_with("ch>")) {
            log_->debug("Reply to {} in {:.3f} s", command, monotonic_seconds() - started);
            return;
        }
        // A line cut short by the deadline is no reply line.
        const double now = monotonic_seconds();
        if ((!raw.ends_with('\n') && now >= deadline) || now > deadline + LATE_LINES_SECONDS) {
            throw IoError("too many retries");
        }
        // Blank lines neither reach onLine nor count towards MAX_REPLY_LINES.
        if (line.empty()) {
            continue;
        }
        if (++lines > MAX_REPLY_LINES) {
            throw IoError("too many reply lines");
        }
        // The shell echoes the command. This drops the echo, along with any later line equal to
        // the command.
        if (line == command) {
            continue;
        }
        onLine(line);
    }
}

void VNA::read_features() {
    // Split into words so that a command is matched whole: "bandwidth" inside a longer word does
    // not count.
    helpWords_ = split_words(join_lines(exec_command("help"), " "));
    const auto has = [this](std::string_view word) {
        return std::find(helpWords_.begin(), helpWords_.end(), word) != helpWords_.end();
    };
    if (has("capture")) {
        features.insert("Screenshots");
    }
    if (has("bandwidth")) {
        features.insert("Bandwidth");
        const std::string reply = join_lines(exec_command("bandwidth"), " ");
        // A reply with "Hz)" marks firmware that takes a divider instead of a width in hertz.
        // get_bandwidths() and set_bandwidth() follow this flag, so they must run after it is set.
        if (reply.find("Hz)") != std::string::npos) {
            dividerMethod_ = true;
        }
    }
    if (valid_datapoints.size() > 1) {
        features.insert("Customizable data points");
    }
    // measureSegment needs both commands to hold a pass; one alone counts as neither.
    pauseResume_ = has("pause") && has("resume");
}

std::vector<int> VNA::get_bandwidths() {
    log_->debug("get bandwidths");
    if (dividerMethod_) {
        std::vector<int> result;
        for (const auto& row : DIVIDER_BANDWIDTHS) {
            result.push_back(row.hz);
        }
        return result;
    }
    return parse_bandwidth_usage(join_lines(exec_command("bandwidth"), " "));
}

// bw is in hertz for both kinds of firmware; with dividers it must be a width from the table,
// whose divider is sent in its place.
void VNA::set_bandwidth(int bw) {
    int value = bw;
    if (dividerMethod_) {
        const auto* row = std::find_if(std::begin(DIVIDER_BANDWIDTHS), std::end(DIVIDER_BANDWIDTHS),
                                       [bw](const DividerBandwidth& r) { return r.hz == bw; });
        if (row == std::end(DIVIDER_BANDWIDTHS)) {
            throw ValueError(fmt::format("Unsupported bandwidth: {}", bw));
        }
        value = row->divider;
    }
    const std::string reply = join_lines(exec_command(fmt::format("bandwidth {}", value)), " ");
    // Without dividers, silence means success and reply text is taken as an error. The divider
    // kind may answer with text, so its reply is ignored.
    if (!dividerMethod_ && !reply.empty()) {
        throw IoError(fmt::format("set_bandwith({}: {}", bw, reply));
    }
    // Recorded only after the device took it, and in hertz, because _max_retries computes the
    // reply time from it.
    bandwidth = bw;
}

std::vector<int64_t> VNA::readFrequencies() {
    std::vector<int64_t> result;
    // One line that is no whole number throws ValueError and loses the list, unlike value lines,
    // which are set aside as unreadable.
    for (const std::string& line : readValues("frequencies")) {
        result.push_back(parse_whole_number(line));
    }
    return result;
}

void VNA::resetSweep(int64_t, int64_t) {}

std::string VNA::getCalibration() {
    return join_lines(exec_command("cal"), " ");
}

QImage VNA::getScreenshot() {
    return {};
}

void VNA::flushSerialBuffers() {
    if (!connected()) {
        return;
    }
    QMutexLocker locker(&serial->lock);
    // The line ends complete a half-typed command in the device's shell. The pause lets its answer
    // arrive, so that the reset discards it too.
    serial->write("\r\n\r\n");
    sleep_seconds(0.1);
    serial->resetInputBuffer();
    serial->resetOutputBuffer();
    sleep_seconds(0.1);
}

std::string VNA::readFirmware() {
    std::string result = join_lines(exec_command("info"), "\n");
    log_->debug("result:\n{}", result);
    return result;
}

std::vector<std::string> VNA::readValues(const std::string& value) {
    log_->debug("VNA reading {}", value);
    std::vector<std::string> result = exec_command(value);
    log_->debug("VNA done reading {} ({} values)", value, result.size());
    return result;
}

Version VNA::readVersion() {
    const std::vector<std::string> result = exec_command("version");
    log_->debug("result:\n{}", fmt::join(result, ", "));
    // Only the first line is parsed; a reply without lines yields a Version made from an empty
    // string.
    return Version(result.empty() ? std::string() : result.front());
}

void VNA::setSweep(int64_t start, int64_t stop) {
    sendSweep(start, stop);
}

void VNA::sendSweep(int64_t start, int64_t stop) {
    // Read once, so the count sent and the count recorded agree even if datapoints changes
    // meanwhile.
    const int points = datapoints;
    // Forgotten first: should the command fail, the device's range is not known.
    sweptRange_.reset();
    // If this throws, sweptRange_ stays empty, and the next measureSegment without pause support
    // treats its range as changed and waits a pass out.
    exec_command(fmt::format("sweep {} {} {}", start, stop, points));
    sweptRange_ = Range{start, stop, points};
}

namespace {

// A line that does not parse goes to segment.unreadable with the number of its list, so values may
// end up shorter than the frequencies.
void append_data_lines(const std::vector<std::string>& lines, int parameter, std::vector<Complex>& values,
                       MeasuredSegment& segment) {
    values.reserve(lines.size());
    for (const std::string& line : lines) {
        if (const std::optional<Complex> value = parse_value_pair(line)) {
            values.push_back(*value);
        } else {
            segment.unreadable.push_back({parameter, line});
        }
    }
}

} // namespace

void VNA::awaitPass() {
    // The reply matters only for its timing; its lines are dropped as they arrive.
    exec_lines("data 0", [](std::string_view) {});
}

// The firmware sweeps on its own, each point overwriting its place in the lists as measured.
// "data" waits for the pass under way to end; "pause" lets it end and starts no other; a new
// range applies at once, also to the rest of a pass under way, which then mixes two ranges.
MeasuredSegment VNA::measureSegment(int64_t start, int64_t stop, const PointProgress& progress) {
    if (!pauseResume_) {
        // Each list then comes from a pass of its own, both passes whole and of the new range:
        // a pass under way when the range changed is waited out first.
        const bool changed = sweptRange_ != Range{start, stop, datapoints.load()};
        // The comparison above has to come first, because setSweep records the new range in
        // sweptRange_ and would make it look unchanged.
        setSweep(start, stop);
        if (changed) {
            awaitPass();
        }
        return readLists(progress);
    }
    // The range changes while nothing is measured; the one pass after "resume" is whole, of the
    // new range, and held for the reads.
    exec_command("pause");
    // After "pause" the pass under way still runs to its end; the range may change only once this
    // read has returned.
    awaitPass();
    setSweep(start, stop);
    // "resume" starts a pass and the "pause" right behind it lets that pass finish but no second
    // one start, so both value lists come from the same pass.
    exec_command("resume");
    exec_command("pause");
    return readLists(progress);
}

MeasuredSegment VNA::readLists(const PointProgress& progress) {
    MeasuredSegment segment;
    segment.frequencies = readFrequencies();
    // The values arrive with "data 0"; each of its lines is one point.
    const size_t expected = segment.frequencies.size();
    std::vector<std::string> lines;
    log_->debug("VNA reading data 0");
    // progress is called from inside the exchange, with the lock held, and counts lines before
    // they are parsed, so unreadable ones are included.
    exec_lines("data 0", [&](std::string_view line) {
        lines.emplace_back(line);
        if (progress) {
            progress(lines.size(), expected);
        }
    });
    log_->debug("VNA done reading data 0 ({} values)", lines.size());
    // Parsing waits until the reply is complete, which leaves the exchange itself nothing to do
    // but collect lines.
    append_data_lines(lines, 0, segment.s11, segment);
    append_data_lines(readValues("data 1"), 1, segment.s21, segment);
    return segment;
}

FrequencyLimits VNA::limits() const {
    const auto [fewest, most] = std::minmax_element(valid_datapoints.begin(), valid_datapoints.end());
    // The device's own figure can lower the maximum but not raise it. With 101 to 401 valid, a
    // reported 201 gives 101 to 201; a reported 51 pulls the minimum down as well and gives 51 to
    // 51.
    const int maxPoints = reportedMaxPoints_ > 0 ? std::min(*most, reportedMaxPoints_) : *most;
    return {minHz_, maxHz_, std::min(*fewest, maxPoints), maxPoints, SANE_SEGMENTS};
}

void VNA::useInfo(std::string_view info) {
    // Text without a usable count stores 0 and so lifts a cap set by an earlier call.
    reportedMaxPoints_ = info_max_points(info);
}
