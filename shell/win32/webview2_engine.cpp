// The WebView2 engine binding: a thin translation between the engine's COM interfaces and the
// shell's platform-free pieces (asset serving, the web-message bridge, the command router).
#include "engine.hpp"

#include <WebView2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "com_ptr.hpp"
#include "dpi_awareness.hpp"
#include "webview2_loader.hpp"
#include "webview2_settings.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/local_response.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/popup_window.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/web_message.hpp"
#include "win32_util.hpp"

#ifndef WVS_WEBVIEW2_DOWNLOAD_URL
#error "WVS_WEBVIEW2_DOWNLOAD_URL must be set by the build"
#endif
#ifndef WVS_WEBVIEW2_TARGET_VERSION
#error "WVS_WEBVIEW2_TARGET_VERSION must be set by the build"
#endif

namespace wvs::win32 {
namespace {

std::string originOf(const wchar_t* uri) {
    if (!uri) return "null";
    auto url = Url::parse(narrow(uri));
    return url ? url->origin() : "null";
}

// The options the environment is created with. They answer every option interface the SDK's own
// options object answers, with its defaults: no text for an unset string (null, not ""), the most
// stable release channel searched first among all channels, tracking prevention on.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions2,
                                 public ICoreWebView2EnvironmentOptions3,
                                 public ICoreWebView2EnvironmentOptions4,
                                 public ICoreWebView2EnvironmentOptions5,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions7,
                                 public ICoreWebView2EnvironmentOptions8 {
public:
    EnvironmentOptions(std::wstring arguments, bool extensions, COREWEBVIEW2_SCROLLBAR_STYLE scrollBars)
        : arguments_(std::move(arguments)), extensions_(extensions), scrollBars_(scrollBars) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions))
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions2))
            *object = static_cast<ICoreWebView2EnvironmentOptions2*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions3))
            *object = static_cast<ICoreWebView2EnvironmentOptions3*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions4))
            *object = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions5))
            *object = static_cast<ICoreWebView2EnvironmentOptions5*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions6))
            *object = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions7))
            *object = static_cast<ICoreWebView2EnvironmentOptions7*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions8))
            *object = static_cast<ICoreWebView2EnvironmentOptions8*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = InterlockedDecrement(&references_);
        if (left == 0) delete this;  // COM objects own themselves
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override { return copy(arguments_, value); }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return store(arguments_, value); }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(language_, value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return store(language_, value); }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override { return copy(target_, value); }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return store(target_, value); }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override { return get(singleSignOn_, value); }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL value) override { return put(singleSignOn_, value); }
    HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) override { return get(exclusive_, value); }
    HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) override { return put(exclusive_, value); }
    HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) override { return get(crashReporting_, value); }
    HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) override { return put(crashReporting_, value); }
    HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* count,
                                                           ICoreWebView2CustomSchemeRegistration*** schemes) override {
        if (!count || !schemes) return E_POINTER;
        *count = 0;
        *schemes = nullptr;  // no scheme is registered: the private origin is served through requests
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) override { return get(trackingPrevention_, value); }
    HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) override { return put(trackingPrevention_, value); }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override { return get(extensions_, value); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override { return put(extensions_, value); }
    HRESULT STDMETHODCALLTYPE get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) override { return get(channelSearch_, value); }
    HRESULT STDMETHODCALLTYPE put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) override { return put(channelSearch_, value); }
    HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) override { return get(channels_, value); }
    HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) override { return put(channels_, value); }
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override { return get(scrollBars_, value); }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override { return put(scrollBars_, value); }

