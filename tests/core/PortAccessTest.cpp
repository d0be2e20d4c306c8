// A port refused for lack of permission: the advice for each situation, and the message a real
// pseudo-terminal gives when its permissions keep us out.
#include "core/Hardware/PortAccess.hpp"

#include "FilePermissionsApply.hpp"
#include "core/Errors.hpp"
#include "core/Hardware/Serial.hpp"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One situation for the advice, with the texts that must appear in it and the texts that must not.
// Checking both sides matters because wrong advice can hold right phrases: a text that names the
// mode correctly but still suggests usermod would send the user off to do something useless.
struct AdviceCase {
    const char* name;
    PortAccess access;
    std::vector<std::string> says;
    std::vector<std::string> never;
};

// Rows differ in mode and flags, and the same flags can need different advice. With mode 0660 and
// no membership, joining the group helps, so usermod is expected; with 0600 and the same flags the
// group has no rights, so usermod is forbidden and the administrator is named instead.
const AdviceCase ADVICE_CASES[] = {
    {"not in the port's group",
     {"alice", "root", "dialout", 0660, false, false, false},
     {"group \"dialout\"", "user \"alice\" is not a member", "sudo usermod -a -G dialout alice", "log out"},
     {"mode", "policy"}},
    {"added to the group since logging in",
     {"alice", "root", "uucp", 0660, false, false, true},
     {"\"alice\" was added to group \"uucp\"", "Log out and back in"},
     {"usermod"}},
    {"group may not read and write",
     {"alice", "root", "dialout", 0600, false, false, false},
     {"owner \"root\", group \"dialout\", mode 0600", "do not let user \"alice\"", "administrator"},
     {"usermod"}},
    {"in the group, group may not write",
     {"alice", "root", "dialout", 0640, false, true, true},
     {"mode 0640", "do not let user \"alice\""},
     {"usermod"}},
    {"root's port without a group for users",
     {"alice", "root", "root", 0600, false, false, false},
     {"group \"root\", mode 0600", "do not let user \"alice\"", "give group \"dialout\" read and write"},
     {"usermod", "give group \"root\""}},
    {"owner without rights of its own",
     {"alice", "alice", "tty", 0060, true, true, true},
     {"owner \"alice\", group \"tty\", mode 0060", "do not let"},
     {"usermod"}},
    {"permissions allow, something else refuses",
     {"alice", "root", "dialout", 0660, false, true, true},
     {"let user \"alice\" read and write it", "security policy"},
     {"usermod", "do not let"}},
};

TEST(PortAccess, AdviceFitsTheSituation) {
    for (const AdviceCase& c : ADVICE_CASES) {
        // Both inner loops report under the row's name, so a failure tells which situation it came
        // from.
        SCOPED_TRACE(c.name);
        // The advice is worked out from the struct alone, so these situations need no device, no
        // such users and no special rights.
        const std::string advice = denied_access_advice(c.access);
        for (const std::string& s : c.says) {
            EXPECT_NE(advice.find(s), std::string::npos) << "missing '" << s << "' in: " << advice;
        }
        for (const std::string& s : c.never) {
            EXPECT_EQ(advice.find(s), std::string::npos) << "unexpected '" << s << "' in: " << advice;
        }
    }
}

TEST(PortAccess, FactsOfARealDeviceFile) {
    int master = -1;
    int slave = -1;
    // openpty takes no buffer size for the name, so the array has to be clearly longer than a
    // pseudo-terminal path.
    char name[256];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    struct stat st {};
    // Both reads of the device file come before the master is closed: the slave's node goes away
    // with its master, and a later stat would find nothing.
    ASSERT_EQ(::stat(name, &st), 0);
    const auto access = port_access(name);
    ::close(master);
    ASSERT_TRUE(access.has_value());
    EXPECT_EQ(access->owner, getpwuid(st.st_uid)->pw_name);
    EXPECT_EQ(access->group, getgrgid(st.st_gid)->gr_name);
    // The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type:
    // a character device with st_mode 020620 gives 0620.
    EXPECT_EQ(access->mode, st.st_mode & 07777U);
    // Ownership is judged by the effective user id, the one that counts when a process opens a
    // file, not by the real one.
    EXPECT_EQ(access->isOwner, st.st_uid == ::geteuid());
    EXPECT_EQ(access->user, getpwuid(::geteuid())->pw_name);
    // A path that cannot be examined gives an empty optional, not a record with blank names.
    EXPECT_FALSE(port_access("/nonexistent/tty").has_value());
}

