/*
 * Runs queued functions on the thread that made the queue, by way of a message-only window:
 * posting a message or setting a timer wakes windowProc, which runs the work. That thread must
 * therefore keep a message loop going. The list behind post is locked so that other threads can
 * add to it, while the timer map has no lock and belongs to the queue's own thread. runLater and
 * runAfter reach the queue through gCurrent.
 */
#include "ui_queue.hpp"

#include <algorithm>
#include <atomic>

#include "webview_shell/guard.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr UINT kRunWaiting = WM_APP + 2;
constexpr const wchar_t* kClassName = L"WebViewShellQueue";

std::atomic<UiQueue*> gCurrent{nullptr};

}  // namespace

std::expected<std::unique_ptr<UiQueue>, std::string> UiQueue::make() {
    std::unique_ptr<UiQueue> queue(new UiQueue());
    queue->window_ = makeMessageWindow(kClassName, &UiQueue::windowProc, L"", queue.get());
    if (!queue->window_) return std::unexpected("the event loop's queue cannot be made: " + osErrorText(GetLastError()));
    gCurrent = queue.get();
    return queue;
}

UiQueue::~UiQueue() {
    UiQueue* self = this;
    // Clears the pointer only if it still names this queue; a queue made later stays current.
    gCurrent.compare_exchange_strong(self, nullptr);
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
}

UiQueue* UiQueue::current() { return gCurrent.load(); }

void UiQueue::post(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        waiting_.push_back(std::move(work));
    }
    // One wake-up may run several; a wake-up that finds nothing is harmless.
    PostMessageW(window_, kRunWaiting, 0, 0);
}

void UiQueue::postAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    const UINT_PTR id = nextTimer_++;
    timers_[id] = std::move(work);
    // Delays below the system's minimum are raised to it, so 0 ms waits 10 ms.
    if (!SetTimer(window_, id, static_cast<UINT>(std::max<long long>(delay.count(), USER_TIMER_MINIMUM)), nullptr)) {
        // Without a timer it runs without the pause rather than never.
        post(std::move(timers_[id]));
        timers_.erase(id);
    }
}

void UiQueue::runTimer(UINT_PTR id) {
    // A window timer repeats until it is killed, and this work is to run once.
    KillTimer(window_, id);
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    auto work = std::move(found->second);
    // Removed before the work runs, so the work may itself call postAfter and change the map.
    timers_.erase(found);
    guardedCallback([&] { work(); });
}

void UiQueue::runWaiting() {
    std::deque<std::function<void()>> now;
    {
        std::lock_guard guard(lock_);
        // Taken out under the lock but run outside it, so work may post more; that waits for its
        // own wake-up. After three quick posts the first wake-up may run all three and the others
        // find nothing.
        now.swap(waiting_);
    }
    for (auto& work : now) guardedCallback([&] { work(); });
}

// The system's frames call in here: nothing may unwind through them (the queue's containers can
// throw as they grow).
LRESULT CALLBACK UiQueue::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            if (message == kRunWaiting) {
                if (auto* queue = reinterpret_cast<UiQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) queue->runWaiting();
                return 0;
            }
            if (message == WM_TIMER) {
                if (auto* queue = reinterpret_cast<UiQueue*>(GetWindowLongPtrW(window, GWLP_USERDATA))) queue->runTimer(wParam);
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        },
        LRESULT{0});
}

void runLater(std::function<void()> work) {
    // Without a current queue the work is dropped.
    if (UiQueue* queue = UiQueue::current()) queue->post(std::move(work));
}

void runAfter(std::chrono::milliseconds delay, std::function<void()> work) {
    if (UiQueue* queue = UiQueue::current()) queue->postAfter(delay, std::move(work));
}

}  // namespace wvs::win32