private:
    ~EnvironmentOptions() = default;

    static HRESULT copy(const std::optional<std::wstring>& text, LPWSTR* value) {
        if (!value) return E_POINTER;
        *value = nullptr;
        if (!text) return S_OK;
        const std::size_t bytes = (text->size() + 1) * sizeof(wchar_t);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*value) return E_OUTOFMEMORY;
        std::memcpy(*value, text->c_str(), bytes);
        return S_OK;
    }
    // Called by the engine: a failed copy is an error code, not an exception.
    static HRESULT store(std::optional<std::wstring>& text, LPCWSTR value) {
        return guarded(
            [&] {
                if (value) text = value;
                else text.reset();
                return S_OK;
            },
            [](const std::string&) { return E_OUTOFMEMORY; });
    }
    static HRESULT get(bool flag, BOOL* value) {
        if (!value) return E_POINTER;
        *value = flag ? TRUE : FALSE;
        return S_OK;
    }
    static HRESULT put(bool& flag, BOOL value) {
        flag = value != FALSE;
        return S_OK;
    }
    // The options' enumerations, kept as the engine gave them.
    template <typename Enum>
        requires std::is_enum_v<Enum>
    static HRESULT get(Enum held, Enum* value) {
        if (!value) return E_POINTER;
        *value = held;
        return S_OK;
    }
    template <typename Enum>
        requires std::is_enum_v<Enum>
    static HRESULT put(Enum& held, Enum value) {
        held = value;
        return S_OK;
    }

    // Every channel the SDK's options name, its internal one included.
    static constexpr auto kAllChannels = static_cast<COREWEBVIEW2_RELEASE_CHANNELS>(
        int{COREWEBVIEW2_RELEASE_CHANNELS_STABLE} | int{COREWEBVIEW2_RELEASE_CHANNELS_BETA} |
        int{COREWEBVIEW2_RELEASE_CHANNELS_DEV} | int{COREWEBVIEW2_RELEASE_CHANNELS_CANARY} | (1 << 4));

    std::optional<std::wstring> arguments_;
    std::optional<std::wstring> language_;
    std::optional<std::wstring> target_ = std::wstring(WVS_WEBVIEW2_TARGET_VERSION);
    bool singleSignOn_ = false;
    bool exclusive_ = false;
    bool crashReporting_ = false;
    bool trackingPrevention_ = true;
    bool extensions_;
    COREWEBVIEW2_CHANNEL_SEARCH_KIND channelSearch_ = COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE;
    COREWEBVIEW2_RELEASE_CHANNELS channels_ = kAllChannels;
    COREWEBVIEW2_SCROLLBAR_STYLE scrollBars_;
    LONG references_ = 1;
};

struct Popup;

// One web view's connection to the shell: its label, the engine's objects, and the handlers the
// shared wiring added to it (removed when the link goes, the web view closing or being replaced).
// Handlers hold it weakly: an answer or a request for a web view that went is dropped.
struct PageLink {
    std::string label;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    CommandRouter* router = nullptr;
    std::optional<EventRegistrationToken> resourceToken, messageToken, acceleratorToken, certificateToken;
    int popupsOpened = 0;  // numbers its popups' labels

    PageLink(std::string label, ComPtr<ICoreWebView2Controller> controller, ComPtr<ICoreWebView2> webView,
             CommandRouter* router)
        : label(std::move(label)), controller(std::move(controller)), webView(std::move(webView)), router(router) {}
    PageLink(const PageLink&) = delete;
    PageLink& operator=(const PageLink&) = delete;
    ~PageLink() {
        if (resourceToken) webView->remove_WebResourceRequested(*resourceToken);
        if (messageToken) webView->remove_WebMessageReceived(*messageToken);
        if (certificateToken) {
            if (auto fourteenth = webView.as<ICoreWebView2_14>(IID_ICoreWebView2_14))
                fourteenth->remove_ServerCertificateErrorDetected(*certificateToken);
        }
        if (acceleratorToken) controller->remove_AcceleratorKeyPressed(*acceleratorToken);
        // What the page set up with the shell (event listeners ...) goes with it.
        if (router) router->documentReplaced(label);
    }
};
using WeakLink = std::weak_ptr<PageLink>;

// Everything one web view holds. The engine's callbacks hold it weakly, so that a window closed
// while the engine is still starting simply ends the chain.
struct ViewState {
    HWND parent = nullptr;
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
    bool retried = false;

    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    RECT bounds{};
    bool focusWanted = false;
    bool visible = true;
    std::shared_ptr<PageLink> page;  // the main web view's wiring
    // The in-app windows the page opened; they share the environment, so the profile.
    std::vector<std::unique_ptr<struct Popup>> popups;
};

// The same navigation rule as on every platform, with this engine's private origin.
const NavigationRule& navigationRule() {
    static const NavigationRule rule(kHostLocalOrigin.origin);
    return rule;
}

using WeakState = std::weak_ptr<ViewState>;

class WebView2View final : public WebView {
public:
    explicit WebView2View(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}

    ~WebView2View() override {
        state_->popups.clear();
        state_->page.reset();
        if (state_->controller) state_->controller->Close();
    }

    void setBounds(const RECT& clientArea) override {
        state_->bounds = clientArea;
        if (state_->controller) state_->controller->put_Bounds(clientArea);
    }

    void setVisible(bool visible) override {
        if (visible == state_->visible) return;
        state_->visible = visible;
        if (state_->controller) state_->controller->put_IsVisible(visible ? TRUE : FALSE);
    }

    void focus() override {
        state_->focusWanted = true;
        if (state_->controller) state_->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    }

    void evaluateScript(const std::string& script) override {
        if (state_->webView) state_->webView->ExecuteScript(widen(script).c_str(), nullptr);
    }

