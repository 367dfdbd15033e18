#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace wvs {

// One process at a time on a profile folder: the engine's cookie database and disk cache are not
// safe for two. The lock is an exclusive lock on a file in the folder, taken before anything else
// in it is opened and released by the kernel when the process ends, however it ends; the file
// holds the owner's process id, for the message a later start gives.
class ProfileLock {
public:
    struct Busy {
        std::optional<long> holder;  // the process that has it, when it could be read
    };
    struct Failed {
        std::string message;
    };
    using Error = std::variant<Busy, Failed>;

    // Takes the lock, trying again until `patience` has passed while another process has it.
    static std::expected<ProfileLock, Error> acquire(const std::filesystem::path& folder,
                                                     std::chrono::milliseconds patience = {});

    ProfileLock(ProfileLock&& other) noexcept;
    ProfileLock& operator=(ProfileLock&& other) noexcept;
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;
    ~ProfileLock();

private:
    explicit ProfileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// The lock file's name in the profile folder.
inline constexpr const char* kProfileLockFile = "profile.lock";

}  // namespace wvs
