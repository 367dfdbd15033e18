// The WebView2 engine binding's parts, shared by its files (each a duty): the engine and its web
// views (webview2_engine.cpp), a page's wiring to the shell (webview2_page.cpp), its behaviour as a
// browser (webview2_behaviour.cpp), popups (webview2_popups.cpp) and recovery from failed
// processes (webview2_recovery.cpp). Nothing here is seen outside the binding.
#pragma once

#include "win32.hpp"

#include <WebView2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com_ptr.hpp"
#include "engine.hpp"
#include "error_panel.hpp"
#include "loading_indicator.hpp"
#include "network_watch.hpp"
#include "notification_window.hpp"
#include "question_window.hpp"
#include "webview2_loader.hpp"
#include "webview2_options.hpp"
#include "window_chrome.hpp"
#include "permission_store.hpp"
#include "webview_shell/download_gate.hpp"
#include "webview_shell/file_drag.hpp"
#include "webview_shell/load_failure.hpp"
#include "webview_shell/load_retry.hpp"
#include "webview_shell/load_watch.hpp"
#include "webview_shell/main_frame_documents.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/page_closing.hpp"
#include "webview_shell/page_dialogs.hpp"
#include "webview_shell/permission_answers.hpp"
#include "webview_shell/recovery_budget.hpp"
#include "webview_shell/theme.hpp"
#include "webview_shell/unresponsive_renderer.hpp"
#include "webview_shell/web_view_attempts.hpp"

namespace wvs::win32 {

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
    // Runs when the window shows its web view again or stops showing it (minimised).
    std::function<void(bool visible)> visibilityChanged;
    // The engine's background from now on. A controller about to be made takes it from the
    // loader's variable (setDefaultBackgroundVariable), so only the current one is told.
    void setBackground(Rgba8 color);
    Rgba8 background() const { return background_; }
    // What the window shows around the page: the controller gets the client area less it.
    void setChrome(WindowChrome* chrome) { chrome_ = chrome; }
    // The chrome changed its share of the client area.
    void relayOut() { setBounds(bounds_); }
    void dpiChanged(UINT dpi) override {
        if (chrome_) chrome_->setDpi(dpi);
    }

private:
    bool devToolsAllowed_;
    WindowChrome* chrome_ = nullptr;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webView_;
    Rgba8 background_ = kLightBackground;
    RECT bounds_{};
    bool visible_ = true;
    bool focusWanted_ = false;
    bool attachedBefore_ = false;
};

struct WindowWebView;
using WeakWindow = std::weak_ptr<WindowWebView>;

// Names a popup for the engine's later events, which find it by that name (livePopup).
using PopupId = std::uint64_t;

// Environments whose browsers were let go (their last web view closed) and have not yet said they
// exited: the program waits for them before it ends, so that the profile folder is free then.
class BrowserExits {
public:
    void watch(ComPtr<ICoreWebView2Environment> environment);
    // Runs the messages of the thread until every browser watched has exited or `limit` passed;
    // false when one is still running.
    bool wait(std::chrono::milliseconds limit);

private:
    struct Watched {
        ComPtr<ICoreWebView2Environment> environment;
        EventRegistrationToken token{};
        std::shared_ptr<bool> exited = std::make_shared<bool>(false);
    };
    std::vector<Watched> watched_;
};

// A download of the window's pages (the window's or a popup's) while it runs.
struct RunningDownload {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    EventRegistrationToken token{};
};


// What a web view's main-frame documents are doing as the user waits on them
// (webview2_loading.cpp): the loading indicator and the no-response limit, and the program's own
// page for a document that failed to load, with its retries.
struct PageLoad {
    struct Started {
        std::string address;  // the last hop's
        bool form = false;    // the request sends a form
        bool own = false;     // the program's own navigation (a retry, its page, the close)
        bool errorPage = false;  // its document is the program's page for the failure
    };
    std::map<UINT64, Started> navigations;  // by id, until they complete
    LoadWatch watch;
    std::optional<UINT64> watched;  // the navigation the watch follows
    LoadRetry retry;
    // The failure the program's page shows (or is on its way to show) in the document's place.
    std::optional<LoadFailure> failure;
    // The next document request for the failure's address is answered with the program's page.
    bool serve = false;
    // The program answered a document request with its page; the next document to commit is it.
    bool served = false;
    // The next main-frame navigation is the program's own.
    bool ownNext = false;
    // Timers count: a timer of an earlier schedule finds its count passed and does nothing.
    int watchTimer = 0, retryTimer = 0;
    std::unique_ptr<LoadingIndicator> indicator;
    std::function<void()> stopListening;  // to the network
};

