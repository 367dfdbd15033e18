#pragma once

#include <chrono>
#include <optional>

namespace wvs {

// A window's document on its way, as the user waits for it: one that has shown nothing after half
// a second gets the loading indicator, until it paints; one that has had no response at all after a
// minute (a server that accepts and never answers) is given up, and its window says it took too long.
class LoadWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kIndicatorDelay = std::chrono::milliseconds(500);
    static constexpr Clock::duration kResponseLimit = std::chrono::minutes(1);

    enum class Action { None, ShowIndicator, GiveUp };

    // A main-frame load began at `now`. A redirect is a new request: it has its own minute.
    void started(Clock::time_point now);
    void redirected(Clock::time_point now);
    // Its response came (the document committed): no more limit.
    void responded();
    // It painted, or ended (finished, failed, stopped): the indicator goes.
    void painted();
    void ended();

    bool loading() const { return loading_; }
    bool awaitingResponse() const { return awaitingResponse_; }
    bool indicatorShown() const { return indicator_; }
    // When fire() has something to do next; none when nothing is pending.
    std::optional<Clock::time_point> due() const;
    Action fire(Clock::time_point now);

private:
    bool loading_ = false;
    bool awaitingResponse_ = false;
    bool indicator_ = false;
    bool painted_ = false;
    Clock::time_point started_{};
    Clock::time_point requested_{};
};

}  // namespace wvs
