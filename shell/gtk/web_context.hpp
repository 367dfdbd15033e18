#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "gobject_ptr.hpp"
#include "permission_memory.hpp"
#include "webview_shell/app_definition.hpp"
#include "webview_shell/compositing.hpp"

namespace wvs::gtk {

// The engine state of one profile folder, shared by the windows whose profile it is: one profile,
// one network session.
class WebContext {
public:
    // `profile`: the window's profile folder, prepared before (none: a private window's ephemeral
    // state, or the engine's own default profile).
    static std::unique_ptr<WebContext> create(const AppDefinition& app, const WindowDefinition& window,
                                              const std::optional<std::filesystem::path>& profile);
    WebKitWebContext* get() const { return context_.get(); }
    PermissionMemory& permissions() const { return *permissions_; }
    // How its web views composite, chosen for the machine once, when the context is made.
    Compositing compositing() const { return compositing_; }

private:
    Compositing compositing_ = Compositing::EngineDefault;
    GObjectPtr<WebKitWebContext> context_;
    std::unique_ptr<PermissionMemory> permissions_;  // declared last: released before the context
};

}  // namespace wvs::gtk
