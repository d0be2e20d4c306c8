// The deterministic test picture behind the simulated "capture" command.
#include "sim/SimulatedInstrument.hpp"

namespace {

constexpr uint16_t rgb565(int r5, int g6, int b5) {
    return static_cast<uint16_t>(((r5 & 0x1F) << 11) | ((g6 & 0x3F) << 5) | (b5 & 0x1F));
}

// Top quarter: eight colour bars; then ramps of red, green and blue through every level of
// their field; at the bottom a pattern that mixes all bits. The top-left pixel is white and
// the top-right black so a mirrored or shifted decode shows at once.
uint16_t testPixel(int x, int y, int w, int h) {
    static constexpr uint16_t bars[8] = {0xFFFF,
                                         rgb565(31, 63, 0),
                                         rgb565(0, 63, 31),
                                         rgb565(0, 63, 0),
                                         rgb565(31, 0, 31),
                                         rgb565(31, 0, 0),
                                         rgb565(0, 0, 31),
                                         0x0000};
    const int band = y * 8 / h;
    if (band < 2) {
        return bars[x * 8 / w];
    }
    if (band == 2) {
        return rgb565(x * 32 / w, 0, 0);
    }
    if (band == 3) {
        return rgb565(0, x * 64 / w, 0);
    }
    if (band == 4) {
        return rgb565(0, 0, x * 32 / w);
    }
    return static_cast<uint16_t>((x * 2654435761u) ^ (y * 40503u) ^ ((x + y) << 3));
}

struct Size {
    int w;
    int h;
};

Size screenSize(SimKind kind) {
    switch (kind) {
    case SimKind::NanoVNA_H4:
        return {480, 320};
    case SimKind::NanoVNA_F:
        return {800, 480};
    case SimKind::AVNA:
    case SimKind::V2:
        return {0, 0};
    default:
        return {320, 240};
    }
}

} // namespace

SimScreen SimulatedInstrument::screen(SimKind kind) {
    const Size size = screenSize(kind);
    SimScreen s{size.w, size.h, {}};
    s.pixels.resize(static_cast<size_t>(size.w) * size.h);
    for (int y = 0; y < size.h; ++y) {
        for (int x = 0; x < size.w; ++x) {
            s.pixels[static_cast<size_t>(y) * size.w + x] = testPixel(x, y, size.w, size.h);
        }
    }
    return s;
}

std::vector<uint8_t> SimulatedInstrument::captureBytes(SimKind kind) {
    const SimScreen s = screen(kind);
    std::vector<uint16_t> raw = s.pixels;
    if (kind == SimKind::NanoVNA_F) {
        // Four quarter images, one per pixel phase: displayed (X, Y) sits in the capture at
        // column X/2 + (Y%2) * w/2, row Y/2 + (X%2) * h/2.
        const int qw = s.width / 2;
        const int qh = s.height / 2;
        for (int y = 0; y < s.height; ++y) {
            for (int x = 0; x < s.width; ++x) {
                const int cx = x / 2 + (y % 2) * qw;
                const int cy = y / 2 + (x % 2) * qh;
                raw[static_cast<size_t>(cy) * s.width + cx] = s.pixels[static_cast<size_t>(y) * s.width + x];
            }
        }
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(raw.size() * 2);
    for (uint16_t v : raw) {
        bytes.push_back(static_cast<uint8_t>(v >> 8));
        bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    return bytes;
}
