// The WebView2 engine binding: a thin translation between the engine's COM interfaces and the
// shell's platform-free pieces (asset serving, the web-message bridge, the command router).
#include "engine.hpp"

#include <WebView2.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "com_ptr.hpp"
#include "local_requests.hpp"
#include "webview2_loader.hpp"
#include "webview2_settings.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/page_scripts.hpp"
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

std::string replaceOnce(std::string text, std::string_view placeholder, std::string_view value) {
    if (auto at = text.find(placeholder); at != std::string::npos) text.replace(at, placeholder.size(), value);
    return text;
}

// The options the environment is created with. The engine asks for the newer option interfaces it
// knows; those we do not answer keep the engine's defaults.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions6,
                                 public ICoreWebView2EnvironmentOptions8 {
public:
    EnvironmentOptions(std::wstring arguments, bool extensions, COREWEBVIEW2_SCROLLBAR_STYLE scrollBars)
        : arguments_(std::move(arguments)), extensions_(extensions), scrollBars_(scrollBars) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions))
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (IsEqualIID(riid, IID_ICoreWebView2EnvironmentOptions6))
            *object = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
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
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow) return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
        if (!value) return E_POINTER;
        *value = extensions_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
        extensions_ = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) override {
        if (!value) return E_POINTER;
        *value = scrollBars_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) override {
        scrollBars_ = value;
        return S_OK;
    }

private:
    ~EnvironmentOptions() = default;

    static HRESULT copy(const std::wstring& text, LPWSTR* value) {
        if (!value) return E_POINTER;
        const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        if (!*value) return E_OUTOFMEMORY;
        std::memcpy(*value, text.c_str(), bytes);
        return S_OK;
    }
    static HRESULT store(std::wstring& text, LPCWSTR value) {
        text = value ? value : L"";
        return S_OK;
    }

    std::wstring arguments_;
    std::wstring language_;
    std::wstring target_ = WVS_WEBVIEW2_TARGET_VERSION;
    bool extensions_;
    COREWEBVIEW2_SCROLLBAR_STYLE scrollBars_;
    LONG references_ = 1;
};

// Everything one web view holds. The engine's callbacks hold it weakly, so that a window closed
// while the engine is still starting simply ends the chain.
struct ViewState {
    HWND parent = nullptr;
    const AppDefinition* app = nullptr;
    const WindowDefinition* window = nullptr;
    std::string label;
    CommandRouter* router = nullptr;
    std::string keyHex;
    std::vector<std::string> scripts;  // the bootstrap first, each made main-frame only
    std::function<void(std::string)> fail;

    ComPtr<ICoreWebView2Environment> environment;
    ComPtr<ICoreWebView2Controller> controller;
    ComPtr<ICoreWebView2> webView;
    RECT bounds{};
    bool focusWanted = false;
    std::size_t scriptsPending = 0;
    EventRegistrationToken resourceToken{}, messageToken{}, acceleratorToken{}, certificateToken{};
};

using WeakState = std::weak_ptr<ViewState>;

class WebView2View final : public WebView {
public:
    explicit WebView2View(std::shared_ptr<ViewState> state) : state_(std::move(state)) {}

    ~WebView2View() override {
        if (state_->webView) {
            state_->webView->remove_WebResourceRequested(state_->resourceToken);
            state_->webView->remove_WebMessageReceived(state_->messageToken);
        }
        if (state_->controller) {
            state_->controller->remove_AcceleratorKeyPressed(state_->acceleratorToken);
            state_->controller->Close();
        }
    }

