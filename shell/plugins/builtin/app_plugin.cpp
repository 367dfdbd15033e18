/*
 * Answers a page's questions about the application itself through a table that maps command names
 * to lambdas without captures. The name, version and identifier are read from the context's app
 * definition at each call, so the plug-in holds no state of its own; the other queries return
 * fixed values. The two listener commands check their event argument and otherwise change nothing.
 */
#include "builtin_plugins.hpp"

#include "webview_shell/app_definition.hpp"

namespace wvs::builtin {

std::unique_ptr<Plugin> makeAppPlugin() {
    using R = TablePlugin::Result;
    return std::make_unique<TablePlugin>("app", std::map<std::string_view, TablePlugin::Handler>{
        {"name", [](CommandCall&, PluginContext& c, const std::string&) -> R { return c.app.packageInfo.name; }},
        {"version", [](CommandCall&, PluginContext& c, const std::string&) -> R {
             return c.app.packageInfo.version.toString();
         }},
        {"identifier", [](CommandCall&, PluginContext& c, const std::string&) -> R { return c.app.config.identifier; }},
        {"webview_shell_version", [](CommandCall&, PluginContext&, const std::string&) -> R {
             return std::string(kShellVersion);
         }},
        // Installed from a package or run from a build folder cannot be told apart here.
        {"bundle_type", [](CommandCall&, PluginContext&, const std::string&) -> R { return nullptr; }},
        {"supports_multiple_windows", [](CommandCall&, PluginContext&, const std::string&) -> R { return true; }},
        // The desktop shell raises no application-level events, so a listener is only acknowledged.
        {"register_listener", [](CommandCall& call, PluginContext&, const std::string& name) -> R {
             // The argument is read only to reject a bad call: an error from stringArgument
             // becomes the answer, while a valid event gets null and is stored nowhere.
             auto event = stringArgument(call.arguments, name, "event");
             if (!event) return std::unexpected(event.error());
             return nullptr;
         }},
        {"remove_listener", [](CommandCall& call, PluginContext&, const std::string& name) -> R {
             auto event = stringArgument(call.arguments, name, "event");
             if (!event) return std::unexpected(event.error());
             return nullptr;
         }},
    });
}

}  // namespace wvs::builtin
