#include "builtin_plugins.hpp"
#include "webview_shell/theme.hpp"

namespace wvs::builtin {
namespace {

using R = TablePlugin::Result;
using nlohmann::json;

// The nested braces build a JSON object with named members, shared by the window, web view and
// monitor answers.
json size(const PhysicalRect& r) { return {{"width", r.width}, {"height", r.height}}; }
json position(const PhysicalRect& r) { return {{"x", r.x}, {"y", r.y}}; }

// Runs `read` on the state of the window the call names.
template <typename Read>
R withWindow(CommandCall& call, PluginContext& context, const std::string& command, Read read) {
    // Without a label argument the caller's own window is meant, so a page can ask about itself
    // with no arguments.
    auto label = targetLabel(call, command);
    if (!label) return std::unexpected(label.error());
    // The platform has no state for an unknown label; that becomes an error, and read runs only on
    // a state that exists.
    auto state = context.platform.windowState(*label);
    if (!state) return std::unexpected("window not found");
    return read(*state);
}

// Makes a table handler from an expression over w, the state of the window. A macro is used so
// that the expression sits inside the lambda: neither lambda captures anything, which the
// conversion to the plain function pointer type Handler requires.
#define WINDOW_QUERY(expr)                                                               \
    [](CommandCall& call, PluginContext& context, const std::string& command) -> R {     \
        return withWindow(call, context, command, [](const WindowState& w) -> R { return expr; }); \
    }

// Has the signature of Handler, so it goes into the table directly. The command is the full name,
// as in plugin:window|activity_name is only available on mobile platforms.
R notOnDesktop(CommandCall&, PluginContext&, const std::string& command) {
    return std::unexpected(command + " is only available on mobile platforms");
}

}  // namespace

json monitorJson(const MonitorInfo& m) {
    // A monitor without a name still has the key, with null as its value, so the page finds the
    // same members for each monitor.
    return {{"name", m.name ? json(*m.name) : json(nullptr)},
            {"size", size(m.rect)},
            {"position", position(m.rect)},
            {"workArea", {{"position", position(m.workArea)}, {"size", size(m.workArea)}}},
            {"scaleFactor", m.scale}};
}

std::unique_ptr<Plugin> makeWindowPlugin() {
    return std::make_unique<TablePlugin>("window", std::map<std::string_view, TablePlugin::Handler>{
        {"get_all_windows", [](CommandCall&, PluginContext& c, const std::string&) -> R { return c.platform.windowLabels(); }},
        {"scale_factor", WINDOW_QUERY(w.scale)},
        {"inner_position", WINDOW_QUERY(position(w.inner))},
        {"outer_position", WINDOW_QUERY(position(w.outer))},
        {"inner_size", WINDOW_QUERY(size(w.inner))},
        {"outer_size", WINDOW_QUERY(size(w.outer))},
        {"is_fullscreen", WINDOW_QUERY(w.fullscreen)},
        {"is_minimized", WINDOW_QUERY(w.minimized)},
        {"is_maximized", WINDOW_QUERY(w.maximized)},
        {"is_focused", WINDOW_QUERY(w.focused)},
        {"is_decorated", WINDOW_QUERY(w.decorated)},
        {"is_resizable", WINDOW_QUERY(w.resizable)},
        {"is_maximizable", WINDOW_QUERY(w.maximizable)},
        {"is_minimizable", WINDOW_QUERY(w.minimizable)},
        {"is_closable", WINDOW_QUERY(w.closable)},
        {"is_visible", WINDOW_QUERY(w.visible)},
        {"is_enabled", WINDOW_QUERY(w.enabled)},
        {"is_always_on_top", WINDOW_QUERY(w.alwaysOnTop)},
        {"title", WINDOW_QUERY(w.title)},
        {"theme", WINDOW_QUERY(std::string(themeName(w.theme)))},
        {"current_monitor", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto label = targetLabel(call, command);
             if (!label) return std::unexpected(label.error());
             auto monitor = c.platform.currentMonitor(*label);
             // No monitor is an answer and not a failure, so the page gets null. Both branches are
             // made json because the conditional needs one common type.
             return monitor ? monitorJson(*monitor) : json(nullptr);
         }},
        {"primary_monitor", [](CommandCall&, PluginContext& c, const std::string&) -> R {
             auto monitor = c.platform.primaryMonitor();
             return monitor ? monitorJson(*monitor) : json(nullptr);
         }},
        {"monitor_from_point", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             // Fractional coordinates are accepted. x is read first, so when both are bad the page
             // hears about x.
             auto x = numberArgument(call, command, "x");
             if (!x) return std::unexpected(x.error());
             auto y = numberArgument(call, command, "y");
             if (!y) return std::unexpected(y.error());
             auto monitor = c.platform.monitorFromPoint(*x, *y);
             return monitor ? monitorJson(*monitor) : json(nullptr);
         }},
        {"available_monitors", [](CommandCall&, PluginContext& c, const std::string&) -> R {
             // Starting from an explicit array makes an empty result [] and not null.
             json list = json::array();
             for (const MonitorInfo& m : c.platform.monitors()) list.push_back(monitorJson(m));
             return list;
         }},
        {"cursor_position", [](CommandCall&, PluginContext& c, const std::string&) -> R {
             // Unlike a missing monitor, a missing cursor position is reported as an error.
             auto point = c.platform.cursorPosition();
             if (!point) return std::unexpected("the cursor position is not available");
             return json{{"x", point->first}, {"y", point->second}};
         }},
        {"internal_toggle_maximize", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             auto label = targetLabel(call, command);
             if (!label) return std::unexpected(label.error());
             // A false result is reported as a window that was not found.
             if (!c.platform.toggleMaximize(*label)) return std::unexpected("window not found");
             return nullptr;
         }},
        {"activity_name", notOnDesktop},
        {"scene_identifier", notOnDesktop},
    });
}

