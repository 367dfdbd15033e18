// The WebView2 engine binding: a thin translation between the engine's COM interfaces and the
// shell's platform-free pieces (asset serving, the web-message bridge, the command router). This
// file makes the environment, the controllers and the web views; the other webview2_*.cpp files
// each carry one of the binding's duties.
#include "webview2_parts.hpp"

#include <algorithm>
#include <cstdio>
#include <map>

#include "dpi_awareness.hpp"
#include "loader_environment.hpp"
#include "ui_queue.hpp"
#include "webview2_settings.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/origin_bar.hpp"
#include "webview_shell/trace.hpp"
#include "webview_shell/url.hpp"
#include "win32_util.hpp"
#include "window_theme.hpp"

#ifndef WVS_WEBVIEW2_DOWNLOAD_URL
#error "WVS_WEBVIEW2_DOWNLOAD_URL must be set by the build"
#endif

namespace wvs::win32 {

const NavigationRule& navigationRule() {
    static const NavigationRule rule(kHostLocalOrigin.origin);
    return rule;
}

// --- the controller in its window ---------------------------------------------------------------

void ControllerSlot::attach(ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webView) {
    controller_ = std::move(controller);
    webView_ = std::move(webView);
    controller_->put_Bounds(chrome_ ? chrome_->layOut(bounds_) : bounds_);
    if (!visible_) controller_->put_IsVisible(FALSE);
    // The first web view takes the focus the window was given; one made again after a recovery
    // only while the window is the active one, so that it takes none from where the user works.
    HWND parent = nullptr;
    controller_->get_ParentWindow(&parent);
    if (focusWanted_ && (!std::exchange(attachedBefore_, true) || GetForegroundWindow() == parent))
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void ControllerSlot::close() {
    webView_.reset();
    if (auto controller = std::move(controller_)) controller->Close();
}

void ControllerSlot::setBounds(const RECT& clientArea) {
    bounds_ = clientArea;
    const RECT page = chrome_ ? chrome_->layOut(clientArea) : clientArea;
    if (controller_) controller_->put_Bounds(page);
}

void ControllerSlot::setVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
    if (visibilityChanged) visibilityChanged(visible);
}

void ControllerSlot::focus() {
    focusWanted_ = true;
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void ControllerSlot::evaluateScript(const std::string& script) {
    if (webView_) webView_->ExecuteScript(widen(script).c_str(), nullptr);
}

void ControllerSlot::postMessage(const std::string& json) {
    if (webView_) webView_->PostWebMessageAsJson(widen(json).c_str());
}

bool ControllerSlot::openDevTools() { return webView_ && devToolsAllowed_ && SUCCEEDED(webView_->OpenDevToolsWindow()); }

void ControllerSlot::parentMoved() {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void ControllerSlot::setBackground(Rgba8 color) {
    background_ = color;
    if (auto second = controller_.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
        second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{color.a, color.r, color.g, color.b});
}

Rgba8 windowBackground(const WindowWebView& state) { return viewBackground(state.window->backgroundColor, state.theme); }

void setColorScheme(ICoreWebView2& webView, Theme theme) {
    auto thirteenth = ComPtr<ICoreWebView2>::retain(&webView).as<ICoreWebView2_13>(IID_ICoreWebView2_13);
    ComPtr<ICoreWebView2Profile> profile;
    if (!thirteenth || FAILED(thirteenth->get_Profile(profile.put())) || !profile) return;
    profile->put_PreferredColorScheme(theme == Theme::Dark ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                           : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
}

void BrowserExits::watch(ComPtr<ICoreWebView2Environment> environment) {
    auto fifth = environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5);
    if (!fifth) return;  // a runtime that cannot say: nothing to wait for
    Watched watched;
    watched.environment = std::move(environment);
    const HRESULT added = fifth->add_BrowserProcessExited(
        makeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
            IID_ICoreWebView2BrowserProcessExitedEventHandler,
            [exited = watched.exited](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
                *exited = true;
                return S_OK;
            })
            .get(),
        &watched.token);
    if (SUCCEEDED(added)) watched_.push_back(std::move(watched));
}

bool BrowserExits::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const auto allGone = [this] {
        return std::all_of(watched_.begin(), watched_.end(), [](const Watched& each) { return *each.exited; });
    };
    // The engine says so through the thread's messages; the run's own loop has ended.
    while (!allGone()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG message{};
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    const bool gone = allGone();
    for (Watched& each : watched_)
        if (auto fifth = each.environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5))
            fifth->remove_BrowserProcessExited(each.token);
    watched_.clear();
    return gone;
}

PageLink::~PageLink() {
    // A dialog of the page's still asked is dismissed, so that the engine does not wait on it; so
    // are its permission prompts and the downloads waiting on the gate.
    if (close.deferral) close.deferral->Complete();
    dropPrompts(*this);
    if (load.stopListening) load.stopListening();
    // Its handlers go with `handlers`, after this.
    // What the page set up with the shell (event listeners ...) goes with it; a link that goes
    // with its window was let go by the window (~WindowWebView).
    if (CommandRouter* pages = router()) pages->documentReplaced(label);
}

CommandRouter* PageLink::router() const {
    const auto state = owner.lock();
    return state ? state->router() : nullptr;
}

RecoveryBudget* PageLink::budget() const {
    const auto state = owner.lock();
    if (!state) return nullptr;
    if (!popup) return &state->budget;
    Popup* live = livePopup(owner, *popup);
    return live ? &live->budget : nullptr;
}

WindowWebView::~WindowWebView() {
    CommandRouter* pages = router();
    if (!pages) return;
    if (page) pages->documentReplaced(page->label);
    for (const auto& popup : popups)
        if (popup->page) pages->documentReplaced(popup->page->label);
}

namespace {

const std::string kNoWebView = "the web view could not be created";
const std::string kNoEnvironment = "the WebView2 environment could not be created";
// What the window says when it has no web view to show a page in.
const std::string kEngineFailed = "The browser engine could not be started (error ";

// Whatever the window has of a web view goes: its popups, its wiring, its controller and its
// environment with the handler on it; completions still on their way for them are dropped.
void dropWebView(WindowWebView& state) {
    closePopups(state);
    state.page.reset();
    state.slot.close();
    if (state.browserExitedToken) {
        if (auto fifth = state.environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5))
            fifth->remove_BrowserProcessExited(*state.browserExitedToken);
        state.browserExitedToken.reset();
    }
    state.environment = {};
    ++state.generation;
}

class WebView2View final : public WebView {
public:
    explicit WebView2View(std::shared_ptr<WindowWebView> state) : state_(std::move(state)) {}