    void setBounds(const RECT& clientArea) override {
        state_->bounds = clientArea;
        if (state_->controller) state_->controller->put_Bounds(clientArea);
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

// Posts an answer to the calling document, but only while the main frame still shows a document of
// the caller's origin: an answer must not reach a page navigated to in the meantime.
void postAnswer(const WeakState& weak, const std::string& origin, std::uint64_t id, const CallResult& result) {
    auto state = weak.lock();
    if (!state || !state->webView) return;
    LPWSTR current = nullptr;
    state->webView->get_Source(&current);
    CoTaskString owned(current);
    if (originOf(current) != origin) return;
    state->webView->PostWebMessageAsJson(widen(encodeWebMessageAnswer(id, result)).c_str());
}

HRESULT onWebMessage(const WeakState& weak, ICoreWebView2WebMessageReceivedEventArgs* args) {
    auto state = weak.lock();
    if (!state || !state->router || !args) return S_OK;
    // The sending document as the engine reports it; only the main frame's messages arrive here.
    LPWSTR source = nullptr;
    args->get_Source(&source);
    CoTaskString ownedSource(source);
    const std::string origin = originOf(source);
    LPWSTR text = nullptr;
    // Anything but a string is not a bridge message.
    if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
    CoTaskString ownedText(text);

    auto parsed = parseWebMessage(narrow(text), state->keyHex);
    if (!parsed) {
        if (!parsed.error().drop)
            postAnswer(weak, origin, parsed.error().id, CallResult{false, parsed.error().error});
        return S_OK;
    }
    const std::uint64_t id = parsed->id;
    CommandCall call{
        .command = std::move(parsed->envelope.command),
        .arguments = std::move(parsed->envelope.arguments),
        .caller = CallerInfo{.windowLabel = state->label, .webviewLabel = state->label, .origin = origin,
                             .local = isLocalOrigin(origin)},
        .grants = {},
        .responder = Responder([weak, origin, id](CallResult result) { postAnswer(weak, origin, id, result); }),
    };
    state->router->route(std::move(call));
    return S_OK;
}

HRESULT onWebResource(const WeakState& weak, ICoreWebView2WebResourceRequestedEventArgs* args) {
    auto state = weak.lock();
    if (!state || !state->environment || !args) return S_OK;
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
    LPWSTR uri = nullptr;
    request->get_Uri(&uri);
    CoTaskString ownedUri(uri);
    const LocalResponse answer = answerLocalRequest(state->app->assets.get(), uri ? narrow(uri) : std::string());

    ComPtr<IStream> stream;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.put()))) return E_OUTOFMEMORY;
    ULONG written = 0;
    if (!answer.body.empty() &&
        FAILED(stream->Write(answer.body.data(), static_cast<ULONG>(answer.body.size()), &written)))
        return E_OUTOFMEMORY;
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = state->environment->CreateWebResourceResponse(
        stream.get(), answer.status, widen(answer.reason).c_str(), localResponseHeaders(answer).c_str(),
        response.put());
    if (FAILED(made)) return made;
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

void navigate(const std::shared_ptr<ViewState>& state) {
    const std::string address = initialAddress(state->window->address);
    const HRESULT result = state->webView->Navigate(widen(address).c_str());
    if (FAILED(result)) reportFailure(state, "navigation to " + address + " failed", result);
}

void applySettings(const std::shared_ptr<ViewState>& state) {
    const WindowDefinition& d = *state->window;
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(state->webView->get_Settings(settings.put())) || !settings) return;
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
    if (d.backgroundColor) {
        if (auto second = state->controller.as<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2)) {
            const Rgba8& c = *d.backgroundColor;
            second->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{c.a, c.r, c.g, c.b});
        }
    }
}

