// Looks at windows of other processes the way a user or the system sees them, for the Wine tests.
// Every command prints one JSON object on standard output.
//
//   probe find-window TITLE TIMEOUT_MS   a visible top-level window with exactly this title
//   probe children HWND                  its child controls
//   probe shrink HWND WIDTH HEIGHT       asks for a smaller outer size, then reports the window again
//   probe close HWND                     asks the window to close
//   probe record-args FILE ARG...        writes the arguments, one a line (a stand-in URL handler)
//   probe pose-instance IDENTIFIER       another program's window named as the running instance's:
//                                        prints its handle, then, once it is closed, how often it
//                                        was asked to show itself
//   probe hold-file PATH                 keeps PATH open without sharing it for writing or deleting:
//                                        prints a window's handle and holds the file until it is closed
//   probe limited PROGRAM ARG...         runs PROGRAM with the user's limited token, as Explorer starts
//                                        programs under UAC (Wine starts everything elevated); the
//                                        arguments are passed on as they are, and its exit code printed
#include "win32/win32.hpp"

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "win32/win32_util.hpp"

using nlohmann::json;
using wvs::win32::narrow;
using wvs::win32::widen;

namespace {

json rect(const RECT& r) { return json::array({r.left, r.top, r.right, r.bottom}); }

std::string windowText(HWND window) {
    wchar_t buffer[4096];
    const int length = GetWindowTextW(window, buffer, 4096);
    return narrow(std::wstring_view(buffer, static_cast<std::size_t>(length > 0 ? length : 0)));
}

std::string className(HWND window) {
    wchar_t buffer[256];
    const int length = GetClassNameW(window, buffer, 256);
    return narrow(std::wstring_view(buffer, static_cast<std::size_t>(length > 0 ? length : 0)));
}

json describe(HWND window) {
    RECT outer{}, client{};
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);

    MINMAXINFO minMax{};
    DWORD_PTR ignored = 0;
    const bool gotMinMax =
        SendMessageTimeoutW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&minMax), SMTO_ABORTIFHUNG, 5000, &ignored);

    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO monitorInfo{};
    monitorInfo.cbSize = sizeof monitorInfo;
    GetMonitorInfoW(monitor, &monitorInfo);

    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return json{
        {"hwnd", reinterpret_cast<std::uintptr_t>(window)},
        {"pid", pid},
        {"title", windowText(window)},
        {"class", className(window)},
        {"window", rect(outer)},
        {"client", json::array({client.right - client.left, client.bottom - client.top})},
        {"clientOrigin", json::array({origin.x, origin.y})},
        {"style", style},
        {"exStyle", exStyle},
        {"frame", rect(frame)},
        {"minTrack", gotMinMax ? json::array({minMax.ptMinTrackSize.x, minMax.ptMinTrackSize.y}) : json(nullptr)},
        {"workArea", rect(monitorInfo.rcWork)},
        {"monitor", rect(monitorInfo.rcMonitor)},
        {"children", [&] {
             json children = json::array();
             for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
                 RECT r{};
                 GetWindowRect(child, &r);
                 children.push_back({{"class", className(child)},
                                     {"text", windowText(child)},
                                     {"id", GetDlgCtrlID(child)},
                                     {"visible", IsWindowVisible(child) != FALSE},
                                     {"rect", rect(r)}});
             }
             return children;
         }()},
    };
}

struct Search {
    std::wstring title;
    HWND found = nullptr;
};

BOOL CALLBACK matchTitle(HWND window, LPARAM data) {
    auto* search = reinterpret_cast<Search*>(data);
    if (!IsWindowVisible(window)) return TRUE;
    wchar_t buffer[512];
    const int length = GetWindowTextW(window, buffer, 512);
    if (search->title == std::wstring_view(buffer, static_cast<std::size_t>(length > 0 ? length : 0))) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND handleArg(const char* text) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::stoull(text))); }

