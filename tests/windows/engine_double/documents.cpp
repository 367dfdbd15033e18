// A web view's documents: each navigation of its main frame raises NavigationStarting (again for
// each redirect, with the same id), its document's request, SourceChanged, ContentLoading as the
// new document commits, and NavigationCompleted, which ends every navigation; frames navigate
// too. Scripts the program runs and messages it posts land in the document current then.
#include "double.hpp"

namespace wv2double {
namespace {

class NavigationStartingArgs final : public Object<unimplemented::ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::wstring uri, bool userInitiated, bool redirected, UINT64 id, bool form = false)
        : Object({{&IID_ICoreWebView2NavigationStartingEventArgs, "ICoreWebView2NavigationStartingEventArgs"}}),
          uri_(std::move(uri)),
          userInitiated_(userInitiated),
          redirected_(redirected),
          id_(id),
          form_(form) {}
    // A form's POST carries its body's media type; a GET has no body, so no Content-Type.
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override {
        if (!headers) return E_POINTER;
        std::vector<std::pair<std::string, std::string>> list{{"Accept", "text/html"}};
        if (form_) list.emplace_back("Content-Type", "application/x-www-form-urlencoded");
        auto made = makeRequestHeaders(std::move(list));
        *headers = made.get();
        (*headers)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return coString(uri_, uri); }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) override { return flag(userInitiated_, value); }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) override { return flag(redirected_, value); }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override { return flag(cancel, value); }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancel = value != FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }
    bool cancel = false;

private:
    std::wstring uri_;
    bool userInitiated_, redirected_;
    UINT64 id_;
    bool form_;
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
    ContentLoadingArgs(UINT64 id, bool errorPage)
        : Object({{&IID_ICoreWebView2ContentLoadingEventArgs, "ICoreWebView2ContentLoadingEventArgs"}}),
          id_(id),
          errorPage_(errorPage) {}
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override { return flag(errorPage_, value); }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

private:
    UINT64 id_;
    bool errorPage_;
};

class DomContentLoadedArgs final : public Object<unimplemented::ICoreWebView2DOMContentLoadedEventArgs> {
public:
    explicit DomContentLoadedArgs(UINT64 id)
        : Object({{&IID_ICoreWebView2DOMContentLoadedEventArgs, "ICoreWebView2DOMContentLoadedEventArgs"}}), id_(id) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return give(id_, id); }

private:
    UINT64 id_;
};

// A dialog of the page's, as the IDL's ICoreWebView2ScriptDialogOpeningEventArgs describes it: the
// script waits until the handler returns, or until the deferral it took is completed.
class ScriptDialogArgs final : public Object<unimplemented::ICoreWebView2ScriptDialogOpeningEventArgs>, public Deferrable {
public:
    ScriptDialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring uri, std::wstring message, std::wstring defaultText)
        : Object({{&IID_ICoreWebView2ScriptDialogOpeningEventArgs, "ICoreWebView2ScriptDialogOpeningEventArgs"}}),
          kind_(kind),
          uri_(std::move(uri)),
          message_(std::move(message)),
          defaultText_(std::move(defaultText)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* value) override { return coString(uri_, value); }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* value) override { return give(kind_, value); }
    // Empty for beforeunload: the page's own text never reaches the host.
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* value) override { return coString(message_, value); }
    HRESULT STDMETHODCALLTYPE Accept() override {
        logCall("ScriptDialogOpening.Accept");
        accepted = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* value) override { return coString(defaultText_, value); }
    HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* value) override { return coString(resultText, value); }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR value) override {
        resultText = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(out); }
    bool accepted = false;
    std::wstring resultText;

private:
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring uri_, message_, defaultText_;
};

const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS>& statusNames() {
    static const std::map<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> names{
        {"UNKNOWN", COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN},
        {"CERTIFICATE_COMMON_NAME_IS_INCORRECT", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT},
        {"CERTIFICATE_EXPIRED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED},
        {"CLIENT_CERTIFICATE_CONTAINS_ERRORS", COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS},
        {"CERTIFICATE_REVOKED", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED},
        {"CERTIFICATE_IS_INVALID", COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID},
        {"SERVER_UNREACHABLE", COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE},
        {"TIMEOUT", COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT},
        {"ERROR_HTTP_INVALID_SERVER_RESPONSE", COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE},
        {"CONNECTION_ABORTED", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED},
        {"CONNECTION_RESET", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET},
        {"DISCONNECTED", COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED},
        {"CANNOT_CONNECT", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT},
        {"HOST_NAME_NOT_RESOLVED", COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED},
        {"OPERATION_CANCELED", COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED},
        {"REDIRECT_FAILED", COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED},
        {"UNEXPECTED_ERROR", COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR},
        {"VALID_AUTHENTICATION_CREDENTIALS_REQUIRED", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED},
        {"VALID_PROXY_AUTHENTICATION_REQUIRED", COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED},
    };
    return names;
}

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

}  // namespace

