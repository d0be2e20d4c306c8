/*
 * Sets the -H4's own values, then runs construct().
 */
#include "NanoVNA_H4.hpp"

#include "core/Logging.hpp"

NanoVNA_H4::NanoVNA_H4(std::shared_ptr<Interface> iface)
    : NanoVNA_H(std::move(iface), Deferred{}) {
    name = "NanoVNA-H4";
    valid_datapoints = {101, 11, 51, 201};
    screenwidth = 480;
    screenheight = 320;
    nlog_ = Logging::get("Hardware.NanoVNA_H4");
    construct();
    // Comes after construct(), which leaves "sweep" for older firmware.
    sweep_method = features.count("Scan mask command") ? "scan_mask" : "scan";
}
