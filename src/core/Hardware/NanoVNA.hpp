#pragma once
// The NanoVNA family's text protocol: the sweep method chosen by firmware version (plain
// "sweep", "scan", or "scan" with an output mask, read in binary form where the firmware offers
// "scan_bin") and the screen capture.
#include "core/Hardware/VNA.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

class NanoVNA : public VNA {
public:
    explicit NanoVNA(std::shared_ptr<Interface> iface);

    void read_features() override;
    void setSweep(int64_t start, int64_t stop) override;
    void resetSweep(int64_t start, int64_t stop) override;
    std::vector<int64_t> readFrequencies() override;
    std::vector<std::string> readValues(const std::string& value) override;
    QImage getScreenshot() override;
    // With the scan mask, one scan gives frequencies, S11 and S21 of the same sweep.
    MeasuredSegment measureSegment(int64_t start, int64_t stop, const PointProgress& progress) override;

    // Whether scans are read in binary form: the firmware lists "scan_bin" and has not answered
    // it wrongly.
    bool binaryScan() const { return binaryScan_; }

    std::string sweep_method = "sweep";
    int64_t start = 27000000;
    int64_t stop = 30000000;
    int screenwidth = 320;
    int screenheight = 240;

protected:
    // For subclasses that set their class values first; they call construct() themselves.
    NanoVNA(std::shared_ptr<Interface> iface, Deferred);
    void construct();
    // Turns the decoded capture into the screen image; the -F overrides it.
    virtual QImage arrangeScreenshot(QImage captured) const { return captured; }

    std::shared_ptr<spdlog::logger> nlog_;

private:
    MeasuredSegment scanText(int points, const PointProgress& progress);
    MeasuredSegment scanBinary(int points, const PointProgress& progress);
    // Reads on until the reply's prompt (and a moment of quiet after it), or the deadline.
    void skipReply(double deadline);

    std::vector<std::pair<std::string, std::string>> scanMaskCache_;
    bool binaryScan_ = false;
};

// One line of the "scan ... 0b110" reply: "s11re s11im s21re s21im" (blanks or tabs, further
// fields ignored) as the two "re im" data lines the sweep task reads. ValueError for fewer
// than four fields.
std::pair<std::string, std::string> parse_scan_mask_line(std::string_view line);

// One big-endian RGB 5-6-5 pixel as opaque ARGB, each colour's bits at the top of its byte.
constexpr uint32_t rgb565_to_argb(uint16_t v) {
    return 0xFF000000u + (static_cast<uint32_t>(v & 0xF800) << 8) + (static_cast<uint32_t>(v & 0x07E0) << 5) +
           (static_cast<uint32_t>(v & 0x001F) << 3);
}
// A width x height image from the raw capture (rows from the top, 2 bytes per pixel, high
// byte first). The data must hold width * height * 2 bytes.
QImage rgb565_image(std::string_view data, int width, int height);
