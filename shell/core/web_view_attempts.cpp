/*
 * Decides after each failed web view creation whether to retry, and after what delay, or to give
 * up; success resets the counters.
 */
#include "webview_shell/web_view_attempts.hpp"

namespace wvs {

WebViewAttempts::Next WebViewAttempts::failed(Failure failure, Clock::time_point now) {
    const Outcome spent = shown_ ? Outcome::ShowErrorPage : Outcome::EndStartUp;
    if (failure == Failure::ProfileBusy) {
        if (!busySince_) busySince_ = now;
        // Gives up when the next poll would already fall past kProfileWait, counted from the first
        // busy failure.
        if (now - *busySince_ + kProfilePoll > kProfileWait) return {spent, {}};
        return {Outcome::Retry, kProfilePoll};
    }
    if (retries_ >= static_cast<int>(kBackOff.size())) return {spent, {}};
    return {Outcome::Retry, kBackOff[static_cast<std::size_t>(retries_++)]};
}

void WebViewAttempts::succeeded() {
    restart();
    shown_ = true;
}

void WebViewAttempts::restart() {
    retries_ = 0;
    busySince_.reset();
}

}  // namespace wvs
