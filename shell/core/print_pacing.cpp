/*
 * Spaces out printing after cancellations: each further one doubles the pause up to kLongestPause,
 * and a completed print or a long enough quiet time starts the count afresh.
 */
#include "webview_shell/print_pacing.hpp"

#include <algorithm>

namespace wvs {

bool PrintPacing::allow(Clock::time_point now) const { return cancels_ == 0 || now >= pausedUntil_; }

void PrintPacing::cancelled(Clock::time_point now) {
    if (cancels_ > 0 && now >= pausedUntil_ + kLongestPause) cancels_ = 0;
    Clock::duration pause = kFirstPause;
    // Stops at the limit, so a high count cannot overflow the duration.
    for (int i = 0; i < cancels_ && pause < kLongestPause; ++i) pause *= 2;
    pausedUntil_ = now + std::min(pause, kLongestPause);
    ++cancels_;
}

void PrintPacing::printed() { cancels_ = 0; }

}  // namespace wvs
