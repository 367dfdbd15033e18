#pragma once

#include <string>
#include <vector>

#include "webview_shell/window_definition.hpp"

namespace wvs::win32 {

// The WebView2 loader takes settings from the process's environment when it creates an environment
// (WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, WEBVIEW2_USER_DATA_FOLDER, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER,
// WEBVIEW2_RELEASE_CHANNEL_PREFERENCE ... and the debugging ones), over the program's own: a
// remote-debugging port among the arguments would open the signed-in session to any program on the
// machine. This program's settings are fixed when it is built, so every WEBVIEW2_* variable is
// removed from its environment (and so from its child processes'). The administrators' policies,
// the documented way to manage the engine in an organisation, are the registry's and stay.
// Returns the names removed.
std::vector<std::string> removeLoaderOverrides();

// One setting of the loader's the program gives it itself, once the others are gone: the engine's
// default background (WEBVIEW2_DEFAULT_BACKGROUND_COLOR), which it takes when it makes a controller
// and so paints from its first frame; set through the API alone, the engine may first show white.
// The value is eight hex digits, alpha first ("FF202020").
void setDefaultBackgroundVariable(Rgba8 color);
std::wstring defaultBackgroundValue(Rgba8 color);

}  // namespace wvs::win32
