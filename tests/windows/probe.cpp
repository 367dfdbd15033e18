// Looks at windows of other processes the way a user or the system sees them, for the Wine tests.
// Every command prints one JSON object on standard output.
//
//   probe find-window TITLE TIMEOUT_MS   a visible top-level window with exactly this title
//   probe children HWND                  its child controls
//   probe shrink HWND WIDTH HEIGHT       asks for a smaller outer size, then reports the window again
//   probe close HWND                     asks the window to close
//   probe record-args FILE ARG...        writes the arguments, one a line (a stand-in URL handler)
#include "win32/win32.hpp"

#include <cstdio>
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
    std::fputs("usage: probe find-window|describe|shrink|close|record-args ...\n", stderr);
    return 2;
}
