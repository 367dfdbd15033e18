#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <string_view>

namespace wvs {

// How often a web view's page is brought back after the engine process behind it failed. A page
// that takes its process down on every load would otherwise be reloaded for ever, each time in a
// new process: after three recoveries within a minute the next failure shows the program's own
// error page instead, and the user decides when to try again. Their "Try again" (or any other way
// they leave that page) starts a fresh budget: what failed before was not their doing.
class RecoveryBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kLimit = 3;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);
    // Failures within the window that end in the error page: the recoveries and the one refused.
    static constexpr int kFailuresShown = kLimit + 1;

    // What follows the failure of the process behind a page: it is loaded again, or the error page
    // shows in its place with what it says happened.
    struct Decision {
        bool reload = true;
        std::string errorPageReason;  // when not reloading
    };
    // The process behind the page went at `now`: every backend's one decision.
    Decision processGone(Clock::time_point now);

    // Whether one more recovery may run at `now`; a recovery that may is counted. One that may not
    // is answered with the error page.
    bool allow(Clock::time_point now);
    // A document committed in the web view. After a refused recovery the first is the error page,
    // and the next the user's way on from it, which starts a fresh budget.
    void documentCommitted();
    // Forgets the recoveries so far.
    void reset();

private:
    enum class ErrorPage { None, Asked, Shown };
    std::deque<Clock::time_point> recent_;
    ErrorPage errorPage_ = ErrorPage::None;
};

// What the program's error page says of itself, and its way back, wherever it is shown.
inline constexpr std::string_view kRecoveryFailedTitle = "This page stopped working";
inline constexpr std::string_view kTryAgain = "Try again";

class NavigationRule;

// The line each backend writes on standard error when an engine process behind a web view fails,
// with what it does about it: "web view <label>: the engine's <what><done>", `what` the process and
// how it went ("web process crashed", "renderer process exited (reason crashed, exit code 1)").
std::string recoveryReport(std::string_view label, std::string_view what, std::string_view done);
// What is done: the page loaded again, or the error page shown once the budget is spent.
inline constexpr std::string_view kReloadingReport = "; loading the page again";
std::string errorPageReport();

// Where the error page's "Try again" leads: the page that failed, when the navigation rule would
// load it again at the top level; else the window's first page (a failed about:blank or a page
// the rule refuses would leave the user nowhere).
std::string tryAgainAddress(std::string_view failedAddress, const NavigationRule& rule, std::string_view firstPage);

// The page shown in place of one that could not be brought back: what happened (`reason`, plain
// text) and a "Try again" link to `address`. Self-contained HTML without script, so that it shows
// whatever the web view allows.
std::string recoveryFailedPage(std::string_view address, std::string_view reason);

}  // namespace wvs
