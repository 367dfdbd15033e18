#pragma once

#include <array>
#include <chrono>
#include <optional>

namespace wvs {

// How a window goes on when its engine fails to make a web view (the engine, its browser process
// or the view itself cannot be made, or making it was aborted with the window still open). Such a
// failure is often passing: the engine's runtime being updated, a disk briefly full, or the
// browser of a previous run still releasing the profile folder. So each one is tried again after a
// short pause, a few times; a run of failures ends at the first web view made, which starts the
// count afresh. When the tries are spent, a window that never showed a page ends start-up with the
// failure (the program cannot start), and one that did shows the program's error page, whose
// "Try again" starts a new run of tries: once the window is up, the engine never ends the program.
class WebViewAttempts {
public:
    using Clock = std::chrono::steady_clock;

    enum class Failure {
        Other,
        // The engine refused the profile folder for its state: a browser still runs on it (the one
        // of a previous run, after a crash or a quick restart, or one that failed and has not fully
        // exited yet). It is waited for, trying again at a steady pace, for a bounded time.
        ProfileBusy,
    };
    enum class Outcome { Retry, EndStartUp, ShowErrorPage };
    struct Next {
        Outcome outcome = Outcome::Retry;
        Clock::duration delay{};  // before the retry
        bool operator==(const Next&) const = default;
    };

    // The pauses before the retries of other failures, one per retry.
    static constexpr std::array<std::chrono::milliseconds, 3> kBackOff{std::chrono::milliseconds(200),
                                                                       std::chrono::milliseconds(500),
                                                                       std::chrono::milliseconds(1000)};
    // A busy profile folder: tried again this often, for at most this long from its first refusal.
    static constexpr std::chrono::milliseconds kProfilePoll{500};
    static constexpr std::chrono::seconds kProfileWait{5};

    // What follows a failure at `now`.
    Next failed(Failure failure, Clock::time_point now);
    // The window shows a page: a later failure starts a new run of tries and never ends start-up.
    void succeeded();
    // The user asked to try again from the error page: a new run of tries.
    void restart();

private:
    int retries_ = 0;
    std::optional<Clock::time_point> busySince_;
    bool shown_ = false;
};

}  // namespace wvs
