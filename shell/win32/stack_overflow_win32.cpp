// What a thread that runs past the end of its stack leaves on standard error: its name and the
// overflow, as the language runtime reports it, before the process ends.
#include "win32.hpp"

#include <cstring>
#include <mutex>

#include "webview_shell/fatal.hpp"

namespace wvs {
namespace {

// A thread that runs past its stack gets EXCEPTION_STACK_OVERFLOW with only the guarantee left to
// run handlers in; the vectored handler writes the report straight to the standard error handle
// (no allocation, no CRT stream) and ends the process with the exception's code, as an unhandled
// overflow would (ending it here also ends it where a runtime would end only the thread).

void writeAll(HANDLE out, const char* text) {
    DWORD length = static_cast<DWORD>(std::strlen(text)), written = 0;
    while (length > 0 && WriteFile(out, text, length, &written, nullptr) && written > 0) {
        text += written;
        length -= written;
    }
}

LONG CALLBACK onException(EXCEPTION_POINTERS* exception) {
    if (exception->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        HANDLE out = GetStdHandle(STD_ERROR_HANDLE);
        if (out && out != INVALID_HANDLE_VALUE) {
            writeAll(out, "\r\nthread '");
            writeAll(out, signalSafeThreadName());
            writeAll(out, "' has overflowed its stack\r\nfatal runtime error: stack overflow\r\n");
        }
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(EXCEPTION_STACK_OVERFLOW));
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void reportStackOverflowOnThisThread() {
    static std::once_flag installed;
    std::call_once(installed, [] { AddVectoredExceptionHandler(1, onException); });
    // Room below the guard page for the handler to run in once the stack is used up.
    ULONG guarantee = 32 * 1024;
    SetThreadStackGuarantee(&guarantee);
}

// The report runs in a vectored handler, which a library adds to rather than replaces.
void keepStackOverflowReport() {}

}  // namespace wvs
