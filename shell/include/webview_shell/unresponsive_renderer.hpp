#pragma once

#include <chrono>

namespace wvs {

// A page's renderer that stopped responding, as an engine reports it: again and again, every few
// seconds, for as long as it stays busy (a long script, a busy machine). Reloading at the first
// report would throw the page's state away over a pause it may come out of, so the page is
// reloaded only once the reports persist, and once per hang; reports further apart than a hang's
// gap belong to separate hangs.
class UnresponsiveRenderer {
public:
    using Clock = std::chrono::steady_clock;
    enum class Action { Wait, Reload };

    // At the third report in a row (about half a minute at the engine's pace).
    static constexpr int kReportsBeforeReload = 3;
    static constexpr std::chrono::seconds kHangGap{60};

    Action reported(Clock::time_point now);

private:
    int reports_ = 0;
    bool reloaded_ = false;
    Clock::time_point last_{};
};

}  // namespace wvs
