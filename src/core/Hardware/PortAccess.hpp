#pragma once
// Why a serial port refused to open for lack of permission, and what the user can do about
// it. On Linux the instruments' ports belong to a group (usually "dialout") whose members
// may read and write them; a user outside it is refused.
#include <optional>
#include <string>

// What decides access to a port, as seen by this process.
struct PortAccess {
    std::string user;  // who runs the program
    std::string owner; // the port's owning user
    std::string group; // the port's owning group
    unsigned mode = 0; // permission bits, e.g. 0660
    bool isOwner = false;
    bool inGroup = false;           // the process holds the group now
    bool inGroupAfterLogin = false; // the user is listed in the group (maybe since this login)
};

// The facts of the device file at path; empty when it cannot be examined.
std::optional<PortAccess> port_access(const std::string& path);

// One or more lines for the user: what keeps them from the port and what to do.
std::string denied_access_advice(const PortAccess& access);

// denied_access_advice for the device file at path, or a general hint when it cannot be examined.
std::string denied_access_advice(const std::string& path);