    ~WebView2View() override {
        // The browser lets go of the profile some time after its last web view closes: the
        // program waits for that before it ends (letGo). One that failed has gone already.
        if (state_->environment && state_->exits && !state_->browserFailure && !state_->browserExited)
            state_->exits->watch(state_->environment);
        state_->downloadsQuestion.reset();
        dropNotifications(*state_);
        dropWebView(*state_);
        state_->errorPanel.reset();
        // Its windows go with the window's web view, before the window itself.
        state_->slot.setChrome(nullptr);
        state_->chrome.reset();
    }

    void setBounds(const RECT& clientArea) override {
        state_->slot.setBounds(clientArea);
        if (state_->errorPanel) state_->errorPanel->setBounds(clientArea);
    }
    void setVisible(bool visible) override { state_->slot.setVisible(visible); }
    void focus() override {
        if (state_->errorPanel) state_->errorPanel->focus();
        else state_->slot.focus();
    }
    void evaluateScript(const std::string& script) override { state_->slot.evaluateScript(script); }
    void postMessage(const std::string& json) override { state_->slot.postMessage(json); }
    void parentMoved() override { state_->slot.parentMoved(); }
    // Closing the window ends its downloads (the browser goes with it): while any runs, the user is
    // asked first, once per close; then the page is asked as ever.
    void requestClose(std::function<void()> close) override {
        WindowWebView& state = *state_;
        if (!state.page) {
            close();
            return;
        }
        // A close that ended with the window kept (the page's Stay) is over: the next one asks anew.
        if (!state.downloadsQuestion && !state.page->close.closing.closing()) state.closingDownloads.closeEnded();
        switch (state.closingDownloads.requested(state.downloads.size())) {
            case ClosingWithDownloads::Step::Ask: askAboutDownloads(std::move(close)); return;
            case ClosingWithDownloads::Step::GoOn:
                state.downloadsQuestion.reset();
                win32::requestClose(state.page, std::move(close));
                return;
            case ClosingWithDownloads::Step::Nothing: return;
        }
    }
    bool openDevTools() override { return state_->slot.openDevTools(); }

