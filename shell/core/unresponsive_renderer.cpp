/*
 * Asks for one reload after kReportsBeforeReload hang reports, then waits; a pause longer than
 * kHangGap starts the count afresh.
 */
#include "webview_shell/unresponsive_renderer.hpp"

namespace wvs {

UnresponsiveRenderer::Action UnresponsiveRenderer::reported(Clock::time_point now) {
    if (reports_ > 0 && now - last_ > kHangGap) {
        reports_ = 0;
        reloaded_ = false;
    }
    last_ = now;
    ++reports_;
    if (reloaded_ || reports_ < kReportsBeforeReload) return Action::Wait;
    reloaded_ = true;
    return Action::Reload;
}

}  // namespace wvs
