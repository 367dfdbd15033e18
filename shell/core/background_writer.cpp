/*
 * Hands contents to a worker thread that starts with the first write. Only the newest contents
 * wait in pending_, so a burst of writes may reach the callback as just its last one. mutex_
 * guards that slot and the flags, and the destructor makes sure the last contents are still
 * written.
 */
#include "webview_shell/background_writer.hpp"

#include <cstdio>
#include <utility>

#include "webview_shell/guard.hpp"

namespace wvs {

BackgroundWriter::BackgroundWriter(std::string threadName, std::function<void(const std::string&)> write)
    : threadName_(std::move(threadName)), write_(std::move(write)) {}

BackgroundWriter::~BackgroundWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    if (thread_) thread_->join();
    // Nothing runs on the thread any more: contents it never got to are written here.
    if (pending_) guardedCallback([&] { write_(*std::exchange(pending_, std::nullopt)); });
}

void BackgroundWriter::write(std::string contents) {
    {
        std::lock_guard lock(mutex_);
        pending_ = std::move(contents);
        if (thread_ || unavailable_) {
            wake_.notify_one();
            return;
        }
    }
    auto started = Thread::spawn({.name = threadName_}, [this] { run(); });
    std::lock_guard lock(mutex_);
    if (started) {
        thread_ = std::move(*started);
    } else {
        // From here on, write only replaces the pending contents, and the destructor writes them.
        unavailable_ = true;
        std::fprintf(stderr, "%s: no thread to write on (%s): writing when the program ends\n", threadName_.c_str(),
                     started.error().c_str());
    }
}

void BackgroundWriter::run() {
    for (;;) {
        std::string contents;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return pending_ || stopping_; });
            // Pending contents are checked before leaving, so a stop request does not discard
            // them.
            if (!pending_) return;
            contents = *std::exchange(pending_, std::nullopt);
        }
        // The lock is released by now, so a slow write does not hold up callers of write.
        guardedCallback([&] { write_(contents); });
    }
}

}  // namespace wvs
