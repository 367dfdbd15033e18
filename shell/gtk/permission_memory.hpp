#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/background_writer.hpp"
#include "webview_shell/permission_answers.hpp"

namespace wvs::gtk {

// The user's answers to pages' permission requests for one profile: read from the profile folder
// when the engine state is made, given to the engine for notifications (which then asks no more),
// consulted before a prompt for the rest, and written back after every answer off the loop. A
// profile without a folder (private browsing) remembers nothing beyond the run, and so does one
// whose file could neither be read nor kept aside.
class PermissionMemory {
public:
    PermissionMemory(WebKitWebContext* context, std::optional<std::filesystem::path> folder);
    // Waits for the answers to be on disk.
    ~PermissionMemory();
    PermissionMemory(const PermissionMemory&) = delete;
    PermissionMemory& operator=(const PermissionMemory&) = delete;

    std::optional<bool> lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const;
    void remember(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted);

private:
    static void initializeNotifications(WebKitWebContext* context, gpointer self);
    bool load(const std::filesystem::path& file);
    void giveNotificationAnswers() const;

    WebKitWebContext* context_;  // owns this object's engine state; outlives it
    PermissionAnswers answers_;
    std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace wvs::gtk
