// Band plan entries "name;start;end" read from the band settings file.
#include "core/Settings/Bands.hpp"

#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Band band;
    if (!BandsModel::fromStoredText(text, band)) {
        return 0;
    }
    // What was read is stored and read back unchanged.
    Band back;
    if (band.start < 0 || band.end < 0 || !BandsModel::fromStoredText(BandsModel::toStoredText(band), back) ||
        !(back == band)) {
        std::abort();
    }
    return 0;
}
