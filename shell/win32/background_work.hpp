#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "webview_shell/thread.hpp"

namespace wvs::win32 {

// A thread of the shell's own for system calls that can take their time: handing an address to
// its handler (which may start another program first) or a folder to Explorer. They run here, one
// after another, in a single-threaded COM apartment as the shell's functions want, and the main
// thread's loop keeps running meanwhile. Work not yet started when this goes is dropped; the one
// running is waited for.
class BackgroundWork {
public:
    static std::expected<std::unique_ptr<BackgroundWork>, std::string> start(std::string threadName);
    ~BackgroundWork();
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void post(std::function<void()> work);

private:
    BackgroundWork() = default;
    void run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> waiting_;
    bool stopping_ = false;
    std::optional<Thread> thread_;
};

}  // namespace wvs::win32
