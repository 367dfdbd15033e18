/*
 * Holds an flock for as long as the object's descriptor stays open. acquire() polls for the lock
 * and, once it has it, writes its process id into the file; a start that gives up reads that id
 * for its Busy answer. Moving passes the descriptor on and leaves -1 behind.
 */
#include "profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <thread>
#include <utility>

namespace wvs {
namespace {

// Parsing stops at the newline, so "1234\n" gives 1234; an empty file, as before the owner has
// written its id, gives nothing.
std::optional<long> readHolder(int fd) {
    char text[32] = {};
    const ssize_t length = pread(fd, text, sizeof text - 1, 0);
    long pid = 0;
    if (length <= 0 || std::from_chars(text, text + length, pid).ec != std::errc() || pid <= 0) return std::nullopt;
    return pid;
}

}  // namespace

std::expected<ProfileLock, ProfileLock::Error> ProfileLock::acquire(const std::filesystem::path& folder,
                                                                    std::chrono::milliseconds patience) {
    const std::filesystem::path path = folder / kProfileLockFile;
    // Not inherited by the engine's processes: the lock ends with this one. No link is followed,
    // and no FIFO or device is waited on.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0)
        return std::unexpected(Failed{"cannot open \"" + path.string() + "\": " + std::strerror(errno)});
    // Owns fd from here on, so the error returns below close it.
    ProfileLock lock(fd);
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK)
            return std::unexpected(Failed{"cannot lock \"" + path.string() + "\": " + std::strerror(errno)});
        // Checked after a failed try, so zero patience still tries once; 120 ms gives tries at
        // about 0, 50, 100 and 150.
        if (std::chrono::steady_clock::now() >= deadline) return std::unexpected(Busy{readHolder(fd)});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, pid.data(), pid.size(), 0);
    return lock;
}

ProfileLock::ProfileLock(ProfileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

ProfileLock::~ProfileLock() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace wvs