    void dpiChanged(UINT dpi) override {
        if (state_->chrome) state_->chrome->setDpi(dpi);
        if (state_->errorPanel) state_->errorPanel->setDpi(dpi);
    }
    void setTheme(Theme theme) override {
        state_->theme = theme;
        const Rgba8 background = windowBackground(*state_);
        // For the controllers made from now on: popups, and a new web view after a failure.
        setDefaultBackgroundVariable(background);
        state_->slot.setBackground(background);
        if (state_->chrome) state_->chrome->setTheme(theme);
        if (state_->errorPanel) state_->errorPanel->setTheme(theme);
        if (state_->page) setColorScheme(*state_->page->webView.get(), theme);
        for (const auto& popup : state_->popups) {
            setTitleBarTheme(popup->window, theme);
            popup->slot.setBackground(background);
            if (popup->chrome) popup->chrome->setTheme(theme);
            InvalidateRect(popup->window, nullptr, TRUE);
        }
    }

private:
    void askAboutDownloads(std::function<void()> close) {
        Question question;
        question.title = state_->app->config.productName.value_or(state_->app->config.identifier);
        question.heading = std::string(kDownloadsRunning);
        question.detail = std::string(kDownloadsRunningDetail);
        question.buttons = {std::string(kCloseAnyway), std::string(kKeepWindow)};
        // Keeping the window (and the downloads) is the default, as the close would lose them.
        question.defaultButton = question.cancelButton = 1;
        question.theme = state_->theme;
        const WeakWindow weak = state_;
        state_->downloadsQuestion =
            QuestionWindow::show(state_->parent, question, [weak, close = std::move(close)](const QuestionAnswer& answer) {
                auto live = weak.lock();
                if (!live) return;
                live->downloadsQuestion.reset();
                const bool closing = !answer.dismissed && answer.button == 0;
                if (live->closingDownloads.answered(closing) == ClosingWithDownloads::Step::GoOn && live->page)
                    win32::requestClose(live->page, close);
            });
    }

    std::shared_ptr<WindowWebView> state_;
};

// The window's first page, or the program's error page in a web view made after recoveries ran out.
void navigate(const std::shared_ptr<WindowWebView>& state) {
    state->attempts.succeeded();
    const std::string address = initialAddress(state->window->address, kHostLocalOrigin);
    if (auto reason = std::move(state->errorPageReason)) {
        state->errorPageReason.reset();
        showErrorPage(*state->page, address, *reason);
        return;
    }
    const HRESULT result = state->page->webView->Navigate(widen(address).c_str());
    if (FAILED(result)) webViewFailed(state, "navigation to " + address + " failed", result);
}

void onControllerCreated(const std::shared_ptr<WindowWebView>& state, ICoreWebView2Controller* controller) {
    traceMilestone("engine: web view ready: ", state->label);
    auto held = ComPtr<ICoreWebView2Controller>::retain(controller);
    ComPtr<ICoreWebView2> webView;
    if (FAILED(controller->get_CoreWebView2(webView.put())) || !webView) {
        webViewFailed(state, "the web view has no page", E_UNEXPECTED);
        return;
    }
    state->slot.attach(held, webView);
    if (const HRESULT applied = applySettings(*state->window, *webView.get()); FAILED(applied)) {
        webViewFailed(state, "the web view's settings cannot be read", applied);
        return;
    }
    setColorScheme(*webView.get(), state->theme);

    const WeakWindow weak = state;
    state->page = std::make_shared<PageLink>(state->label, held, webView);
    state->page->owner = weak;
    state->page->window = state->parent;
    state->page->network = state->network;
    state->page->chrome = state->chrome.get();
    state->page->takesFileDrops = state->window->dragDropHandling;
    // A web view whose navigations the program cannot hear is not used.
    if (const HRESULT behaving = applyBehaviour(weak, state->page, std::nullopt); FAILED(behaving)) {
        webViewFailed(state, "the web view's events cannot be handled", behaving);
        return;
    }
    if (const HRESULT wired = wirePage(weak, state->page); FAILED(wired)) {
        webViewFailed(state, "the private origin cannot be registered with the web view", wired);
        return;
    }

    // The first page is loaded once the document script is in place, so that it runs it too.
    const int generation = state->generation;
    const HRESULT added = addPageScripts(state, *state->page, [weak, generation](HRESULT result) {
        auto state = weak.lock();
        if (!state || state->generation != generation || !state->page) return;
        if (FAILED(result)) webViewFailed(state, "the document script could not be added", result);
        else {
            traceMilestone("engine: first page asked for: ", state->label);
            navigate(state);
        }
    });
    if (FAILED(added)) webViewFailed(state, "the document script could not be added", added);
}

void onControllerResult(const std::shared_ptr<WindowWebView>& state, HRESULT result, ICoreWebView2Controller* controller) {
    // The parent window went away while the web view was being made (the window was closed during
    // start-up): the program is ending normally, not failing.
    if (result == E_ABORT && !IsWindow(state->parent)) return;
    if (SUCCEEDED(result) && controller) {
        onControllerCreated(state, controller);
        return;
    }
    // Tried again, as the engine's documentation asks; an abort with the window still open too.
    webViewFailed(state, kNoWebView, SUCCEEDED(result) ? E_UNEXPECTED : result);
}

// Asks for the window's controller once both the environment and the window exist.
void createController(const std::shared_ptr<WindowWebView>& state) {
    if (!state->environment || !state->parent) return;
    const WeakWindow weak = state;
    const int generation = state->generation;
    auto created = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [weak, generation](HRESULT result, ICoreWebView2Controller* controller) {
            auto state = weak.lock();
            // A window that went, or an environment replaced meanwhile: the controller is not needed.
            if (!state || state->generation != generation) {
                if (controller) controller->Close();
                return S_OK;
            }
            onControllerResult(state, result, controller);
            return S_OK;
        });

