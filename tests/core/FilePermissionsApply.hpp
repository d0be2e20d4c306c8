#pragma once
// Makes file permissions apply to the calling thread even when it runs as root, whose
// CAP_DAC_OVERRIDE otherwise opens every file: the two overriding capabilities are lowered in
// this thread's effective set while the object lives and raised again afterwards. Tests of a
// refused port need it, since CI runs them as root.
#include <cstdint>
#include <linux/capability.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>

class FilePermissionsApply {
public:
    FilePermissionsApply() {
        if (::geteuid() != 0) {
            active_ = true; // nothing overrides them
            return;
        }
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) {
            reason_ = "cannot read the thread's capabilities";
            return;
        }
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH));
        if (::syscall(SYS_capset, &header_, lowered) != 0) {
            reason_ = "cannot lower the thread's file-access capabilities";
            return;
        }
        lowered_ = true;
        active_ = true;
    }
    ~FilePermissionsApply() {
        if (lowered_) {
            ::syscall(SYS_capset, &header_, saved_);
        }
    }
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

    // False when permissions still do not apply; reason() then says why.
    bool active() const { return active_; }
    const std::string& reason() const { return reason_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
    bool active_ = false;
    std::string reason_;
};
