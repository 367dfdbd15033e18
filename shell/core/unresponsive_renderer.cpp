/*
 * Decides from repeated reports of a hung renderer whether to wait, ask first or reload; a gap
 * longer than kHangGap or a call to responsive() starts the count afresh.
 */
#include "webview_shell/unresponsive_renderer.hpp"

namespace wvs {

UnresponsiveRenderer::Action UnresponsiveRenderer::reported(Clock::time_point now) {
    if (reports_ > 0 && now - last_ > kHangGap) {
        reports_ = 0;
        acted_ = false;
        asking_ = false;
    }
    last_ = now;
    ++reports_;
    if (acted_ || asking_ || reports_ < kReportsBeforeReload) return Action::Wait;
    if (typed_) {
        asking_ = true;
        return Action::Ask;
    }
    acted_ = true;
    return Action::Reload;
}

void UnresponsiveRenderer::answered(bool reload) {
    if (!asking_) return;
    asking_ = false;
    // A refusal restarts the count, so the question comes back only after kReportsBeforeReload
    // further reports.
    if (reload) acted_ = true;
    else reports_ = 0;
}

void UnresponsiveRenderer::responsive() {
    reports_ = 0;
    acted_ = false;
    asking_ = false;
}

std::string typedWorkMessage(std::string_view keyHex) {
    return std::string(R"({"typed":true,"key":")") + std::string(keyHex) + "\"}";
}

}  // namespace wvs
