// What a window shows around its page, so that the user always knows where it is: the origin bar
// of each committed document (window_chrome.hpp), a popup's title with its site first, and the
// page's full screen, which makes the window cover its monitor: the engine only fills the web view
// ("An HTML element inside the WebView may enter fullscreen to the size of the WebView ... The
// listener of ContainsFullScreenElementChanged may resize the WebView in response", the IDL). The
// window's keys that leave a page (reload, back, forward) also reach a page that waits on its
// dialog: the dialog is answered as cancelled first.
#include "webview2_parts.hpp"

#include "browser_keys_win32.hpp"
#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/origin_bar.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

std::string sourceOf(const PageLink& link) {
    LPWSTR current = nullptr;
    link.webView->get_Source(&current);
    CoTaskString owned(current);
    return current ? narrow(current) : std::string();
}

// The page's own title. Without one the engine gives "a default that may or may not match the URI"
// (the IDL's DocumentTitle), which is no title of the page's.
std::string pageTitle(const PageLink& link) {
    LPWSTR title = nullptr;
    if (FAILED(link.webView->get_DocumentTitle(&title)) || !title) return {};
    CoTaskString owned(title);
    const std::string text = narrow(title), address = sourceOf(link);
    const std::size_t scheme = address.find("://");
    if (text == address || (scheme != std::string::npos && text == address.substr(scheme + 3))) return {};
    return text;
}

void refreshPopupTitle(const WeakWindow& weak, PopupId id) {
    Popup* live = livePopup(weak, id);
    if (live && live->page) setPopupTitle(live, popupTitle(sourceOf(*live->page), pageTitle(*live->page)));
}

void leaveFullscreen(const WeakLink& weak) {
    runLater([weak] {
        auto live = weak.lock();
        if (!live || !live->chrome || !live->chrome->fullscreen()) return;
        live->chrome->setFullscreen(false, {});
        // The page hears that it left, whatever holds it there.
        live->webView->ExecuteScript(L"document.fullscreenElement && document.exitFullscreen()", nullptr);
    });
}

// The keys the program acts on before the engine and the page: Escape leaves full screen (the
// engine also leaves it at Escape, whatever a handler does, WebView2Feedback#2770), and while the
// page waits on its dialog the keys that leave the page answer the dialog and do what they say.
HRESULT onKey(const WeakLink& weak, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    auto link = weak.lock();
    if (!link || !args) return S_OK;
    COREWEBVIEW2_KEY_EVENT_KIND kind{};
    UINT key = 0;
    args->get_KeyEventKind(&kind);
    args->get_VirtualKey(&key);
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
    if (key == VK_ESCAPE && link->chrome && link->chrome->fullscreen()) {
        leaveFullscreen(weak);
        return S_OK;
    }
    KeyModifiers modifiers = heldModifiers();
    if (kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) modifiers.alt = true;
    const BrowserAction action = browserKeyAction(KeyPress{browserKeyOf(key), modifiers}, KeyFocus::Page, false);
    if (!leavesPage(action) || !pageDialogOpen(*link)) return S_OK;
    args->put_Handled(TRUE);
    leavingPage(*link);
    runLater([weak, action] {
        auto live = weak.lock();
        if (!live) return;
        if (action == BrowserAction::Back) live->webView->GoBack();
        else if (action == BrowserAction::Forward) live->webView->GoForward();
        else live->webView->Reload();
    });
    return S_OK;
}

}  // namespace

HRESULT applyChrome(const WeakWindow& weak, const std::shared_ptr<PageLink>& link, std::optional<PopupId> popup) {
    const WeakLink weakLink = link;
    Registrations& handlers = link->handlers;
    // Without these the page's full screen stays inside the web view and the keys stay the
    // engine's: nothing the navigation rule protects, so the web view is used all the same.
    handlers.listen(link->webView, &ICoreWebView2::add_ContainsFullScreenElementChanged,
                    &ICoreWebView2::remove_ContainsFullScreenElementChanged,
                    makeHandler<ICoreWebView2ContainsFullScreenElementChangedEventHandler>(
                        IID_ICoreWebView2ContainsFullScreenElementChangedEventHandler,
                        [weakLink](ICoreWebView2* sender, IUnknown*) {
                            BOOL contains = FALSE;
                            if (sender) sender->get_ContainsFullScreenElement(&contains);
                            // The window moves after the engine's handler.
                            runLater([weakLink, contains] {
                                auto live = weakLink.lock();
                                if (live && live->chrome) live->chrome->setFullscreen(contains != FALSE, sourceOf(*live));
                            });
                            return S_OK;
                        }));
    handlers.listen(link->controller, &ICoreWebView2Controller::add_AcceleratorKeyPressed,
                    &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
                    makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
                        IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
                        [weakLink](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
                            return guardedCallback([&] { return onKey(weakLink, args); }, S_OK);
                        }));
    if (popup) {
        handlers.listen(link->webView, &ICoreWebView2::add_DocumentTitleChanged, &ICoreWebView2::remove_DocumentTitleChanged,
                        makeHandler<ICoreWebView2DocumentTitleChangedEventHandler>(
                            IID_ICoreWebView2DocumentTitleChangedEventHandler, [weak, popup](ICoreWebView2*, IUnknown*) {
                                guardedCallback([&] { refreshPopupTitle(weak, *popup); });
                                return S_OK;
                            }));
    }
    return S_OK;
}

void chromeCommitted(PageLink& link, UINT64 id, bool errorPage, std::optional<PopupId> popup) {
    // The blank document a closing page is left for, and the program's own page given as text, are
    // no site's.
    if (link.close.blank == id) return;
    const auto started = link.load.navigations.find(id);
    if (started != link.load.navigations.end() && started->second.address.starts_with("data:")) return;
    const std::string address = sourceOf(link);
    if (link.chrome) link.chrome->documentCommitted(address, address.starts_with("https:") && !errorPage);
    if (popup) refreshPopupTitle(link.owner, *popup);
}

}  // namespace wvs::win32