// A window's close, as its page is asked first, and the program's questions for the page's
// dialogs (webview2_loading.cpp).
struct PageClose {
    PageClosing closing;
    std::function<void()> closeNow;  // while a close is on its way
    bool blankRequested = false;     // the program left the page for about:blank to close it
    std::optional<UINT64> blank;     // that navigation, once the page let it start
    int timer = 0;
    // The question on screen for a dialog of the page's, and what answers the engine.
    std::unique_ptr<QuestionWindow> question;
    ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs> dialog;
    ComPtr<ICoreWebView2Deferral> deferral;
    // The page's alert, confirm and prompt, which it may raise in a loop.
    ScriptDialogPacing pacing;
};

// What the engine says of a failed process; the reason and exit code come with newer runtimes only.
struct FailureReport {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    std::string reason = "unknown";
    std::string exitCode = "unknown";
};

// Handlers added to the engine's objects, each removed when the owner goes, in the order they were
// added. A handler that could not be added is reported, so that what depends on it (the navigation
// rule above all) is never silently missing.
class Registrations {
public:
    Registrations() = default;
    Registrations(const Registrations&) = delete;
    Registrations& operator=(const Registrations&) = delete;
    ~Registrations() {
        for (auto& remove : removals_) remove();
    }

    // `add` is one of the engine's add_ calls given where to put the token, `remove` its remove_
    // call for that token.
    template <class Add, class Remove>
    HRESULT add(Add&& add, Remove remove) {
        EventRegistrationToken token{};
        const HRESULT result = add(&token);
        if (SUCCEEDED(result)) removals_.push_back([remove = std::move(remove), token] { remove(token); });
        return result;
    }

    // The same for `source`'s event: `handler` added through its add_ member, removed through its
    // remove_ member.
    template <class Source, class Handler>
    HRESULT listen(const ComPtr<Source>& source, HRESULT (STDMETHODCALLTYPE Source::*addHandler)(Handler*, EventRegistrationToken*),
                   HRESULT (STDMETHODCALLTYPE Source::*removeHandler)(EventRegistrationToken), const ComPtr<Handler>& handler) {
        return add([&](EventRegistrationToken* token) { return (source.get()->*addHandler)(handler.get(), token); },
                   [source, removeHandler](EventRegistrationToken token) { (source.get()->*removeHandler)(token); });
    }

private:
    std::vector<std::function<void()>> removals_;
};

// One web view's connection to the shell: its label, the engine's objects, the handlers the shared
// wiring added to it (removed when the link goes: the web view closing or being replaced), and
// what it remembers of its pages. Handlers hold it weakly: an answer or a request for a web view
// that went is dropped.
struct PageLink : std::enable_shared_from_this<PageLink> {
    std::string label;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    WeakWindow owner;
    std::optional<PopupId> popup;  // the popup it is in; none for the window's own web view
    HWND window = nullptr;  // the window the web view is in
    NetworkWatch* network = nullptr;
    // What the window shows around the page (its origin bar, full screen); the window's own.
    WindowChrome* chrome = nullptr;
    // The user's answers to the pages' permission requests, the profile's (the window's).
    PermissionStore* permissions = nullptr;
    // The page's requests waiting on the program's prompts (one per site and kind), and those prompts.
    struct WaitingRequest {
        ComPtr<ICoreWebView2PermissionRequestedEventArgs> args;
        ComPtr<ICoreWebView2Deferral> deferral;
    };
    PermissionPrompts<WaitingRequest> prompts;
    std::map<std::string, std::unique_ptr<QuestionWindow>> promptWindows;
    // Its document's downloads: the gate, its question, and the engine's requests for the page's
    // further downloads that wait for the answer.
    DownloadGate gate;
    std::unique_ptr<QuestionWindow> downloadsQuestion;
    std::vector<WaitingRequest> downloadsWaiting;
    // Declared after the engine's objects, so that it removes its handlers while they are held.
    Registrations handlers;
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
    UnresponsiveRenderer hang;
    std::unique_ptr<QuestionWindow> hangQuestion;  // "The page isn't responding", while it asks
    PageLoad load;
    PageClose close;

