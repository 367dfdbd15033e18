#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace wvs {

// How often a web view's page is brought back after the engine process behind it failed. A page
// that takes its process down on every load would otherwise be reloaded for ever, each time in a
// new process: after three recoveries within a minute the next failure shows the program's own
// error page instead, and the user decides when to try again.
class RecoveryBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLimit = 3;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);

    // Whether one more recovery may run at `now`; a recovery that may is counted.
    bool allow(Clock::time_point now);
    // Forgets the recoveries so far, as when the user asks to try again.
    void reset();

private:
    std::deque<Clock::time_point> recent_;
};

// What the program's error page says of itself, and its way back, wherever it is shown.
inline constexpr std::string_view kRecoveryFailedTitle = "This page stopped working";
inline constexpr std::string_view kTryAgain = "Try again";

// The page shown in place of one that could not be brought back: what happened (`reason`, plain
// text) and a "Try again" link to `address`. Self-contained HTML without script, so that it shows
// whatever the web view allows.
std::string recoveryFailedPage(std::string_view address, std::string_view reason);

}  // namespace wvs
