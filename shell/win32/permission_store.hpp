#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "webview_shell/background_writer.hpp"
#include "webview_shell/permission_answers.hpp"

namespace wvs::win32 {

// The user's answers to pages' permission requests for one profile, kept by the program (never by
// the engine's profile, which would keep them for good): read from the profile folder's
// permissions.json when the window's engine starts, consulted before a prompt, and written back
// after every answer on a thread of its own, whole and never half (a new file in the folder, flushed
// to the disk, moved over the old one). A file that cannot be read as answers is moved aside, never
// overwritten; without a folder (private browsing) answers last for the run.
class PermissionStore {
public:
    explicit PermissionStore(std::optional<std::filesystem::path> folder);
    // Waits for the last answer to be on disk.
    ~PermissionStore();
    PermissionStore(const PermissionStore&) = delete;
    PermissionStore& operator=(const PermissionStore&) = delete;

    std::optional<bool> lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const;
    void remember(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted);

private:
    bool load(const std::filesystem::path& file);

    PermissionAnswers answers_;
    std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace wvs::win32
