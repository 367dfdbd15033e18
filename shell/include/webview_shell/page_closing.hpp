#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace wvs {

// The program's own question when a page asks before it is left (its beforeunload handler): never
// the page's text, which pages have used to frighten people into staying.
inline constexpr std::string_view kLeavePageQuestion = "Leave this page?";
inline constexpr std::string_view kLeavePageDetail = "Changes you made may not be saved.";
inline constexpr std::string_view kLeavePage = "Leave";
inline constexpr std::string_view kStayOnPage = "Stay";

// Who asks a window to close.
enum class CloseOrigin {
    User,        // its close button, a key, the window manager's menu or taskbar
    Program,     // the shell's own close (a command, the program ending)
    SessionEnd,  // the desktop session ends
};

// Whether a close goes ahead at all. A window whose definition says it is not closable has no
// close button, and the user's other ways of closing it (a key, the window manager) are refused
// too, as the platforms do for a window without one; the program's own close and the session's end
// still close it, so that nothing outlives the program or holds up a log-out.
bool closeAllowed(bool closable, CloseOrigin origin);

// One window's close, as a browser closes a tab: the page is asked first (its beforeunload, which
// asks the user only where the page holds something and the user has interacted with it), and the
// window closes when the page lets it, when the user says "Leave", when the user asks a second time
// (a page cannot keep its window open) or when the page has not answered within 2 s (hung or busy).
class PageClosing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kPatience = std::chrono::seconds(2);
    // How long a page that let its window go has for its pagehide and unload handlers (a draft
    // saved, a beacon sent) before the window goes regardless.
    static constexpr Clock::duration kUnloadLimit = std::chrono::seconds(1);

    enum class Step {
        AskPage,  // give the page its beforeunload; close when the engine says the page agrees
        Close,    // close the window now
        Nothing,  // keep it open
    };

    // A close request (the window's button, the window manager, a command).
    Step requested(Clock::time_point now);
    // The page asked: the question is on screen, and the user takes the time they need.
    void pageAsked();
    // The user's answer to that question; `leave` closes the window if a close asked it.
    Step answered(bool leave);
    // The page agreed to close (its handler asked nothing, or the user said to leave).
    void pageAgreed();

    bool closing() const { return state_ != State::Open; }
    bool asking() const { return state_ == State::Asking; }
    // When patienceEnded() is due; none while the user is asked or nothing waits.
    std::optional<Clock::time_point> due() const;
    // True when the page let the time pass without an answer: close it.
    bool patienceEnded(Clock::time_point now);

private:
    enum class State { Open, Waiting, Asking, Agreed };
    State state_ = State::Open;
    Clock::time_point asked_{};
};

// A window's close while downloads it started are running: the close would end them, so the user is
// asked first ("A download is in progress…"), once per close. Closing goes on to the page's own
// question, if it has one; Cancel keeps the window and the downloads. A second close request while
// it asks closes, as a page cannot keep its window open either.
inline constexpr std::string_view kDownloadsRunning = "A download is in progress\u2026";
inline constexpr std::string_view kDownloadsRunningDetail = "Closing the window now cancels it.";
inline constexpr std::string_view kCloseAnyway = "Close";
inline constexpr std::string_view kKeepWindow = "Cancel";

class ClosingWithDownloads {
public:
    enum class Step {
        Ask,      // show the question
        GoOn,     // go on with the close (the page is asked next)
        Nothing,  // keep the window open (the question is on screen, or the user kept it)
    };
    // A close request while `running` downloads run.
    Step requested(std::size_t running);
    // The user's answer: close, or keep the window.
    Step answered(bool close);
    // The close is over without the window going (the page kept it): the next close asks again.
    void closeEnded() { state_ = State::Idle; }
    bool asking() const { return state_ == State::Asking; }

private:
    enum class State { Idle, Asking, Agreed };
    State state_ = State::Idle;
};

}  // namespace wvs
