// Downloads of every web view of a window: only what comes from the web is downloaded
// (webview_shell/navigation_rule.hpp, mayDownload), whoever starts the download: a link, the
// page's script, the context menu, the engine. The engine raises DownloadStarting for each before
// anything is saved ("If the host chooses to cancel the download, the download is not saved, no
// dialog is shown", the IDL's add_DownloadStarting). The context menu offers nothing that leads to
// a refused address; its "Save link as" and its like keep the engine's own file chooser, which
// asks where (WebView2Feedback#1836).
#include "webview2_parts.hpp"

#include <cstdio>

#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/url.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

std::string stringOf(HRESULT (STDMETHODCALLTYPE ICoreWebView2ContextMenuTarget::*get)(LPWSTR*), ICoreWebView2ContextMenuTarget& target) {
    LPWSTR value = nullptr;
    if (FAILED((target.*get)(&value)) || !value) return {};
    CoTaskString owned(value);
    return narrow(value);
}

// What a menu item does to the address it names, read from its name: the IDL's "English label of
// the menu item in lower camel case" ("openLinkInNewWindow", "saveImageAs" ...).
enum class ItemUse { None, Opens, Saves };

ItemUse useOf(const std::string& name, bool& ofLink) {
    ofLink = name.find("Link") != std::string::npos;
    const bool ofMedia = name.find("Image") != std::string::npos || name.find("Video") != std::string::npos ||
                         name.find("Audio") != std::string::npos || name.find("Media") != std::string::npos;
    if (!ofLink && !ofMedia) return ItemUse::None;
    if (name.starts_with("open")) return ItemUse::Opens;
    if (name.starts_with("save") || name.starts_with("download")) return ItemUse::Saves;
    return ItemUse::None;
}

bool leadsToRefused(ItemUse use, const std::string& address) {
    if (address.empty()) return false;
    if (use == ItemUse::Opens) return !navigationRule().allows({address, NavigationTarget::TopLevel});
    if (use == ItemUse::Saves) return !mayDownload(address);
    return false;
}

// Takes out of the menu (and its submenus) the items that would open or save a refused address.
void prune(ICoreWebView2ContextMenuItemCollection& items, const std::string& link, const std::string& source) {
    UINT32 count = 0;
    items.get_Count(&count);
    for (UINT32 i = count; i-- > 0;) {
        ComPtr<ICoreWebView2ContextMenuItem> item;
        if (FAILED(items.GetValueAtIndex(i, item.put())) || !item) continue;
        ComPtr<ICoreWebView2ContextMenuItemCollection> children;
        if (SUCCEEDED(item->get_Children(children.put())) && children) prune(*children.get(), link, source);
        LPWSTR name = nullptr;
        if (FAILED(item->get_Name(&name)) || !name) continue;
        CoTaskString owned(name);
        bool ofLink = false;
        const ItemUse use = useOf(narrow(name), ofLink);
        if (leadsToRefused(use, ofLink ? link : source)) items.RemoveValueAtIndex(i);
    }
}

HRESULT onContextMenu(ICoreWebView2ContextMenuRequestedEventArgs* args) {
    if (!args) return S_OK;
    ComPtr<ICoreWebView2ContextMenuTarget> target;
    ComPtr<ICoreWebView2ContextMenuItemCollection> items;
    if (FAILED(args->get_ContextMenuTarget(target.put())) || !target || FAILED(args->get_MenuItems(items.put())) || !items)
        return S_OK;
    BOOL hasLink = FALSE, hasSource = FALSE;
    target->get_HasLinkUri(&hasLink);
    target->get_HasSourceUri(&hasSource);
    const std::string link = hasLink ? stringOf(&ICoreWebView2ContextMenuTarget::get_LinkUri, *target.get()) : std::string();
    const std::string source = hasSource ? stringOf(&ICoreWebView2ContextMenuTarget::get_SourceUri, *target.get()) : std::string();
    prune(*items.get(), link, source);
    return S_OK;
}

HRESULT onDownloadStarting(const WeakWindow& weak, const WeakLink& weakLink, std::optional<PopupId> popup,
                           ICoreWebView2DownloadStartingEventArgs* args) {
    if (!args) return S_OK;
    ComPtr<ICoreWebView2DownloadOperation> operation;
    LPWSTR uri = nullptr;
    if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation) operation->get_Uri(&uri);
    CoTaskString owned(uri);
    const std::string address = uri ? narrow(uri) : std::string();
    if (!mayDownload(address)) {
        // Refused before a byte is saved, and the engine shows no dialog for it.
        args->put_Cancel(TRUE);
        const auto url = Url::parse(address);
        std::fprintf(stderr, "a download of a %s address was refused: %s\n", url ? url->scheme().c_str() : "malformed",
                     std::string(kNotDownloadable).c_str());
        return S_OK;
    }
    // A popup whose first navigation turned into a download has no page to show: it closes once
    // the download starts (the engine's download keeps going, with its own user interface).
    auto link = weakLink.lock();
    if (popup && link && !link->documents.hasDocument())
        if (Popup* closing = livePopup(weak, *popup)) requestPopupClose(closing);
    return S_OK;
}

}  // namespace

HRESULT applyDownloads(const WeakWindow& weak, const std::shared_ptr<PageLink>& link, std::optional<PopupId> popup) {
    const WeakLink weakLink = link;
    Registrations& handlers = link->handlers;
    // A runtime without the event has no way for the program to refuse a download: the web view
    // is not used.
    if (auto fourth = link->webView.as<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        const HRESULT result = handlers.listen(
            fourth, &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
            makeHandler<ICoreWebView2DownloadStartingEventHandler>(
                IID_ICoreWebView2DownloadStartingEventHandler,
                [weak, weakLink, popup](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    return guardedCallback([&] { return onDownloadStarting(weak, weakLink, popup, args); }, S_OK);
                }));
        if (FAILED(result)) return result;
    } else {
        return E_NOINTERFACE;
    }
    // Without it the menu's items lead where the rules refuse to go anyway (a download of a file of
    // this computer is refused above; a window never opens one).
    if (auto eleventh = link->webView.as<ICoreWebView2_11>(IID_ICoreWebView2_11))
        handlers.listen(eleventh, &ICoreWebView2_11::add_ContextMenuRequested, &ICoreWebView2_11::remove_ContextMenuRequested,
                        makeHandler<ICoreWebView2ContextMenuRequestedEventHandler>(
                            IID_ICoreWebView2ContextMenuRequestedEventHandler,
                            [](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                                return guardedCallback([&] { return onContextMenu(args); }, S_OK);
                            }));
    return S_OK;
}

}  // namespace wvs::win32
