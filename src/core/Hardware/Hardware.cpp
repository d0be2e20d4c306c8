/*
 * Finds candidate serial ports by their USB identifiers and works out which device class an opened
 * port needs. Enumerated ports become PortRecords, and those that match the table become
 * Interfaces that are not yet opened. Once one is open, get_VNA sends a lone CR to learn the
 * protocol and, unless that shows a V2, sends "info" to choose among the text-protocol classes.
 * Both exchanges drain the port before they write, so that leftover bytes are not taken for the
 * answer, and both are bounded in time.
 */
#include "Hardware.hpp"

#include "core/Hardware/AVNA.hpp"
#include "core/Hardware/NanoVNA.hpp"
#include "core/Hardware/NanoVNA_F.hpp"
#include "core/Hardware/NanoVNA_H.hpp"
#include "core/Hardware/NanoVNA_H4.hpp"
#include "core/Hardware/NanoVNA_V2.hpp"
#include "core/Logging.hpp"

#include <QMutexLocker>
#include <QSerialPortInfo>
#include <algorithm>
#include <cctype>
#include <fmt/format.h>

namespace {

std::shared_ptr<spdlog::logger> hlog() {
    return Logging::get("Hardware.Hardware");
}

// Longest wait for a whole "info" reply; a real device answers at once.
constexpr double INFO_SECONDS = 5.0;
// Silence tolerated before an answer counts as missing: the empty reads the exchanges once
// allowed, each the port's time-out plus WAIT.
double silence_seconds(const SerialPort& port, int emptyReads) {
    // In seconds: with a port time-out of 0.2 s, the four empty reads get_info allows come to 4 *
    // (0.05 + 0.2) = 1 s.
    return emptyReads * (WAIT + port.timeout());
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the comparison
        // without the cast.
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

} // namespace

PortRecord apply_v2_hwid_fix(PortRecord record, bool windows) {
    if (windows && !record.vid && record.hwid == "PORTS\\VID_04B4&PID_0008\\DEMO") {
        record.vid = 0x04B4;
        record.pid = 0x0008;
    }
    return record;
}

std::vector<std::shared_ptr<Interface>> interfaces_for(const std::vector<PortRecord>& records, bool windows) {
    std::vector<std::shared_ptr<Interface>> result;
    for (const PortRecord& raw : records) {
        const PortRecord d = apply_v2_hwid_fix(raw, windows);
        // This tests whether the identifiers are present, not whether they are nonzero; a port
        // lacking either one cannot be matched.
        if (!d.vid || !d.pid) {
            continue;
        }
        // The pairs in the table all differ, so a record yields at most one interface although the
        // loop runs on after a match.
        for (const USBDevice& t : USBDEVICETYPES) {
            if (t.vid != *d.vid || t.pid != *d.pid) {
                continue;
            }
            hlog()->debug("Found {} USB:({:04x}:{:04x}) on port {}", t.name, *d.vid, *d.pid, d.device);
            auto iface = std::make_shared<Interface>("serial", t.name);
            iface->setPort(d.device);
            result.push_back(std::move(iface));
        }
    }
    return result;
}

std::vector<std::shared_ptr<Interface>> get_interfaces() {
    std::vector<PortRecord> records;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        PortRecord r;
        r.device = info.systemLocation().toStdString();
        // Without this check a missing identifier would be stored as 0 and count as present in
        // interfaces_for.
        if (info.hasVendorIdentifier()) {
            r.vid = info.vendorIdentifier();
        }
        if (info.hasProductIdentifier()) {
            r.pid = info.productIdentifier();
        }
        records.push_back(std::move(r));
    }
#ifdef Q_OS_WIN
    constexpr bool windows = true;
#else
    constexpr bool windows = false;
#endif
    return interfaces_for(records, windows);
}

// Only the start of the answer is tested, so detect_version can call this on a reply that is still
// growing: "\r\nch" gives "" and "\r\nch> " gives "vh".
std::string detection_answer_version(std::string_view answer) {
    if (!is_ascii(answer)) {
        return "";
    }
    if (answer.starts_with("ch> ")) {
        return "v1";
    }
    if (answer.starts_with("\r\nch> ")) {
        return "vh";
    }
    if (answer.starts_with("2")) {
        return "v2";
    }
    return "";
}

std::string detect_version(SerialPort& port) {
    constexpr size_t ANSWER_BYTES = 128;
    std::string text;
    for (int attempt = 1; attempt <= RETRIES; ++attempt) {
        drain_serial(port);
        port.write("\r");
        // Read until the answer is recognised or ends in a prompt, not for a fixed time.
        const double deadline = monotonic_seconds() + silence_seconds(port, 1);
        std::string data;
        // The deadline is set once per attempt, so an answer that trickles in does not extend it;
        // 128 bytes is the other limit.
        while (data.size() < ANSWER_BYTES) {
            const std::string got = port.readAvailable(ANSWER_BYTES - data.size(), deadline);
            if (got.empty()) {
                break;
            }
            data += got;
            // A prompt at the end stops the reading even when the start is not recognised, so the
            // next attempt begins without waiting out the deadline.
            if (!detection_answer_version(data).empty() || data.ends_with("ch> ")) {
                break;
            }
        }
        // A reply with other bytes is dropped whole, which also keeps them out of the error
        // message below.
        text = is_ascii(data) ? data : std::string();
        if (std::string version = detection_answer_version(text); !version.empty()) {
            return version;
        }
        hlog()->debug("Retry detection: {}", attempt);
    }
    hlog()->error("No VNA detected. Hardware responded to CR with: {}", text);
    return "";
}

