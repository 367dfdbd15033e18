#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace wvs {

// A page's alert, confirm and prompt, which a page can raise again and again (a loop of them keeps
// the user from anything else): a dialog that comes within a few seconds of the page's last offers
// to stop the page's dialogs, and once the user takes that, the page's further dialogs are answered
// at once (alert: nothing, confirm: false, prompt: null; a question before leaving the page: leave)
// until its next document. A page the user leaves while it waits on a dialog (a reload, Back, a
// close) has that dialog and any it raises on its way out answered at once, so that it can go.
class ScriptDialogPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kLoopWindow = std::chrono::seconds(3);

    struct Decision {
        bool show = true;         // false: answered at once, nothing shown
        bool offerToStop = false;  // the dialog carries kStopDialogs
    };
    Decision opening(Clock::time_point now) const;
    // The dialog went at `now`; `stopAsked` the user ticked kStopDialogs.
    void closed(Clock::time_point now, bool stopAsked);
    // The user leaves the page.
    void leaving() { leaving_ = true; }
    // The page's next document: dialogs start afresh.
    void documentCommitted();
    bool stopped() const { return stopped_; }

private:
    bool stopped_ = false;
    bool leaving_ = false;
    bool shownBefore_ = false;
    Clock::time_point lastClosed_{};
};

inline constexpr std::string_view kStopDialogs = "Don't allow this page to show more dialogs";

// What shows while a page holds the whole screen, which the page cannot cover: whose page it is and
// the way out. It shows for a few seconds from the moment the page goes full screen.
struct FullscreenNotice {
    std::string headline;  // "<host> is now full screen"
    std::string hint;      // "Press Esc to exit full screen"
};
FullscreenNotice fullscreenNotice(std::string_view address);
inline constexpr std::chrono::milliseconds kFullscreenNoticeTime{4000};

}  // namespace wvs
