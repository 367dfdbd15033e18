#include "webview_shell/thread.hpp"

#include <cstring>
#include <mutex>
#include <utility>

#include "webview_shell/fatal.hpp"
#include "win32_util.hpp"

namespace wvs {

struct Thread::Native {
    win32::UniqueHandle handle;
};

namespace {

using SetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// Thread descriptions exist from Windows 10 1607 on; older systems simply go without.
void describeThread(HANDLE thread, const std::string& name) {
    static const auto setDescription = win32::lookUp<SetThreadDescriptionFn>(L"kernel32.dll", "SetThreadDescription");
    if (setDescription) setDescription(thread, win32::widen(name).c_str());
}

// Debuggers show the main thread as "main", like the threads we start ourselves.
const bool kMainThreadNamed = (describeThread(GetCurrentThread(), "main"), true);

struct Start {
    std::string name;
    std::function<void()> body;
};

DWORD WINAPI threadMain(void* raw) {
    std::unique_ptr<Start> start(static_cast<Start*>(raw));
    describeThread(GetCurrentThread(), start->name);
    setCurrentThreadName(start->name);
    reportStackOverflowOnThisThread();
    start->body();
    return 0;
}

}  // namespace

std::expected<Thread, std::string> Thread::spawn(Options options, std::function<void()> body) {
    auto start = std::make_unique<Start>(Start{std::move(options.name), std::move(body)});
    // The size is a reservation, not a commitment: only touched pages use memory.
    HANDLE handle = CreateThread(nullptr, options.stackReservation, threadMain, start.get(),
                                 options.stackReservation != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0, nullptr);
    if (!handle) return std::unexpected(win32::osErrorText(GetLastError()));
    start.release();  // owned by the new thread now
    auto native = std::make_unique<Native>();
    native->handle.reset(handle);
    return Thread(std::move(native));
}

Thread::Thread(std::unique_ptr<Native> native) : native_(std::move(native)) {}
Thread::Thread(Thread&&) noexcept = default;
Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        join();
        native_ = std::move(other.native_);
    }
    return *this;
}
Thread::~Thread() { join(); }

void Thread::join() {
    if (native_ && native_->handle) {
        WaitForSingleObject(native_->handle.get(), INFINITE);
        native_->handle.reset();
    }
}

}  // namespace wvs
