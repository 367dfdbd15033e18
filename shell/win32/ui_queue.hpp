#pragma once

#include <chrono>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "win32.hpp"

namespace wvs::win32 {

// Work for the main thread's event loop. An engine's event handler schedules here what must not
// run inside it (the engine does not take nested loops, modal UI or its own re-entry there), and
// other threads hand back their results here. There is one per run, made on the main thread before
// anything is scheduled; work still waiting when it goes is dropped.
class UiQueue {
public:
    static std::expected<std::unique_ptr<UiQueue>, std::string> make();
    ~UiQueue();
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;

    // From any thread: `work` runs later on the main thread, after what was scheduled before it.
    void post(std::function<void()> work);
    // On the main thread: `work` runs there once `delay` has passed.
    void postAfter(std::chrono::milliseconds delay, std::function<void()> work);

    // The run's queue, or null outside a run.
    static UiQueue* current();

private:
    UiQueue() = default;
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void runWaiting();
    void runTimer(UINT_PTR id);

    HWND window_ = nullptr;
    std::mutex lock_;
    std::deque<std::function<void()>> waiting_;
    std::map<UINT_PTR, std::function<void()>> timers_;  // main thread only
    UINT_PTR nextTimer_ = 1;
};

// Schedules `work` on the run's queue; without a run it is dropped.
void runLater(std::function<void()> work);
// The same after `delay` (from the main thread).
void runAfter(std::chrono::milliseconds delay, std::function<void()> work);

}  // namespace wvs::win32
