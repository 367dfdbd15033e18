// A window's document as the user waits on it, and its close. The engine reports no progress and
// no first paint: the loading indicator shows when a main-frame navigation has not reached its
// DOMContentLoaded half a second after it started (the document is parsed then, and painted at
// the engine's next frame), and a navigation that has not committed a minute after its last
// request is stopped. A navigation that fails (NavigationCompleted's WebErrorStatus) leaves the
// engine's error page at the failed address, as the current history entry: the program reloads
// that entry and answers the reload's document request with its own page, so that the entry holds
// the program's page and Back goes to where the user was; its retries reload the entry from the
// network. The engine runs a page's beforeunload only when the page is left, not when its
// controller closes: a close first leaves the page for about:blank, and the page's question comes
// as a ScriptDialogOpening the program answers with its own window (the engine's dialogs are off,
// so the page's alert, confirm and prompt get the program's windows too).
#include "webview2_parts.hpp"

#include <cstdio>

#include "ui_queue.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/host_display.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/wait_clock.hpp"
#include "win32_util.hpp"

namespace wvs::win32 {
namespace {

struct Sorted {
    LoadError error;
    std::optional<CertificateProblem> certificate;
};

// What the engine's status says happened, for a failure the program's page is for. None for a
// navigation that did not fail for the user: cancelled (by the program, or replaced), asking for
// credentials, or any other (a server's own error page, with its 4xx status, is the server's page).
std::optional<Sorted> sortStatus(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    switch (status) {
        case COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT:
        case COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE: return Sorted{LoadError::CannotConnect, {}};
        case COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED: return Sorted{LoadError::NameNotResolved, {}};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET: return Sorted{LoadError::ConnectionLost, {}};
        case COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT: return Sorted{LoadError::TimedOut, {}};
        case COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED: return Sorted{LoadError::Offline, {}};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT:
            return Sorted{LoadError::Certificate, CertificateProblem::WrongName};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED:
            return Sorted{LoadError::Certificate, CertificateProblem::Expired};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED:
            return Sorted{LoadError::Certificate, CertificateProblem::Revoked};
        case COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID:
        case COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS:
            return Sorted{LoadError::Certificate, CertificateProblem::Invalid};
        case COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE:
        case COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED:
        case COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR: return Sorted{LoadError::Other, {}};
        default: return std::nullopt;
    }
}

// The engine's name for its status, in small print on the program's page.
std::string statusName(COREWEBVIEW2_WEB_ERROR_STATUS status) {
    static const std::map<COREWEBVIEW2_WEB_ERROR_STATUS, const char*> names{
        {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, "CANNOT_CONNECT"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, "SERVER_UNREACHABLE"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, "HOST_NAME_NOT_RESOLVED"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, "CONNECTION_ABORTED"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, "CONNECTION_RESET"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, "TIMEOUT"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, "DISCONNECTED"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_COMMON_NAME_IS_INCORRECT, "CERTIFICATE_COMMON_NAME_IS_INCORRECT"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, "CERTIFICATE_EXPIRED"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_REVOKED, "CERTIFICATE_REVOKED"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, "CERTIFICATE_IS_INVALID"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CLIENT_CERTIFICATE_CONTAINS_ERRORS, "CLIENT_CERTIFICATE_CONTAINS_ERRORS"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, "ERROR_HTTP_INVALID_SERVER_RESPONSE"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_REDIRECT_FAILED, "REDIRECT_FAILED"},
        {COREWEBVIEW2_WEB_ERROR_STATUS_UNEXPECTED_ERROR, "UNEXPECTED_ERROR"},
    };
    const auto found = names.find(status);
    return std::string("WebView2 error ") + (found == names.end() ? "UNKNOWN" : found->second);
}

std::string withoutFragment(const std::string& address) { return address.substr(0, address.find('#')); }

std::string source(const PageLink& link) {
    LPWSTR current = nullptr;
    link.webView->get_Source(&current);
    CoTaskString owned(current);
    return current ? narrow(current) : std::string();
}

std::string productName(const PageLink& link) {
    auto state = link.owner.lock();
    if (!state) return {};
    return state->app->config.productName.value_or(state->app->config.identifier);
}

Theme themeOf(const PageLink& link) {
    auto state = link.owner.lock();
    return state ? state->theme : Theme::Light;
}

bool networkAvailable(const PageLink& link) { return !link.network || link.network->available(); }

// Runs `fire` on the link at `due` on the wait clock, unless the timer count `counter` gives has
// moved on by then.
using Counter = int& (*)(PageLink&);
int& retryCounter(PageLink& link) { return link.load.retryTimer; }
int& watchCounter(PageLink& link) { return link.load.watchTimer; }
int& closeCounter(PageLink& link) { return link.close.timer; }

void at(PageLink& link, Counter counter, std::optional<WaitClock::Clock::time_point> due, std::function<void(PageLink&)> fire) {
    const int mine = ++counter(link);
    if (!due) return;
    const WeakLink weak = link.shared_from_this();
    runAfter(WaitClock::realDelay(*due), [weak, mine, fire = std::move(fire), counter] {
        auto live = weak.lock();
        if (live && counter(*live) == mine) fire(*live);
    });
}

// A navigation of the program's own: told apart from the page's when it starts.
void ownNavigation(PageLink& link, const std::string& address) {
    link.load.ownNext = true;
    // The engine's error page is the current entry at the address: reloaded, it keeps its place in
    // the history; otherwise (a navigation given up before it committed) the address is a new one.
    if (withoutFragment(source(link)) == withoutFragment(address)) link.webView->Reload();
    else link.webView->Navigate(widen(address).c_str());
}

void filterFor(PageLink& link, const std::string& address, bool add) {
    const std::wstring uri = widen(withoutFragment(address));
    if (auto v22 = link.webView.as<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
        if (add)
            v22->AddWebResourceRequestedFilterWithRequestSourceKinds(uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT,
                                                                     COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
        else
            v22->RemoveWebResourceRequestedFilterWithRequestSourceKinds(
                uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    } else if (add) {
        link.webView->AddWebResourceRequestedFilter(uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    } else {
        link.webView->RemoveWebResourceRequestedFilter(uri.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
    }
}

void retryNow(PageLink& link);

void armRetry(PageLink& link) {
    at(link, retryCounter, link.load.retry.due(), [](PageLink& live) {
        if (live.load.retry.timerFired(WaitClock::now())) retryNow(live);
        armRetry(live);
    });
}

// The program's page goes in the failed document's place: its request is answered by the program.
void showFailure(PageLink& link) {
    if (!link.load.failure) return;
    const std::string address = link.load.failure->address;
    if (!std::exchange(link.load.serve, true)) filterFor(link, address, true);
    ownNavigation(link, address);
}

void retryNow(PageLink& link) {
    if (!link.load.failure || link.close.closing.closing()) return;
    if (std::exchange(link.load.serve, false)) filterFor(link, link.load.failure->address, false);
    std::fprintf(stderr, "web view %s: loading %s again\n", link.label.c_str(), link.load.failure->address.c_str());
    ownNavigation(link, link.load.failure->address);
}

void failed(PageLink& link, LoadFailure failure) {
    std::fprintf(stderr, "web view %s: %s did not load (%s)\n", link.label.c_str(), failure.address.c_str(),
                 failure.engineReason.c_str());
    link.load.retry.failed(retriesByItself(failure), WaitClock::now());
    link.load.failure = std::move(failure);
    const WeakLink weak = link.shared_from_this();
    // After the engine's handler: the program navigates.
    runLater([weak] {
        if (auto live = weak.lock()) showFailure(*live);
    });
    armRetry(link);
}

void armWatch(PageLink& link) {
    at(link, watchCounter, link.load.watch.due(), [](PageLink& live) {
        switch (live.load.watch.fire(WaitClock::now())) {
            case LoadWatch::Action::ShowIndicator:
                if (!live.load.indicator) live.load.indicator = std::make_unique<LoadingIndicator>(live.window);
                live.load.indicator->show(themeOf(live));
                break;
            case LoadWatch::Action::GiveUp: {
                // Nothing came back in a minute: the navigation is stopped, and the program's
                // page says the server took too long.
                const auto watched = live.load.watched ? live.load.navigations.find(*live.load.watched)
                                                       : live.load.navigations.end();
                LoadFailure failure;
                failure.error = LoadError::TimedOut;
                failure.address = watched != live.load.navigations.end() ? watched->second.address : source(live);
                failure.sentForm = watched != live.load.navigations.end() && watched->second.form;
                failure.engineReason = "no response within " +
                                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(LoadWatch::kResponseLimit).count()) +
                                       " seconds";
                live.load.watch.ended();
                live.load.watched.reset();
                if (live.load.indicator) live.load.indicator->hide();
                live.webView->Stop();
                failed(live, std::move(failure));
                return;
            }
            case LoadWatch::Action::None: break;
        }
        armWatch(live);
    });
}

void stopWatching(PageLink& link, UINT64 id) {
    if (link.load.watched != id) return;
    link.load.watched.reset();
    link.load.watch.ended();
    ++link.load.watchTimer;
    if (link.load.indicator) link.load.indicator->hide();
}

void finishClose(PageLink& link) {
    ++link.close.timer;
    if (auto close = std::exchange(link.close.closeNow, nullptr)) runLater(std::move(close));
}

// Waits `PageClosing`'s patience for the page to answer (or, once it let the close go, for it to
// unload), then closes.
void armPatience(PageLink& link, bool unloading) {
    const auto due = unloading ? std::optional(WaitClock::now() + PageClosing::kPatience) : link.close.closing.due();
    at(link, closeCounter, due, [unloading](PageLink& live) {
        if (unloading || live.close.closing.patienceEnded(WaitClock::now())) finishClose(live);
    });
}

// The dialog's answer goes to the engine, and the page's script goes on. `stopAsked`: the user
// ticked the offer to stop the page's dialogs.
void answerDialog(PageLink& link, bool accept, const std::string& text, bool stopAsked = false) {
    auto dialog = std::move(link.close.dialog);
    auto deferral = std::move(link.close.deferral);
    link.close.question.reset();
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    if (dialog && SUCCEEDED(dialog->get_Kind(&kind))) {
        if (accept && kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) dialog->put_ResultText(widen(text).c_str());
        if (accept) dialog->Accept();
        if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) link.close.pacing.closed(WaitClock::now(), stopAsked);
    }
    if (deferral) deferral->Complete();
}

bool waitsOnPageDialog(const PageLink& link) {
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    return link.close.dialog && SUCCEEDED(link.close.dialog->get_Kind(&kind)) && kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
}

// The user leaves the page while its dialog waits (the window's keys, its close): that dialog is
// answered as cancelled, and so are those the page raises on its way out.
void leaveDialog(PageLink& link) {
    link.close.pacing.leaving();
    if (waitsOnPageDialog(link)) answerDialog(link, false, {});
}

// The window's keys that leave the page, pressed in the page's dialog: the dialog goes first.
void dialogKeys(const WeakLink& weak, BrowserAction action) {
    auto link = weak.lock();
    if (!link) return;
    leaveDialog(*link);
    if (action == BrowserAction::Back) link->webView->GoBack();
    else if (action == BrowserAction::Forward) link->webView->GoForward();
    else link->webView->Reload();
}

void leaveAnswered(PageLink& link, bool leave) {
    const bool blank = link.close.blankRequested;
    answerDialog(link, leave, {});
    if (link.close.closing.answered(leave) == PageClosing::Step::Close) {
        // Leave: the page's navigation goes on; a close asked meanwhile ends with it.
        if (!blank) finishClose(link);
        else armPatience(link, true);
        return;
    }
    if (!leave && link.close.closeNow) {
        // Stay: the engine does not leave the page, and the close is off.
        if (std::exchange(link.close.blankRequested, false)) link.load.ownNext = false;
        link.close.closeNow = nullptr;
        ++link.close.timer;
    }
}

void showDialog(const std::shared_ptr<PageLink>& link, COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::string& uri,
                const std::string& message, const std::string& defaultText, bool offerToStop) {
    Question question;
    question.theme = themeOf(*link);
    const auto url = Url::parse(uri);
    // Named by the page's host as the origin bar names it: a page cannot pose as another.
    const std::string site = url && !url->host().empty() ? showHost(url->host()).text() : productName(*link);
    switch (kind) {
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD:
            // The program's words, never the page's.
            question.title = productName(*link);
            question.heading = std::string(kLeavePageQuestion);
            question.detail = std::string(kLeavePageDetail);
            question.buttons = {std::string(kLeavePage), std::string(kStayOnPage)};
            question.defaultButton = question.cancelButton = 1;
            break;
        case COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT:
            question.title = site;
            question.heading = site + " says";
            question.detail = message;
            question.buttons = {"OK"};
            break;
        default:
            question.title = site;
            question.heading = site + " says";
            question.detail = message;
            if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) question.field = defaultText;
            question.buttons = {"OK", "Cancel"};
            question.cancelButton = 1;
            break;
    }
    const WeakLink weak = link;
    if (kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) {
        // Alt+D ticks it.
        if (offerToStop) question.check = "&" + std::string(kStopDialogs);
        // The page waits on it, so the window's reload and history keys pressed here answer it first.
        question.windowKeys = [weak](BrowserAction action) { dialogKeys(weak, action); };
    }
    link->close.question = QuestionWindow::show(link->window, question, [weak, kind](const QuestionAnswer& answer) {
        auto live = weak.lock();
        if (!live) return;
        if (kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD) leaveAnswered(*live, answer.button == 0);
        else
            answerDialog(*live, kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT || answer.button == 0, answer.text, answer.checked);
    });
}

HRESULT onScriptDialog(const WeakLink& weak, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
    auto link = weak.lock();
    if (!link || !args) return S_OK;
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind{};
    if (FAILED(args->get_Kind(&kind))) return S_OK;
    LPWSTR uri = nullptr, message = nullptr, defaultText = nullptr;
    args->get_Uri(&uri);
    args->get_Message(&message);
    args->get_DefaultText(&defaultText);
    CoTaskString ownedUri(uri), ownedMessage(message), ownedDefault(defaultText);
    // The page's script waits for the answer, however long the user takes.
    ComPtr<ICoreWebView2Deferral> deferral;
    args->GetDeferral(deferral.put());
    // One at a time: the engine holds the page's script meanwhile; one that came anyway is dismissed.
    if (link->close.dialog) {
        if (deferral) deferral->Complete();
        return S_OK;
    }
    const bool leaveQuestion = kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD;
    // A page whose dialogs the user stopped, or one the user is leaving, gets its answers at once:
    // alert nothing, confirm false, prompt null, and its question before it is left is not asked.
    const auto decision = link->close.pacing.opening(WaitClock::now());
    if (leaveQuestion ? link->close.pacing.stopped() : !decision.show) {
        if (leaveQuestion) args->Accept();
        if (deferral) deferral->Complete();
        return S_OK;
    }
    link->close.dialog = ComPtr<ICoreWebView2ScriptDialogOpeningEventArgs>::retain(args);
    link->close.deferral = std::move(deferral);
    if (leaveQuestion) link->close.closing.pageAsked();
    // A window of the program's, after the engine's handler has returned.
    runLater([weak, kind, uri = uri ? narrow(uri) : std::string(), message = message ? narrow(message) : std::string(),
              defaultText = defaultText ? narrow(defaultText) : std::string(), offer = decision.offerToStop] {
        if (auto live = weak.lock(); live && live->close.dialog) showDialog(live, kind, uri, message, defaultText, offer);
    });
    return S_OK;
}

HRESULT onNavigationCompleted(const WeakLink& weak, ICoreWebView2NavigationCompletedEventArgs* args) {
    auto link = weak.lock();
    if (!link || !args) return S_OK;
    UINT64 id = 0;
    BOOL success = FALSE;
    COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
    args->get_NavigationId(&id);
    args->get_IsSuccess(&success);
    args->get_WebErrorStatus(&status);
    stopWatching(*link, id);
    if (link->close.blank == id) {
        // The page unloaded (its pagehide and unload ran): the window closes.
        finishClose(*link);
        return S_OK;
    }
    auto found = link->load.navigations.find(id);
    if (found == link->load.navigations.end()) return S_OK;
    const PageLoad::Started started = found->second;
    link->load.navigations.erase(found);
    if (success) {
        // The program's page keeps the failure (and its retries) going; any other document ends it.
        if (started.errorPage) return S_OK;
        if (link->load.failure) {
            if (std::exchange(link->load.serve, false)) filterFor(*link, link->load.failure->address, false);
            link->load.failure.reset();
        }
        link->load.retry.settled();
        ++link->load.retryTimer;
        return S_OK;
    }
    const auto sorted = sortStatus(status);
    if (!sorted || started.errorPage || link->close.closing.closing()) return S_OK;
    LoadFailure failure;
    failure.error = sorted->error;
    failure.certificate = sorted->certificate;
    failure.address = started.address.empty() ? source(*link) : started.address;
    failure.engineReason = statusName(status);
    failure.sentForm = started.form;
    failed(*link, std::move(failure));
    return S_OK;
}

HRESULT onDomContentLoaded(const WeakLink& weak, ICoreWebView2DOMContentLoadedEventArgs* args) {
    auto link = weak.lock();
    if (!link || !args) return S_OK;
    UINT64 id = 0;
    args->get_NavigationId(&id);
    if (link->load.watched != id) return S_OK;
    // Parsed: the engine paints it at its next frame.
    link->load.watch.painted();
    if (link->load.indicator) link->load.indicator->hide();
    armWatch(*link);
    return S_OK;
}

// Whether the navigation's request sends a form: the engine gives a navigation's request headers
// but not its method, and a form's POST carries its body's media type, which no GET has.
bool sendsForm(ICoreWebView2NavigationStartingEventArgs* args) {
    ComPtr<ICoreWebView2HttpRequestHeaders> headers;
    BOOL has = FALSE;
    return SUCCEEDED(args->get_RequestHeaders(headers.put())) && headers &&
           SUCCEEDED(headers->Contains(L"Content-Type", &has)) && has;
}

}  // namespace

HRESULT applyLoading(const std::shared_ptr<PageLink>& link) {
    const WeakLink weak = link;
    Registrations& handlers = link->handlers;
    HRESULT result = handlers.listen(
        link->webView, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
        makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [weak](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                return guardedCallback([&] { return onNavigationCompleted(weak, args); }, S_OK);
            }));
    if (FAILED(result)) return result;
    result = handlers.listen(link->webView, &ICoreWebView2::add_ScriptDialogOpening, &ICoreWebView2::remove_ScriptDialogOpening,
                             makeHandler<ICoreWebView2ScriptDialogOpeningEventHandler>(
                                 IID_ICoreWebView2ScriptDialogOpeningEventHandler,
                                 [weak](ICoreWebView2*, ICoreWebView2ScriptDialogOpeningEventArgs* args) {
                                     return guardedCallback([&] { return onScriptDialog(weak, args); }, S_OK);
                                 }));
    if (FAILED(result)) return result;
    // Only with the handler in place: the page's dialogs are the program's from now on (the setting
    // holds for the documents loaded after it).
    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(result = link->webView->get_Settings(settings.put())) || !settings ||
        FAILED(result = settings->put_AreDefaultScriptDialogsEnabled(FALSE)))
        return FAILED(result) ? result : E_POINTER;
    // Without it the indicator goes when the navigation completes.
    if (auto second = link->webView.as<ICoreWebView2_2>(IID_ICoreWebView2_2))
        handlers.listen(second, &ICoreWebView2_2::add_DOMContentLoaded, &ICoreWebView2_2::remove_DOMContentLoaded,
                        makeHandler<ICoreWebView2DOMContentLoadedEventHandler>(
                            IID_ICoreWebView2DOMContentLoadedEventHandler,
                            [weak](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs* args) {
                                return guardedCallback([&] { return onDomContentLoaded(weak, args); }, S_OK);
                            }));
    if (link->network)
        link->load.stopListening = link->network->onBack([weak] {
            auto live = weak.lock();
            if (live && live->load.retry.networkBack(WaitClock::now())) {
                retryNow(*live);
                armRetry(*live);
            }
        });
    return S_OK;
}

