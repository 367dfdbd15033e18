/*
 * Watches one page load against two deadlines: the delay before an indicator shows, and the limit
 * for a response. The caller waits until due(), then calls fire() and acts on what it returns.
 * Painting ends the first deadline, a response the second, and ended() both.
 */
#include "webview_shell/load_watch.hpp"

#include <algorithm>

namespace wvs {

void LoadWatch::started(Clock::time_point now) {
    // A load that replaces one still on its way keeps the indicator the user already sees.
    if (!loading_) {
        started_ = now;
        painted_ = false;
    }
    loading_ = true;
    awaitingResponse_ = true;
    requested_ = now;
}

void LoadWatch::redirected(Clock::time_point now) {
    // A redirect restarts the response limit but leaves started_ alone, so the indicator is still
    // timed from the start of the load.
    if (loading_) requested_ = now;
}

void LoadWatch::responded() { awaitingResponse_ = false; }

void LoadWatch::painted() {
    painted_ = true;
    indicator_ = false;
}

void LoadWatch::ended() {
    loading_ = false;
    awaitingResponse_ = false;
    indicator_ = false;
}

std::optional<LoadWatch::Clock::time_point> LoadWatch::due() const {
    if (!loading_) return std::nullopt;
    std::optional<Clock::time_point> next;
    if (!indicator_ && !painted_) next = started_ + kIndicatorDelay;
    if (awaitingResponse_) next = next ? std::min(*next, requested_ + kResponseLimit) : requested_ + kResponseLimit;
    return next;
}

LoadWatch::Action LoadWatch::fire(Clock::time_point now) {
    if (!loading_) return Action::None;
    if (awaitingResponse_ && now >= requested_ + kResponseLimit) {
        // Cleared so that one request gives up only once; loading_ stays set until ended().
        awaitingResponse_ = false;
        return Action::GiveUp;
    }
    if (!indicator_ && !painted_ && now >= started_ + kIndicatorDelay) {
        indicator_ = true;
        return Action::ShowIndicator;
    }
    return Action::None;
}

}  // namespace wvs
