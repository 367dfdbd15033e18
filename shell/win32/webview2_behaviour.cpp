// What every web view of a window does as a browser, its popups' included: the navigation rule for
// documents and frames (and where the private origin can be served), no scheme launched for the
// page, popups in-app, recovery from failed processes; a popup also closes when its page asks.
#include "webview2_parts.hpp"

#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

struct Navigation {
    std::string address;
    // Shared by the navigation's redirects.
    UINT64 id = 0;
};

// What an engine event says of the navigation; what cannot be read is an empty address, which the
// rule refuses.
template <class Args>
Navigation readNavigation(Args* args) {
    LPWSTR uri = nullptr;
    args->get_Uri(&uri);
    CoTaskString owned(uri);
    UINT64 id = 0;
    args->get_NavigationId(&id);
    return {uri ? narrow(uri) : std::string(), id};
}

// Whether a document of the private origin can be served in a frame of this web view now: never in
// a popup's first document (the engine serves it none of its requests), and on a runtime whose
// filter reaches only the main frame's origin, only inside a document of the private origin.
bool privateFrameServable(const PageLink& link) {
    if (link.documents.unservedDocumentCurrent()) return false;
    if (link.reachesEveryFrame) return true;
    LPWSTR current = nullptr;
    link.webView->get_Source(&current);
    CoTaskString owned(current);
    return current && kHostLocalOrigin.holdsAddress(narrow(current));
}

bool decideMainFrame(PageLink& link, const Navigation& navigation) {
    const bool allowed = navigationRule().allows({navigation.address, NavigationTarget::TopLevel});
    // The program's own error page is a document given as text, whose address is the engine's.
    const bool givenAsText = navigation.address.starts_with("data:") || navigation.address.starts_with("about:");
    switch (link.documents.starting(navigation.id, allowed, kHostLocalOrigin.holdsAddress(navigation.address), givenAsText)) {
        case MainFrameDocuments::Verdict::Allow: return true;
        case MainFrameDocuments::Verdict::Refuse: return false;
        case MainFrameDocuments::Verdict::LoadItself: {
            // The program loads it itself, after this handler, where its own handlers serve it.
            const WeakLink weakLink = link.shared_from_this();
            runLater([weakLink, address = navigation.address] {
                if (auto live = weakLink.lock()) live->webView->Navigate(widen(address).c_str());
            });
            return false;
        }
    }
    return false;
}

HRESULT onNavigationStarting(const WeakLink& weakLink, ICoreWebView2NavigationStartingEventArgs* args, bool frame) {
    if (!args) return S_OK;
    const bool allowed = guardedCallbackOr(
        [&] {
            const Navigation navigation = readNavigation(args);
            auto link = weakLink.lock();
            if (frame) {
                if (!navigationRule().allows({navigation.address, NavigationTarget::Frame}))
                    return false;
                return !link || !kHostLocalOrigin.holdsAddress(navigation.address) || privateFrameServable(*link);
            }
            if (!link) return navigationRule().allows({navigation.address, NavigationTarget::TopLevel});
            return decideMainFrame(*link, navigation) && !loadStarting(*link, args, navigation.id, navigation.address);
        },
        [] { return false; });
    if (!allowed) args->put_Cancel(TRUE);
    return S_OK;
}

// A new document commits in the main frame: what the page before it set up with the shell (its
// event listeners) ends with it, and the recovery budget hears of it (leaving the program's error
// page gives the page its chances back).
HRESULT onContentLoading(const WeakLink& weakLink, ICoreWebView2ContentLoadingEventArgs* args, std::optional<PopupId> popup) {
    auto link = weakLink.lock();
    if (!link || !args) return S_OK;
    UINT64 id = 0;
    args->get_NavigationId(&id);
    link->documents.committed(id);
    const bool errorPage = loadCommitted(*link, args, id);
    chromeCommitted(*link, id, errorPage, popup);
    downloadsDocumentReplaced(*link);
    hangDocumentReplaced(*link);
    if (RecoveryBudget* budget = link->budget()) budget->documentCommitted();
    if (CommandRouter* router = link->router()) router->documentReplaced(link->label);
    return S_OK;
}

}  // namespace

