#pragma once

#include <chrono>

namespace wvs {

// How often a page's print() may open the print dialog. A page waits while the dialog is open, as
// in browsers; one that calls print() again as soon as the user has cancelled would bring the
// dialog back again and again and leave the user no way to the page. After a cancel, the page's
// calls are ignored for a pause that doubles with each cancel in a row (kFirstPause, twice that
// ... at most kLongestPause). A print the user goes through with starts over, and so does a page
// that has left printing alone for kLongestPause after its last pause.
class PrintPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kFirstPause = std::chrono::seconds(2);
    static constexpr Clock::duration kLongestPause = std::chrono::minutes(5);

    // Whether a page's print() at `now` may open the dialog; one that may not is ignored.
    bool allow(Clock::time_point now) const;
    // The user cancelled the dialog a page's print() opened.
    void cancelled(Clock::time_point now);
    // The user printed.
    void printed();

private:
    int cancels_ = 0;  // in a row
    Clock::time_point pausedUntil_{};
};

}  // namespace wvs
