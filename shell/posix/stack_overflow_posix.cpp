// What a thread that runs past the end of its stack leaves on standard error: its name and the
// overflow, as the language runtime reports it, before the process ends.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>

#include "webview_shell/fatal.hpp"

namespace wvs {
namespace {

// A thread that runs past the end of its stack touches the guard pages below it and gets SIGSEGV.
// The handler runs on an alternate stack of the thread's own (the real one is used up), tells an
// overflow from any other fault by the faulting address, writes the report and hands the signal on.

// Addresses whose fault counts as an overflow of the calling thread's stack; empty until set up.
struct OverflowZone {
    std::uintptr_t low = 0, high = 0;
};
thread_local OverflowZone tOverflowZone;

// The alternate signal stack, released (and switched off first) when the thread ends.
class AlternateStack {
public:
    ~AlternateStack() {
        if (!memory_) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    }
    bool install() {
        if (memory_) return true;
        constexpr std::size_t kSize = 64 * 1024;  // SIGSTKSZ is no constant on current glibc
        auto memory = std::make_unique<char[]>(kSize);
        stack_t stack{};
        stack.ss_sp = memory.get();
        stack.ss_size = kSize;
        if (sigaltstack(&stack, nullptr) != 0) return false;
        memory_ = std::move(memory);
        return true;
    }

private:
    std::unique_ptr<char[]> memory_;
};
thread_local AlternateStack tAlternateStack;

// What a fault that is not ours goes to: the handler that was in place before ours, or one that a
// library put in place later and that ours was put back in front of (see keepStackOverflowReport).
struct sigaction gPreviousSegv{}, gPreviousBus{};
// The handlers before ours was first installed, for a fault that comes back to us from a handler we
// handed it to (it had kept ours as the one before it).
struct sigaction gOriginalSegv{}, gOriginalBus{};
thread_local bool tInFault = false;
bool gInstalled = false;  // changed under keepStackOverflowReport's lock

void writeAll(const char* text) {
    std::size_t length = std::strlen(text);
    while (length > 0) {
        const ssize_t written = write(STDERR_FILENO, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

void onFault(int signal, siginfo_t* info, void* context);

bool isOurs(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == onFault;
}

// Hands a fault to `handler`, or lets the default action end the process (raised again, it arrives
// once this handler returns).
void handOn(const struct sigaction& handler, int signal, siginfo_t* info, void* context) {
    if (isOurs(handler)) {
        // Never to ourselves: the default action.
    } else if ((handler.sa_flags & SA_SIGINFO) && handler.sa_sigaction) {
        handler.sa_sigaction(signal, info, context);
        return;
    } else if (handler.sa_handler != SIG_DFL && handler.sa_handler != SIG_IGN && handler.sa_handler) {
        handler.sa_handler(signal);
        return;
    }
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

void onFault(int signal, siginfo_t* info, void* context) {
    if (tInFault) {
        handOn(signal == SIGSEGV ? gOriginalSegv : gOriginalBus, signal, info, context);
        return;
    }
    tInFault = true;
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const OverflowZone zone = tOverflowZone;
    if (zone.high != 0 && address >= zone.low && address < zone.high) {
        writeAll("\nthread '");
        writeAll(signalSafeThreadName());
        writeAll("' has overflowed its stack\nfatal runtime error: stack overflow\n");
    }
    // Anything else is someone else's (a library may handle faults of its own making and go on).
    handOn(signal == SIGSEGV ? gPreviousSegv : gPreviousBus, signal, info, context);
    tInFault = false;
}

// Ours in front for both signals, on the alternate stack (a thread whose stack is used up has no
// room to run a handler on it), handing on to whatever was in place.
void installFaultHandler() {
    struct sigaction action{};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (auto [signal, previous, original] : {std::tuple{SIGSEGV, &gPreviousSegv, &gOriginalSegv},
                                              std::tuple{SIGBUS, &gPreviousBus, &gOriginalBus}}) {
        struct sigaction current{};
        sigaction(signal, nullptr, &current);
        if (isOurs(current)) continue;
        if (!gInstalled) *original = current;
        *previous = current;
        sigaction(signal, &action, nullptr);
    }
    gInstalled = true;
}

}  // namespace

void keepStackOverflowReport() {
    static std::mutex installing;
    const std::lock_guard lock(installing);
    installFaultHandler();
}

void reportStackOverflowOnThisThread() {
    static std::once_flag installed;
    std::call_once(installed, keepStackOverflowReport);
    if (!tAlternateStack.install()) return;

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* bottom = nullptr;
    std::size_t size = 0, guard = 0;
    pthread_attr_getstack(&attr, &bottom, &size);
    pthread_attr_getguardsize(&attr, &guard);
    pthread_attr_destroy(&attr);
    // The guard below the lowest page, and that page itself: a frame that runs past the end faults
    // there. The main thread's stack grows on demand with a gap below it that is larger than a
    // thread's guard, so allow a generous reach below the bottom.
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto low = reinterpret_cast<std::uintptr_t>(bottom);
    const std::uintptr_t reach = std::max<std::uintptr_t>(guard, 1u << 20);
    tOverflowZone = {low > reach ? low - reach : 0, low + page};
}

}  // namespace wvs