bool loadStarting(PageLink& link, ICoreWebView2NavigationStartingEventArgs* args, UINT64 id, const std::string& address) {
    BOOL redirected = FALSE;
    args->get_IsRedirected(&redirected);
    PageLoad& load = link.load;
    if (redirected) {
        if (auto found = load.navigations.find(id); found != load.navigations.end()) found->second.address = address;
        if (load.watched == id) {
            load.watch.redirected(WaitClock::now());
            armWatch(link);
        }
        return false;
    }
    const bool own = std::exchange(load.ownNext, false);
    if (link.close.blankRequested && address == "about:blank") {
        // The page let the close go (it asked nothing, or the user said to leave): it unloads.
        link.close.blankRequested = false;
        link.close.blank = id;
        link.close.closing.pageAgreed();
        armPatience(link, true);
        return false;
    }
    // The program's page's way on: "Try again" is a reload of the failed document, never a new one;
    // "Back to the form" (a form that was not sent) a step back to it, from where the user sends it
    // again: the engine loads an error page again without the form's data.
    if (!own && load.failure && isTryAgain(load.failure->address, address)) {
        const WeakLink weak = link.shared_from_this();
        const bool toTheForm = load.failure->sentForm;
        runLater([weak, toTheForm] {
            auto live = weak.lock();
            if (!live) return;
            if (toTheForm) live->webView->GoBack();
            else retryNow(*live);
        });
        return true;
    }
    PageLoad::Started started{.address = address, .form = sendsForm(args), .own = own};
    load.navigations[id] = started;
    // The program's own page is no wait of the user's.
    if (own && load.serve) return false;
    load.watched = id;
    load.watch.started(WaitClock::now());
    armWatch(link);
    return false;
}