// A pseudo-terminal whose slave side the test may re-own and lock.
class DeniedPort : public ::testing::Test {
protected:
    // Only the master stays open. That keeps the slave's path in existence, while the test can
    // still change its mode and owner and open it by name like any port.
    void SetUp() override {
        int slave = -1;
        char name[256];
        ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        path = name;
    }
    void TearDown() override { ::close(master); }

    // Opens the port with permissions applying; the IoError's text, or "" when it opened.
    std::string openError() {
        // The object lives until the function returns, so it covers the open below. An inactive
        // one means permissions would not stop this process, and the open would prove nothing.
        const FilePermissionsApply permissions;
        if (!permissions.active()) {
            // Both this return and a successful open give an empty text, so callers must look at
            // skipReason before they judge the error.
            skipReason = permissions.reason();
            return {};
        }
        SerialPort port;
        port.setPortName(path);
        try {
            port.open();
        } catch (const IoError& e) {
            return e.what();
        }
        return {};
    }
    // The group is read from the file, as a new pseudo-terminal's group depends on the system. A
    // failed stat gives "?".
    static std::string groupOf(const std::string& file) {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? getgrgid(st.st_gid)->gr_name : "?";
    }

    int master = -1;
    std::string path;
    // Filled by openError() only when permissions could not be made to apply; empty means that its
    // result counts.
    std::string skipReason;
};

TEST_F(DeniedPort, LockedPortSaysWhyAndNamesItsGroup) {
    // Mode 0 shuts out owner, group and others alike, so the refusal does not depend on which of
    // them the process is.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const std::string error = openError();
    if (!skipReason.empty()) {
        GTEST_SKIP() << "permissions cannot be made to apply to this root process: " << skipReason;
    }
    // strerror supplies the expected wording, so the check follows the C library's text and does
    // not fix one spelling.
    EXPECT_NE(error.find("could not open port " + path + ": " + std::strerror(EACCES)), std::string::npos)
        << error;
    EXPECT_NE(error.find("group \"" + groupOf(path) + "\", mode 0000"), std::string::npos) << error;
    EXPECT_NE(error.find("do not let user"), std::string::npos) << error;
}

TEST_F(DeniedPort, PortOfAnotherGroupTellsHowToJoinIt) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give the port to another owner and group";
    }
    // Owned by nobody, in a group this process does not hold: as a serial port is for a
    // user outside "dialout".
    const passwd* nobody = getpwnam("nobody");
    // Not each system has a "dialout" group, so "nogroup" stands in; the checks below use
    // whichever name was found.
    const group* other = getgrnam("dialout");
    if (other == nullptr) {
        other = getgrnam("nogroup");
    }
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(other, nullptr);
    // The name is copied because getgrnam returns static storage, which a later group lookup in
    // this process may overwrite.
    const std::string groupName = other->gr_name;
    ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, other->gr_gid), 0);
    // With 0660 the group has full access, so missing membership is the one obstacle left and the
    // advice must be to join, not that the mode forbids it.
    ASSERT_EQ(::chmod(path.c_str(), 0660), 0);
    const std::string error = openError();
    if (!skipReason.empty()) {
        GTEST_SKIP() << "permissions cannot be made to apply to this root process: " << skipReason;
    }
    EXPECT_NE(error.find(std::strerror(EACCES)), std::string::npos) << error;
    EXPECT_NE(error.find("belongs to group \"" + groupName + "\""), std::string::npos) << error;
    // The test runs as root here, so root is the user the command has to name.
    EXPECT_NE(error.find("sudo usermod -a -G " + groupName + " root"), std::string::npos) << error;
}

} // namespace
