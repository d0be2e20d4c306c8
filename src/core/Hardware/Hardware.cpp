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
#include <cctype>
#include <chrono>
#include <fmt/format.h>

namespace {

std::shared_ptr<spdlog::logger> hlog() {
    return Logging::get("Hardware.Hardware");
}

// Longest wait for a whole "info" reply; a real device answers at once.
constexpr int INFO_SECONDS = 5;

bool is_ascii(std::string_view text) {
    for (char c : text) {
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
        if (!d.vid || !d.pid) {
            continue;
        }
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
    std::string text;
    for (int attempt = 1; attempt <= RETRIES; ++attempt) {
        drain_serial(port);
        port.write("\r");
        sleep_seconds(0.05);
        const std::string data = port.read(128);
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
    port.write("info\r");
    std::string result;
    int retries = 0;
    // A device that streams lines without ever prompting must not keep us here.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(INFO_SECONDS);
    for (int lines = 0; lines < 1000 && std::chrono::steady_clock::now() < deadline; ++lines) {
        const std::string raw = port.readLine();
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
        if (line.empty()) {
            if (++retries > RETRIES) {
                return "";
            }
            sleep_seconds(WAIT);
            continue;
        }
        if (line == "info") {
            continue;
        }
        if (line.starts_with("ch>")) {
            hlog()->debug("Needed retries: {}", retries);
            return result;
        }
        if (!result.empty()) {
            result += '\n';
        }
        result += line;
    }
    return "";
}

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
        QMutexLocker locker(&iface->lock);
        vnaVersion = detect_version(*iface);
    }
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
    switch (info_family(info)) {
    case InfoFamily::AVNA:
        log->info("Type: AVNA");
        return std::make_shared<AVNA>(iface);
    case InfoFamily::NanoVNA_H4:
        log->info("Type: NanoVNA-H4");
        return std::make_shared<NanoVNA_H4>(iface);
    case InfoFamily::NanoVNA_H:
        log->info("Type: NanoVNA-H");
        return std::make_shared<NanoVNA_H>(iface);
    case InfoFamily::NanoVNA_F:
        log->info("Type: NanoVNA-F");
        return std::make_shared<NanoVNA_F>(iface);
    case InfoFamily::NanoVNA:
        log->info("Type: Generic NanoVNA");
        return std::make_shared<NanoVNA>(iface);
    case InfoFamily::Unknown:
        break;
    }
    log->warn("Did not recognize NanoVNA type from firmware.");
    return std::make_shared<NanoVNA>(iface);
}