std::string get_info(SerialPort& port) {
    drain_serial(port);
    const double started = monotonic_seconds();
    port.write("info\r");
    std::string result;
    // A device that streams lines without ever prompting must not keep us here.
    const double deadline = started + INFO_SECONDS;
    const double silence = silence_seconds(port, RETRIES + 1);
    // Three limits apply: 1000 lines, INFO_SECONDS for the whole reply, and the silence allowed
    // before each line. Text is returned only when the prompt is reached; otherwise the lines
    // gathered so far are discarded.
    for (int lines = 0; lines < 1000 && monotonic_seconds() < deadline; ++lines) {
        const double lineDeadline = std::min(deadline, monotonic_seconds() + silence);
        const std::string raw = port.readLine(lineDeadline, "ch> ");
        if (!is_ascii(raw)) {
            return "";
        }
        std::string_view line = raw;
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.front()))) {
            line.remove_prefix(1);
        }
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) {
            line.remove_suffix(1);
        }
        // The trimming above has removed the blank after the prompt, so it is compared without
        // one.
        if (line.starts_with("ch>")) {
            hlog()->debug("Info reply in {:.3f} s", monotonic_seconds() - started);
            return result;
        }
        // The prompt has no line feed either, so it has to be recognised before this test.
        if (!raw.ends_with('\n') && monotonic_seconds() >= lineDeadline) {
            return ""; // silent for too long
        }
        // Skips blank lines and the device's echo of the command.
        if (line.empty() || line == "info") {
            continue;
        }
        if (!result.empty()) {
            result += '\n';
        }
        result += line;
    }
    return "";
}

// The order matters because the names contain each other: "NanoVNA-H 4" also contains "NanoVNA-H"
// and "NanoVNA", so the longer name must be tried first.
InfoFamily info_family(std::string_view info) {
    const auto has = [info](std::string_view what) { return info.find(what) != std::string_view::npos; };
    if (has("AVNA + Teensy")) {
        return InfoFamily::AVNA;
    }
    if (has("NanoVNA-H 4")) {
        return InfoFamily::NanoVNA_H4;
    }
    if (has("NanoVNA-H")) {
        return InfoFamily::NanoVNA_H;
    }
    if (has("NanoVNA-F")) {
        return InfoFamily::NanoVNA_F;
    }
    if (has("NanoVNA")) {
        return InfoFamily::NanoVNA;
    }
    return InfoFamily::Unknown;
}

std::shared_ptr<VNA> get_VNA(const std::shared_ptr<Interface>& iface) {
    auto log = hlog();
    log->info("Finding correct VNA type...");
    std::string vnaVersion;
    {
        // The lock is held for each exchange separately and released before the device object is
        // constructed.
        QMutexLocker locker(&iface->lock);
        vnaVersion = detect_version(*iface);
    }
    // Only "v2" skips the info query; "v1", "vh" and an unrecognised answer all go on to it.
    if (vnaVersion == "v2") {
        log->info("Type: NanoVNA-V2");
        return std::make_shared<NanoVNA_V2>(iface);
    }
    log->info("Finding firmware variant...");
    std::string info;
    {
        QMutexLocker locker(&iface->lock);
        info = get_info(*iface);
    }
    std::shared_ptr<VNA> device;
    switch (info_family(info)) {
    case InfoFamily::AVNA:
        log->info("Type: AVNA");
        device = std::make_shared<AVNA>(iface);
        break;
    case InfoFamily::NanoVNA_H4:
        log->info("Type: NanoVNA-H4");
        device = std::make_shared<NanoVNA_H4>(iface);
        break;
    case InfoFamily::NanoVNA_H:
        log->info("Type: NanoVNA-H");
        device = std::make_shared<NanoVNA_H>(iface);
        break;
    case InfoFamily::NanoVNA_F:
        log->info("Type: NanoVNA-F");
        device = std::make_shared<NanoVNA_F>(iface);
        break;
    case InfoFamily::NanoVNA:
        log->info("Type: Generic NanoVNA");
        device = std::make_shared<NanoVNA>(iface);
        break;
    case InfoFamily::Unknown:
        log->warn("Did not recognize NanoVNA type from firmware.");
        device = std::make_shared<NanoVNA>(iface);
        break;
    }
    // Hands over the text already read for the choice of class; it is empty when get_info failed,
    // in which case the class is the generic NanoVNA.
    device->useInfo(info);
    return device;
}