    void parentMoved() override {
        if (state_->controller) state_->controller->NotifyParentWindowPositionChanged();
    }

    bool openDevTools() override {
        if (!state_->webView || !state_->window->devtools.value_or(false)) return false;
        return SUCCEEDED(state_->webView->OpenDevToolsWindow());
    }

private:
    std::shared_ptr<ViewState> state_;
};

void reportFailure(const std::shared_ptr<ViewState>& state, const std::string& what, HRESULT result) {
    if (state->fail) state->fail(what + ": " + hresultText(result));
}

// Posts an answer to the calling document, on the web view it called from, but only while that web
// view's main frame still shows a document of the caller's origin: an answer must not reach a page
// navigated to in the meantime, nor a web view that went.
void postAnswer(const WeakLink& weakLink, const std::string& origin, std::uint64_t id, const CallResult& result) {
    auto link = weakLink.lock();
    if (!link) return;
    LPWSTR current = nullptr;
    link->webView->get_Source(&current);
    CoTaskString owned(current);
    if (originOf(current) != origin) return;
    link->webView->PostWebMessageAsJson(widen(encodeWebMessageAnswer(id, result)).c_str());
}

HRESULT onWebMessage(const WeakState& weak, const WeakLink& weakLink, ICoreWebView2WebMessageReceivedEventArgs* args) {
    auto state = weak.lock();
    auto link = weakLink.lock();
    if (!state || !link || !state->router || !args) return S_OK;
    // The sending document as the engine reports it; only the main frame's messages arrive here.
    LPWSTR source = nullptr;
    args->get_Source(&source);
    CoTaskString ownedSource(source);
    const std::string sourceAddress = source ? narrow(source) : std::string();
    const std::string origin = originOf(source);
    LPWSTR text = nullptr;
    // Anything but a string is not a bridge message.
    if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
    CoTaskString ownedText(text);

    auto parsed = parseWebMessage(narrow(text), state->keyHex);
    if (!parsed) {
        if (!parsed.error().drop)
            postAnswer(weakLink, origin, parsed.error().id, CallResult{false, parsed.error().error});
        return S_OK;
    }
    const std::uint64_t id = parsed->id;
    CommandCall call{
        .command = std::move(parsed->envelope.command),
        .arguments = std::move(parsed->envelope.arguments),
        .caller = CallerInfo{.windowLabel = link->label, .webviewLabel = link->label, .origin = origin,
                             .local = kHostLocalOrigin.holdsAddress(sourceAddress)},
        .grants = {},
        .responder =
            Responder([weakLink, origin, id](CallResult result) { postAnswer(weakLink, origin, id, result); }),
    };
    state->router->route(std::move(call));
    return S_OK;
}

ComPtr<ICoreWebView2WebResourceResponse> makeResponse(ICoreWebView2Environment& environment, const LocalResponse& answer) {
    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return {};
    ULONG written = 0;
    if (!answer.body.empty() &&
        FAILED(stream->Write(answer.body.data(), static_cast<ULONG>(answer.body.size()), &written)))
        return {};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    std::string headers;
    for (const auto& [name, value] : answer.headers) headers += (headers.empty() ? "" : "\r\n") + name + ": " + value;
    if (FAILED(environment.CreateWebResourceResponse(stream.get(), answer.status, widen(answer.reason).c_str(),
                                                     widen(headers).c_str(), response.put())))
        return {};
    return response;
}

// Every request the filter hands us gets an answer here: one left without goes to the network,
// where any local process could answer as the program's own origin.
HRESULT onWebResource(const WeakState& weak, ICoreWebView2WebResourceRequestedEventArgs* args) {
    auto state = weak.lock();
    if (!state || !state->environment || !args) return S_OK;
    LocalResponse answer = internalErrorResponse("the request could not be read");
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_Request(request.put())) && request && SUCCEEDED(request->get_Uri(&uri)) && uri) {
        CoTaskString ownedUri(uri);
        answer = guarded([&] { return answerLocalRequest(state->app->assets.get(), narrow(uri), kHostLocalOrigin); },
                         [](const std::string& error) { return internalErrorResponse(error); });
    }
    auto response = makeResponse(*state->environment.get(), answer);
    // Without memory for the page, still an answer: an empty internal error.
    if (!response) response = makeResponse(*state->environment.get(), internalErrorResponse({}));
    if (!response) return E_OUTOFMEMORY;
    return args->put_Response(response.get());
}

