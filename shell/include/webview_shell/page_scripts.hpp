#pragma once

#include <string_view>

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
