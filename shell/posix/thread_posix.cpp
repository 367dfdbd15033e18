/*
 * Runs a function on a named POSIX thread whose handle joins it. Thread::spawn packs name and body
 * into a heap block and passes it to the new thread, which names itself, sets up its stack
 * overflow report and only then calls the body. The handle is move-only in effect, and destroying
 * it or assigning over it blocks until the body has returned.
 */
#include "webview_shell/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "webview_shell/fatal.hpp"

namespace wvs {

struct Thread::Native {
    pthread_t handle{};
    bool joinable = false;
};

namespace {

struct Start {
    std::string name;
    std::function<void()> body;
};

void* threadMain(void* raw) {
    // Ownership is taken back first, so the block is freed when this function ends.
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    // The kernel keeps at most 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), start->name.substr(0, 15).c_str());
    setCurrentThreadName(start->name);
    // Has to run on the new thread itself, since the alternate stack and the overflow zone are
    // thread-local.
    reportStackOverflowOnThisThread();
    start->body();
    return nullptr;
}

std::string osError(int code) {
    return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

}  // namespace

std::expected<Thread, std::string> Thread::spawn(Options options, std::function<void()> body) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(osError(rc));
    struct AttrGuard {
        pthread_attr_t* attr;
        ~AttrGuard() { pthread_attr_destroy(attr); }
    } guard{&attr};
    // Zero keeps the system's default stack size.
    if (options.stackReservation != 0) {
        if (int rc = pthread_attr_setstacksize(&attr, options.stackReservation); rc != 0)
            return std::unexpected(osError(rc));
    }
    auto start = std::make_unique<Start>(Start{std::move(options.name), std::move(body)});
    auto native = std::make_unique<Native>();
    if (int rc = pthread_create(&native->handle, &attr, threadMain, start.get()); rc != 0)
        return std::unexpected(osError(rc));
    // Released only after success; on failure the unique_ptr still frees the block. The new thread
    // may have deleted it already, which is harmless because release() doesn't touch the object.
    start.release();  // owned by the new thread now
    native->joinable = true;
    return Thread(std::move(native));
}

Thread::Thread(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // The old thread is waited for before its handle is overwritten.
        join();
        native_ = std::move(other.native_);
    }
    return *this;
}
Thread::~Thread() { join(); }

void Thread::join() {
    // A moved-from Thread has no native part, and clearing the flag makes a second call do
    // nothing: joining a pthread twice is undefined.
    if (native_ && native_->joinable) {
        pthread_join(native_->handle, nullptr);
        native_->joinable = false;
    }
}

}  // namespace wvs
