#include "single_instance.hpp"

#include "webview_shell/guard.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

constexpr const wchar_t* kWindowClass = L"WebViewShellInstance";
// Registered, so that no other program's message of the same number is taken for it.
UINT activateMessage() {
    static const UINT message = RegisterWindowMessageW(L"WebViewShellInstance.Activate");
    return message;
}

// Whether the window's process runs this program's own file: another program can make a window of
// the same class and name, and would otherwise be asked to show itself, be let take the foreground
// and keep this start from going on.
bool runsThisProgram(HWND window, const std::filesystem::path& program) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    UniqueHandle owner(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process));
    if (!owner) return false;
    std::wstring image(32768, L'\0');
    DWORD length = static_cast<DWORD>(image.size());
    if (!QueryFullProcessImageNameW(owner.get(), 0, image.data(), &length)) return false;
    image.resize(length);
    return sameFile(image, program);
}

}  // namespace

bool SingleInstance::makeWindow(const std::wstring& name) {
    window_ = makeMessageWindow(kWindowClass, &SingleInstance::windowProc, name.c_str(), this);
    return window_ != nullptr;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& identifier) {
    std::unique_ptr<SingleInstance> instance(new SingleInstance());
    const std::wstring name = widen(identifier);
    // The window first: whoever finds the mutex finds the window of its owner too.
    if (!instance->makeWindow(name)) return instance;
    // "Local\": this session's, as the Linux instance is the session bus's.
    instance->mutex_ = CreateMutexW(nullptr, TRUE, (L"Local\\" + name + L".instance").c_str());
    if (!instance->mutex_ || GetLastError() != ERROR_ALREADY_EXISTS) return instance;

    SetWindowLongPtrW(instance->window_, GWLP_USERDATA, 0);
    DestroyWindow(std::exchange(instance->window_, nullptr));
    const std::filesystem::path program = programFile();
    for (HWND found = nullptr; (found = FindWindowExW(HWND_MESSAGE, found, kWindowClass, name.c_str()));) {
        if (runsThisProgram(found, program)) {
            instance->owner_ = found;
            break;
        }
    }
    if (instance->owner_) {
        instance->secondary_ = true;
        return instance;
    }
    // No window of a running Norvalis: it is ending (its window is gone, its mutex not yet), and
    // this start goes on once the mutex is free; one that stays taken is a hung instance.
    const DWORD waited = WaitForSingleObject(instance->mutex_, kEndingWithin);
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        instance->makeWindow(name);
        return instance;
    }
    instance->secondary_ = true;
    return instance;
}

SingleInstance::~SingleInstance() {
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (mutex_) {
        if (!secondary_) ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

bool SingleInstance::activateOwner() const {
    if (!owner_) return false;
    // The running instance may take the foreground: this start is the one the user just made.
    DWORD process = 0;
    GetWindowThreadProcessId(owner_, &process);
    if (process) AllowSetForegroundWindow(process);
    DWORD_PTR answer = 0;
    return SendMessageTimeoutW(owner_, activateMessage(), 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerWithin,
                               &answer) != 0;
}

LRESULT CALLBACK SingleInstance::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == activateMessage()) {
        guardedCallback([&] {
            auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (self && self->present_) self->present_();
        });
        return 1;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace wvs::win32
