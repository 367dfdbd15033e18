// The real start-up sequence, definition and Win32 backend, with two test seams the released
// program does not have: a stand-in engine (a plain child window where the browser would be) and
// a record of what the backend did, written as JSON lines.
//
//   norvalis_test_shell --engine stand-in|late-failure|webview2 --record FILE
//                       [--dev-certificate-host HOST] [--drag-drop-handling on|off] [--load-by-name DLL]
//
// --load-by-name first records whether a DLL named without a folder loads in this process, as the
// system and other libraries load DLLs (one beside the program must not).
#include "win32/win32.hpp"

#include <commctrl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "norvalis/definition.hpp"
#include "norvalis/run_application.hpp"
#include "win32/win32_shell.hpp"
#include "win32/win32_util.hpp"

using nlohmann::json;

namespace {

std::string gRecordPath;

void record(const json& line) {
    static std::mutex lock;
    std::lock_guard guard(lock);
    if (FILE* out = _wfopen(wvs::win32::widen(gRecordPath).c_str(), L"ab")) {
        const std::string text = line.dump() + "\n";
        std::fwrite(text.data(), 1, text.size(), out);
        std::fclose(out);
    }
}

// The icon's pixels as top-down RGBA, hex-encoded.
json iconPixels(HICON icon) {
    if (!icon) return nullptr;
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return nullptr;
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = bitmap.bmWidth;
    request.bmiHeader.biHeight = -bitmap.bmHeight;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bgra(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight * 4);
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, bgra.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    std::string hex;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        for (int channel : {2, 1, 0, 3}) {
            hex += digits[bgra[i + channel] >> 4];
            hex += digits[bgra[i + channel] & 15];
        }
    }
    return json{{"width", bitmap.bmWidth}, {"height", bitmap.bmHeight}, {"rgba", hex}};
}

json wide(const wchar_t* text) { return text ? json(wvs::win32::narrow(text)) : json(nullptr); }

class StandInView final : public wvs::win32::WebView {
public:
    explicit StandInView(HWND child) : child_(child) {}
    ~StandInView() override {
        if (IsWindow(child_)) DestroyWindow(child_);
    }
    void setBounds(const RECT& area) override {
        MoveWindow(child_, area.left, area.top, area.right - area.left, area.bottom - area.top, TRUE);
    }
    void focus() override { SetFocus(child_); }
    // The stand-in shows no page: nothing runs script, and there are no developer tools.
    void evaluateScript(const std::string&) override {}
    void postMessage(const std::string&) override {}
    bool openDevTools() override { return false; }

private:
    HWND child_;
};

// What the late-failing stand-in reports once the loop has run for a moment.
std::function<void(std::string)> gLateFailure;

class StandInEngine final : public wvs::win32::Engine {
public:
    explicit StandInEngine(bool failLate = false) : failLate_(failLate) {}

    std::expected<void, std::string> prepare(const wvs::win32::WebViewRequest& request) override {
        record({{"event", "prepare"},
                {"window", request.window.label},
                {"profileFolderKnown", request.profileFolder.has_value()},
                {"browserArguments", request.browserArguments}});
        return {};
    }
    std::expected<std::unique_ptr<wvs::win32::WebView>, std::string> create(
        HWND parent, const wvs::win32::WebViewRequest& request) override {
        // The window's icons as the window itself answers for them (Wine answers WM_GETICON only
        // within the process).
        HICON small = reinterpret_cast<HICON>(SendMessageW(parent, WM_GETICON, ICON_SMALL, 0));
        HICON big = reinterpret_cast<HICON>(SendMessageW(parent, WM_GETICON, ICON_BIG, 0));
        record({{"event", "create"},
                {"profileFolder", request.profileFolder ? json(wvs::win32::narrow(request.profileFolder->wstring()))
                                                        : json(nullptr)},
                {"smallIcon", iconPixels(small)},
                {"bigIcon", big != nullptr},
                {"classIcon", GetClassLongPtrW(parent, GCLP_HICON) != 0},
                {"classIconSmall", GetClassLongPtrW(parent, GCLP_HICONSM) != 0}});
        HWND child = CreateWindowExW(0, L"STATIC", L"stand-in engine", WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 0, 0,
                                     parent, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!child) return std::unexpected("stand-in: " + wvs::win32::osErrorText(GetLastError()));
        if (failLate_) {
            // Like an engine whose start-up fails in a callback after the window exists.
            gLateFailure = request.fail;
            SetTimer(parent, 1, 200, [](HWND window, UINT, UINT_PTR timer, DWORD) {
                KillTimer(window, timer);
                if (gLateFailure) gLateFailure("the stand-in engine gave up after starting");
            });
        }
        return std::make_unique<StandInView>(child);
    }

private:
    bool failLate_;
};