    PageLink(std::string label, ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webView)
        : label(std::move(label)), controller(std::move(controller)), webView(std::move(webView)) {}
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;
    ~PageLink();

    // Both found through the window, while it and its popup are open (webview2_engine.cpp).
    // Where its pages' bridge calls go; none without a session.
    CommandRouter* router() const;
    // Where recoveries of its page count: its popup's budget, or the window's.
    RecoveryBudget* budget() const;
};
using WeakLink = std::weak_ptr<PageLink>;

// A window the page opened, around a web view of its own from the window's environment.
struct Popup {
    PopupId id = 0;
    WeakWindow owner;
    HWND window = nullptr;
    // Popups are not in the window list: nothing asks them for the developer tools.
    ControllerSlot slot{false};
    std::shared_ptr<PageLink> page;
    RecoveryBudget budget;
    std::unique_ptr<WindowChrome> chrome;

    ~Popup() {
        page.reset();
        // The controller goes while its window still exists, as the engine's samples close it.
        slot.close();
        slot.setChrome(nullptr);
        chrome.reset();
        if (window) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
    }
};

// The pages' notifications the program shows (webview2_notifications.cpp), the window's and its
// popups' pages' alike.
class Notifications {
public:
    explicit Notifications(std::string app);
    ~Notifications();
    Notifications(const Notifications&) = delete;
    Notifications& operator=(const Notifications&) = delete;

    void show(const std::shared_ptr<PageLink>& link, ComPtr<ICoreWebView2Notification> notification, Theme theme);

private:
    struct Shown {
        std::uint64_t serial = 0;
        ComPtr<ICoreWebView2Notification> notification;
        WeakLink page;
        std::unique_ptr<NotificationWindow> window;
        HMONITOR monitor = nullptr;
        EventRegistrationToken token{};
    };
    using Iterator = std::deque<Shown>::iterator;

    Iterator find(std::uint64_t serial);
    // Off the screen; `tellPage`: the page hears it closed (not when it closed it itself).
    void takeDown(Iterator entry, bool tellPage);
    // Open (true), Close (false), or its time on the screen over (none).
    void answered(std::uint64_t serial, std::optional<bool> opened);
    void closedByPage(std::uint64_t serial);
    // Stacked in the bottom right corner of their window's monitor's work area, the newest lowest.
    void layOut();

    std::string app_;
    std::deque<Shown> shown_;  // oldest first
    std::uint64_t made_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Everything one window's web view holds. The engine's callbacks hold it weakly, so that a window
// closed while the engine is still starting simply ends the chain.
struct WindowWebView {
    HWND parent = nullptr;  // once the window exists
    const AppDefinition* app = nullptr;
    const WindowDefinition* window = nullptr;
    const WebView2Loader* loader = nullptr;
    std::string label;
    ShellSession* session = nullptr;  // none: no bridge and no page scripts
    std::function<void(std::string)> fail;
    std::optional<std::filesystem::path> profileFolder;
    ComPtr<EnvironmentOptions> options;
    Theme theme = Theme::Light;
    std::function<void(const std::string&)> openInBrowser;
    // The user's answers to permission requests, read from the profile folder; declared before
    // the web views that consult it.
    std::unique_ptr<PermissionStore> permissions;
    // The pages' notifications on the desktop, the window's and its popups'.
    std::unique_ptr<Notifications> notifications;
    // Downloads that run (the browser ends them when the window closes), and the close that asks
    // about them first.
    std::vector<RunningDownload> downloads;
    ClosingWithDownloads closingDownloads;
    std::unique_ptr<QuestionWindow> downloadsQuestion;
    BrowserExits* exits = nullptr;
    // What the window shows around its page, once the window exists.
    std::unique_ptr<WindowChrome> chrome;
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
    PopupId popupsMade = 0;  // the last popup's id
    NetworkWatch* network = nullptr;  // the engine's, when the system has one

