// The WebView2 engine binding's parts, shared by its files (each a duty): the engine and its web
// views (webview2_engine.cpp), a page's wiring to the shell (webview2_page.cpp), its behaviour as a
// browser (webview2_behaviour.cpp), popups (webview2_popups.cpp) and recovery from failed
// processes (webview2_recovery.cpp). Nothing here is seen outside the binding.
#pragma once

#include "win32.hpp"

#include <WebView2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com_ptr.hpp"
#include "engine.hpp"
#include "error_panel.hpp"
#include "webview2_loader.hpp"
#include "webview2_options.hpp"
#include "webview_shell/file_drag.hpp"
#include "webview_shell/main_frame_documents.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/recovery_budget.hpp"
#include "webview_shell/theme.hpp"
#include "webview_shell/unresponsive_renderer.hpp"
#include "webview_shell/web_view_attempts.hpp"

namespace wvs::win32 {

// The origin of an address the engine reports; "null" when there is none.
std::string originOf(const wchar_t* uri);
// The same navigation rule as on every platform, with this engine's private origin.
const NavigationRule& navigationRule();

// The controller in a window and what the window asked of it (bounds, visibility, focus), kept
// while the controller is being made, or made again, and applied to each one it gets.
class ControllerSlot final : public WebView {
public:
    explicit ControllerSlot(bool devToolsAllowed) : devToolsAllowed_(devToolsAllowed) {}

    void attach(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webView);
    // Closes the controller (its handlers go with it) and forgets it.
    void close();

    void setBounds(const RECT& clientArea) override;
    void setVisible(bool visible) override;
    void focus() override;
    void evaluateScript(const std::string& script) override;
    void postMessage(const std::string& json) override;
    bool openDevTools() override;
    void parentMoved() override;
    // The engine's background from now on. A controller about to be made takes it from the
    // loader's variable (setDefaultBackgroundVariable), so only the current one is told.
    void setBackground(Rgba8 colour);
    Rgba8 background() const { return background_; }

private:
    bool devToolsAllowed_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webView_;
    Rgba8 background_ = kLightBackground;
    RECT bounds_{};
    bool visible_ = true;
    bool focusWanted_ = false;
    bool attachedBefore_ = false;
};

struct ViewState;
using WeakState = std::weak_ptr<ViewState>;

// What the engine says of a failed process; the reason and exit code come with newer runtimes only.
struct FailureReport {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    std::string reason = "unknown";
    std::string exitCode = "unknown";
};

// One web view's connection to the shell: its label, the engine's objects, the handlers the shared
// wiring added to it (removed when the link goes: the web view closing or being replaced), and
// what it remembers of its pages. Handlers hold it weakly: an answer or a request for a web view
// that went is dropped.
struct PageLink : std::enable_shared_from_this<PageLink> {
    std::string label;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    CommandRouter* router = nullptr;
    std::optional<EventRegistrationToken> resourceToken, messageToken, acceleratorToken, certificateToken;
    int popupsOpened = 0;  // numbers its popups' labels

    // Whether the engine's filter reaches every frame's requests (source kinds); the older call
    // reaches only the main frame and frames of the main document's origin.
    bool reachesEveryFrame = false;
    // Its main frame's documents: a popup's first navigation is the engine's, for the address the
    // page opened, and the engine raises no WebResourceRequested for it, redirects included, nor
    // for its document; the program's error page shows until another document commits.
    MainFrameDocuments documents;
    // The window takes files dropped on it: the shell's page script reports them here.
    bool takesFileDrops = false;
    FileDrag drag;
    // Recoveries of this web view's page count here (the window's budget for the main web view).
    RecoveryBudget* budget = nullptr;
    UnresponsiveRenderer hang;

    PageLink(std::string label, ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webView,
             CommandRouter* router)
        : label(std::move(label)), controller(std::move(controller)), webView(std::move(webView)), router(router) {}
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;
    ~PageLink();
};
using WeakLink = std::weak_ptr<PageLink>;

// A window the page opened, around a web view of its own from the window's environment.
struct Popup {
    WeakState owner;
    HWND window = nullptr;
    // Popups are not in the window list: nothing asks them for the developer tools.
    ControllerSlot slot{false};
    std::shared_ptr<PageLink> page;
    RecoveryBudget budget;

