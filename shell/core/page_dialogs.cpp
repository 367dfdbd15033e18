/*
 * Paces the dialogs a page's script opens and words the full-screen notice. opening() decides from
 * what closed() recorded, and a newly committed document clears that record.
 */
#include "webview_shell/page_dialogs.hpp"

#include "webview_shell/host_display.hpp"
#include "webview_shell/url.hpp"

namespace wvs {

ScriptDialogPacing::Decision ScriptDialogPacing::opening(Clock::time_point now) const {
    if (stopped_ || leaving_) return {.show = false, .offerToStop = false};
    // The offer needs an earlier dialog of this document that closed less than kLoopWindow ago, so
    // a first dialog never carries it.
    return {.show = true, .offerToStop = shownBefore_ && now - lastClosed_ < kLoopWindow};
}

void ScriptDialogPacing::closed(Clock::time_point now, bool stopAsked) {
    shownBefore_ = true;
    lastClosed_ = now;
    if (stopAsked) stopped_ = true;
}

void ScriptDialogPacing::documentCommitted() {
    stopped_ = false;
    leaving_ = false;
    shownBefore_ = false;
}

FullscreenNotice fullscreenNotice(std::string_view address) {
    const auto url = Url::parse(address);
    const std::string site = url && !url->host().empty() ? showHost(url->host()).text() : std::string("This page");
    return {.headline = site + " is now full screen", .hint = "Press Esc to exit full screen"};
}

}  // namespace wvs
