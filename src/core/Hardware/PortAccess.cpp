/*
 * Turns the ownership and permission bits of a device file into advice for a user who was refused.
 * port_access takes a snapshot: it stats the path, asks the user and group databases for names,
 * and compares the file's group with the groups of the process and of the user's entry.
 * denied_access_advice reads that snapshot alone and picks one text, first by group membership,
 * then by the permission class that applies. The form taking a path joins the two and falls back
 * to a general hint when the snapshot fails.
 */
#include "PortAccess.hpp"

#include <algorithm>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The entry's strings point into buf, so the name is copied into the returned string before buf
// goes. An id without an entry, or a failed lookup, yields the number as text, such as "1000".
std::string userName(uid_t uid) {
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(uid);
}

std::string groupName(gid_t gid) {
    std::vector<char> buf(65536);
    group entry{};
    group* found = nullptr;
    if (::getgrgid_r(gid, &entry, buf.data(), buf.size(), &found) == 0 && found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(gid);
}

bool processHoldsGroup(gid_t gid) {
    // The effective group is compared on its own because POSIX leaves open whether getgroups lists
    // it.
    if (::getegid() == gid) {
        return true;
    }
    const int n = ::getgroups(0, nullptr);
    if (n <= 0) {
        return false;
    }
    std::vector<gid_t> groups(static_cast<size_t>(n));
    const int got = ::getgroups(n, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The groups the user database gives the user: what the next login will hold.
bool userListedInGroup(uid_t uid, gid_t gid) {
    std::vector<char> buf(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buf.data(), buf.size(), &found) != 0 || found == nullptr) {
        return false;
    }
    // n goes in as the capacity and comes back as the number of groups. For a user in 100 groups
    // the first call fails and raises n to 100, and the second fits; four attempts bound the loop.
    int n = 64;
    std::vector<gid_t> groups;
    for (int attempt = 0; attempt < 4; ++attempt) {
        groups.resize(static_cast<size_t>(n));
        if (::getgrouplist(found->pw_name, found->pw_gid, groups.data(), &n) >= 0) {
            groups.resize(static_cast<size_t>(n));
            return std::find(groups.begin(), groups.end(), gid) != groups.end();
        }
    }
    return false;
}

std::string octal(unsigned mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", mode & 07777U);
    return buf;
}

bool grantsReadWrite(unsigned mode, unsigned readBit, unsigned writeBit) {
    return (mode & readBit) != 0 && (mode & writeBit) != 0;
}

} // namespace

std::optional<PortAccess> port_access(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return std::nullopt;
    }
    PortAccess a;
    const uid_t uid = ::geteuid();
    a.user = userName(uid);
    a.owner = userName(st.st_uid);
    a.group = groupName(st.st_gid);
    a.mode = static_cast<unsigned>(st.st_mode) & 07777U;
    a.isOwner = st.st_uid == uid;
    a.inGroup = processHoldsGroup(st.st_gid);
    // The database is asked only when the process lacks the group, so inGroup implies
    // inGroupAfterLogin.
    a.inGroupAfterLogin = a.inGroup || userListedInGroup(uid, st.st_gid);
    return a;
}

std::string denied_access_advice(const PortAccess& a) {
    const std::string user = "\"" + a.user + "\"";
    const std::string group = "\"" + a.group + "\"";
    const bool groupGrants = grantsReadWrite(a.mode, S_IRGRP, S_IWGRP);
    // With mode 0660 a user outside the group lacks nothing but membership, so the remedy is to
    // join it or to log in again.
    if (!a.isOwner && !a.inGroup && groupGrants) {
        if (a.inGroupAfterLogin) {
            return "User " + user + " was added to group " + group +
                   ", the group that may use the port, after this session began. Log out and back in "
                   "(or restart the computer), then try again.";
        }
        return "The port belongs to group " + group + " and user " + user +
               " is not a member of it. Add the user to the group with\n    sudo usermod -a -G " + a.group +
               " " + a.user + "\nthen log out and back in, and try again.";
    }
    // One class alone decides: owner before group before others. An owner facing mode 0060 is
    // refused even as a member of the group.
    const bool applyingGrants = a.isOwner   ? grantsReadWrite(a.mode, S_IRUSR, S_IWUSR)
                                : a.inGroup ? groupGrants
                                            : grantsReadWrite(a.mode, S_IROTH, S_IWOTH);
    const std::string facts = "(owner \"" + a.owner + "\", group " + group + ", mode " + octal(a.mode) + ")";
    if (!applyingGrants) {
        // Read and write access for root's group would be no answer; serial ports belong to "dialout".
        const std::string usersGroup = a.group == "root" ? "\"dialout\"" : group;
        return "The port's permissions " + facts + " do not let user " + user +
               " read and write it. Ask the administrator to give group " + usersGroup +
               " read and write access to it (for example with a udev rule) and to add the user to that "
               "group.";
    }
    return "The port's permissions " + facts + " let user " + user +
           " read and write it, so something else refuses access: a security policy or a sandbox (such as "
           "a snap or Flatpak confinement) may keep the program from serial ports.";
}

std::string denied_access_advice(const std::string& path) {
    if (const auto access = port_access(path)) {
        return denied_access_advice(*access);
    }
    return "Check that your user may read and write " + path +
           " (on most systems by being a member of the group that owns it, such as \"dialout\").";
}
