#pragma once
// The AVNA: the text protocol with the plain "sweep" command and no screen.
#include "core/Hardware/VNA.hpp"

class AVNA : public VNA {
public:
    explicit AVNA(std::shared_ptr<Interface> iface);

    void resetSweep(int64_t start, int64_t stop) override;
};
