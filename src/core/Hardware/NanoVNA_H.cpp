#include "NanoVNA_H.hpp"

#include "core/Logging.hpp"

NanoVNA_H::NanoVNA_H(std::shared_ptr<Interface> iface, Deferred)
    : NanoVNA(std::move(iface), Deferred{}) {
    name = "NanoVNA-H";
    nlog_ = Logging::get("Hardware.NanoVNA_H");
}

NanoVNA_H::NanoVNA_H(std::shared_ptr<Interface> iface)
    : NanoVNA_H(std::move(iface), Deferred{}) {
    construct();
}