HRESULT onAcceleratorKey(const WeakState& weak, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    auto state = weak.lock();
    if (!state || !args || state->window->zoomHotkeysEnabled) return S_OK;
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    args->get_KeyEventKind(&kind);
    args->get_VirtualKey(&key);
    const bool down = kind == COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    if (!down || !isZoomShortcut(key, GetKeyState(VK_CONTROL) < 0)) return S_OK;
    // The browser's own zoom is off for this key; the page still sees the key press.
    if (auto perKey = ComPtr<ICoreWebView2AcceleratorKeyPressedEventArgs>::retain(args)
                          .as<ICoreWebView2AcceleratorKeyPressedEventArgs2>(IID_ICoreWebView2AcceleratorKeyPressedEventArgs2))
        perKey->put_IsBrowserAcceleratorKeyEnabled(FALSE);
    return S_OK;
}

// A development build accepts its one certificate for its one host, as the Linux backend does; a
// release build has none and leaves every certificate error to the engine.
HRESULT onCertificateError(const WeakState& weak, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
    auto state = weak.lock();
    if (!state || !args) return S_OK;
    LPWSTR uri = nullptr;
    args->get_RequestUri(&uri);
    CoTaskString ownedUri(uri);
    auto address = Url::parse(uri ? narrow(uri) : std::string());
    ComPtr<ICoreWebView2Certificate> certificate;
    LPWSTR pem = nullptr;
    if (args->get_ServerCertificate(certificate.put()) == S_OK && certificate) certificate->ToPemEncoding(&pem);
    CoTaskString ownedPem(pem);
    if (address && pem &&
        isTrustedDevelopmentCertificate(state->app->config.build.devTrustedCertificate, address->host(), narrow(pem)))
        args->put_Action(COREWEBVIEW2_SERVER_CERTIFICATE_ERROR_ACTION_ALWAYS_ALLOW);
    return S_OK;
}

HRESULT startEnvironment(const std::shared_ptr<ViewState>& state);
// A window the page opened (window.open, a link with a target): a top-level window of its own
// around a web view made from the same environment, so with the same profile.
struct Popup {
    WeakState owner;
    HWND window = nullptr;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    std::shared_ptr<PageLink> page;

    ~Popup() {
        page.reset();
        if (controller) controller->Close();
        if (window) {
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            DestroyWindow(window);
        }
    }
};

// The popup if it is still one of the window's: an engine event may come after it closed.
Popup* livePopup(const WeakState& weak, Popup* popup) {
    auto state = weak.lock();
    if (!state) return nullptr;
    for (const auto& held : state->popups)
        if (held.get() == popup) return popup;
    return nullptr;
}

void closePopup(Popup* popup) {
    auto state = popup->owner.lock();
    if (!state) return;
    std::erase_if(state->popups, [popup](const std::unique_ptr<Popup>& held) { return held.get() == popup; });
}

LRESULT CALLBACK popupProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return guardedCallback(
        [&]() -> LRESULT {
            auto* popup = reinterpret_cast<Popup*>(GetWindowLongPtrW(window, GWLP_USERDATA));
            if (popup && message == WM_SIZE && popup->controller) {
                RECT client{};
                GetClientRect(window, &client);
                popup->controller->put_Bounds(client);
                return 0;
            }
            if (popup && message == WM_CLOSE) {
                closePopup(popup);  // destroys the window
                return 0;
            }
            return DefWindowProcW(window, message, wParam, lParam);
        },
        LRESULT{0});
}