    ~Popup() {
        page.reset();
        // The controller goes while its window still exists, as the engine's samples close it.
        slot.close();
        if (window) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
    }
};

// Everything one window's web view holds. The engine's callbacks hold it weakly, so that a window
// closed while the engine is still starting simply ends the chain.
struct ViewState {
    HWND parent = nullptr;  // once the window exists
    const AppDefinition* app = nullptr;
    const WindowDefinition* window = nullptr;
    const WebView2Loader* loader = nullptr;
    std::string label;
    CommandRouter* router = nullptr;
    std::string keyHex;
    std::function<std::vector<std::string>(std::string_view)> pageScripts;
    std::function<void(std::string)> fail;
    std::optional<std::filesystem::path> profileFolder;
    ComPtr<EnvironmentOptions> options;
    Theme theme = Theme::Light;
    // Failures to make the web view, tried again a few times; the program's error panel shows
    // where none could be made once the window was up.
    WebViewAttempts attempts;
    std::unique_ptr<ErrorPanel> errorPanel;

    ComPtr<ICoreWebView2Environment> environment;
    std::optional<EventRegistrationToken> browserExitedToken;
    // Counts environments: a completion for an earlier one (the browser went meanwhile) is dropped.
    int generation = 0;
    ControllerSlot slot;
    std::shared_ptr<PageLink> page;  // the main web view's wiring
    // The in-app windows the page opened; they share the environment, so the profile.
    std::vector<std::unique_ptr<Popup>> popups;

    // Recovery from a failed browser process: both of the engine's reports are awaited (they come
    // in no promised order), then the window gets a new web view from a new environment.
    RecoveryBudget budget;
    std::optional<FailureReport> browserFailure;
    bool browserExited = false;
    // The next web view shows the program's error page rather than the window's first page.
    std::optional<std::string> errorPageReason;

    explicit ViewState(bool devToolsAllowed) : slot(devToolsAllowed) {}
};

// webview2_engine.cpp
// Makes the window's web view from the start, with a new environment; whatever remains of an
// earlier one goes first, and its completions still on their way are dropped. A failure returned
// here means nothing is on its way.
HRESULT startEnvironment(const std::shared_ptr<ViewState>& state);
// The same, with a failure handled as webViewFailed does.
void makeWebView(const std::shared_ptr<ViewState>& state);
// The window's web view could not be made (`what` failed with `result`): it is made again after a
// pause while the tries last; then start-up ends with the failure, or, once the window has shown a
// page, the window shows the program's error panel.
void webViewFailed(const std::shared_ptr<ViewState>& state, const std::string& what, HRESULT result);
// Without its settings the page would keep the engine's defaults (developer tools on among them).
HRESULT applySettings(const WindowDefinition& d, ICoreWebView2& webView);
// The pages' colour scheme, the profile's: the runtime's own "auto" has been reported not to
// follow the system on some releases, so it is always said.
void setColorScheme(ICoreWebView2& webView, Theme theme);
// The window's background in the process's theme.
Rgba8 windowBackground(const ViewState& state);

// webview2_page.cpp: the private origin served, the bridge's messages (and the drop script's)
// answered under the link's label, the zoom keys, a development build's certificate. Fails only
// when the private origin cannot be registered.
HRESULT wirePage(const WeakState& weak, const std::shared_ptr<PageLink>& link);
// The page scripts for the link's label, as one script; `then` runs once they are in place.
HRESULT addPageScripts(const std::shared_ptr<ViewState>& state, const PageLink& link, std::function<void(HRESULT)> then);

// webview2_behaviour.cpp: the navigation rule, no scheme launched for the page, popups in-app,
// recovery from failed processes; a popup also takes its page's title and closes when asked.
void applyBehaviour(const WeakState& weak, const std::shared_ptr<PageLink>& link, Popup* popup);

// webview2_popups.cpp
HRESULT onNewWindow(const WeakState& weak, const WeakLink& openerLink, ICoreWebView2NewWindowRequestedEventArgs* args);
// The popup if it is still one of the window's: an engine event may come after it closed.
Popup* livePopup(const WeakState& weak, Popup* popup);
// A popup leaves the window's list before it goes, so that what the engine runs while its window
// is destroyed (a pending creation completed with E_ABORT) finds it closed already.
void closePopup(Popup* popup);
void closePopups(ViewState& state);
// A popup's window is asked to close.
void requestPopupClose(Popup* popup);
void setPopupTitle(Popup* popup, const wchar_t* title);

// webview2_recovery.cpp
HRESULT onProcessFailed(const WeakState& weak, const WeakLink& weakLink, ICoreWebView2ProcessFailedEventArgs* args,
                        Popup* popup);
HRESULT onBrowserProcessExited(const WeakState& weak, ICoreWebView2Environment* sender,
                               ICoreWebView2BrowserProcessExitedEventArgs* args);
// Shows the program's error page in the link's web view, in place of its page.
void showErrorPage(PageLink& link, const std::string& address, const std::string& reason);

}  // namespace wvs::win32