void onControllerCreated(const std::shared_ptr<ViewState>& state, ICoreWebView2Controller* controller) {
    state->controller = ComPtr<ICoreWebView2Controller>::retain(controller);
    if (FAILED(controller->get_CoreWebView2(state->webView.put())) || !state->webView) {
        reportFailure(state, "the web view has no page", E_UNEXPECTED);
        return;
    }
    state->controller->put_Bounds(state->bounds);
    if (state->focusWanted) state->controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    applySettings(state);

    const WeakState weak = state;
    const std::wstring filter = std::wstring(widen(kLocalOrigin)) + L"/*";
    state->webView->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    state->webView->add_WebResourceRequested(
        makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) { return onWebResource(weak, args); })
            .get(),
        &state->resourceToken);
    if (state->router) {
        state->webView->add_WebMessageReceived(
            makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                IID_ICoreWebView2WebMessageReceivedEventHandler,
                [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return onWebMessage(weak, args); })
                .get(),
            &state->messageToken);
    }
    state->controller->add_AcceleratorKeyPressed(
        makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
            IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
            [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                return onAcceleratorKey(weak, args);
            })
            .get(),
        &state->acceleratorToken);

    if (state->app->config.build.devTrustedCertificate) {
        if (auto fourteenth = state->webView.as<ICoreWebView2_14>(IID_ICoreWebView2_14)) {
            std::fprintf(stderr, "development build: accepting the development certificate for %s\n",
                         state->app->config.build.devTrustedCertificate->host.c_str());
            fourteenth->add_ServerCertificateErrorDetected(
                makeHandler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                    IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                    [weak](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                        return onCertificateError(weak, args);
                    })
                    .get(),
                &state->certificateToken);
        }
    }

    // The first page is loaded once every document script is in place, so that it runs them too.
    state->scriptsPending = state->scripts.size();
    if (state->scriptsPending == 0) {
        navigate(state);
        return;
    }
    for (const std::string& script : state->scripts) {
        const HRESULT added = state->webView->AddScriptToExecuteOnDocumentCreated(
            widen(script).c_str(),
            makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                [weak](HRESULT result, LPCWSTR) {
                    auto state = weak.lock();
                    if (!state) return S_OK;
                    if (FAILED(result)) {
                        reportFailure(state, "a document script could not be added", result);
                        return S_OK;
                    }
                    if (--state->scriptsPending == 0) navigate(state);
                    return S_OK;
                })
                .get());
        if (FAILED(added)) {
            reportFailure(state, "a document script could not be added", added);
            return;
        }
    }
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
            if (FAILED(result) || !controller) {
                reportFailure(state, "the web view could not be created", FAILED(result) ? result : E_UNEXPECTED);
                return S_OK;
            }
            onControllerCreated(state, controller);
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

class WebView2Engine final : public Engine {
public:
    explicit WebView2Engine(TaskDialogObserver observer) : observer_(std::move(observer)) {}

    std::expected<void, std::string> prepare(const WebViewRequest&) override {
        if (!loader_) {
            auto loaded = WebView2Loader::load();
            if (!loaded) return std::unexpected(loaded.error());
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
        state->label = request.window.label;
        state->router = request.router;
        state->keyHex = request.bridgeKeyHex;
        state->fail = request.fail;
        if (request.router) {
            std::string bootstrap = replaceOnce(std::string(scripts::bridgeBootstrapWebMessages()), "@KEY@",
                                                "\"" + request.bridgeKeyHex + "\"");
            bootstrap = replaceOnce(std::move(bootstrap), "@WINDOW_LABEL@", jsonString(request.window.label));
            state->scripts.push_back(mainFrameOnly(bootstrap));
        }
        for (std::string_view script : request.documentScripts) state->scripts.push_back(mainFrameOnly(script));

        const WindowDefinition& d = request.window;
        auto options = ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions(
            widen(browserArguments(request.browserArguments, d.proxyUrl)), d.browserExtensionsEnabled,
            d.scrollBarStyle == ScrollBarStyle::FluentOverlay ? COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY
                                                              : COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT));
        const WeakState weak = state;
        auto created = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
            [weak](HRESULT result, ICoreWebView2Environment* environment) {
                auto state = weak.lock();
                if (!state) return S_OK;
                if (FAILED(result) || !environment) {
                    reportFailure(state, "the WebView2 environment could not be created",
                                  FAILED(result) ? result : E_UNEXPECTED);
                    return S_OK;
                }
                onEnvironmentCreated(state, environment);
                return S_OK;
            });
        const std::wstring profile = request.profileFolder ? request.profileFolder->wstring() : std::wstring();
        const HRESULT result = loader_->createEnvironment(
            nullptr, request.profileFolder ? profile.c_str() : nullptr,
            static_cast<ICoreWebView2EnvironmentOptions*>(options.get()), created.get());
        if (FAILED(result))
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