HWND createPopupWindow(HWND owner, int width, int height) {
    static const ATOM windowClass = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = popupProcedure;
        description.hInstance = GetModuleHandleW(nullptr);
        description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        description.lpszClassName = L"WebViewShellPopup";
        return RegisterClassExW(&description);
    }();
    if (!windowClass) return nullptr;
    // The page asks for its client area in CSS pixels: scaled like the owner window.
    const double scale = monitorScale(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY));
    RECT frame{0, 0, toPhysical(width, scale), toPhysical(height, scale)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    return CreateWindowExW(0, MAKEINTATOM(windowClass), L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                           frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// The navigation rule applied to an engine event's address (a navigation's or a new window's); what
// cannot be read is refused.
template <class Args>
bool ruleAllows(Args* args, NavigationTarget target) {
    return guarded(
        [&] {
            LPWSTR uri = nullptr;
            args->get_Uri(&uri);
            CoTaskString owned(uri);
            BOOL user = FALSE;
            args->get_IsUserInitiated(&user);
            return navigationRule().allows({uri ? narrow(uri) : std::string(), target, user != FALSE});
        },
        [](const std::string&) { return false; });
}

HRESULT decideNavigation(ICoreWebView2NavigationStartingEventArgs* args, NavigationTarget target) {
    if (!args) return S_OK;
    if (!ruleAllows(args, target)) args->put_Cancel(TRUE);
    return S_OK;
}

void restartAfterBrowserFailure(const std::shared_ptr<ViewState>& state);
HRESULT applySettings(const WindowDefinition& d, ICoreWebView2Controller& controller, ICoreWebView2& webView);
void applyBehaviour(const WeakState& weak, const std::shared_ptr<PageLink>& page, Popup* popup);
HRESULT wirePage(const WeakState& weak, const std::shared_ptr<PageLink>& link);
HRESULT addPageScripts(const std::shared_ptr<ViewState>& state, const PageLink& link, std::function<void(HRESULT)> then);

// A popup in-app: its own window, a web view from the same environment handed to the engine as the
// new window (so window.opener stays), sized as the page asked; what the rule refuses never opens.
HRESULT onNewWindow(const WeakState& weak, const WeakLink& openerLink, ICoreWebView2NewWindowRequestedEventArgs* args) {
    auto state = weak.lock();
    auto opener = openerLink.lock();
    if (!state || !opener || !args) return S_OK;
    if (!state->environment || !ruleAllows(args, NavigationTarget::TopLevel)) return args->put_Handled(TRUE);

    int width = kDefaultPopupWidth, height = kDefaultPopupHeight;
    ComPtr<ICoreWebView2WindowFeatures> features;
    if (SUCCEEDED(args->get_WindowFeatures(features.put())) && features) {
        BOOL hasSize = FALSE;
        UINT32 w = 0, h = 0;
        if (SUCCEEDED(features->get_HasSize(&hasSize)) && hasSize && SUCCEEDED(features->get_Width(&w)) &&
            SUCCEEDED(features->get_Height(&h)) && w > 0 && h > 0) {
            width = static_cast<int>(std::min<UINT32>(w, 16384));
            height = static_cast<int>(std::min<UINT32>(h, 16384));
        }
    }
    HWND window = createPopupWindow(state->parent, width, height);
    if (!window) return args->put_Handled(TRUE);
    auto popup = std::make_unique<Popup>();
    popup->owner = weak;
    popup->window = window;
    const std::string label = popupLabel(opener->label, ++opener->popupsOpened);
    Popup* raw = popup.get();
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(raw));
    state->popups.push_back(std::move(popup));

    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(deferral.put());
    auto held = ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::retain(args);
    auto settle = [held, deferral](ICoreWebView2* view) {
        if (view) held->put_NewWindow(view);
        held->put_Handled(TRUE);
        if (deferral) deferral->Complete();
    };
    const HRESULT created = state->environment->CreateCoreWebView2Controller(
        window, makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
                    IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                    [weak, raw, settle, label](HRESULT result, ICoreWebView2Controller* controller) {
                        auto state = weak.lock();
                        const bool live = livePopup(weak, raw) != nullptr;
                        auto giveUp = [&] {
                            if (controller) controller->Close();
                            if (live) closePopup(raw);
                            settle(nullptr);
                            return S_OK;
                        };
                        ComPtr<ICoreWebView2> view;
                        if (!live || FAILED(result) || !controller || FAILED(controller->get_CoreWebView2(view.put())) || !view ||
                            FAILED(applySettings(*state->window, *controller, *view.get())))
                            return giveUp();
                        raw->controller = ComPtr<ICoreWebView2Controller>::retain(controller);
                        raw->webView = view;
                        RECT client{};
                        GetClientRect(raw->window, &client);
                        controller->put_Bounds(client);
                        raw->page = std::make_shared<PageLink>(label, raw->controller, view, state->router);
                        applyBehaviour(weak, raw->page, raw);
                        if (FAILED(wirePage(weak, raw->page))) return giveUp();
                        // Handed to the engine once its scripts are in place, so that its first
                        // document runs them too.
                        const HRESULT added = addPageScripts(state, *raw->page, [weak, raw, settle](HRESULT added) {
                            Popup* live = livePopup(weak, raw);
                            if (!live || FAILED(added)) {
                                if (live) closePopup(raw);
                                settle(nullptr);
                                return;
                            }
                            settle(live->webView.get());
                            ShowWindow(live->window, SW_SHOWNORMAL);
                        });
                        if (FAILED(added)) return giveUp();
                        return S_OK;
                    })
                    .get());
    if (FAILED(created)) {
        closePopup(raw);
        settle(nullptr);
    }
    return S_OK;
}

