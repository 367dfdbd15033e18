/*
 * Runs posted functions one at a time on a thread of its own. post() appends to a queue under the
 * lock and wakes run(), which takes the oldest entry. The destructor sets the stop flag under the
 * same lock, and the loop ends when it next looks at the queue.
 */
#include "background_work.hpp"

#include <objbase.h>

#include "webview_shell/guard.hpp"

namespace wvs::win32 {

std::expected<std::unique_ptr<BackgroundWork>, std::string> BackgroundWork::start(std::string threadName) {
    std::unique_ptr<BackgroundWork> work(new BackgroundWork());
    auto thread = Thread::spawn({.name = std::move(threadName)}, [raw = work.get()] { raw->run(); });
    if (!thread) return std::unexpected("a thread of the shell's cannot be started: " + thread.error());
    work->thread_ = std::move(*thread);
    return work;
}

BackgroundWork::~BackgroundWork() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        waiting_.clear();
    }
    wake_.notify_all();
    thread_.reset();  // joins
}

void BackgroundWork::post(std::function<void()> work) {
    {
        std::lock_guard guard(lock_);
        if (stopping_) return;
        waiting_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void BackgroundWork::run() {
    // Shell extensions that a handler look-up reaches want an apartment, and no DDE.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    for (;;) {
        std::function<void()> next;
        {
            std::unique_lock guard(lock_);
            wake_.wait(guard, [this] { return stopping_ || !waiting_.empty(); });
            if (stopping_) break;
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Called with the lock released, so work may itself call post() without a deadlock.
        guardedCallback([&] { next(); });
    }
    // S_FALSE counts as success and needs its CoUninitialize too; a failed initialisation must not
    // be balanced.
    if (SUCCEEDED(com)) CoUninitialize();
}

}  // namespace wvs::win32
