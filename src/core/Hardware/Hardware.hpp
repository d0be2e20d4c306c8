#pragma once
// Device discovery: the USB identifiers of the instruments, the list of candidate ports,
// and the detection of protocol and firmware family on an opened port.
#include "core/Hardware/Serial.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class VNA;

struct USBDevice {
    uint16_t vid;
    uint16_t pid;
    const char* name;
};

inline constexpr USBDevice USBDEVICETYPES[] = {
    {0x0483, 0x5740, "NanoVNA"},
    {0x16C0, 0x0483, "AVNA"},
    {0x04B4, 0x0008, "S-A-A-2"},
};

inline constexpr int RETRIES = 3;
inline constexpr double WAIT = 0.05;

// One port as the system enumerates it.
struct PortRecord {
    std::string device;
    std::optional<uint16_t> vid;
    std::optional<uint16_t> pid;
    std::string hwid;
};

// Windows lists the V2 without USB identifiers but with this instance id; give it the
// V2's identifiers so that the table finds it. Other systems leave records as they are.
PortRecord apply_v2_hwid_fix(PortRecord record, bool windows);
// Interfaces (type "serial", not opened) for the records that match the table, in order.
std::vector<std::shared_ptr<Interface>> interfaces_for(const std::vector<PortRecord>& records, bool windows);

std::vector<std::shared_ptr<Interface>> get_interfaces();
// The protocol a device's answer to a lone CR shows: "v1", "vh", "v2", or "" for nothing
// recognised (and for anything that is not ASCII).
std::string detection_answer_version(std::string_view answer);
// "v1", "v2", "vh" or "" for nothing recognised. The caller holds the port's lock.
std::string detect_version(SerialPort& port);
// The device's answer to "info", lines joined with line feeds; "" on failure.
std::string get_info(SerialPort& port);
// Device classes of the text protocol, told apart by the "info" answer.
enum class InfoFamily { AVNA, NanoVNA_H4, NanoVNA_H, NanoVNA_F, NanoVNA, Unknown };
// The class an info text names; Unknown (a plain NanoVNA is used then) for anything else.
InfoFamily info_family(std::string_view info);
// The device object for an opened interface; may throw the constructors' I/O errors.
std::shared_ptr<VNA> get_VNA(const std::shared_ptr<Interface>& iface);
