#pragma once
// The -H4: a larger screen, up to 201 points, and always a scan command.
#include "core/Hardware/NanoVNA_H.hpp"

class NanoVNA_H4 : public NanoVNA_H {
public:
    explicit NanoVNA_H4(std::shared_ptr<Interface> iface);
};