bool loadCommitted(PageLink& link, ICoreWebView2ContentLoadingEventArgs* args, UINT64 id) {
    BOOL errorPage = FALSE;
    if (args) args->get_IsErrorPage(&errorPage);
    bool programsPage = false;
    auto found = link.load.navigations.find(id);
    if (found != link.load.navigations.end()) programsPage = found->second.errorPage = std::exchange(link.load.served, false);
    // A response came: the minute's limit is over (the engine's own error page counts too).
    if (link.load.watched == id) {
        link.load.watch.responded();
        armWatch(link);
    }
    // The page's dialogs start afresh with its next document.
    link.close.pacing.documentCommitted();
    return errorPage != FALSE || programsPage;
}

bool leavingPage(PageLink& link) {
    const bool waited = waitsOnPageDialog(link);
    leaveDialog(link);
    return waited;
}

bool pageDialogOpen(const PageLink& link) { return waitsOnPageDialog(link); }

std::optional<std::string> failurePageFor(PageLink& link, const std::string& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    PageLoad& load = link.load;
    if (!load.serve || !load.failure || context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT ||
        withoutFragment(uri) != withoutFragment(load.failure->address))
        return std::nullopt;
    load.serve = false;
    load.served = true;
    filterFor(link, load.failure->address, false);
    return loadFailedPage(*load.failure, productName(link), networkAvailable(link));
}

