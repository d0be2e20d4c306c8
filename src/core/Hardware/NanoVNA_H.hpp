/*
 * Declares a NanoVNA variant, built directly or through a subclass.
 */
#pragma once
#include "core/Hardware/NanoVNA.hpp"

class NanoVNA_H : public NanoVNA {
public:
    explicit NanoVNA_H(std::shared_ptr<Interface> iface);

protected:
    NanoVNA_H(std::shared_ptr<Interface> iface, Deferred);
};
