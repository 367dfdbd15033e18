#pragma once

#include <functional>
#include <memory>
#include <string>

#include "webview_shell/already_running.hpp"
#include "win32.hpp"

namespace wvs::win32 {

// One running instance per user session, as on Linux. The first start owns a named mutex of the
// session and a message-only window named after the application identifier; a later start finds
// them (the window only where its process runs this same program file), asks that window to show
// the running instance and ends before it creates an engine environment or touches the profile. A running instance that does not answer in time is hung:
// the later start says so rather than opening the profile a second time.
class SingleInstance {
public:
    // How long a later start waits for the running instance's answer, and for one on its way out
    // to let go of its mutex (webview_shell/already_running.hpp).
    static constexpr DWORD kAnswerWithin = static_cast<DWORD>(kActivationPatience.count());
    static constexpr DWORD kEndingWithin = static_cast<DWORD>(kExitPatience.count());

    // Claims the identifier for this session; a system that cannot give the mutex leaves this start
    // on its own, as if this did not exist.
    static std::unique_ptr<SingleInstance> claim(const std::string& identifier);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Another start runs in this session.
    bool secondary() const { return secondary_; }
    // Secondary: asks the running instance to show its window; false when it did not answer within
    // kAnswerWithin (it is hung).
    bool activateOwner() const;
    // First start: what a later start's request does (on the main thread's loop).
    void onActivated(std::function<void()> present) { present_ = std::move(present); }

private:
    SingleInstance() = default;
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool makeWindow(const std::wstring& name);

    HANDLE mutex_ = nullptr;
    HWND window_ = nullptr;  // the first start's
    HWND owner_ = nullptr;   // the running instance's, for a later start
    bool secondary_ = false;
    std::function<void()> present_;
};

}  // namespace wvs::win32