void requestClose(const std::shared_ptr<PageLink>& link, std::function<void()> close) {
    // Nothing to ask: no page yet (a popup whose document became a download).
    if (!link->documents.hasDocument()) {
        close();
        return;
    }
    PageClose& state = link->close;
    // A page waiting on its alert, confirm or prompt could not answer: the dialog is answered as
    // cancelled (and the page's further ones on its way out), then the page is asked as ever.
    leaveDialog(*link);
    switch (state.closing.requested(WaitClock::now())) {
        case PageClosing::Step::Close:
            // Asked again while the page is asked: the user means it.
            if (state.dialog) answerDialog(*link, false, {});
            state.closeNow = nullptr;
            ++state.timer;
            close();
            return;
        case PageClosing::Step::AskPage:
            state.closeNow = std::move(close);
            if (state.question) {
                // The page is asking already, for a navigation of its own: that question is the close's.
                state.closing.pageAsked();
                return;
            }
            state.blankRequested = true;
            link->load.ownNext = true;
            link->webView->Navigate(L"about:blank");
            armPatience(*link, false);
            return;
        case PageClosing::Step::Nothing: return;
    }
}

void visibilityChanged(PageLink& link, bool visible) {
    if (link.load.retry.visibilityChanged(visible, WaitClock::now())) retryNow(link);
    armRetry(link);
}

}  // namespace wvs::win32
