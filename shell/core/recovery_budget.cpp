/*
 * Limits how often a failed web view is reloaded and builds the error page shown when the limit is
 * reached. processGone() asks allow() for a place in a sliding window of recent failures. Once
 * that is refused, documentCommitted() follows the error page until another document replaces it,
 * which clears the count.
 */
#include "webview_shell/recovery_budget.hpp"

#include "webview_shell/load_failure.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/text.hpp"

namespace wvs {

bool RecoveryBudget::allow(Clock::time_point now) {
    while (!recent_.empty() && now - recent_.front() >= kWindow) recent_.pop_front();
    // A refused failure is not added to recent_, so places free up as the older ones leave the
    // window.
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
    // The first commit after a refusal is taken as the error page, the second as a page that
    // replaced it. With no error page pending, a commit changes nothing, so a page that loads and
    // then fails again still uses up the budget.
    if (errorPage_ == ErrorPage::Asked) errorPage_ = ErrorPage::Shown;
    else if (errorPage_ == ErrorPage::Shown) reset();
}

void RecoveryBudget::reset() {
    recent_.clear();
    errorPage_ = ErrorPage::None;
}

std::string recoveryReport(std::string_view label, std::string_view what, std::string_view done) {
    return "web view " + std::string(label) + ": the engine's " + std::string(what) + std::string(done);
}

std::string errorPageReport() {
    return "; showing the error page: it failed " + std::to_string(RecoveryBudget::kFailuresShown) + " times within a minute";
}

std::string tryAgainAddress(std::string_view failedAddress, const NavigationRule& rule, std::string_view firstPage) {
    // about: pages are allowed at the top level but hold nothing to go back to.
    constexpr std::string_view kAbout = "about:";
    bool blank = failedAddress.size() >= kAbout.size();
    // Setting bit 0x20 turns capitals into small letters and leaves the colon as it is, so
    // "ABOUT:" matches too.
    for (std::size_t i = 0; blank && i < kAbout.size(); ++i) blank = (failedAddress[i] | 0x20) == kAbout[i];
    if (!failedAddress.empty() && !blank && rule.allows({failedAddress, NavigationTarget::TopLevel}))
        return std::string(failedAddress);
    return std::string(firstPage);
}

std::string recoveryFailedPage(std::string_view address, std::string_view reason) {
    // The address lands in a quoted attribute and the reason in text, so both go through
    // escapeMarkup(), which also replaces quotation marks.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width\">"
           "<title>" +
           std::string(kRecoveryFailedTitle) +
           "</title><style>" + std::string(programPageStyle()) +
           "</style></head><body><main><h1>" +
           std::string(kRecoveryFailedTitle) + "</h1><p>" +
           escapeMarkup(reason) +
           "</p><p>It was not loaded again, so that it cannot keep failing.</p><a class=\"button\" href=\"" + escapeMarkup(address) +
           "\">" + std::string(kTryAgain) + "</a></main></body></html>\n";
}

}  // namespace wvs
