// A web view's documents: each navigation of its main frame raises NavigationStarting (again for
// each redirect, with the same id), its document's request, SourceChanged, ContentLoading as the
// new document commits, and NavigationCompleted, which ends every navigation; frames navigate
// too. Scripts the program runs and messages it posts land in the document current then.
#include "double.hpp"

namespace wv2double {
namespace {

// Both main-frame and frame navigations use this type, with a fresh object for each hop, so a
// Cancel put on one hop does not carry over to the next.
class NavigationStartingArgs final : public Object<unimplemented::ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool userInitiated, bool redirected, UINT64 id)
        : Object({{&IID_ICoreWebView2NavigationStartingEventArgs, "ICoreWebView2NavigationStartingEventArgs"}}),
          uri_(std::move(uri)),
          userInitiated_(userInitiated),
          redirected_(redirected),
          id_(id) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return coString(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return flag(userInitiated_, value); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return flag(redirected_, value); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return flag(cancel, value); }
    // Any nonzero BOOL counts as a cancel, and a later put of FALSE takes it back, so the last
    // handler to write decides.
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }
    // Public because the navigation reads it as soon as raise returns. This event hands out no
    // deferral, so a handler has to decide before it returns.
    bool cancel = false;

private:
    std::wstring uri_;
    bool userInitiated_, redirected_;
    UINT64 id_;
};

// IsNewDocument is fixed to true because commit raises this event for a document that is about to
// become current.
class SourceChangedArgs final : public Object<unimplemented::ICoreWebView2SourceChangedEventArgs> {
public:
    SourceChangedArgs() : Object({{&IID_ICoreWebView2SourceChangedEventArgs, "ICoreWebView2SourceChangedEventArgs"}}) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override { return flag(true, value); }
};

class ContentLoadingArgs final : public Object<unimplemented::ICoreWebView2ContentLoadingEventArgs> {
public:
    explicit ContentLoadingArgs(UINT64 id)
        : Object({{&IID_ICoreWebView2ContentLoadingEventArgs, "ICoreWebView2ContentLoadingEventArgs"}}), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return flag(false, value); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

private:
    UINT64 id_;
};

// Made only by completed, which derives the status from the success flag, so the two agree.
class NavigationCompletedArgs final : public Object<unimplemented::ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : Object({{&IID_ICoreWebView2NavigationCompletedEventArgs, "ICoreWebView2NavigationCompletedEventArgs"}}),
          id_(id),
          success_(success),
          status_(status) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* value) override { return flag(success_, value); }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override { return give(status_, value); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

private:
    UINT64 id_;
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// What a handler puts here does not change how the navigation ends: a download commits no
// document, so startNavigation completes it as unsuccessful in any case.
class DownloadStartingArgs final : public Object<unimplemented::ICoreWebView2DownloadStartingEventArgs>, public Deferrable {
public:
    DownloadStartingArgs()
        : Object({{&IID_ICoreWebView2DownloadStartingEventArgs, "ICoreWebView2DownloadStartingEventArgs"}}) {}
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return flag(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override { return flag(handled, value); }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }
    bool cancel = false, handled = false;
};

}  // namespace

