// A web view's wiring to the shell: the private origin served from the asset table, the bridge's
// messages (and the shell's drop script's) taken from the page, the zoom keys, and in a development
// build its one certificate. The same for the window's web view and every popup's.
#include "webview2_parts.hpp"

#include "ui_queue.hpp"
#include "webview2_settings.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/file_drop_message.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/local_response.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/web_message.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

// Posts an answer to the calling document, on the web view it called from, but only while that web
// view's main frame still shows a document of the caller's origin: an answer must not reach a page
// navigated to in the meantime, nor a web view that went.
void postAnswer(const WeakLink& weakLink, const std::string& origin, std::uint64_t id, const CallResult& result) {
    auto link = weakLink.lock();
    if (!link) return;
    LPWSTR current = nullptr;
    link->webView->get_Source(&current);
    CoTaskString owned(current);
    if (documentOrigin(current ? narrow(current) : "").value_or("null") != origin) return;
    link->webView->PostWebMessageAsJson(widen(encodeWebMessageAnswer(id, result)).c_str());
}

// The paths of the files a message carries (the page handed them over with it); anything that is
// not a file is passed over.
std::vector<std::string> attachedFiles(ICoreWebView2WebMessageReceivedEventArgs* args) {
    std::vector<std::string> paths;
    auto second = ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::retain(args)
                      .as<ICoreWebView2WebMessageReceivedEventArgs2>(IID_ICoreWebView2WebMessageReceivedEventArgs2);
    ComPtr<ICoreWebView2ObjectCollectionView> objects;
    UINT32 count = 0;
    if (!second || FAILED(second->get_AdditionalObjects(objects.put())) || !objects || FAILED(objects->get_Count(&count)))
        return paths;
    for (UINT32 i = 0; i < count; ++i) {
        ComPtr<IUnknown> object;
        if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
        auto file = object.as<ICoreWebView2File>(IID_ICoreWebView2File);
        LPWSTR path = nullptr;
        if (!file || FAILED(file->get_Path(&path)) || !path) continue;
        CoTaskString owned(path);
        paths.push_back(narrow(path));
    }
    return paths;
}

// A step of a drag of files over the window, as the shell's drop script reports it; the page's
// listeners hear of it from the shell.
void onFileDrop(const std::shared_ptr<PageLink>& link, const FileDropMessage& message,
                ICoreWebView2WebMessageReceivedEventArgs* args) {
    std::optional<PageEvent> event;
    switch (message.step) {
        case FileDropMessage::Step::Enter: event = link->drag.enter({}, message.at); break;
        case FileDropMessage::Step::Over: event = link->drag.over(message.at); break;
        case FileDropMessage::Step::Leave: event = link->drag.leave(); break;
        case FileDropMessage::Step::Drop: event = link->drag.drop(attachedFiles(args), message.at); break;
    }
    if (!event || !link->router) return;
    const WeakLink weakLink = link;
    runLater([weakLink, event = std::move(*event)] {
        if (auto link = weakLink.lock()) link->router->emitEvent(link->label, event.name, event.payload);
    });
}

HRESULT onWebMessage(const WeakWindow& weak, const WeakLink& weakLink, ICoreWebView2WebMessageReceivedEventArgs* args) {
    auto state = weak.lock();
    auto link = weakLink.lock();
    if (!state || !link || !state->session || !args) return S_OK;
    // The sending document as the engine reports it; only the main frame's messages arrive here.
    LPWSTR source = nullptr;
    args->get_Source(&source);
    CoTaskString ownedSource(source);
    const std::string sourceAddress = source ? narrow(source) : std::string();
    // As the other transport's engine reports an opaque one.
    const std::string origin = documentOrigin(sourceAddress).value_or("null");
    LPWSTR text = nullptr;
    // Anything but a string is not a bridge message.
    if (FAILED(args->TryGetWebMessageAsString(&text)) || !text) return S_OK;
    CoTaskString ownedText(text);
    const std::string message = narrow(text);

    if (message == typedWorkMessage(state->session->bridgeKeyHex())) {
        link->hang.typed();
        return S_OK;
    }
    if (link->takesFileDrops) {
        if (auto drop = parseFileDropMessage(message, state->session->bridgeKeyHex())) {
            onFileDrop(link, *drop, args);
            return S_OK;
        }
    }
    auto request = readWebMessage(message);
    if (!request) return S_OK;
    // Taken after this handler has returned, as the other transport's requests are (key, name,
    // access, then the body): a command may open a dialog, wait on the system or make windows,
    // none of which the engine takes inside its event handler.
    CallerInfo caller{.windowLabel = link->label, .webviewLabel = link->label, .origin = origin,
                      .local = kHostLocalOrigin.holdsAddress(sourceAddress)};
    runLater([weak, weakLink, request = std::move(*request), caller = std::move(caller)]() mutable {
        auto live = weak.lock();
        if (!live || !live->session) return;
        Responder responder([weakLink, origin = caller.origin, id = request.id](CallResult result) {
            postAnswer(weakLink, origin, id, result);
        });
        live->session->router().take(request.pathAndQuery, live->session->bridgeKeyHex(), std::move(caller),
                                     [&request](std::size_t) { return webMessageBody(request); }, std::move(responder));
    });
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
HRESULT onWebResource(const WeakWindow& weak, const WeakLink& weakLink, ICoreWebView2WebResourceRequestedEventArgs* args) {
    auto state = weak.lock();
    if (!state || !state->environment || !args) return S_OK;
    LocalResponse answer = internalErrorResponse("the request could not be read");
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_Request(request.put())) && request && SUCCEEDED(request->get_Uri(&uri)) && uri) {
        CoTaskString ownedUri(uri);
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL;
        args->get_ResourceContext(&context);
        auto link = weakLink.lock();
        // The program's page for a document that failed to load, in that document's place.
        if (auto page = link ? failurePageFor(*link, narrow(uri), context) : std::nullopt) {
            answer = LocalResponse{.status = 200, .reason = "OK", .mediaType = "text/html; charset=utf-8",
                                   .headers = {{"Content-Type", "text/html; charset=utf-8"}},
                                   .body = std::vector<std::uint8_t>(page->begin(), page->end())};
        } else {
            answer = guarded([&] { return answerLocalRequest(state->app->assets.get(), narrow(uri), kHostLocalOrigin); },
                             [](const std::string& error) { return internalErrorResponse(error); });
        }
    }
    auto response = makeResponse(*state->environment.get(), answer);
    // Without memory for the page, still an answer: an empty internal error.
    if (!response) response = makeResponse(*state->environment.get(), internalErrorResponse({}));
    if (!response) return E_OUTOFMEMORY;
    return args->put_Response(response.get());
}

