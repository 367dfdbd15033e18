// The command bridge on WebView2: the page script's calls come as web messages (the shell's drop
// script's too), the engine telling the sending document's address; the calls go to the session's
// router, carrying its key, and the answers are posted back to the document that called. The same
// for the window's web view and every popup's.
#include "webview2_parts.hpp"

#include "ui_queue.hpp"
#include "webview_shell/bridge_envelope.hpp"
#include "webview_shell/file_drop_message.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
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
    if (!event || !link->router()) return;
    const WeakLink weakLink = link;
    runLater([weakLink, event = std::move(*event)] {
        if (auto link = weakLink.lock(); link && link->router()) link->router()->emitEvent(link->label, event.name, event.payload);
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

}  // namespace

HRESULT listenToBridge(const WeakWindow& weak, const std::shared_ptr<PageLink>& link) {
    const WeakLink weakLink = link;
    return link->handlers.listen(link->webView, &ICoreWebView2::add_WebMessageReceived,
                                 &ICoreWebView2::remove_WebMessageReceived,
                                 makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
                                     IID_ICoreWebView2WebMessageReceivedEventHandler,
                                     [weak, weakLink](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                                         return onWebMessage(weak, weakLink, args);
                                     }));
}

}  // namespace wvs::win32
