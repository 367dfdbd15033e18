#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace wvs::posix {

// Small files the program keeps in its profile, which must survive a crash, a power cut and a
// damaged byte: read only when they are regular files of bounded size, replaced whole, and moved
// aside rather than overwritten when they cannot be used.

struct FileReadError {
    enum class Kind {
        NotRegular,  // a FIFO, a device, a folder (or a link to one): not opened for reading
        TooLarge,    // a regular file over the size asked for
        Failed,      // the system refused: no permission, an I/O error
    };
    Kind kind;
    std::string message;
};

// The whole file, or nothing when there is none. Never blocks on a FIFO.
std::expected<std::optional<std::string>, FileReadError> readRegularFile(const std::filesystem::path& path,
                                                                         std::size_t maxBytes);

// Replaces the file at `path` with `contents`, so that whatever happens the file holds the old
// contents or the new ones: they are written to a new file in the same folder (created for this
// write alone, with `mode`), synced, renamed over `path`, and the folder is synced. A link at
// `path` is replaced, never written through.
std::expected<void, std::string> replaceFile(const std::filesystem::path& path, std::string_view contents, mode_t mode);

// Renames `path` to the first of nameFor(1), nameFor(2) ... (names in the same folder) that is
// free, never over an existing file. Answers the new path.
std::expected<std::filesystem::path, std::string> moveAside(const std::filesystem::path& path,
                                                            const std::function<std::string(int)>& nameFor);

}  // namespace wvs::posix
