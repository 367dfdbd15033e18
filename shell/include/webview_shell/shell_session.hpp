#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/command_router.hpp"
#include "webview_shell/shell_run.hpp"

namespace wvs {

// What one run of the shell holds, in the same shape on every platform: the run's bookkeeping,
// the command router, this run's bridge key and the page scripts filled in with it. The backend's
// application state owns it for the length of its loop and hands its parts to what it makes.
class ShellSession {
public:
    // `bootstrap`: the bridge script of the backend's transport; `key`: this run's, drawn by the
    // backend (drawBridgeKey); `quit` ends the backend's loop.
    ShellSession(const AppDefinition& app, const ShellConfig& config, Platform& platform, std::string_view bootstrap,
                 const BridgeKey& key, std::function<void()> quit);
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;

    ShellRun& run() { return run_; }
    const ShellRun& run() const { return run_; }
    CommandRouter& router() { return router_; }
    const std::string& bridgeKeyHex() const { return keyHex_; }
    // What every document of the web view with this label gets before its own scripts.
    std::vector<std::string> pageScripts(std::string_view label) const;

private:
    const AppDefinition& app_;
    const ShellConfig& config_;
    std::string_view bootstrap_;
    std::string keyHex_;
    CommandRouter router_;
    ShellRun run_;
};

}  // namespace wvs