    HRESULT result = E_NOINTERFACE;
    if (state->window->incognito) {
        // A private profile needs the controller options of newer runtimes.
        auto tenth = state->environment.as<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
        ComPtr<ICoreWebView2ControllerOptions> options;
        if (tenth && SUCCEEDED(tenth->CreateCoreWebView2ControllerOptions(options.put())) && options) {
            options->put_IsInPrivateModeEnabled(TRUE);
            result = tenth->CreateCoreWebView2ControllerWithOptions(state->parent, options.get(), created.get());
        }
    } else {
        result = state->environment->CreateCoreWebView2Controller(state->parent, created.get());
    }
    if (FAILED(result)) webViewFailed(state, kNoWebView, result);
}

void onEnvironmentCreated(const std::shared_ptr<WindowWebView>& state, ICoreWebView2Environment* environment) {
    traceMilestone("engine: environment ready");
    state->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
    // The browser's exit, with its profile folder released, for recovery after a failure.
    if (auto fifth = state->environment.as<ICoreWebView2Environment5>(IID_ICoreWebView2Environment5)) {
        const WeakWindow weak = state;
        EventRegistrationToken token{};
        if (SUCCEEDED(fifth->add_BrowserProcessExited(
                makeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
                    IID_ICoreWebView2BrowserProcessExitedEventHandler,
                    [weak](ICoreWebView2Environment* sender, ICoreWebView2BrowserProcessExitedEventArgs* args) {
                        return onBrowserProcessExited(weak, sender, args);
                    })
                    .get(),
                &token)))
            state->browserExitedToken = token;
    }
    createController(state);
}

}  // namespace

HRESULT startEnvironment(const std::shared_ptr<WindowWebView>& state) {
    dropWebView(*state);
    const int generation = state->generation;
    const WeakWindow weak = state;
    auto created = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [weak, generation](HRESULT result, ICoreWebView2Environment* environment) {
            auto state = weak.lock();
            if (!state || state->generation != generation) return S_OK;
            if (FAILED(result) || !environment) {
                webViewFailed(state, kNoEnvironment, FAILED(result) ? result : E_UNEXPECTED);
                return S_OK;
            }
            onEnvironmentCreated(state, environment);
            return S_OK;
        });
    // The loader reads overrides of its own from the environment: none of them reach it but the
    // program's own background, so that the engine's first frame is in the theme's colour.
    removeLoaderOverrides();
    setDefaultBackgroundVariable(windowBackground(*state));
    const std::wstring profile = state->profileFolder ? state->profileFolder->wstring() : std::wstring();
    traceMilestone("engine: environment asked for");
    return state->loader->createEnvironment(nullptr, state->profileFolder ? profile.c_str() : nullptr,
                                            static_cast<ICoreWebView2EnvironmentOptions*>(state->options.get()),
                                            created.get());
}