// A renderer that died takes the page with it: load it again, in the web view that reported it while
// that is still one of the window's. A browser process that died takes every web view: the window
// gets a new one, from a new environment on the same profile folder.
HRESULT onProcessFailed(const WeakState& weak, const WeakLink& weakLink, ICoreWebView2ProcessFailedEventArgs* args,
                        Popup* popup) {
    auto state = weak.lock();
    if (!state || !args) return S_OK;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
            if (auto link = weakLink.lock()) link->webView->Reload();
            break;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
            if (!popup) restartAfterBrowserFailure(state);
            break;
        default:
            break;  // frames and helper processes are brought back by the engine
    }
    return S_OK;
}

void restartAfterBrowserFailure(const std::shared_ptr<ViewState>& state) {
    state->popups.clear();  // their engine went with it
    // Released when this handler returns: the engine is still inside one of their events.
    auto oldPage = std::move(state->page);
    auto oldController = std::move(state->controller);
    auto oldView = std::move(state->webView);
    if (oldController) oldController->Close();
    state->environment = {};
    state->retried = false;
    if (const HRESULT result = startEnvironment(state); FAILED(result))
        reportFailure(state, "the web view could not be made again after its browser process ended", result);
}

// What every web view of the window gets, its popups' included: the navigation rule for documents
// and frames, no scheme launched for the page, popups in-app, recovery from failed processes; a
// popup also takes its page's title and closes when its page asks.
void applyBehaviour(const WeakState& weak, const std::shared_ptr<PageLink>& page, Popup* popup) {
    ICoreWebView2& webView = *page->webView.get();
    const WeakLink link = page;
    EventRegistrationToken token{};
    webView.add_NavigationStarting(
        makeHandler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return decideNavigation(args, NavigationTarget::TopLevel);
            })
            .get(),
        &token);
    webView.add_FrameNavigationStarting(
        makeHandler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return decideNavigation(args, NavigationTarget::Frame);
            })
            .get(),
        &token);
    // The opener plug-in is the one way to hand an address to the system.
    auto held = ComPtr<ICoreWebView2>::retain(&webView);
    if (auto eighteenth = held.as<ICoreWebView2_18>(IID_ICoreWebView2_18)) {
        eighteenth->add_LaunchingExternalUriScheme(
            makeHandler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
                IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
                    return args ? args->put_Cancel(TRUE) : S_OK;
                })
                .get(),
            &token);
    }
    webView.add_NewWindowRequested(
        makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
            IID_ICoreWebView2NewWindowRequestedEventHandler,
            [weak, link](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                return onNewWindow(weak, link, args);
            })
            .get(),
        &token);
    webView.add_ProcessFailed(
        makeHandler<ICoreWebView2ProcessFailedEventHandler>(
            IID_ICoreWebView2ProcessFailedEventHandler,
            [weak, link, popup](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                return onProcessFailed(weak, link, args, popup);
            })
            .get(),
        &token);
    if (!popup) return;
    webView.add_DocumentTitleChanged(
        makeHandler<ICoreWebView2DocumentTitleChangedEventHandler>(
            IID_ICoreWebView2DocumentTitleChangedEventHandler,
            [weak, popup](ICoreWebView2* sender, IUnknown*) {
                Popup* live = livePopup(weak, popup);
                LPWSTR title = nullptr;
                if (live && sender && SUCCEEDED(sender->get_DocumentTitle(&title)) && title) SetWindowTextW(live->window, title);
                CoTaskString owned(title);
                return S_OK;
            })
            .get(),
        &token);
    webView.add_WindowCloseRequested(
        makeHandler<ICoreWebView2WindowCloseRequestedEventHandler>(
            IID_ICoreWebView2WindowCloseRequestedEventHandler,
            [weak, popup](ICoreWebView2*, IUnknown*) {
                if (Popup* live = livePopup(weak, popup)) PostMessageW(live->window, WM_CLOSE, 0, 0);
                return S_OK;
            })
            .get(),
        &token);
}

void navigate(const std::shared_ptr<ViewState>& state) {
    const std::string address = initialAddress(state->window->address);
    const HRESULT result = state->webView->Navigate(widen(address).c_str());
    if (FAILED(result)) reportFailure(state, "navigation to " + address + " failed", result);
}

