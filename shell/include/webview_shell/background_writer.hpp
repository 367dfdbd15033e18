#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "webview_shell/thread.hpp"

namespace wvs {

// Writes a file's newest contents on a thread of its own, so that the loop never waits for the
// disk. Writes run one at a time in the order they were asked for; contents asked for while one
// runs replace each other, so that only the newest is written next. An older write therefore never
// lands after a newer one. Destroying the writer waits for the write in flight, then writes what
// is still pending.
class BackgroundWriter {
public:
    // `write` runs on the writer's thread (or, if that cannot start, on the destroying one).
    BackgroundWriter(std::string threadName, std::function<void(const std::string& contents)> write);
    ~BackgroundWriter();
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;

    // Called from one thread (the loop's).
    void write(std::string contents);

private:
    void run();

    std::string threadName_;
    std::function<void(const std::string&)> write_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::optional<std::string> pending_;
    bool stopping_ = false;
    bool unavailable_ = false;   // the thread could not start: pending contents wait for the end
    std::optional<Thread> thread_;  // started at the first write
};

}  // namespace wvs
