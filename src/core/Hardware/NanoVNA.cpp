#include "NanoVNA.hpp"

#include "core/Errors.hpp"
#include "core/Logging.hpp"

#include <QMutexLocker>
#include <fmt/format.h>

namespace {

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
    if (version >= Version(0, 7, 1)) {
        features.insert("Scan mask command");
        sweep_method = "scan_mask";
        nlog_->debug("Using scan mask command.");
    } else if (version >= Version(0, 2, 0)) {
        features.insert("Scan command");
        sweep_method = "scan";
        nlog_->debug("Using new scan command.");
    }
}

void NanoVNA::setSweep(int64_t newStart, int64_t newStop) {
    start = newStart;
    stop = newStop;
    if (sweep_method == "sweep") {
        exec_command(fmt::format("sweep {} {} {}", start, stop, datapoints.load()));
    } else if (sweep_method == "scan") {
        exec_command(fmt::format("scan {} {} {}", start, stop, datapoints.load()));
    }
}

void NanoVNA::resetSweep(int64_t newStart, int64_t newStop) {
    exec_command(fmt::format("sweep {} {} {}", newStart, newStop, datapoints.load()));
    exec_command("resume");
}

std::vector<int64_t> NanoVNA::readFrequencies() {
    nlog_->debug("readFrequencies: {}", sweep_method);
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