// Without its settings the page would keep the engine's defaults (developer tools on among them).
HRESULT applySettings(const WindowDefinition& d, ICoreWebView2Controller& controller, ICoreWebView2& webView) {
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
    auto held = ComPtr<ICoreWebView2Controller>::retain(&controller);
    if (d.backgroundColor) {
        if (auto second = held.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
            const Rgba8& c = *d.backgroundColor;
            second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
        }
    }
    // With the shell's handling of dropped files on, a file dropped from outside is the shell's:
    // the engine neither hands it to the page nor opens it in place of the page.
    if (d.dragDropHandling) {
        if (auto fourth = held.as<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
            fourth->put_AllowExternalDrop(FALSE);
    }
    return S_OK;
}

// The private origin's requests from every source the runtime can name (frames of other origins and
// workers too); a runtime without source kinds knows only the older call.
HRESULT registerPrivateOrigin(ICoreWebView2& webView) {
    const std::wstring filter = std::wstring(widen(kHostLocalOrigin.origin)) + L"/*";
    if (auto v22 = ComPtr<ICoreWebView2>::retain(&webView).as<ICoreWebView2_22>(IID_ICoreWebView2_22))
        return v22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    return webView.AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

// What every web view of a window is wired with, the window's own and each popup's alike: the
// private origin served, the bridge's messages answered on the web view that sent them under its
// label, the zoom keys, and in a development build its one certificate. The tokens stay in the
// link, which removes the handlers when it goes. Fails only when the private origin cannot be
// registered: a page must never reach the network under the program's own origin.
HRESULT wirePage(const WeakState& weak, const std::shared_ptr<PageLink>& link) {
    auto state = weak.lock();
    if (!state) return E_ABORT;
    ICoreWebView2& webView = *link->webView.get();
    EventRegistrationToken token{};
    HRESULT result = webView.add_WebResourceRequested(
        makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return onWebResource(weak, args); })
            .get(),
        &token);
    if (FAILED(result)) return result;
    link->resourceToken = token;
    if (result = registerPrivateOrigin(webView); FAILED(result)) return result;
    if (state->router) {
        const WeakLink weakLink = link;
        if (SUCCEEDED(webView.add_WebMessageReceived(
                makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                    IID_ICoreWebView2WebMessageReceivedEventHandler,
                    [weak, weakLink](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                        return onWebMessage(weak, weakLink, args);
                    })
                    .get(),
                &token)))
            link->messageToken = token;
    }
    if (SUCCEEDED(link->controller->add_AcceleratorKeyPressed(
            makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                    return onAcceleratorKey(weak, args);
                })
                .get(),
            &token)))
        link->acceleratorToken = token;
    if (state->app->config.build.devTrustedCertificate) {
        if (auto fourteenth = link->webView.as<ICoreWebView2_14>(IID_ICoreWebView2_14)) {
            if (SUCCEEDED(fourteenth->add_ServerCertificateErrorDetected(
                    makeHandler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                        IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                        [weak](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                            return onCertificateError(weak, args);
                        })
                        .get(),
                    &token)))
                link->certificateToken = token;
        }
    }
    return S_OK;
}

// The page scripts for the link's label, as one script, because the engine does not promise an
// order among several and the global API reads what the bridge defines. `then` runs once they are
// in place (at once when there are none); a failure returned here means it never runs.
HRESULT addPageScripts(const std::shared_ptr<ViewState>& state, const PageLink& link, std::function<void(HRESULT)> then) {
    const std::string script = state->pageScripts ? documentScript(state->pageScripts(link.label)) : std::string();
    if (script.empty()) {
        then(S_OK);
        return S_OK;
    }
    return link.webView->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(),
        makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            [then = std::move(then)](HRESULT result, LPCWSTR) {
                then(result);
                return S_OK;
            })
            .get());
}

void onControllerCreated(const std::shared_ptr<ViewState>& state, ICoreWebView2Controller* controller) {
    state->controller = ComPtr<ICoreWebView2Controller>::retain(controller);
    if (FAILED(controller->get_CoreWebView2(state->webView.put())) || !state->webView) {
        reportFailure(state, "the web view has no page", E_UNEXPECTED);
        return;
    }
    state->controller->put_Bounds(state->bounds);
    if (!state->visible) state->controller->put_IsVisible(FALSE);
    if (state->focusWanted) state->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    if (const HRESULT applied = applySettings(*state->window, *state->controller.get(), *state->webView.get()); FAILED(applied)) {
        reportFailure(state, "the web view's settings cannot be read", applied);
        return;
    }

    const WeakState weak = state;
    state->page = std::make_shared<PageLink>(state->label, state->controller, state->webView, state->router);
    applyBehaviour(weak, state->page, nullptr);
    if (const HRESULT wired = wirePage(weak, state->page); FAILED(wired)) {
        reportFailure(state, "the private origin cannot be registered with the web view", wired);
        return;
    }

    // The first page is loaded once the document script is in place, so that it runs it too.
    const HRESULT added = addPageScripts(state, *state->page, [weak](HRESULT result) {
        auto state = weak.lock();
        if (!state) return;
        if (FAILED(result)) reportFailure(state, "the document script could not be added", result);
        else navigate(state);
    });
    if (FAILED(added)) reportFailure(state, "the document script could not be added", added);
}