namespace {

// Markup's text as a reader sees it: the five escapes the program's pages use undone.
std::string plainText(std::string text) {
    static const std::pair<const char*, const char*> escapes[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
    for (const auto& [escaped, plain] : escapes)
        for (std::size_t at = text.find(escaped); at != std::string::npos; at = text.find(escaped, at + 1))
            text.replace(at, std::strlen(escaped), plain);
    return text;
}

}  // namespace

std::optional<COREWEBVIEW2_WEB_ERROR_STATUS> errorStatusNamed(const std::string& name) {
    const auto found = statusNames().find(name);
    if (found == statusNames().end()) return std::nullopt;
    return found->second;
}

std::string errorStatusName(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    for (const auto& [name, value] : statusNames())
        if (value == status) return name;
    return std::to_string(static_cast<int>(status));
}

bool WebView::defaultDialogs() const {
    BOOL enabled = TRUE;
    settings_->get_AreDefaultScriptDialogsEnabled(&enabled);
    return enabled != FALSE;
}

void WebView::leavePage(std::function<void()> go, std::function<void()> stay) {
    if (beforeUnload_.empty()) {
        go();
        return;
    }
    if (beforeUnload_ == "hangs") {
        // The page's handler never returns: the navigation waits for it.
        writeLog(Json{{"event", "beforeunload"}, {"view", index_}, {"answered", false}});
        return;
    }
    // The IDL's AreDefaultScriptDialogsEnabled: with the engine's dialogs on, its own question shows
    // (the user's answer is not modelled: they leave).
    if (defaultDialogs()) {
        writeLog(Json{{"event", "RuntimeDialog"}, {"view", index_}, {"kind", "beforeunload"}});
        go();
        return;
    }
    if (scriptDialog_.empty()) {
        // Off, with no handler to show one: not documented; the double lets the page go.
        writeLog(Json{{"event", "beforeunload"}, {"view", index_}, {"dialog", "none"}});
        go();
        return;
    }
    auto args = make<ScriptDialogArgs>(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, source_, L"", L"");
    writeLog(Json{{"event", "ScriptDialogOpening"}, {"view", index_}, {"kind", "beforeunload"}, {"uri", narrow(source_.c_str())}});
    scriptDialog_.raise(static_cast<ICoreWebView2*>(this), args.get());
    Com<WebView> self = Com<WebView>::retain(this);
    // Accept is "leave" (WebView2Feedback#628, fixed in runtime 115.0.1830.0): without it the page stays.
    args->whenSettled("ScriptDialogOpening", [self, args, go, stay] {
        writeLog(Json{{"event", "ScriptDialogAnswered"}, {"view", self->index_}, {"kind", "beforeunload"},
                      {"accepted", args->accepted}});
        if (args->accepted) go();
        else stay();
    });
}

void WebView::startNavigation(const std::wstring& uri, bool userInitiated, std::function<void(bool)> done,
                              NavigationPlan plan) {
    if (controller_->closedByProgram()) return;
    Com<WebView> self = Com<WebView>::retain(this);
    leavePage([self, uri, userInitiated, done, plan] { self->navigateNow(uri, userInitiated, done, plan); },
              [self, done] {
                  writeLog(Json{{"event", "NavigationStayed"}, {"view", self->index_}});
                  done(true);
              });
}

void WebView::navigateNow(const std::wstring& uri, bool userInitiated, std::function<void(bool)> done, NavigationPlan plan) {
    if (controller_->closedByProgram()) return;
    const UINT64 id = ++navigationId_;
    // A navigation that starts before the last one committed replaces it.
    if (auto replaced = std::exchange(pending_, std::nullopt)) completed(*replaced, false);
    std::vector<std::wstring> hops{uri};
    hops.insert(hops.end(), plan.redirects.begin(), plan.redirects.end());
    for (std::size_t hop = 0; hop < hops.size(); ++hop) {
        auto args = make<NavigationStartingArgs>(hops[hop], userInitiated, hop > 0, id, plan.form);
        navigationStarting_.raise(static_cast<ICoreWebView2*>(this), args.get());
        writeLog(Json{{"event", "NavigationStarting"}, {"view", index_}, {"uri", narrow(hops[hop].c_str())},
                      {"id", id}, {"redirected", hop > 0}, {"cancelled", args->cancel}, {"t", sinceStart()}});
        if (args->cancel) {
            completed(id, false);
            done(true);
            return;
        }
        // Only the engine's first navigation of a new window, its redirects included, goes
        // unserved; any later one is served.
        if (!plan.firstForNewWindow) unserved_ = false;
        // The hop's request: a redirect answered it with the next address.
        lastServed_ = false;
        fetchDocument(hops[hop], "main-frame");
    }
    if (plan.download) {
        // The response is a download: no document commits, the current one stays.
        startDownload(hops.back(), plan.downloadStep, [](Json) {});
        completed(id, false);
        done(false);
        return;
    }
    pending_ = id;
    Com<WebView> self = Com<WebView>::retain(this);
    const std::wstring target = hops.back();
    const std::string address = narrow(target.c_str());
    // What answers a request the program did not: the network, as the scenario has it.
    std::optional<std::string> outcome;
    if (!lastServed_ && !authorityOf(address).empty()) {
        const auto host = engine().hosts.find(authorityOf(address));
        if (plan.stall) outcome = "stall";
        else if (plan.fail) outcome = errorStatusName(*plan.fail);
        else if (host != engine().hosts.end() && host->second != "up") outcome = host->second;
        // The IDL's DISCONNECTED: "the Internet connection has been lost".
        else if (engine().networkDown) outcome = "DISCONNECTED";
    }
    if (outcome == "stall") {
        // Connected, and no answer: the navigation waits until it is stopped or replaced.
        writeLog(Json{{"event", "Stalled"}, {"view", index_}, {"id", id}, {"uri", address}});
        done(false);
        return;
    }
    if (outcome) {
        const auto status = errorStatusNamed(*outcome).value_or(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
        post([self, id, target, status, done] {
            if (self->commitErrorPage(id, target, status)) done(false);
        });
        return;
    }
    post([self, id, target, done, plan] {
        if (self->commit(id, target, plan)) done(false);
    });
}

void WebView::unloadDocument() {
    if (document_ == 0) return;
    // As a browser unloads a document it leaves: what the page does then (a draft saved with a
    // beacon) gets done. A controller closed with the document in place runs neither.
    const std::string uri = narrow(source_.c_str());
    writeLog(Json{{"event", "pagehide"}, {"view", index_}, {"document", document_}, {"uri", uri}});
    writeLog(Json{{"event", "unload"}, {"view", index_}, {"document", document_}, {"uri", uri}});
}

bool WebView::commitErrorPage(UINT64 id, const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    if (pending_ != id || controller_->closedByProgram()) return false;
    pending_.reset();
    const bool replace = source_ == uri;
    unloadDocument();
    beforeUnload_.clear();
    entered(uri, "engine error page", replace);
    if (source_ != uri) {
        source_ = uri;
        writeLog(Json{{"event", "SourceChanged"}, {"view", index_}, {"uri", narrow(uri.c_str())}});
        auto args = make<SourceChangedArgs>();
        sourceChanged_.raise(static_cast<ICoreWebView2*>(this), args.get());
    }
    // The engine's own error page commits at the failed address, as the current history entry
    // (ContentLoading's IsErrorPage), and the navigation completes unsuccessfully with the status.
    ++document_;
    writeLog(Json{{"event", "EngineErrorPage"}, {"view", index_}, {"id", id}, {"document", document_},
                  {"uri", narrow(uri.c_str())}, {"status", errorStatusName(status)}});
    auto loading = make<ContentLoadingArgs>(id, true);
    contentLoading_.raise(static_cast<ICoreWebView2*>(this), loading.get());
    fullScreen_ = false;
    title_.reset();
    titleChanged_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
    for (auto& run : std::exchange(atCommit_, {})) run();
    if (auto onDocument = std::exchange(onDocument_, nullptr)) onDocument(uri);
    domContentLoaded(id);
    completed(id, false, status);
    return true;
}

// A new entry after the current one (those after it go), or the current one replaced: a reload,
// or a navigation to the address the current entry has, as a browser does. Not documented for
// WebView2; logged, so that a test sees where Back would go.
void WebView::entered(const std::wstring& uri, const std::string& content, bool replace) {
    const std::string address = narrow(uri.c_str());
    if (replace && !history_.empty()) {
        history_[current_] = {address, content};
    } else {
        if (!history_.empty()) history_.resize(current_ + 1);
        history_.emplace_back(address, content);
        current_ = history_.size() - 1;
    }
    Json entries = Json::array();
    for (const auto& [at, shows] : history_) entries.push_back(Json{{"uri", at}, {"shows", shows}});
    writeLog(Json{{"event", "history"}, {"view", index_}, {"entries", entries}, {"current", current_}});
}

void WebView::domContentLoaded(UINT64 id) {
    writeLog(Json{{"event", "DOMContentLoaded"}, {"view", index_}, {"id", id}, {"document", document_}, {"t", sinceStart()}});
    auto args = make<DomContentLoadedArgs>(id);
    domContentLoaded_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::dialog(const Json& given, std::function<void(Json)> done) {
    // {"dialog": KIND, "message": ..., "default": ...}, or {"dialog": {"kind": KIND, "text": ..., "default": ...}}.
    Json step = given;
    if (given["dialog"].is_object()) {
        const Json& asked = given["dialog"];
        step["dialog"] = asked.value("kind", "alert");
        step["message"] = asked.value("text", "");
        step["default"] = asked.value("default", "");
    }
    const std::string name = step["dialog"].get<std::string>();
    const auto kind = name == "alert"     ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT
                      : name == "prompt"  ? COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT
                                          : COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM;
    if (defaultDialogs()) {
        writeLog(Json{{"event", "RuntimeDialog"}, {"view", index_}, {"kind", name}});
        done(Json{{"raised", false}});
        return;
    }
    if (scriptDialog_.empty()) {
        done(Json{{"raised", false}});
        return;
    }
    auto args = make<ScriptDialogArgs>(kind, source_, widen(step.value("message", "")), widen(step.value("default", "")));
    writeLog(Json{{"event", "ScriptDialogOpening"}, {"view", index_}, {"kind", name}, {"uri", narrow(source_.c_str())}});
    scriptDialog_.raise(static_cast<ICoreWebView2*>(this), args.get());
    Com<WebView> self = Com<WebView>::retain(this);
    // The page's script waits for the answer; the steps go on meanwhile (the user answers in one).
    args->whenSettled("ScriptDialogOpening", [self, args, name] {
        writeLog(Json{{"event", "ScriptDialogAnswered"}, {"view", self->index_}, {"kind", name}, {"accepted", args->accepted},
                      {"resultText", narrow(args->resultText.c_str())}});
    });
    done(Json{{"raised", true}});
}

bool WebView::commit(UINT64 id, const std::wstring& uri, const NavigationPlan& plan) {
    // Replaced meanwhile, or the web view closed.
    if (pending_ != id || controller_->closedByProgram()) return false;
    pending_.reset();
    const bool replace = plan.reload || plan.historyEntry || source_ == uri;
    if (plan.historyEntry && *plan.historyEntry < history_.size()) current_ = *plan.historyEntry;
    unloadDocument();
    beforeUnload_ = plan.beforeUnload;
    Com<WebView> self = Com<WebView>::retain(this);
    if (source_ != uri) {
        source_ = uri;
        writeLog(Json{{"event", "SourceChanged"}, {"view", index_}, {"uri", narrow(uri.c_str())}});
        auto args = make<SourceChangedArgs>();
        sourceChanged_.raise(static_cast<ICoreWebView2*>(this), args.get());
    }
    ++document_;
    writeLog(Json{{"event", "ContentLoading"}, {"view", index_}, {"id", id}, {"document", document_},
                  {"uri", narrow(uri.c_str())}});
    if (lastServed_ && lastServedBody_.find("<h1>") != std::string::npos) {
        // A page of the program's own making (not one of its assets): what it says, and its text
        // beside the log.
        const std::size_t open = lastServedBody_.find("<h1>") + 4;
        const std::string heading = plainText(lastServedBody_.substr(open, lastServedBody_.find("</h1>", open) - open));
        std::string saved;
        if (std::wstring path = environmentText(L"WV2_DOUBLE_LOG"); !path.empty()) {
            if (index_ > 0) path += L".view-" + std::to_wstring(index_);
            path += L".document-" + std::to_wstring(++documentsServed_) + L".html";
            if (FILE* file = _wfopen(path.c_str(), L"wb")) {
                std::fwrite(lastServedBody_.data(), 1, lastServedBody_.size(), file);
                std::fclose(file);
                saved = narrow(path.c_str());
            }
        }
        writeLog(Json{{"event", "ProgramPage"}, {"view", index_}, {"document", document_}, {"uri", narrow(uri.c_str())},
                      {"heading", heading}, {"savedAs", saved}});
    }
    // A document given as text has an entry of its own (its address is the engine's).
    entered(uri, lastServed_ && lastServedBody_.find("<h1>") != std::string::npos ? "program page" : "page", replace);
    auto loading = make<ContentLoadingArgs>(id, false);
    contentLoading_.raise(static_cast<ICoreWebView2*>(this), loading.get());
    // A document leaves the page's full screen, and its title is its own.
    fullScreen_ = false;
    title_ = plan.title ? std::optional(widen(*plan.title)) : std::nullopt;
    titleChanged_.raise(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
    // Scripts the program ran after the navigation started run in the new document.
    for (auto& run : std::exchange(atCommit_, {})) run();
    if (auto onDocument = std::exchange(onDocument_, nullptr)) onDocument(uri);
    if (plan.paintAfter == 0) {
        domContentLoaded(id);
        completed(id, true);
        return true;
    }
    // A slow page: parsed, and so painted, only later.
    after(plan.paintAfter, [self, id, document = document_] {
        if (self->document_ != document || self->controller_->closedByProgram()) return;
        self->domContentLoaded(id);
        self->completed(id, true);
    });
    return true;
}

void WebView::completed(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
    // Cancelled (by the program, or replaced by a later navigation), failed, or a success.
    Json line{{"event", "NavigationCompleted"}, {"view", index_}, {"id", id}, {"success", success}};
    if (!success) line["status"] = errorStatusName(status);
    writeLog(line);
    auto args = make<NavigationCompletedArgs>(id, success, success ? COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN : status);
    navigationCompleted_.raise(static_cast<ICoreWebView2*>(this), args.get());
}

void WebView::navigateAsPage(const std::string& uri, bool userInitiated, bool frame, NavigationPlan plan,
                             std::function<void(bool)> done) {
    const std::vector<std::wstring> redirects = plan.redirects;
    if (!frame) {
        startNavigation(widen(uri), userInitiated, std::move(done), std::move(plan));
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

HRESULT WebView::add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler, EventRegistrationToken* token) {
    return sourceChanged_.add("add_SourceChanged", handler, token);
}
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
HRESULT WebView::remove_NavigationCompleted(EventRegistrationToken token) {
    return navigationCompleted_.remove("remove_NavigationCompleted", token);
}
HRESULT WebView::add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler* handler, EventRegistrationToken* token) {
    return domContentLoaded_.add("add_DOMContentLoaded", handler, token);
}
HRESULT WebView::remove_DOMContentLoaded(EventRegistrationToken token) {
    return domContentLoaded_.remove("remove_DOMContentLoaded", token);
}
HRESULT WebView::add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* handler, EventRegistrationToken* token) {
    return scriptDialog_.add("add_ScriptDialogOpening", handler, token);
}
HRESULT WebView::remove_ScriptDialogOpening(EventRegistrationToken token) {
    return scriptDialog_.remove("remove_ScriptDialogOpening", token);
}

HRESULT WebView::Stop() {
    logCall("Stop", Json{{"view", index_}, {"t", sinceStart()}});
    // The navigation on its way ends, cancelled.
    if (auto stopped = std::exchange(pending_, std::nullopt)) {
        Com<WebView> self = Com<WebView>::retain(this);
        post([self, id = *stopped] { self->completed(id, false); });
    }
    return S_OK;
}

HRESULT WebView::add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* handler, EventRegistrationToken* token) {
    return downloadStarting_.add("add_DownloadStarting", handler, token);
}
HRESULT WebView::remove_DownloadStarting(EventRegistrationToken token) {
    return downloadStarting_.remove("remove_DownloadStarting", token);
}

}  // namespace wv2double
