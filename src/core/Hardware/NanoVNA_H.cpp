#include "NanoVNA_H.hpp"

#include "core/Logging.hpp"

NanoVNA_H::NanoVNA_H(std::shared_ptr<Interface> iface, Deferred)
    : NanoVNA(std::move(iface), Deferred{}) {
    name = "NanoVNA-H";
    // The -H and -H4 as their makers document them.
    minHz_ = 10000;
    maxHz_ = 1500000000;
    nlog_ = Logging::get("Hardware.NanoVNA_H");
}

NanoVNA_H::NanoVNA_H(std::shared_ptr<Interface> iface)
    : NanoVNA_H(std::move(iface), Deferred{}) {
    construct();
}