    // Recovery from a failed browser process: both of the engine's reports are awaited (they come
    // in no promised order), then the window gets a new web view from a new environment.
    RecoveryBudget budget;
    std::optional<FailureReport> browserFailure;
    bool browserExited = false;
    // The next web view shows the program's error page rather than the window's first page.
    std::optional<std::string> errorPageReason;

    explicit WindowWebView(bool devToolsAllowed) : slot(devToolsAllowed) {}
    // Its pages' links can no longer reach it as they go: what their pages set up with the
    // shell goes here.
    ~WindowWebView();
    WindowWebView(const WindowWebView&) = delete;
    WindowWebView& operator=(const WindowWebView&) = delete;
    // Where the window's pages' bridge calls go; none without a session.
    CommandRouter* router() const { return session ? &session->router() : nullptr; }
};

// webview2_engine.cpp
// Makes the window's web view from the start, with a new environment; whatever remains of an
// earlier one goes first, and its completions still on their way are dropped. A failure returned
// here means nothing is on its way.
HRESULT startEnvironment(const std::shared_ptr<WindowWebView>& state);
// The same, with a failure handled as webViewFailed does.
void makeWebView(const std::shared_ptr<WindowWebView>& state);
// The window's web view could not be made (`what` failed with `result`): it is made again after a
// pause while the tries last; then start-up ends with the failure, or, once the window has shown a
// page, the window shows the program's error panel.
void webViewFailed(const std::shared_ptr<WindowWebView>& state, const std::string& what, HRESULT result);
// Without its settings the page would keep the engine's defaults (developer tools on among them).
HRESULT applySettings(const WindowDefinition& d, ICoreWebView2& webView);
// The pages' colour scheme, the profile's: the runtime's own "auto" has been reported not to
// follow the system on some releases, so it is always said.
void setColorScheme(ICoreWebView2& webView, Theme theme);
// The window's background in the process's theme.
Rgba8 windowBackground(const WindowWebView& state);

// webview2_bridge.cpp: the bridge's web messages (and the drop script's) on the link's web view,
// answered there under its label; part of wirePage.
HRESULT listenToBridge(const WeakWindow& weak, const std::shared_ptr<PageLink>& link);

// webview2_page.cpp: the private origin served, the bridge, the zoom keys, a development build's
// certificate. Fails when the private origin cannot be registered or the bridge cannot listen.
HRESULT wirePage(const WeakWindow& weak, const std::shared_ptr<PageLink>& link);
// The page scripts for the link's label, as one script; `then` runs once they are in place.
HRESULT addPageScripts(const std::shared_ptr<WindowWebView>& state, const PageLink& link, std::function<void(HRESULT)> then);

// webview2_behaviour.cpp: the navigation rule, no scheme launched for the page, popups in-app,
// recovery from failed processes; a popup also takes its page's title and closes when asked.
// Fails when a handler cannot be added: the web view is then not used.
// `popup`: the popup the web view is in, none for the window's own.
HRESULT applyBehaviour(const WeakWindow& weak, const std::shared_ptr<PageLink>& link, std::optional<PopupId> popup);

// webview2_popups.cpp
HRESULT onNewWindow(const WeakWindow& weak, const WeakLink& openerLink, ICoreWebView2NewWindowRequestedEventArgs* args);
// The popup with this id if it is still one of the window's: an engine event may come after it
// closed (ids are never reused, where a new popup may take a closed one's address).
Popup* livePopup(const WeakWindow& weak, PopupId id);
// A popup leaves the window's list before it goes, so that what the engine runs while its window
// is destroyed (a pending creation completed with E_ABORT) finds it closed already.
void closePopup(Popup* popup);
void closePopups(WindowWebView& state);
// A popup's window is asked to close.
void requestPopupClose(Popup* popup);
void setPopupTitle(Popup* popup, const std::string& title);

// webview2_loading.cpp: the loading indicator, the no-response limit, the program's page for a
// document that failed to load and its retries, the close that asks the page first, and the
// program's own questions for the page's dialogs (the engine's are turned off). Fails when a
// handler cannot be added.
HRESULT applyLoading(const std::shared_ptr<PageLink>& link);
// A main-frame navigation the rule let through starts (or is redirected); true when it is to be
// cancelled (the program's page's "Try again", which the program turns into a reload).
bool loadStarting(PageLink& link, ICoreWebView2NavigationStartingEventArgs* args, UINT64 id, const std::string& address);
// A main-frame document committed; true when it is an error page (the engine's or the program's).
bool loadCommitted(PageLink& link, ICoreWebView2ContentLoadingEventArgs* args, UINT64 id);
// The user leaves the page from the window's keys (a reload, Back, Forward): the dialog it waits on,
// and those it raises on its way out, are answered as cancelled. True when a dialog was answered.
bool leavingPage(PageLink& link);
// Whether the page waits on one of its alert, confirm or prompt now.
bool pageDialogOpen(const PageLink& link);

// webview2_chrome.cpp: what the window shows around its page: the origin bar of each committed
// document, a popup's title, the page's full screen (left with Escape), and the window's keys that
// leave a page while its dialog waits. Fails when a handler cannot be added.
HRESULT applyChrome(const WeakWindow& weak, const std::shared_ptr<PageLink>& link, std::optional<PopupId> popup);
// A main-frame document committed: the bar and a popup's title follow it.
void chromeCommitted(PageLink& link, UINT64 id, bool errorPage, std::optional<PopupId> popup);

// webview2_downloads.cpp: downloads of network addresses only, whoever starts them, and a context
// menu that offers nothing leading to a refused address; a popup whose page turned out to be a
// download closes, its download shown in the window. Fails when a handler cannot be added.
HRESULT applyDownloads(const WeakWindow& weak, const std::shared_ptr<PageLink>& link, std::optional<PopupId> popup);
// The engine asks whether the page may download more files than its first without the user: the
// download gate's (webview_shell/download_gate.hpp) to answer.
void automaticDownloads(const std::shared_ptr<PageLink>& link, ICoreWebView2PermissionRequestedEventArgs* args);
// The page's next document: its downloads start afresh.
void downloadsDocumentReplaced(PageLink& link);

// webview2_permissions.cpp: every permission request of the pages answered by the program: the
// kinds it does not ask denied, the rest asked in its own prompt (one per site and kind at a time)
// or answered from what the user said before; the engine's profile keeps nothing. Fails when the
// handler cannot be added.
HRESULT applyPermissions(const WeakWindow& weak, const std::shared_ptr<PageLink>& link);
// The link goes: its prompts and the requests waiting on them are answered as closed.
void dropPrompts(PageLink& link);

// webview2_notifications.cpp: the pages' notifications in windows of the program's
// (notification_window.hpp); a runtime without the event keeps the engine's own.
HRESULT applyNotifications(const WeakWindow& weak, const std::shared_ptr<PageLink>& link);
// The window goes: its notifications are closed for their pages.
void dropNotifications(WindowWebView& state);
// The program's page for the failure of `uri`'s document, when it is the one to answer with.
std::optional<std::string> failurePageFor(PageLink& link, const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
// A close of the web view's window: `close` runs (later, on the loop) once the page lets it go,
// the user says to leave, the window is asked again or the page does not answer in time.
void requestClose(const std::shared_ptr<PageLink>& link, std::function<void()> close);
// The window shows its web view again, or no longer (minimised).
void visibilityChanged(PageLink& link, bool visible);

// webview2_recovery.cpp
HRESULT onProcessFailed(const WeakWindow& weak, const WeakLink& weakLink, ICoreWebView2ProcessFailedEventArgs* args,
                        std::optional<PopupId> popup);
HRESULT onBrowserProcessExited(const WeakWindow& weak, ICoreWebView2Environment* sender,
                               ICoreWebView2BrowserProcessExitedEventArgs* args);
// The page's next document: nothing typed into it, and a question about the one before goes.
void hangDocumentReplaced(PageLink& link);
// Shows the program's error page in the link's web view, in place of its page.
void showErrorPage(PageLink& link, const std::string& address, const std::string& reason);

}  // namespace wvs::win32
