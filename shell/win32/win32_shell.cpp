#include "win32_shell.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <system_error>
#include <vector>

#include "command_line.hpp"
#include "desktop_theme.hpp"
#include "dpi_awareness.hpp"
#include "question_window.hpp"
#include "shell_window.hpp"
#include "single_instance.hpp"
#include "ui_queue.hpp"
#include "webview_shell/already_running.hpp"
#include "webview_shell/app_folders.hpp"
#include "webview_shell/fatal.hpp"
#include "webview_shell/page_scripts.hpp"
#include "webview_shell/shell_session.hpp"
#include "webview_shell/theme.hpp"
#include "webview_shell/trace.hpp"
#include "win32_platform.hpp"
#include "win32_util.hpp"

namespace wvs {
namespace win32 {
namespace {

// Before main, so before any DLL is loaded by name: such a DLL comes from the system folder only,
// never from the program's folder, the current folder or PATH, where someone else may have put a
// DLL of a system name (the engine's loader, for one, loads DLLs by name).
const bool kDllSearchRestricted = SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;

// Posted to the main thread before the loop starts; handled by the loop itself, not by a window,
// so that set-up errors never cross a window procedure.
constexpr UINT kFirstEvent = WM_APP + 1;

class Win32ApplicationState {
public:
    Win32ApplicationState(ShellConfig config, AppDefinition app, std::unique_ptr<Engine> engine)
        : config_(std::move(config)),
          app_(std::move(app)),
          engine_(std::move(engine)),
          platform_(windows_),
          session_(app_, config_, platform_, scripts::bridgeBootstrapWebMessages(), drawBridgeKey(),
                   [] { PostQuitMessage(0); }),
          theme_(requestedTheme(app_), [this](Theme theme) { themeChanged(theme); }) {}

    ~Win32ApplicationState() {
        windows_.clear();
        // Before the single-instance lock goes with the run: the profile is free once this returns.
        engine_->letGo();
    }

    ShellRun& run() { return session_.run(); }

    std::expected<void, std::string> setup() {
        return session_.run().createStartWindows(app_, [this](const WindowDefinition& definition) -> std::expected<void, std::string> {
            WebViewRequest request{
                .app = app_,
                .window = definition,
                .profileFolder = std::nullopt,
                .browserArguments = definition.additionalBrowserArgs.value_or(std::string(kDefaultBrowserArguments)),
                .session = &session_,
                .fail = [this](std::string error) { session_.run().fail(webViewCreationFailure(error)); },
                .theme = theme_.effective(),
                .openInBrowser =
                    [this](const std::string& address) {
                        platform_.openWithDefaultHandlerAsync(address, [](std::expected<void, std::string> opened) {
                            if (!opened) std::fprintf(stderr, "the address could not be opened: %s\n", opened.error().c_str());
                        });
                    },
            };
            // The runtime first: without it nothing is left behind on disk.
            if (auto prepared = engine_->prepare(request); !prepared)
                return std::unexpected(webViewCreationFailure(prepared.error()));
            auto folder = prepareProfileFolder(platformKnownFolders(), app_, definition);
            if (!folder) return std::unexpected(webViewCreationFailure(folder.error()));
            request.profileFolder = std::move(*folder);
            // The engine starts on what needs no window while the window is built.
            if (auto begun = engine_->begin(request); !begun)
                return std::unexpected(webViewCreationFailure(begun.error()));
            auto window = ShellWindow::create(request, *engine_, [this] { session_.run().windowClosed(); },
                                              [this] { theme_.settingsChanged(); });
            if (!window) return std::unexpected(window.error());
            traceMilestone("window built and shown: ", definition.label);
            windows_.push_back(std::move(*window));
            return {};
        });
    }

    // A later start asked for the running instance: its first window comes to the front.
    void presentFirstWindow() {
        for (const auto& window : windows_)
            if (window->isOpen()) return window->present();
    }

private:
    void themeChanged(Theme theme) {
        for (const auto& window : windows_) {
            if (!window->isOpen()) continue;
            window->setTheme(theme);
            session_.router().emitEvent(window->label(), kThemeChangedEvent, std::string(themeName(theme)));
        }
    }

    ShellConfig config_;
    AppDefinition app_;
    std::unique_ptr<Engine> engine_;
    std::vector<std::unique_ptr<ShellWindow>> windows_;
    Win32Platform platform_;
    ShellSession session_;
    DesktopTheme theme_;
};

}  // namespace

HRESULT setProcessAppUserModelId(const wchar_t* id) {
    using SetFunction = HRESULT(WINAPI*)(PCWSTR);
    auto set = lookUp<SetFunction>(L"shell32.dll", "SetCurrentProcessExplicitAppUserModelID", true);
    return set ? set(id) : E_NOTIMPL;
}

std::expected<int, RunError> runWith(ShellConfig config, AppDefinition app, BackendSeams seams) {
    traceMilestone("shell started");
    if (!isMainThread()) return std::unexpected(RunError{"the event loop must be created on the main thread"});
    if (auto invalid = validateWindowList(app)) return std::unexpected(RunError{*invalid});
    applyDpiAwareness(lookUpDpiFunctions());
    // The taskbar groups the windows under the application identifier, the one the installer gives
    // its Start-menu shortcut, not under an identity Windows derives from the program's path.
    if (seams.setAppUserModelId) seams.setAppUserModelId(widen(app.config.identifier).c_str());

    // A second start in the session shows the running instance's window and ends here, before it
    // creates an engine environment or touches the profile.
    auto instance = SingleInstance::claim(app.config.identifier);
    if (instance->secondary()) {
        if (instance->activateOwner()) return 0;
        const std::string product = app.config.productName.value_or(app.config.identifier);
        showNotRespondingDialog(product);
        return std::unexpected(RunError{alreadyRunningMessage(product, std::nullopt)});
    }

    // Made before anything can schedule work on it, and gone after everything that could.
    auto queue = UiQueue::make();
    if (!queue) return std::unexpected(RunError{queue.error()});
    auto engine = seams.engine ? seams.engine() : makeWebView2Engine();
    if (!engine) return std::unexpected(RunError{"no browser engine"});
    auto state = std::make_unique<Win32ApplicationState>(std::move(config), std::move(app), std::move(engine));
    instance->onActivated([raw = state.get()] { raw->presentFirstWindow(); });

    MSG message{};
    // The thread has no message queue until it first asks for a message.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    if (!PostThreadMessageW(GetCurrentThreadId(), kFirstEvent, 0, 0))
        return std::unexpected(RunError{"failed to start the event loop: " + osErrorText(GetLastError())});

    ShellRun& run = state->run();
    while (!run.failure()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) {
            run.fail("the event loop failed: " + osErrorText(GetLastError()));
            break;
        }
        if (message.hwnd == nullptr && message.message == kFirstEvent) {
            traceMilestone("event loop started");
            run.setUp([&state] { return state->setup(); });
            continue;
        }
        // A question of the program's takes the dialog keys.
        if (QuestionWindow::translate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }

    const std::optional<std::string> failure = run.failure();
    instance->onActivated(nullptr);
    state.reset();
    return endRun(failure);
}

}  // namespace win32

std::expected<int, RunError> run(ShellConfig config, AppDefinition app) {
    // The engine runs only in a process started with no argument (see command_line.hpp).
    if (!win32::holdsOnlyProgramName(GetCommandLineW())) {
        auto code = win32::runWithoutArguments();
        if (!code) return std::unexpected(RunError{code.error()});
        return *code;
    }
    return win32::runWith(std::move(config), std::move(app), win32::BackendSeams{});
}

}  // namespace wvs