void recordDialog(const TASKDIALOGCONFIG& config) {
    record({{"event", "dialog"},
            {"cbSize", config.cbSize == sizeof(TASKDIALOGCONFIG)},
            {"owner", reinterpret_cast<std::uintptr_t>(config.hwndParent)},
            {"flags", config.dwFlags},
            {"commonButtons", config.dwCommonButtons},
            {"customButtons", config.cButtons},
            {"mainIcon", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(config.pszMainIcon) & 0xFFFF)},
            {"title", wide(config.pszWindowTitle)},
            {"mainInstruction", wide(config.pszMainInstruction)},
            {"content", wide(config.pszContent)},
            {"callback", config.pfCallback != nullptr}});
}

// Runs on the definition worker: what the system says about the thread it is on.
void recordWorker() {
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    using GetThreadDescriptionFn = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto getDescription =
        wvs::win32::lookUp<GetThreadDescriptionFn>(L"kernel32.dll", "GetThreadDescription");
    json description = nullptr;
    PWSTR text = nullptr;
    if (getDescription && SUCCEEDED(getDescription(GetCurrentThread(), &text)) && text) {
        description = wvs::win32::narrow(text);
        LocalFree(text);
    }
    record({{"event", "worker"}, {"stackReservation", high - low}, {"description", description}});
}

}  // namespace

int main(int argc, char** argv) {
    std::string engine = "stand-in";
    std::string devHost;
    bool dragDropHandling = true;
    std::string loadByName;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--engine") engine = argv[i + 1];
        else if (option == "--record") gRecordPath = argv[i + 1];
        else if (option == "--dev-certificate-host") devHost = argv[i + 1];
        else if (option == "--drag-drop-handling") dragDropHandling = std::string(argv[i + 1]) != "off";
        else if (option == "--load-by-name") loadByName = argv[i + 1];
    }
    if (!loadByName.empty())
        record({{"event", "loadByName"}, {"loaded", LoadLibraryW(wvs::win32::widen(loadByName).c_str()) != nullptr}});
    norvalis::StartupSeams seams = norvalis::defaultStartupSeams();
    seams.build = [devHost, dragDropHandling](std::unique_ptr<norvalis::AssetBundle> assets) {
        recordWorker();
        wvs::AppDefinition app = norvalis::buildAppDefinition(std::move(assets));
        // As a development build: one certificate accepted for one host.
        if (!devHost.empty())
            app.config.build.devTrustedCertificate =
                wvs::DevTrustedCertificate{devHost, "-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n"};
        for (auto& window : app.config.app.windows) window.dragDropHandling = dragDropHandling;
        return app;
    };
    seams.run = [engine](wvs::ShellConfig config, wvs::AppDefinition app) {
        wvs::win32::BackendSeams backend;
        backend.setAppUserModelId = [](const wchar_t* id) {
            record({{"event", "appUserModelId"}, {"id", wvs::win32::narrow(id)}});
            return wvs::win32::setProcessAppUserModelId(id);
        };
        if (engine == "stand-in") backend.engine = [] { return std::make_unique<StandInEngine>(); };
        else if (engine == "late-failure") backend.engine = [] { return std::make_unique<StandInEngine>(true); };
        else backend.engine = [] { return wvs::win32::makeWebView2Engine(recordDialog); };
        return wvs::win32::runWith(std::move(config), std::move(app), std::move(backend));
    };
    return norvalis::runApplicationWith(std::move(seams));
}
