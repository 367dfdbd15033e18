/*
 * Reads, replaces and renames small files through POSIX calls, turning failures into error values.
 * Reading checks the file type on the path and again on the open descriptor, then caps the size.
 * Replacing completes and syncs a temporary file before a rename makes it visible, while moving
 * aside claims a free name atomically. The three functions share no state.
 */
#include "profile_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace wvs::posix {
namespace {

std::string osError(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

// Owns a descriptor, with -1 for none. Early returns close it, and close() leaves -1 behind so
// that the destructor does not close it a second time.
class UniqueFd {
public:
    explicit UniqueFd(int fd = -1) : fd_(fd) {}
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    // Closes now, answering the error a delayed write may only report here.
    int close() { return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno; }

private:
    int fd_;
};

}  // namespace

std::expected<std::optional<std::string>, FileReadError> readRegularFile(const std::filesystem::path& path,
                                                                         std::size_t maxBytes) {
    using Kind = FileReadError::Kind;
    // Looked at before it is opened: opening a device can act on it.
    struct stat before{};
    if (::stat(path.c_str(), &before) != 0) {
        // A dangling link ends here too, since stat follows links, and counts as no file.
        if (errno == ENOENT) return std::nullopt;
        return std::unexpected(FileReadError{Kind::Failed, osError(errno)});
    }
    if (!S_ISREG(before.st_mode)) return std::unexpected(FileReadError{Kind::NotRegular, "not a regular file"});
    // Non-blocking, in case a FIFO took the file's place since.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(FileReadError{Kind::Failed, osError(errno)});
    struct stat opened{};
    // The path may name another file by now; fstat describes the one actually opened.
    if (::fstat(fd.get(), &opened) != 0) return std::unexpected(FileReadError{Kind::Failed, osError(errno)});
    if (!S_ISREG(opened.st_mode)) return std::unexpected(FileReadError{Kind::NotRegular, "not a regular file"});
    const auto tooLarge = [&] {
        return std::unexpected(FileReadError{Kind::TooLarge, "larger than " + std::to_string(maxBytes) + " bytes"});
    };
    if (static_cast<std::size_t>(opened.st_size) > maxBytes) return tooLarge();
    // The size can change while it is read: at most one byte more than allowed is read to tell.
    std::string contents(maxBytes + 1, '\0');
    std::size_t have = 0;
    // With maxBytes 10 the buffer holds 11: a 10-byte file ends with have at 10 and passes, while
    // one that grew to 12 stops at 11 and is refused.
    while (have < contents.size()) {
        const ssize_t got = ::read(fd.get(), contents.data() + have, contents.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::unexpected(FileReadError{Kind::Failed, osError(errno)});
        if (got == 0) break;
        have += static_cast<std::size_t>(got);
    }
    if (have > maxBytes) return tooLarge();
    contents.resize(have);
    return contents;
}

std::expected<void, std::string> replaceFile(const std::filesystem::path& path, std::string_view contents, mode_t mode) {
    const std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
    // For state.json the template is .state.json.XXXXXX; mkostemp replaces the X's in place, so
    // temporary then holds the real name. Staying in the same folder keeps the rename within one
    // file system.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    // Created exclusively, so nothing of anyone else's is written to; removed unless renamed.
    UniqueFd fd(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected("cannot create a file in " + folder.string() + ": " + osError(errno));
    struct RemoveUnlessKept {
        const std::string& path;
        bool kept = false;
        ~RemoveUnlessKept() {
            if (!kept) ::unlink(path.c_str());
        }
    } cleanup{temporary};

    // mkostemp creates the file for its owner alone; fchmod then sets mode exactly, unaffected by
    // the umask.
    if (::fchmod(fd.get(), mode) != 0) return std::unexpected("cannot set the file's mode: " + osError(errno));
    // One call may take only part of the contents, so done marks where the next goes on. Empty
    // contents skip the loop and give an empty file.
    for (std::size_t done = 0; done < contents.size();) {
        const ssize_t wrote = ::write(fd.get(), contents.data() + done, contents.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote < 0) return std::unexpected("cannot write " + temporary + ": " + osError(errno));
        done += static_cast<std::size_t>(wrote);
    }
    // Must come before the rename: otherwise a power cut could leave path naming data that never
    // reached the disk.
    if (::fsync(fd.get()) != 0) return std::unexpected("cannot sync " + temporary + ": " + osError(errno));
    if (const int error = fd.close(); error != 0) return std::unexpected("cannot write " + temporary + ": " + osError(error));
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return std::unexpected("cannot rename " + temporary + " to " + path.string() + ": " + osError(errno));
    // The temporary name is gone once renamed. A failure below is still reported, although path
    // already holds the new contents.
    cleanup.kept = true;
    // The rename itself is on disk only once the folder is.
    UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0 || ::fsync(directory.get()) != 0)
        return std::unexpected("cannot sync " + folder.string() + ": " + osError(errno));
    return {};
}

std::expected<std::filesystem::path, std::string> moveAside(const std::filesystem::path& path,
                                                            const std::function<std::string(int)>& nameFor) {
    constexpr int kMaxTries = 1000;
    // If the names for 1 and 2 are taken, both tries end in EEXIST and the file gets the name for
    // 3.
    for (int n = 1; n <= kMaxTries; ++n) {
        const std::filesystem::path aside = path.parent_path() / nameFor(n);
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS)
            return std::unexpected("cannot rename " + path.string() + " to " + aside.string() + ": " + osError(errno));
        // A file system without an exclusive rename: a new link fails on an existing name too.
        if (::link(path.c_str(), aside.c_str()) != 0) {
            if (errno == EEXIST) continue;
            return std::unexpected("cannot link " + path.string() + " to " + aside.string() + ": " + osError(errno));
        }
        // Until this succeeds the file has both names, and a failure here leaves both in place.
        if (::unlink(path.c_str()) != 0) return std::unexpected("cannot remove " + path.string() + ": " + osError(errno));
        return aside;
    }
    return std::unexpected("no free name beside " + path.string());
}

}  // namespace wvs::posix
