#pragma once

#include <string_view>
#include <vector>

#include "webview_shell/command_call.hpp"

namespace wvs {

struct AppDefinition;
class Platform;
class ResourceTable;

// What a plug-in may use while handling a call.
struct PluginContext {
    const AppDefinition& app;
    Platform& platform;
    ResourceTable& resources;
};

// A named group of bridge commands ("plugin:<name>|<command>"), with optional page scripts.
class Plugin {
public:
    virtual ~Plugin() = default;

    virtual std::string_view name() const = 0;
    // Scripts added at the creation of every document of every window, after the global scripts.
    virtual std::vector<std::string_view> initializationScripts() const { return {}; }
    // Handles one call that passed the access check. Returns false, without answering, for a
    // command the plug-in does not have.
    virtual bool handle(std::string_view command, CommandCall& call, PluginContext& context) = 0;
    // A new document replaced the one in the web view with this label: what the old document set
    // up (event listeners ...) is dropped, so that it never reaches the new one.
    virtual void documentReplaced(std::string_view webviewLabel) { (void)webviewLabel; }
    // An event the shell itself raises for the page in the web view with this label (files dropped
    // on its window ...): the plug-in that keeps the pages' event listeners hands it to them.
    virtual void shellEvent(std::string_view webviewLabel, std::string_view event, const nlohmann::json& payload,
                            PluginContext& context) {
        (void)webviewLabel, (void)event, (void)payload, (void)context;
    }
};

}  // namespace wvs