int print(const json& value) {
    const std::string text = value.dump();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
}

// A message-only window that counts the running instance's "show yourself" requests and ends the
// probe's loop when it is closed.
LRESULT CALLBACK untilClosedProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    static const UINT activate = RegisterWindowMessageW(L"WebViewShellInstance.Activate");
    if (message == activate) {
        ++*reinterpret_cast<int*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        return 1;
    }
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Prints {key: the window's handle} at once, then runs until the window is closed; answers the
// number of requests it got, or nothing when there is no window.
std::optional<int> untilClosed(const wchar_t* className, const wchar_t* name, const char* key) {
    int asked = 0;
    HWND window = wvs::win32::makeMessageWindow(className, untilClosedProc, name, &asked);
    if (!window) return print(json{{"error", "no window"}}), std::nullopt;
    print(json{{key, reinterpret_cast<std::uintptr_t>(window)}});
    std::fflush(stdout);
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return asked;
}

int runLimited(int argc, char** argv) {
    HANDLE own = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own)) return print(json{{"error", "no token"}}), 1;
    wvs::win32::UniqueHandle token(own);
    TOKEN_LINKED_TOKEN linked{};
    DWORD size = 0;
    if (!GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size))
        return print(json{{"error", "no linked token"}}), 1;
    wvs::win32::UniqueHandle limited(linked.LinkedToken);
    const std::wstring program = widen(argv[2]);
    std::wstring commandLine = L"\"" + program + L"\"";
    for (int i = 3; i < argc; ++i) commandLine += L" " + widen(argv[i]);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessAsUserW(limited.get(), program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &started))
        return print(json{{"error", wvs::win32::osErrorText(GetLastError())}}), 1;
    wvs::win32::UniqueHandle process(started.hProcess), thread(started.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.get(), &code);
    return print(json{{"exit", code}});
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "find-window" && argc == 4) {
        Search search{widen(argv[2])};
        const ULONGLONG deadline = GetTickCount64() + std::stoull(argv[3]);
        while (EnumWindows(matchTitle, reinterpret_cast<LPARAM>(&search)), !search.found) {
            if (GetTickCount64() > deadline) return print(json{{"error", "no such window"}}), 1;
            Sleep(100);  // polling another process's windows; there is no event to wait on
        }
        return print(describe(search.found));
    }
    if (command == "describe" && argc == 3) return print(describe(handleArg(argv[2])));
    if (command == "shrink" && argc == 5) {
        HWND window = handleArg(argv[2]);
        SetWindowPos(window, nullptr, 0, 0, std::stoi(argv[3]), std::stoi(argv[4]),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        return print(describe(window));
    }
    if (command == "close" && argc == 3) {
        return print(json{{"posted", PostMessageW(handleArg(argv[2]), WM_CLOSE, 0, 0) != FALSE}});
    }
    if (command == "record-args" && argc >= 3) {
        FILE* out = _wfopen(widen(argv[2]).c_str(), L"wb");
        if (!out) return 1;
        for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
        std::fclose(out);
        return 0;
    }
    if (command == "pose-instance" && argc == 3) {
        const auto asked = untilClosed(L"WebViewShellInstance", widen(argv[2]).c_str(), "posing");
        return asked ? print(json{{"asked", *asked}}) : 1;
    }
    if (command == "hold-file" && argc == 3) {
        wvs::win32::UniqueHandle file(CreateFileW(widen(argv[2]).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, 0, nullptr));
        if (file.get() == INVALID_HANDLE_VALUE) return print(json{{"error", wvs::win32::osErrorText(GetLastError())}}), 1;
        return untilClosed(L"ProbeFileHolder", L"", "holding") ? print(json{{"held", true}}) : 1;
    }
    if (command == "limited" && argc >= 3) return runLimited(argc, argv);
    std::fputs("usage: probe find-window|describe|shrink|close|record-args|pose-instance|hold-file|limited ...\n", stderr);
    return 2;
}