void makeWebView(const std::shared_ptr<WindowWebView>& state) {
    if (const HRESULT result = startEnvironment(state); FAILED(result)) webViewFailed(state, kNoEnvironment, result);
}

void webViewFailed(const std::shared_ptr<WindowWebView>& state, const std::string& what, HRESULT result) {
    const std::string failure = what + ": " + hresultText(result);
    // The runtime's state refuses the profile folder: a browser still holds it.
    const auto kind = result == HRESULT_FROM_WIN32(ERROR_INVALID_STATE) ? WebViewAttempts::Failure::ProfileBusy
                                                                        : WebViewAttempts::Failure::Other;
    const WebViewAttempts::Next next = state->attempts.failed(kind, WebViewAttempts::Clock::now());
    // Nothing of the failed web view answers meanwhile.
    dropWebView(*state);
    const WeakWindow weak = state;
    switch (next.outcome) {
        case WebViewAttempts::Outcome::Retry: {
            const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(next.delay);
            std::fprintf(stderr, "web view %s: %s; trying again in %lld ms\n", state->label.c_str(), failure.c_str(),
                         static_cast<long long>(pause.count()));
            runAfter(pause, [weak] {
                if (auto live = weak.lock()) makeWebView(live);
            });
            break;
        }
        case WebViewAttempts::Outcome::EndStartUp:
            if (state->fail) state->fail(failure);
            break;
        case WebViewAttempts::Outcome::ShowErrorPage:
            std::fprintf(stderr, "web view %s: %s; showing the error page\n", state->label.c_str(), failure.c_str());
            if (!state->parent) break;
            state->errorPanel = ErrorPanel::show(
                state->parent, kEngineFailed + hresultCode(result) + ").",
                [weak] {
                    auto live = weak.lock();
                    if (!live) return;
                    live->errorPanel.reset();
                    live->attempts.restart();
                    makeWebView(live);
                },
                state->theme);
            if (GetForegroundWindow() == state->parent) state->errorPanel->focus();
            break;
    }
}

HRESULT applySettings(const WindowDefinition& d, ICoreWebView2& webView) {
    ComPtr<ICoreWebView2Settings> settings;
    const HRESULT got = webView.get_Settings(settings.put());
    if (FAILED(got) || !settings) return FAILED(got) ? got : E_POINTER;
    const WebViewSettings wanted = webViewSettings(d);
    settings->put_IsScriptEnabled(wanted.script);
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_IsStatusBarEnabled(wanted.statusBar);
    settings->put_IsZoomControlEnabled(wanted.zoomControl);
    settings->put_AreDevToolsEnabled(wanted.devTools);
    // The bridge is the only way page script reaches native code.
    settings->put_AreHostObjectsAllowed(FALSE);
    if (d.userAgent) {
        if (auto second = settings.as<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2))
            second->put_UserAgent(widen(*d.userAgent).c_str());
    }
    if (auto fourth = settings.as<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
        fourth->put_IsGeneralAutofillEnabled(wanted.generalAutofill);
    return S_OK;
}

namespace {

class WebView2Engine final : public Engine {
public:
    explicit WebView2Engine(TaskDialogObserver observer) : observer_(std::move(observer)) {}

