/*
 * Holds what one session shares: the app definition, the configuration, the bridge key as hex
 * text, the router and the run. The key is converted once, so the page scripts and the code that
 * checks calls use the same text.
 */
#include "webview_shell/shell_session.hpp"

#include "webview_shell/page_scripts.hpp"

namespace wvs {

ShellSession::ShellSession(const AppDefinition& app, const ShellConfig& config, Platform& platform,
                           std::string_view bootstrap, const BridgeKey& key, std::function<void()> quit)
    : app_(app),
      config_(config),
      bootstrap_(bootstrap),
      keyHex_(toHex(key)),
      router_(app, config, platform),
      run_(std::move(quit)) {}

std::vector<std::string> ShellSession::pageScripts(std::string_view label) const {
    return documentScriptsFor(bootstrap_, keyHex_, label, app_, config_);
}

}  // namespace wvs
