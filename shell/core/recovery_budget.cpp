/*
 * Limits how often a failing page is loaded again and builds the page shown once the limit is
 * reached. processGone asks allow(), which counts attempts within a sliding window; a refusal
 * marks the error page as asked for, and documentCommitted follows it from there.
 */
#include "webview_shell/recovery_budget.hpp"

#include "webview_shell/text.hpp"

namespace wvs {

bool RecoveryBudget::allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
    // A refused attempt is not added to the list, so refusals do not lengthen the wait.
    if (recent_.size() >= static_cast<std::size_t>(kLimit)) {
        errorPage_ = ErrorPage::Asked;
        return false;
    }
    recent_.push_back(now);
    return true;
}

RecoveryBudget::Decision RecoveryBudget::processGone(Clock::time_point now) {
    if (allow(now)) return {};
    return {.reload = false,
            .errorPageReason = "It stopped working " + std::to_string(kFailuresShown) + " times within a minute."};
}

void RecoveryBudget::documentCommitted() {
    // The first commit after a refusal is taken as the error page itself. The next one means
    // another document has replaced it, so the count starts again.
    if (errorPage_ == ErrorPage::Asked) errorPage_ = ErrorPage::Shown;
    else if (errorPage_ == ErrorPage::Shown) reset();
}

void RecoveryBudget::reset() {
    recent_.clear();
    errorPage_ = ErrorPage::None;
}

// Address and reason are escaped because they go into an attribute and into text; the constant
// title and link text are inserted as they are.
std::string recoveryFailedPage(std::string_view address, std::string_view reason) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\">"
           "<title>" +
           std::string(kRecoveryFailedTitle) +
           "</title><style>"
           "body{font:16px/1.5 system-ui,sans-serif;margin:0;display:flex;align-items:center;"
           "justify-content:center;min-height:100vh;background:#f6f6f6;color:#222}"
           "main{max-width:34em;padding:2em}h1{font-size:1.4em;margin:0 0 .5em}"
           "a{display:inline-block;margin-top:1em;padding:.5em 1.2em;border-radius:4px;"
           "background:#2060c0;color:#fff;text-decoration:none}"
           "</style></head><body><main><h1>" +
           std::string(kRecoveryFailedTitle) + "</h1><p>" +
           escapeMarkup(reason) +
           "</p><p>It was not loaded again, so that it cannot keep failing.</p><a href=\"" + escapeMarkup(address) +
           "\">" + std::string(kTryAgain) + "</a></main></body></html>\n";
}

}  // namespace wvs
