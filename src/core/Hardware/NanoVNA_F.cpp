/*
 * Gives the -F its range and screen size and puts its screen capture back in order. The values are
 * set after the base constructor and before construct(), which starts the exchange with the
 * device; getScreenshot() later passes the decoded capture through arrangeScreenshot().
 */
#include "NanoVNA_F.hpp"

#include "core/Logging.hpp"

NanoVNA_F::NanoVNA_F(std::shared_ptr<Interface> iface)
    : NanoVNA(std::move(iface), Deferred{}) {
    name = "NanoVNA-F";
    minHz_ = 10000;
    maxHz_ = 1500000000;
    screenwidth = 800;
    screenheight = 480;
    nlog_ = Logging::get("Hardware.NanoVNA_F");
    construct();
}

void NanoVNA_F::useInfo(std::string_view info) {
    NanoVNA::useInfo(info);
    // The F V2 shares the firmware family but reaches 3 GHz.
    if (info.find("NanoVNA-F V2") != std::string_view::npos) {
        minHz_ = 50000;
        maxHz_ = 3000000000;
    }
}

QImage NanoVNA_F::arrangeScreenshot(QImage captured) const {
    return deinterleave_quadrants(captured);
}

QImage deinterleave_quadrants(const QImage& captured) {
    const int width = captured.width();
    const int height = captured.height();
    const QImage source = captured.convertToFormat(QImage::Format_ARGB32);
    QImage out(width, height, QImage::Format_ARGB32);
    const int halfW = width / 2;
    const int halfH = height / 2;
    for (int y = 0; y < height; ++y) {
        auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // For 800 x 480, output pixel (3, 5) comes from column 1 + 400 = 401 and row 2 + 240 =
            // 242.
            const int sx = x / 2 + (y % 2) * halfW;
            const int sy = y / 2 + (x % 2) * halfH;
            dst[x] = reinterpret_cast<const QRgb*>(source.constScanLine(sy))[sx];
        }
    }
    return out;
}
