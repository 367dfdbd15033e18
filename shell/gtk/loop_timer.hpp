#pragma once

#include <glib.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "webview_shell/guard.hpp"
#include "webview_shell/wait_clock.hpp"

namespace wvs::gtk {

// A one-shot timer on the main loop for a time on the wait clock (webview_shell/wait_clock.hpp): set
// again, it replaces what it waited for; stopped or destroyed, it never fires.
class LoopTimer {
public:
    explicit LoopTimer(std::function<void()> fire) : fire_(std::move(fire)) {}
    LoopTimer(const LoopTimer&) = delete;
    LoopTimer& operator=(const LoopTimer&) = delete;
    ~LoopTimer() { stop(); }

    // Fires at `due`; none stops it.
    void set(std::optional<WaitClock::Clock::time_point> due) {
        stop();
        if (!due) return;
        const auto delay = WaitClock::realDelay(*due);
        source_ = g_timeout_add(static_cast<guint>(delay.count()), &LoopTimer::elapsed, this);
    }
    void stop() {
        if (source_) g_source_remove(std::exchange(source_, 0));
    }
    bool pending() const { return source_ != 0; }

private:
    static gboolean elapsed(gpointer data) {
        auto* self = static_cast<LoopTimer*>(data);
        self->source_ = 0;
        guardedCallback([&] { self->fire_(); });
        return G_SOURCE_REMOVE;
    }

    std::function<void()> fire_;
    guint source_ = 0;
};

// Runs `work` on the main loop once the handler running now has returned (an idle source of the
// default priority, so that the loop's events do not starve it); what it throws stops there.
inline void runLater(std::move_only_function<void()> work) {
    using Work = std::move_only_function<void()>;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            guardedCallback([&] { (*static_cast<Work*>(data))(); });
            return G_SOURCE_REMOVE;
        },
        std::make_unique<Work>(std::move(work)).release(), [](gpointer data) { std::unique_ptr<Work>(static_cast<Work*>(data)); });
}

}  // namespace wvs::gtk