void onControllerResult(const std::shared_ptr<ViewState>& state, HRESULT result, ICoreWebView2Controller* controller) {
    // The parent window went away while the web view was being made (the window was closed during
    // start-up): the program is ending normally, not failing.
    if (result == E_ABORT) return;
    if (SUCCEEDED(result) && controller) {
        onControllerCreated(state, controller);
        return;
    }
    if (SUCCEEDED(result)) result = E_UNEXPECTED;
    // Once more with a new environment, as the engine's documentation asks, unless the runtime says
    // its state forbids it.
    if (!state->retried && result != HRESULT_FROM_WIN32(ERROR_INVALID_STATE)) {
        state->retried = true;
        state->environment = {};
        if (const HRESULT again = startEnvironment(state); FAILED(again))
            reportFailure(state, "the WebView2 environment could not be created", again);
        return;
    }
    reportFailure(state, "the web view could not be created", result);
}

void onEnvironmentCreated(const std::shared_ptr<ViewState>& state, ICoreWebView2Environment* environment) {
    state->environment = ComPtr<ICoreWebView2Environment>::retain(environment);
    const WeakState weak = state;
    auto created = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
        [weak](HRESULT result, ICoreWebView2Controller* controller) {
            auto state = weak.lock();
            if (!state) {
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
    if (FAILED(result)) reportFailure(state, "the web view could not be created", result);
}

HRESULT startEnvironment(const std::shared_ptr<ViewState>& state) {
    const WeakState weak = state;
    auto created = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [weak](HRESULT result, ICoreWebView2Environment* environment) {
            auto state = weak.lock();
            if (!state) return S_OK;
            if (FAILED(result) || !environment) {
                reportFailure(state, "the WebView2 environment could not be created", FAILED(result) ? result : E_UNEXPECTED);
                return S_OK;
            }
            onEnvironmentCreated(state, environment);
            return S_OK;
        });
    const std::wstring profile = state->profileFolder ? state->profileFolder->wstring() : std::wstring();
    return state->loader->createEnvironment(nullptr, state->profileFolder ? profile.c_str() : nullptr,
                                            static_cast<ICoreWebView2EnvironmentOptions*>(state->options.get()),
                                            created.get());
}

class WebView2Engine final : public Engine {
public:
    explicit WebView2Engine(TaskDialogObserver observer) : observer_(std::move(observer)) {}

    std::expected<void, std::string> prepare(const WebViewRequest&) override {
        if (!loader_) {
            auto loaded = WebView2Loader::load();
            if (!loaded) {
                // Without the loader the runtime's registration still tells a missing runtime apart
                // from a damaged installation; either way the user is told, not left with nothing.
                if (!isWebView2RuntimeInstalled()) {
                    showMissingRuntimeDialog(widen(WVS_WEBVIEW2_DOWNLOAD_URL), observer_);
                    return std::unexpected("the WebView2 Runtime is not installed");
                }
                showMissingLoaderDialog(loaded.error(), observer_);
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
        return {};
    }

    std::expected<std::unique_ptr<WebView>, std::string> create(HWND parent, const WebViewRequest& request) override {
        if (!loader_) return std::unexpected("the web view was not prepared");
        auto state = std::make_shared<ViewState>();
        state->parent = parent;
        state->app = &request.app;
        state->window = &request.window;
        state->loader = loader_.get();
        state->label = request.window.label;
        state->router = request.router;
        state->keyHex = request.bridgeKeyHex;
        state->fail = request.fail;
        state->profileFolder = request.profileFolder;
        state->pageScripts = request.pageScripts;
        if (const auto& dev = request.app.config.build.devTrustedCertificate)
            std::fprintf(stderr, "development build: accepting the development certificate for %s\n", dev->host.c_str());

        const WindowDefinition& d = request.window;
        state->options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions(
            widen(browserArguments(request.browserArguments, d.proxyUrl)), d.browserExtensionsEnabled,
            d.scrollBarStyle == ScrollBarStyle::FluentOverlay ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                                              : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT));
        if (const HRESULT result = startEnvironment(state); FAILED(result))
            return std::unexpected("the WebView2 environment could not be created: " + hresultText(result));
        return std::make_unique<WebView2View>(std::move(state));
    }

private:
    TaskDialogObserver observer_;
    std::unique_ptr<WebView2Loader> loader_;
};

}  // namespace

bool hasWebView2Binding() { return true; }

std::unique_ptr<Engine> makeWebView2Engine(TaskDialogObserver dialogObserver) {
    return std::make_unique<WebView2Engine>(std::move(dialogObserver));
}

}  // namespace wvs::win32
