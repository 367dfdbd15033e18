/*
 * Sets up what a running shell shares between its web views: the definition, configuration, bridge
 * key, router and run state. pageScripts() builds the scripts for one view from these, with only
 * the label differing between calls.
 */
#include "webview_shell/shell_session.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "webview_shell/page_scripts.hpp"
#include "webview_shell/wait_clock.hpp"

namespace wvs {

ShellSession::ShellSession(const AppDefinition& app, const ShellConfig& config, Platform& platform,
                           std::string_view bootstrap, const BridgeKey& key, std::function<void()> quit)
    : app_(app),
      config_(config),
      bootstrap_(bootstrap),
      keyHex_(toHex(key)),
      router_(app, config, platform),
      run_(std::move(quit)) {
    // getenv() needs a terminated string, which this copy provides.
    const std::string variable(kDevTimeScaleVariable);
    if (const auto speed = developmentTimeScale(app, std::getenv(variable.c_str()))) {
        // Set on WaitClock, not on this session.
        WaitClock::setSpeed(*speed);
        std::fprintf(stderr, "development build: the waits on pages run %g times faster\n", *speed);
    }
}

std::vector<std::string> ShellSession::pageScripts(std::string_view label) const {
    return documentScriptsFor(bootstrap_, keyHex_, label, app_, config_);
}

}  // namespace wvs
