#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wvs::scripts {

// The bridge's document-creation script, with "@KEY@" and "@WINDOW_LABEL@" to fill in.
std::string_view bridgeBootstrap();
// The same bridge over the engine's web messages (WebView2), with the same placeholders.
std::string_view bridgeBootstrapWebMessages();
// The shell's global script interface: installs the shell's global object on every page.
std::string_view globalApi();
// The opener's link script: hands clicks on external links to the opener.
std::string_view openerLinkInterception();
// The opener's page API, added under the global object when it exists.
std::string_view openerGlobalApi();

}  // namespace wvs::scripts

namespace wvs {

struct AppDefinition;
class ShellConfig;

// A bridge bootstrap with this run's key (hex) and the window's label filled in as script literals,
// and whether the window takes files dropped on it (a transport whose engine hands drops to the
// page asks).
std::string fillBridgeScript(std::string_view bootstrap, std::string_view keyHex, std::string_view windowLabel,
                             bool takesFileDrops = false);

// What every document of a window's main frame gets before its own scripts, in this order: the
// bridge's bootstrap for the backend's transport (filled in; it takes dropped files for a window
// whose definition hands them to the shell, never for a popup), the global script interface when
// the definition asks for it, then the plug-ins' scripts.
std::vector<std::string> documentScriptsFor(std::string_view bootstrap, std::string_view keyHex,
                                            std::string_view windowLabel, const AppDefinition& app,
                                            const ShellConfig& config);

}  // namespace wvs