std::unique_ptr<Plugin> makeWebviewPlugin() {
    return std::make_unique<TablePlugin>("webview", std::map<std::string_view, TablePlugin::Handler>{
        {"get_all_webviews", [](CommandCall&, PluginContext& c, const std::string&) -> R {
             // A web view and its window share one label here, so each entry carries the same text
             // twice. That is also why the commands below can find a web view through a window
             // label.
             json list = json::array();
             for (const std::string& label : c.platform.webviewLabels())
                 list.push_back({{"label", label}, {"windowLabel", label}});
             return list;
         }},
        // Each window's web view fills its client area.
        {"webview_position", [](CommandCall&, PluginContext&, const std::string&) -> R { return json{{"x", 0}, {"y", 0}}; }},
        {"webview_size", WINDOW_QUERY(size(w.inner))},
        {"internal_toggle_devtools", [](CommandCall& call, PluginContext& c, const std::string& command) -> R {
             // The fallback is the caller's window label, which serves as the web view's label
             // too.
             auto label = targetLabel(call, command);
             if (!label) return std::unexpected(label.error());
             if (!c.platform.toggleDevtools(*label)) return std::unexpected("developer tools are not enabled for this web view");
             return nullptr;
         }},
    });
}

std::unique_ptr<Plugin> makeUnsupportedPlugin(std::string_view name, std::string_view what) {
    // Each command of these plug-ins answers the same explicit error.
    class Unsupported final : public Plugin {
    public:
        // Stores views and copies no text; makeBuiltinPlugins passes string literals, which live
        // as long as the program.
        Unsupported(std::string_view name, std::string_view what) : name_(name), what_(what) {}
        std::string_view name() const override { return name_; }
        bool handle(std::string_view, CommandCall& call, PluginContext&) override {
            // Returning true after this marks the command as handled whatever its name. With tray
            // icons as the text, the page reads: tray icons are not supported on this platform
            // yet.
            call.responder.fail(std::string(what_) + " are not supported on this platform yet");
            return true;
        }

    private:
        std::string_view name_, what_;
    };
    return std::make_unique<Unsupported>(name, what);
}

}  // namespace wvs::builtin