// Every hop is raised and requested within this call; only the commit is posted. `done` gets true
// when a handler cancels, and false once the document commits or the response turns out to be a
// download. It is not called when the controller is already closed, or when the navigation is
// replaced before it commits.
void WebView::startNavigation(const std::wstring& uri, bool userInitiated, std::function<void(bool)> done,
                              NavigationPlan plan) {
    if (controller_->closedByProgram()) return;
    // Frame navigations draw on the same counter, so an id is unique within the web view. If
    // navigation 1 is still pending when this one takes id 2, the program sees 1 complete without
    // success before 2 starts.
    const UINT64 id = ++navigationId_;
    // A navigation that starts before the last one committed replaces it.
    if (auto replaced = std::exchange(pending_, std::nullopt)) completed(*replaced, false);
    // The first address plus two redirects gives three hops: one id, three NavigationStarting
    // events, and redirected false, true, true.
    std::vector<std::wstring> hops{uri};
    hops.insert(hops.end(), plan.redirects.begin(), plan.redirects.end());
    for (std::size_t hop = 0; hop < hops.size(); ++hop) {
        auto args = make<NavigationStartingArgs>(hops[hop], userInitiated, hop > 0, id);
        navigationStarting_.raise(static_cast<ICoreWebView2*>(this), args.get());
        writeLog(Json{{"event", "NavigationStarting"}, {"view", index_}, {"uri", narrow(hops[hop].c_str())},
                      {"id", id}, {"redirected", hop > 0}, {"cancelled", args->cancel}});
        // A cancelled hop is never requested, though the hops before it already were. The current
        // document stays, and the remaining redirects are dropped.
        if (args->cancel) {
            completed(id, false);
            done(true);
            return;
        }
        // Only the engine's first navigation of a new window, its redirects included, goes
        // unserved; any later one is served.
        if (!plan.firstForNewWindow) unserved_ = false;
        // The hop's request: a redirect answered it with the next address.
        fetchDocument(hops[hop], "main-frame");
    }
    // Tested after the loop, so a download's redirects raise their events and make their requests
    // first. pending_ stays empty, so scripts run afterwards are posted to the current document
    // instead of waiting for a commit.
    if (plan.download) {
        // The response is a download: no document commits, the current one stays.
        writeLog(Json{{"event", "DownloadStarting"}, {"view", index_}, {"uri", narrow(hops.back().c_str())}});
        auto args = make<DownloadStartingArgs>();
        downloadStarting_.raise(static_cast<ICoreWebView2*>(this), args.get());
        completed(id, false);
        done(false);
        return;
    }
    // Set only once every hop has passed, and before the commit is posted: commit compares its id
    // with this one to find out whether it was replaced.
    pending_ = id;
    // The posted work holds a reference, so the web view outlives the wait even if the program
    // releases its own.
    Com<WebView> self = Com<WebView>::retain(this);
    post([self, id, target = hops.back(), done] {
        if (self->commit(id, target)) done(false);
    });
}

bool WebView::commit(UINT64 id, const std::wstring& uri) {
    // Replaced meanwhile, or the web view closed.
    if (pending_ != id || controller_->closedByProgram()) return false;
    // Cleared before any handler runs, so a navigation started from one of the events below does
    // not report this one as replaced as well.
    pending_.reset();
    // A handler may drop the program's last reference; this one keeps the members valid until the
    // method returns.
    Com<WebView> self = Com<WebView>::retain(this);
    // Loading the same address again raises no SourceChanged but still counts as a new document.
    // The same holds for a first navigation to about:blank, the initial value of source_.
    if (source_ != uri) {
        source_ = uri;
        writeLog(Json{{"event", "SourceChanged"}, {"view", index_}, {"uri", narrow(uri.c_str())}});
        auto args = make<SourceChangedArgs>();
        sourceChanged_.raise(static_cast<ICoreWebView2*>(this), args.get());
    }
    // The count goes up between the two events. If document 1 is current, a message handed to
    // deliverToDocument in a SourceChanged handler is stamped 1 and discarded, while one from a
    // ContentLoading handler is stamped 2 and delivered.
    ++document_;
    writeLog(Json{{"event", "ContentLoading"}, {"view", index_}, {"id", id}, {"document", document_},
                  {"uri", narrow(uri.c_str())}});
    auto loading = make<ContentLoadingArgs>(id);
    contentLoading_.raise(static_cast<ICoreWebView2*>(this), loading.get());
    // Scripts the program ran after the navigation started run in the new document.
    for (auto& run : std::exchange(atCommit_, {})) run();
    // Emptied before the call, so it serves one commit only and the callback may set a new one.
    if (auto onDocument = std::exchange(onDocument_, nullptr)) onDocument(uri);
    completed(id, true);
    return true;
}

