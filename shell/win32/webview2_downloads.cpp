// Downloads of every web view of a window: only what comes from the web is downloaded
// (webview_shell/navigation_rule.hpp, mayDownload), whoever starts the download: a link, the
// page's script, the context menu, the engine. The engine raises DownloadStarting for each before
// anything is saved ("If the host chooses to cancel the download, the download is not saved, no
// dialog is shown", the IDL's add_DownloadStarting). The context menu offers nothing that leads to
// a refused address; its "Save link as" and its like keep the engine's own file chooser, which
// asks where (WebView2Feedback#1836).
#include "webview2_parts.hpp"

#include <algorithm>
#include <cstdio>

#include "ui_queue.hpp"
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

// A download runs until its state says otherwise; the window's close asks about those running.
void watchRunning(const WeakWindow& weak, const ComPtr<ICoreWebView2DownloadOperation>& operation) {
    auto state = weak.lock();
    if (!state || !operation) return;
    RunningDownload running{operation, {}};
    const auto done = [weak, raw = operation.get()] {
        auto live = weak.lock();
        if (!live) return;
        auto found = std::find_if(live->downloads.begin(), live->downloads.end(),
                                  [raw](const RunningDownload& each) { return each.operation.get() == raw; });
        if (found == live->downloads.end()) return;
        found->operation->remove_StateChanged(found->token);
        live->downloads.erase(found);
    };
    const HRESULT added = operation->add_StateChanged(
        makeHandler<ICoreWebView2StateChangedEventHandler>(IID_ICoreWebView2StateChangedEventHandler,
                                                           [done](ICoreWebView2DownloadOperation* sender, IUnknown*) {
                                                               COREWEBVIEW2_DOWNLOAD_STATE now{};
                                                               if (sender && SUCCEEDED(sender->get_State(&now)) &&
                                                                   now != COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS)
                                                                   runLater(done);
                                                               return S_OK;
                                                           })
            .get(),
        &running.token);
    if (SUCCEEDED(added)) state->downloads.push_back(std::move(running));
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
    auto link = weakLink.lock();
    // The engine asked the gate first for the page's further downloads without the user; this one
    // is counted either way.
    if (link) link->gate.started();
    watchRunning(weak, operation);
    // A popup whose first navigation turned into a download has no page to show: it closes once
    // the download starts, and the download goes on, shown in the window's own download dialog
    // (the popup's would go with it: "Hiding the WebView implicitly hides the dialog", the IDL's
    // IsDefaultDownloadDialogOpen).
    if (popup && link && !link->documents.hasDocument()) {
        args->put_Handled(TRUE);
        runLater([weak] {
            auto state = weak.lock();
            if (!state || !state->page) return;
            if (auto ninth = state->page->webView.as<ICoreWebView2_9>(IID_ICoreWebView2_9)) ninth->OpenDefaultDownloadDialog();
        });
        if (Popup* closing = livePopup(weak, *popup)) requestPopupClose(closing);
    }
    return S_OK;
}

void answerWaiting(PageLink& link, bool allowed) {
    for (const auto& request : std::exchange(link.downloadsWaiting, {})) {
        request.args->put_State(allowed ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
        if (request.deferral) request.deferral->Complete();
    }
}

std::string siteOf(ICoreWebView2PermissionRequestedEventArgs& args) {
    LPWSTR uri = nullptr;
    args.get_Uri(&uri);
    CoTaskString owned(uri);
    // The requesting document's, as the permission prompt's (questionSite).
    return questionSite(uri ? narrow(uri) : std::string());
}

void askAboutSeveral(const std::shared_ptr<PageLink>& link, const std::string& site) {
    const SeveralDownloadsQuestion words = severalDownloadsQuestion(site);
    Question question;
    question.title = words.title;
    question.heading = words.text;
    question.detail = words.detail;
    question.buttons = {std::string(kBlockDownloads), std::string(kAllowDownloads)};
    question.defaultButton = question.cancelButton = 0;
    if (auto state = link->owner.lock()) question.theme = state->theme;
    const WeakLink weak = link;
    link->downloadsQuestion = QuestionWindow::show(link->window, question, [weak](const QuestionAnswer& answer) {
        auto live = weak.lock();
        if (!live) return;
        live->downloadsQuestion.reset();
        // Closed, it is no answer: the downloads that waited are refused, and the next one asks again.
        live->gate.answered(answer.dismissed ? std::nullopt : std::optional<bool>(answer.button == 1));
        answerWaiting(*live, !answer.dismissed && answer.button == 1);
    });
}

}  // namespace

void automaticDownloads(const std::shared_ptr<PageLink>& link, ICoreWebView2PermissionRequestedEventArgs* args) {
    const auto held = ComPtr<ICoreWebView2PermissionRequestedEventArgs>::retain(args);
    switch (link->gate.begin(DownloadGate::Clock::now())) {
        case DownloadGate::Decision::Start: args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW); return;
        case DownloadGate::Decision::Cancel: args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY); return;
        case DownloadGate::Decision::Ask:
        case DownloadGate::Decision::Wait: break;
    }
    // The download waits for the answer.
    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(deferral.put());
    link->downloadsWaiting.push_back({held, deferral});
    if (link->downloadsQuestion) return;
    const WeakLink weak = link;
    runLater([weak, site = siteOf(*args)] {
        if (auto live = weak.lock(); live && !live->downloadsQuestion && !live->downloadsWaiting.empty()) askAboutSeveral(live, site);
    });
}

void downloadsDocumentReplaced(PageLink& link) {
    // A question about the document before goes with it, as a closed one.
    if (link.downloadsQuestion) {
        link.downloadsQuestion.reset();
        answerWaiting(link, false);
    }
    link.gate.documentReplaced();
}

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