HRESULT onAcceleratorKey(const WeakWindow& weak, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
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
HRESULT onCertificateError(const WeakWindow& weak, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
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

// The private origin's requests from every source the runtime can name (frames of other origins and
// workers too); a runtime without source kinds knows only the older call, which reaches the main
// frame and frames of the main document's origin (the link remembers which it got). Workers run
// apart from any one document, and the engine asks every web view of the environment whose filter
// names them: only the window's own web view (`workers`) does, so that each is answered once.
HRESULT registerPrivateOrigin(PageLink& link, bool workers) {
    const std::wstring filter = std::wstring(widen(kHostLocalOrigin.origin)) + L"/*";
    if (auto v22 = link.webView.as<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        link.reachesEveryFrame = true;
        return v22->AddWebResourceRequestedFilterWithRequestSourceKinds(
            filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
            workers ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL : COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    }
    return link.webView->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
}

}  // namespace

// What every web view of a window is wired with, the window's own and each popup's alike: the
// private origin served, the bridge's messages answered on the web view that sent them under its
// label, the zoom keys, and in a development build its one certificate. The link holds the
// handlers and removes them when it goes. Fails when the private origin cannot be registered (a
// page must never reach the network under the program's own origin) or the bridge cannot listen.
HRESULT wirePage(const WeakWindow& weak, const std::shared_ptr<PageLink>& link) {
    auto state = weak.lock();
    if (!state) return E_ABORT;
    Registrations& handlers = link->handlers;
    HRESULT result = handlers.listen(
        link->webView, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
        makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
            IID_ICoreWebView2WebResourceRequestedEventHandler,
            [weak, weakLink = WeakLink(link)](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                return onWebResource(weak, weakLink, args);
            }));
    if (FAILED(result)) return result;
    if (result = registerPrivateOrigin(*link, link == state->page); FAILED(result)) return result;
    if (state->session) {
        const WeakLink weakLink = link;
        result = handlers.listen(link->webView, &ICoreWebView2::add_WebMessageReceived,
                                 &ICoreWebView2::remove_WebMessageReceived,
                                 makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                                     IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [weak, weakLink](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                         return onWebMessage(weak, weakLink, args);
                                     }));
        if (FAILED(result)) return result;
    }
    // Without it the zoom keys stay the engine's: nothing the program protects.
    handlers.listen(link->controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
                    &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
                    makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                        IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                        [weak](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                            return onAcceleratorKey(weak, args);
                        }));
    if (state->app->config.build.devTrustedCertificate) {
        if (auto fourteenth = link->webView.as<ICoreWebView2_14>(IID_ICoreWebView2_14))
            handlers.listen(fourteenth, &ICoreWebView2_14::add_ServerCertificateErrorDetected,
                            &ICoreWebView2_14::remove_ServerCertificateErrorDetected,
                            makeHandler<ICoreWebView2ServerCertificateErrorDetectedEventHandler>(
                                IID_ICoreWebView2ServerCertificateErrorDetectedEventHandler,
                                [weak](ICoreWebView2*, ICoreWebView2ServerCertificateErrorDetectedEventArgs* args) {
                                    return onCertificateError(weak, args);
                                }));
    }
    return S_OK;
}

// The page scripts for the link's label, as one script, because the engine does not promise an
// order among several and the global API reads what the bridge defines. `then` runs once they are
// in place (at once when there are none); a failure returned here means it never runs.
HRESULT addPageScripts(const std::shared_ptr<WindowWebView>& state, const PageLink& link, std::function<void(HRESULT)> then) {
    const std::string script = state->session ? documentScript(state->session->pageScripts(link.label)) : std::string();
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

}  // namespace wvs::win32
