#pragma once

#include <chrono>
#include <optional>

namespace wvs {

// When a window whose document failed to load tries it again by itself: 2 s after the failure, then
// after pauses that double up to a minute, at once when the network comes back, and never while the
// window is hidden or minimised (a retry missed meanwhile runs when it shows again). Failures the
// user must decide on (a form, a certificate) are not retried.
class LoadRetry {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFirstPause = std::chrono::seconds(2);
    static constexpr Clock::duration kLongestPause = std::chrono::minutes(1);

    // The window's document failed at `now`; `byItself` whether the program may try it again. A
    // failure of a retry keeps the schedule going; the first one starts it.
    void failed(bool byItself, Clock::time_point now);
    // A document loaded in the window (the failed one, or another the user went to): no more retries.
    void settled();

    bool failing() const { return failing_; }
    // When the next retry is due; none when none is planned or while the window is hidden.
    std::optional<Clock::time_point> due() const;

    // Each answers whether to try the document again now. A retry that runs is counted, and the next
    // one waits twice as long.
    bool timerFired(Clock::time_point now);
    bool networkBack(Clock::time_point now);
    bool visibilityChanged(bool visible, Clock::time_point now);

private:
    bool retryNow(Clock::time_point now);

    bool failing_ = false;
    bool byItself_ = false;
    bool visible_ = true;
    bool missed_ = false;  // a retry came due while the window was hidden
    Clock::duration pause_ = kFirstPause;
    Clock::time_point next_{};
};

}  // namespace wvs
