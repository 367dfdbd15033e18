/*
 * Declares the factories that makeBuiltinPlugins calls, each handing its caller ownership of a new
 * plug-in, plus the shell version and a JSON helper for monitors.
 */
#pragma once

#include <memory>

#include "plugin_args.hpp"
#include "table_plugin.hpp"
#include "webview_shell/platform.hpp"

namespace wvs::builtin {

inline constexpr std::string_view kShellVersion = "0.1.0";

std::unique_ptr<Plugin> makeAppPlugin();
std::unique_ptr<Plugin> makeWindowPlugin();
std::unique_ptr<Plugin> makeWebviewPlugin();
std::unique_ptr<Plugin> makePathPlugin();
std::unique_ptr<Plugin> makeEventPlugin();
std::unique_ptr<Plugin> makeImagePlugin();
std::unique_ptr<Plugin> makeResourcesPlugin();
// Both texts are kept as views, so they have to outlive the plug-in.
std::unique_ptr<Plugin> makeUnsupportedPlugin(std::string_view name, std::string_view what);

nlohmann::json monitorJson(const MonitorInfo& monitor);

}  // namespace wvs::builtin