HRESULT applyBehaviour(const WeakWindow& weak, const std::shared_ptr<PageLink>& page, std::optional<PopupId> popup) {
    const ComPtr<ICoreWebView2>& webView = page->webView;
    Registrations& handlers = page->handlers;
    const WeakLink link = page;
    // The main frame's navigations and its frames' come through the same handler.
    const auto navigations = [&link](bool frame) {
        return makeHandler<ICoreWebView2NavigationStartingEventHandler>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [link, frame](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                return onNavigationStarting(link, args, frame);
            });
    };
    const HRESULT added[] = {
        handlers.listen(webView, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
                        navigations(false)),
        handlers.listen(webView, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
                        makeHandler<ICoreWebView2ContentLoadingEventHandler>(
                            IID_ICoreWebView2ContentLoadingEventHandler,
                            [link, popup](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs* args) {
                                return guardedCallback([&] { return onContentLoading(link, args, popup); }, S_OK);
                            })),
        handlers.listen(webView, &ICoreWebView2::add_FrameNavigationStarting, &ICoreWebView2::remove_FrameNavigationStarting,
                        navigations(true)),
        handlers.listen(webView, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
                        makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
                            IID_ICoreWebView2NewWindowRequestedEventHandler,
                            [weak, link](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                                return onNewWindow(weak, link, args);
                            })),
        handlers.listen(webView, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
                        makeHandler<ICoreWebView2ProcessFailedEventHandler>(
                            IID_ICoreWebView2ProcessFailedEventHandler,
                            [weak, link, popup](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                                return onProcessFailed(weak, link, args, popup);
                            })),
    };
    for (const HRESULT result : added)
        if (FAILED(result)) return result;
    if (const HRESULT loading = applyLoading(page); FAILED(loading)) return loading;
    if (const HRESULT chrome = applyChrome(weak, page, popup); FAILED(chrome)) return chrome;
    if (const HRESULT downloads = applyDownloads(weak, page, popup); FAILED(downloads)) return downloads;
    // Without it the engine asks in prompts of its own and keeps the answers in its profile for good.
    if (const HRESULT permissions = applyPermissions(weak, page); FAILED(permissions)) return permissions;
    applyNotifications(weak, page);
    // The opener plug-in is the one way to hand an address to the system (a runtime without the
    // event launches nothing for a page without asking the user).
    if (auto eighteenth = webView.as<ICoreWebView2_18>(IID_ICoreWebView2_18)) {
        const HRESULT result = handlers.listen(
            eighteenth, &ICoreWebView2_18::add_LaunchingExternalUriScheme, &ICoreWebView2_18::remove_LaunchingExternalUriScheme,
            makeHandler<ICoreWebView2LaunchingExternalUriSchemeEventHandler>(
                IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
                [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
                    return args ? args->put_Cancel(TRUE) : S_OK;
                }));
        if (FAILED(result)) return result;
    }
    if (!popup) return S_OK;
    // A popup's own: its page's close(). What fails here leaves the popup without it, which harms
    // nothing the rule protects.
    handlers.listen(webView, &ICoreWebView2::add_WindowCloseRequested, &ICoreWebView2::remove_WindowCloseRequested,
                    makeHandler<ICoreWebView2WindowCloseRequestedEventHandler>(
                        IID_ICoreWebView2WindowCloseRequestedEventHandler, [weak, popup](ICoreWebView2*, IUnknown*) {
                            if (Popup* live = livePopup(weak, *popup)) requestPopupClose(live);
                            return S_OK;
                        }));
    return S_OK;
}

}  // namespace wvs::win32
