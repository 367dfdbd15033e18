/*
 * Decides when a failed page load is tried again. A failure sets a due time, and each retry
 * doubles the pause up to kLongestPause until settled() resets it. Retries are granted only for
 * failures marked byItself and only while visible; a chance that comes while hidden is noted and
 * used on being shown.
 */
#include "webview_shell/load_retry.hpp"

#include <algorithm>
#include <utility>

namespace wvs {

void LoadRetry::failed(bool byItself, Clock::time_point now) {
    // Only the first failure of a run resets the pause. A repeat keeps what retryNow() doubled, so
    // the waits run kFirstPause, then twice and four times that.
    if (!failing_) pause_ = kFirstPause;
    failing_ = true;
    byItself_ = byItself;
    missed_ = false;
    next_ = now + pause_;
}

void LoadRetry::settled() {
    failing_ = false;
    byItself_ = false;
    missed_ = false;
    pause_ = kFirstPause;
}

std::optional<LoadRetry::Clock::time_point> LoadRetry::due() const {
    if (!failing_ || !byItself_ || !visible_) return std::nullopt;
    return next_;
}

bool LoadRetry::retryNow(Clock::time_point now) {
    pause_ = std::min(pause_ * 2, kLongestPause);
    next_ = now + pause_;
    missed_ = false;
    return true;
}

bool LoadRetry::timerFired(Clock::time_point now) {
    if (!failing_ || !byItself_ || now < next_) return false;
    if (!visible_) {
        missed_ = true;
        return false;
    }
    return retryNow(now);
}

bool LoadRetry::networkBack(Clock::time_point now) {
    if (!failing_ || !byItself_) return false;
    if (!visible_) {
        missed_ = true;
        return false;
    }
    return retryNow(now);
}

bool LoadRetry::visibilityChanged(bool visible, Clock::time_point now) {
    const bool wasVisible = std::exchange(visible_, visible);
    if (!visible || wasVisible || !failing_ || !byItself_) return false;
    if (missed_ || now >= next_) return retryNow(now);
    return false;
}

}  // namespace wvs