    std::expected<void, std::string> prepare(const WebViewRequest& request) override {
        if (!loader_) {
            auto loaded = WebView2Loader::load();
            if (!loaded) {
                // Without the loader the runtime's registration still tells a missing runtime apart
                // from a damaged installation; either way the user is told, not left with nothing.
                if (!isWebView2RuntimeInstalled()) {
                    showMissingRuntimeDialog(widen(WVS_WEBVIEW2_DOWNLOAD_URL), observer_);
                    return std::unexpected("the WebView2 Runtime is not installed");
                }
                showMissingLoaderDialog(request.app.config.productName.value_or(request.app.config.identifier),
                                        loaded.error(), observer_);
                return std::unexpected(loaded.error());
            }
            loader_ = std::make_unique<WebView2Loader>(std::move(*loaded));
        }
        if (!loader_->availableBrowserVersion()) {
            showMissingRuntimeDialog(widen(WVS_WEBVIEW2_DOWNLOAD_URL), observer_);
            return std::unexpected("the WebView2 Runtime is not installed");
        }
        // The engine's objects live in a single-threaded apartment: this thread's.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(com)) return std::unexpected("COM cannot be initialised for the web view: " + hresultText(com));
        // Failed pages are tried again when the network comes back, where the system says so.
        if (!network_) network_ = NetworkWatch::start();
        return {};
    }

    // The environment needs no window: it starts now, and its browser process with it, while the
    // window is built (the engine's performance guidance).
    std::expected<void, std::string> begin(const WebViewRequest& request) override {
        if (!loader_) return std::unexpected("the web view was not prepared");
        const WindowDefinition& d = request.window;
        auto state = std::make_shared<WindowWebView>(d.devtools.value_or(false));
        state->app = &request.app;
        state->window = &d;
        state->loader = loader_.get();
        state->label = d.label;
        state->session = request.session;
        state->fail = request.fail;
        state->profileFolder = request.profileFolder;
        state->theme = request.theme;
        state->openInBrowser = request.openInBrowser;
        // The program's own answers to the pages' requests; a private profile keeps them for the run.
        state->permissions = std::make_unique<PermissionStore>(d.incognito ? std::nullopt : request.profileFolder);
        state->exits = &exits_;
        state->slot.setBackground(windowBackground(*state));
        state->network = network_.get();
        const WeakWindow weak = state;
        state->slot.visibilityChanged = [weak](bool visible) {
            if (auto live = weak.lock(); live && live->page) visibilityChanged(*live->page, visible);
        };
        if (const auto& dev = request.app.config.build.devTrustedCertificate)
            std::fprintf(stderr, "development build: accepting the development certificate for %s\n", dev->host.c_str());
        state->options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions(
            widen(browserArguments(request.browserArguments, d.proxyUrl)), d.browserExtensionsEnabled,
            d.scrollBarStyle == ScrollBarStyle::FluentOverlay ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                                              : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT));
        if (const HRESULT result = startEnvironment(state); FAILED(result))
            return std::unexpected("the WebView2 environment could not be created: " + hresultText(result));
        begun_[d.label] = std::move(state);
        return {};
    }

    std::expected<std::unique_ptr<WebView>, std::string> create(HWND parent, const WebViewRequest& request) override {
        if (!begun_.contains(request.window.label)) {
            if (auto begun = begin(request); !begun) return std::unexpected(begun.error());
        }
        auto state = std::move(begun_.at(request.window.label));
        begun_.erase(request.window.label);
        state->parent = parent;
        state->chrome = std::make_unique<WindowChrome>(parent, false, hostedOrigin(*state->app), state->openInBrowser, state->theme);
        state->slot.setChrome(state->chrome.get());
        const WeakWindow weak = state;
        state->chrome->pageAreaChanged = [weak] {
            if (auto live = weak.lock()) live->slot.relayOut();
        };
        createController(state);
        return std::make_unique<WebView2View>(std::move(state));
    }

    void letGo() override {
        if (!exits_.wait(kLetGoLimit))
            std::fprintf(stderr, "the browser did not let go of the profile within %lld s; ending without it\n",
                         static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kLetGoLimit).count()));
    }

private:
    TaskDialogObserver observer_;
    std::unique_ptr<WebView2Loader> loader_;
    // After the loader: the environments it holds are released while the loader's code is there.
    BrowserExits exits_;
    std::unique_ptr<NetworkWatch> network_;
    // Environments started for windows not made yet, by label.
    std::map<std::string, std::shared_ptr<WindowWebView>> begun_;
};

}  // namespace

bool hasWebView2Binding() { return true; }

std::unique_ptr<Engine> makeWebView2Engine(TaskDialogObserver dialogObserver) {
    return std::make_unique<WebView2Engine>(std::move(dialogObserver));
}

}  // namespace wvs::win32
