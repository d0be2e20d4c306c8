#pragma once
// The -F: an 800 x 480 screen whose capture holds four interleaved quarter images.
#include "core/Hardware/NanoVNA.hpp"

class NanoVNA_F : public NanoVNA {
public:
    explicit NanoVNA_F(std::shared_ptr<Interface> iface);

    void useInfo(std::string_view info) override;

protected:
    QImage arrangeScreenshot(QImage captured) const override;
};

// Output pixel (X, Y) comes from captured column X/2 + (Y%2)*W/2, row Y/2 + (X%2)*H/2.
QImage deinterleave_quadrants(const QImage& captured);
