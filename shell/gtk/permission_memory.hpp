#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gobject_ptr.hpp"
#include "webview_shell/permission_answers.hpp"

namespace wvs::gtk {

// The user's answers to pages' permission requests for one profile: read from the profile folder
// when the engine state is made, given to the engine for notifications (which then asks no more),
// consulted before a prompt for the rest, and written back after every answer without blocking the
// loop. A profile without a folder (private browsing) remembers nothing beyond the run.
class PermissionMemory {
public:
    PermissionMemory(WebKitWebContext* context, std::optional<std::filesystem::path> folder);
    ~PermissionMemory();
    PermissionMemory(const PermissionMemory&) = delete;
    PermissionMemory& operator=(const PermissionMemory&) = delete;

    std::optional<bool> lookUp(std::string_view origin, const std::vector<PermissionKind>& kinds) const;
    void remember(std::string_view origin, const std::vector<PermissionKind>& kinds, bool granted);

private:
    static void initializeNotifications(WebKitWebContext* context, gpointer self);
    static void written(GObject* file, GAsyncResult* result, gpointer self);
    void giveNotificationAnswers() const;
    void write();

    WebKitWebContext* context_;  // owns this object's engine state; outlives it
    PermissionAnswers answers_;
    GObjectPtr<GFile> file_;
    // What a write's completion holds on to: it finds this object through it only while it lives.
    std::shared_ptr<PermissionMemory*> self_ = std::make_shared<PermissionMemory*>(this);
    bool writing_ = false;
    bool dirty_ = false;
};

}  // namespace wvs::gtk