// Logged before the handlers run, so calls they make appear after this event in the log.
void WebView::completed(UINT64 id, bool success) {
    // Cancelled (by the program, or replaced by a later navigation) unless it succeeded; the
    // double fails no navigation otherwise.
    writeLog(Json{{"event", "NavigationCompleted"}, {"view", index_}, {"id", id}, {"success", success}});
    // A success carries UNKNOWN because there is no error to name.
    auto args = make<NavigationCompletedArgs>(id, success,
                                              success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN
                                                      : COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
    navigationCompleted_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

// The main-frame case goes through startNavigation and may finish later. The frame case finishes
// within this call and calls `done` exactly once; it raises no NavigationCompleted and leaves
// pending_, source_ and the document count alone, so a main-frame navigation under way is not
// disturbed.
void WebView::navigateAsPage(const std::string& uri, bool userInitiated, bool frame, std::vector<std::wstring> redirects,
                             std::function<void(bool)> done) {
    if (!frame) {
        startNavigation(widen(uri), userInitiated, std::move(done), {.redirects = std::move(redirects)});
        return;
    }
    // A frame's document: the main frame's stays the current one.
    const UINT64 id = ++navigationId_;
    std::vector<std::wstring> hops{widen(uri)};
    hops.insert(hops.end(), redirects.begin(), redirects.end());
    for (std::size_t hop = 0; hop < hops.size(); ++hop) {
        auto args = make<NavigationStartingArgs>(hops[hop], userInitiated, hop > 0, id);
        frameNavigationStarting_.raise(static_cast<ICoreWebView2*>(this), args.get());
        const std::string address = narrow(hops[hop].c_str());
        writeLog(Json{{"event", "FrameNavigationStarting"}, {"view", index_}, {"uri", address}, {"id", id},
                      {"redirected", hop > 0}, {"cancelled", args->cancel}});
        if (args->cancel) {
            done(true);
            return;
        }
        // The origin is compared anew for each hop, against the committed main document and not a
        // pending one. A frame that starts on the page's own origin and is redirected elsewhere
        // changes from same-origin-frame to cross-origin-frame at that hop, which can change the
        // filters that cover it.
        fetchDocument(hops[hop], originOf(address) == originOf(narrow(source_.c_str())) ? "same-origin-frame" : "cross-origin-frame");
    }
    done(false);
}

// Work queued for a commit survives a replacement: if the pending navigation gives way to another,
// it runs when that later one commits.
void WebView::runInDocument(std::function<void(std::uint64_t document)> run) {
    Com<WebView> self = Com<WebView>::retain(this);
    // The document number is read when the work runs, not when it is asked for. With document 3
    // current and a navigation pending, `run` gets 4, because commit counts the new document
    // before it runs the queue.
    auto land = [self, run] { run(self->document_); };
    // Asked for after a navigation started: it runs in the new document, as that one commits.
    if (pending_) atCommit_.push_back(land);
    else post(land);
}

// Unlike runInDocument, this ties the work to the document current at the call, even while a
// navigation is pending.
void WebView::deliverToDocument(std::function<void()> deliver, std::string what) {
    Com<WebView> self = Com<WebView>::retain(this);
    // The capture copies document_ now, for comparison on delivery. A message stamped 2 that
    // arrives after a commit has made the count 3 is logged as discarded, with document 2, and
    // `deliver` never runs.
    post([self, deliver, what, document = document_] {
        // A document committed meanwhile: the message was for the one it replaced.
        if (self->document_ != document) {
            writeLog(Json{{"event", "WebMessageDiscarded"}, {"view", self->index_}, {"message", what}, {"document", document}});
            return;
        }
        writeLog(Json{{"event", "WebMessageDelivered"}, {"view", self->index_}, {"document", document},
                      {"uri", narrow(self->source_.c_str())}});
        deliver();
    });
}

// The text passed to the list is both the call name in the log and the key under which a scenario
// sets the result of this add, so a change to it affects both.
HRESULT WebView::add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) {
    return sourceChanged_.add("add_SourceChanged", handler, token);
}
// An unknown or already removed token still answers S_OK and changes nothing.
HRESULT WebView::remove_SourceChanged(EventRegistrationToken token) {
    return sourceChanged_.remove("remove_SourceChanged", token);
}
HRESULT WebView::add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* handler, EventRegistrationToken* token) {
    return contentLoading_.add("add_ContentLoading", handler, token);
}
HRESULT WebView::remove_ContentLoading(EventRegistrationToken token) {
    return contentLoading_.remove("remove_ContentLoading", token);
}
HRESULT WebView::add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                         EventRegistrationToken* token) {
    return navigationCompleted_.add("add_NavigationCompleted", handler, token);
}
// Removing a handler while the event is being raised takes effect from the next raise, since the
// list raises from a copy.
HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token) {
    return navigationCompleted_.remove("remove_NavigationCompleted", token);
}
// A null handler or token answers E_POINTER, and a failure set by the scenario is returned before
// a token is given out; neither registers anything.
HRESULT WebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) {
    return downloadStarting_.add("add_DownloadStarting", handler, token);
}
HRESULT WebView::remove_DownloadStarting(EventRegistrationToken token) {
    return downloadStarting_.remove("remove_DownloadStarting", token);
}

}  // namespace wv2double
