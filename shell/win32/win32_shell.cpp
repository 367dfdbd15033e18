#include "win32_shell.hpp"

#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "dpi_awareness.hpp"
#include "shell_window.hpp"
#include "webview_shell/app_folders.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/command_router.hpp"
#include "webview_shell/fatal.hpp"
#include "win32_platform.hpp"
#include "win32_util.hpp"

namespace wvs {
namespace win32 {
namespace {

// Posted to the main thread before the loop starts; handled by the loop itself, not by a window,
// so that set-up errors never cross a window procedure.
constexpr UINT kFirstEvent = WM_APP + 1;

std::expected<std::optional<std::filesystem::path>, std::string> profileFolder(const AppDefinition& app,
                                                                               const WindowDefinition& window) {
    std::optional<std::filesystem::path> folder = window.dataDirectory;
    if (!folder) {
        // No local application-data folder is no error: the engine then keeps its own default.
        auto resolved = resolveAppFolder(platformKnownFolders(), app.config.identifier, AppFolder::Profile);
        if (!resolved) return std::optional<std::filesystem::path>{};
        folder = std::move(*resolved);
    }
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec || !std::filesystem::is_directory(*folder, ec))
        return std::unexpected("input/output error: cannot create the web view's profile folder \"" +
                               narrow(folder->wstring()) + "\": " + (ec ? ec.message() : "not a directory"));
    return folder;
}

class Win32ApplicationState {
public:
    Win32ApplicationState(ShellConfig config, AppDefinition app, std::unique_ptr<Engine> engine)
        : config_(std::move(config)),
          app_(std::move(app)),
          engine_(std::move(engine)),
          platform_(windows_),
          router_(app_, config_, platform_),
          bridgeKeyHex_(toHex(drawBridgeKey())) {}

    ~Win32ApplicationState() { windows_.clear(); }

    // A failure the engine reports after set-up returned: start-up ends with it all the same.
    const std::optional<std::string>& lateFailure() const { return lateFailure_; }

    std::expected<void, std::string> setup() {
        for (const WindowDefinition& definition : app_.config.app.windows) {
            if (!definition.createAtStart) continue;
            WebViewRequest request{
                .app = app_,
                .window = definition,
                .profileFolder = std::nullopt,
                .browserArguments = definition.additionalBrowserArgs.value_or(std::string(kDefaultBrowserArguments)),
                .router = &router_,
                .bridgeKeyHex = bridgeKeyHex_,
                .documentScripts = documentScripts(),
                .fail = [this](std::string error) { failLate(std::move(error)); },
            };
            // The runtime first: without it nothing is left behind on disk.
            if (auto prepared = engine_->prepare(request); !prepared)
                return std::unexpected("error encountered during webview creation: " + prepared.error());
            auto folder = profileFolder(app_, definition);
            if (!folder) return std::unexpected("error encountered during webview creation: " + folder.error());
            request.profileFolder = std::move(*folder);
            auto window = ShellWindow::create(request, *engine_, [this] { windowClosed(); });
            if (!window) return std::unexpected(window.error());
            windows_.push_back(std::move(*window));
            ++openWindows_;
        }
        if (app_.assets) app_.assets->setup();
        if (openWindows_ == 0) PostQuitMessage(0);
        return {};
    }

private:
    void windowClosed() {
        if (--openWindows_ == 0) PostQuitMessage(0);
    }

    void failLate(std::string error) {
        if (lateFailure_) return;
        lateFailure_ = "error encountered during webview creation: " + std::move(error);
        PostQuitMessage(0);
    }

    // What every page gets after the bridge: the global script interface, then the plug-ins' scripts.
    std::vector<std::string_view> documentScripts() const {
        std::vector<std::string_view> scripts;
        if (app_.config.app.withGlobalScriptInterface && app_.globalScripts)
            scripts.insert(scripts.end(), app_.globalScripts->begin(), app_.globalScripts->end());
        for (const auto& plugin : config_.plugins())
            for (std::string_view script : plugin->initializationScripts()) scripts.push_back(script);
        return scripts;
    }

    ShellConfig config_;
    AppDefinition app_;
    std::unique_ptr<Engine> engine_;
    std::vector<std::unique_ptr<ShellWindow>> windows_;
    Win32Platform platform_;
    CommandRouter router_;
    std::string bridgeKeyHex_;
    int openWindows_ = 0;
    std::optional<std::string> lateFailure_;
};

}  // namespace

HRESULT setProcessAppUserModelId(const wchar_t* id) {
    using SetFunction = HRESULT(WINAPI*)(PCWSTR);
    auto set = lookUp<SetFunction>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID", true);
    return set ? set(id) : E_NOTIMPL;
}

RunError runWith(ShellConfig config, AppDefinition app, BackendSeams seams) {
    if (!isMainThread()) return {"the event loop must be created on the main thread"};
    if (auto invalid = validateWindowList(app)) return {*invalid};
    applyDpiAwareness(lookUpDpiFunctions());
    // The taskbar groups the windows under the application identifier, the one the installer gives
    // its Start-menu shortcut, not under an identity Windows derives from the program's path.
    if (seams.setAppUserModelId) seams.setAppUserModelId(widen(app.config.identifier).c_str());

    auto engine = seams.engine ? seams.engine() : makeWebView2Engine();
    if (!engine) return {"no browser engine"};
    auto state = std::make_unique<Win32ApplicationState>(std::move(config), std::move(app), std::move(engine));

    MSG message{};
    // The thread has no message queue until it first asks for a message.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (!PostThreadMessageW(GetCurrentThreadId(), kFirstEvent, 0, 0))
        return {"failed to start the event loop: " + osErrorText(GetLastError())};

    std::optional<std::string> setupError;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) {
            setupError = "the event loop failed: " + osErrorText(GetLastError());
            break;
        }
        if (message.hwnd == nullptr && message.message == kFirstEvent) {
            try {
                if (auto created = state->setup(); !created) setupError = created.error();
            } catch (const std::exception& error) {
                setupError = error.what();
            }
            if (setupError) break;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    if (!setupError && state->lateFailure()) setupError = state->lateFailure();
    state.reset();
    if (setupError) raiseFatal("Failed to setup app: " + *setupError);
    std::exit(0);
}

}  // namespace win32

RunError run(ShellConfig config, AppDefinition app) {
    return win32::runWith(std::move(config), std::move(app), win32::BackendSeams{});
}

}  // namespace wvs
