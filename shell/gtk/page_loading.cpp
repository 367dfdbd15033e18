#include "page_loading.hpp"

#include <chrono>
#include <cstdio>
#include <string>
#include <memory>
#include <optional>

#include "chrome_style.hpp"
#include "gobject_ptr.hpp"
#include "loop_timer.hpp"
#include "network_watch.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/load_failure.hpp"
#include "webview_shell/load_retry.hpp"
#include "webview_shell/load_watch.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/wait_clock.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kIndicatorKey = "wvs-loading-indicator";
constexpr const char* kStateKey = "wvs-page-loading";
constexpr guint kPulseMs = 100;

// Said on standard error without the path and query, which may hold what is nobody else's business.
std::string originOf(const std::string& address) { return documentOrigin(address).value_or("an address"); }

struct LoadState {
    WebKitWebView* view = nullptr;  // the owner
    GtkWidget* indicator = nullptr;
    std::string productName;
    LoadWatch watch;
    LoopTimer watchTimer{[this] { watchDue(); }};
    LoadRetry retry;
    LoopTimer retryTimer{[this] { retryDue(); }};
    int networkListener = 0;
    guint pulse = 0;  // the indicator's steps while it moves to and fro
    // The failure the program's page shows in the view, while it does.
    std::optional<LoadFailure> shown;
    // The next document to commit is that page.
    bool errorPageCommitting = false;
    // The load being stopped ran out of time: its cancellation is a time-out.
    bool gaveUp = false;
    // The main document's request on its way, for whether it sent a form.
    std::string requestUri;
    bool requestPosts = false;

    void rearmWatch() { watchTimer.set(watch.due()); }
    void rearmRetry() { retryTimer.set(retry.due()); }

    ~LoadState() {
        NetworkWatch::instance().drop(networkListener);
        stopPulse();
    }

    // Until the document's response comes, the engine's estimate stands still at its first step:
    // the bar moves to and fro instead, so that a long wait never looks like a stuck one.
    void showIndicator(bool shown) {
        if (!indicator) return;
        if (!shown) {
            stopPulse();
            gtk_widget_hide(indicator);
            return;
        }
        if (!pulse) pulse = g_timeout_add(kPulseMs, &LoadState::pulseStep, this);
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(indicator));
        gtk_widget_show(indicator);
    }

    void progressed() {
        if (!indicator || !watch.indicatorShown()) return;
        const double progress = webkit_web_view_get_estimated_load_progress(view);
        if (!watch.awaitingResponse() && progress > 0) {
            stopPulse();
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(indicator), progress);
        }
    }

    static gboolean pulseStep(gpointer data) {
        auto* self = static_cast<LoadState*>(data);
        gtk_progress_bar_pulse(GTK_PROGRESS_BAR(self->indicator));
        return G_SOURCE_CONTINUE;
    }

    void stopPulse() {
        if (pulse) g_source_remove(std::exchange(pulse, 0));
    }

    void watchDue() {
        switch (watch.fire(WaitClock::now())) {
            case LoadWatch::Action::ShowIndicator: showIndicator(true); break;
            case LoadWatch::Action::GiveUp:
                // The engine reports the stop as a cancelled load, which is then this time-out.
                gaveUp = true;
                webkit_web_view_stop_loading(view);
                break;
            case LoadWatch::Action::None: break;
        }
        rearmWatch();
    }

    void tryAgain() {
        std::fprintf(stderr, "trying a page of %s again\n", shown ? originOf(shown->address).c_str() : "the window");
        // From the error page, a reload is the failed document's: it takes the error page's place in
        // the history, and a form goes again only through the engine's resubmission (and its question).
        webkit_web_view_reload(view);
    }

    void retryDue() {
        if (retry.timerFired(WaitClock::now())) tryAgain();
        rearmRetry();
    }

    void networkChanged(bool available) {
        if (available && retry.networkBack(WaitClock::now())) tryAgain();
        rearmRetry();
    }

    void visibilityChanged(bool visible) {
        if (retry.visibilityChanged(visible, WaitClock::now())) tryAgain();
        rearmRetry();
    }
};

LoadState* loadStateOf(WebKitWebView* view) { return findKept<LoadState>(view, kStateKey); }

std::optional<CertificateProblem> certificateProblem(GTlsCertificateFlags flags) {
    if (flags & G_TLS_CERTIFICATE_REVOKED) return CertificateProblem::Revoked;
    if (flags & G_TLS_CERTIFICATE_EXPIRED) return CertificateProblem::Expired;
    if (flags & G_TLS_CERTIFICATE_NOT_ACTIVATED) return CertificateProblem::NotYetValid;
    if (flags & G_TLS_CERTIFICATE_BAD_IDENTITY) return CertificateProblem::WrongName;
    if (flags & G_TLS_CERTIFICATE_UNKNOWN_CA) return CertificateProblem::UnknownIssuer;
    if (flags & G_TLS_CERTIFICATE_INSECURE) return CertificateProblem::Insecure;
    return CertificateProblem::Invalid;
}

// The engine's error for a window's document, sorted for the user; none for what is no failure to
// show (a load the user, the program or a newer load stopped, one handed to a download, one the
// navigation rule refused).
std::optional<LoadError> loadErrorOf(const GError* error) {
    if (error->domain == WEBKIT_NETWORK_ERROR) {
        if (error->code == WEBKIT_NETWORK_ERROR_CANCELLED) return std::nullopt;
        if (error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL || error->code == WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST)
            return std::nullopt;
        return LoadError::Other;
    }
    if (error->domain == WEBKIT_POLICY_ERROR || error->domain == WEBKIT_PLUGIN_ERROR || error->domain == WEBKIT_DOWNLOAD_ERROR)
        return std::nullopt;
    if (error->domain == G_RESOLVER_ERROR) return LoadError::NameNotResolved;
    if (error->domain == G_TLS_ERROR) return LoadError::Certificate;
    if (error->domain == G_IO_ERROR) {
        switch (error->code) {
            case G_IO_ERROR_CANCELLED: return std::nullopt;
            case G_IO_ERROR_CONNECTION_REFUSED:
            case G_IO_ERROR_HOST_UNREACHABLE: return LoadError::CannotConnect;
            case G_IO_ERROR_NETWORK_UNREACHABLE: return LoadError::Offline;
            case G_IO_ERROR_TIMED_OUT: return LoadError::TimedOut;
            case G_IO_ERROR_CONNECTION_CLOSED:  // also the broken pipe
            case G_IO_ERROR_PARTIAL_INPUT: return LoadError::ConnectionLost;
            case G_IO_ERROR_HOST_NOT_FOUND: return LoadError::NameNotResolved;
            default: return LoadError::CannotConnect;
        }
    }
    return LoadError::Other;
}

// Shows the program's page in the failed document's place, under its address: called from the
// engine's failure signals, the history keeps one entry for it, which the document takes back when
// it loads.
void showFailure(LoadState& state, LoadFailure failure) {
    const bool network = NetworkWatch::instance().available();
    const std::string page = loadFailedPage(failure, state.productName, network);
    std::fprintf(stderr, "could not load a page of %s: %s (%s)\n", originOf(failure.address).c_str(),
                 describeLoadFailure(failure, state.productName, network).heading.c_str(), failure.engineReason.c_str());
    state.errorPageCommitting = true;
    webkit_web_view_load_alternate_html(state.view, page.c_str(), failure.address.c_str(), nullptr);
    state.retry.failed(retriesByItself(failure), WaitClock::now());
    state.shown = std::move(failure);
    state.rearmRetry();
}

void onResourceLoadStarted(WebKitWebView* view, WebKitWebResource* resource, WebKitURIRequest* request, gpointer) {
    guardedCallback([&] {
        LoadState* state = loadStateOf(view);
        if (!state || resource != webkit_web_view_get_main_resource(view)) return;
        const char* uri = webkit_uri_request_get_uri(request);
        state->requestUri = uri ? uri : "";
        state->requestPosts = g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0;
    });
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guardedCallback([&] {
        LoadState* state = loadStateOf(view);
        if (!state) return;
        const auto now = WaitClock::now();
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                state->gaveUp = false;
                state->watch.started(now);
                break;
            case WEBKIT_LOAD_REDIRECTED: state->watch.redirected(now); break;
            case WEBKIT_LOAD_COMMITTED:
                state->watch.responded();
                state->progressed();
                // The engine tells of no first paint; the committed document paints next.
                state->watch.painted();
                state->showIndicator(false);
                if (std::exchange(state->errorPageCommitting, false)) break;
                // A document of its own: the failure is over, whichever way the user went on.
                state->shown.reset();
                state->retry.settled();
                state->rearmRetry();
                break;
            case WEBKIT_LOAD_FINISHED:
                state->watch.ended();
                state->showIndicator(false);
                break;
        }
        state->rearmWatch();
    });
}

gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            LoadState* state = loadStateOf(view);
            if (!state || !error) return FALSE;
            std::optional<LoadError> kind = loadErrorOf(error);
            // The watch stopped a load that had no answer: the cancellation is its time-out.
            if (std::exchange(state->gaveUp, false) && error->domain == WEBKIT_NETWORK_ERROR &&
                error->code == WEBKIT_NETWORK_ERROR_CANCELLED)
                kind = LoadError::TimedOut;
            if (!kind) return FALSE;
            LoadFailure failure;
            failure.error = *kind;
            failure.address = uri ? uri : "";
            failure.engineReason = *kind == LoadError::TimedOut && error->code == WEBKIT_NETWORK_ERROR_CANCELLED
                                       ? "No response within " + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                                                                     LoadWatch::kResponseLimit).count()) +
                                             " seconds"
                                       : std::string(error->message);
            failure.sentForm = state->requestPosts && state->requestUri == failure.address;
            showFailure(*state, std::move(failure));
            return TRUE;
        },
        gboolean{FALSE});
}

gboolean onTlsErrors(WebKitWebView* view, const char* uri, GTlsCertificate*, GTlsCertificateFlags errors, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            LoadState* state = loadStateOf(view);
            if (!state) return FALSE;
            LoadFailure failure;
            failure.error = LoadError::Certificate;
            failure.certificate = certificateProblem(errors);
            failure.address = uri ? uri : "";
            failure.engineReason = "Unacceptable TLS certificate";
            failure.sentForm = state->requestPosts && state->requestUri == failure.address;
            showFailure(*state, std::move(failure));
            return TRUE;
        },
        gboolean{FALSE});
}

// The error page's way on is the user's click on its link: a reload of the failed document, or for
// a form a step back to it.
// Connected after the navigation rule's handler, so it sees only what the rule lets through.
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            LoadState* state = loadStateOf(view);
            if (!state || !state->shown || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            if (!uri || !isTryAgain(state->shown->address, uri)) return FALSE;
            webkit_policy_decision_ignore(decision);
            // A form is sent again only by the user, from the form: the engine would load its error
            // page again without the form's data.
            if (state->shown->sentForm) webkit_web_view_go_back(view);
            else state->tryAgain();
            return TRUE;
        },
        gboolean{FALSE});
}

void onProgress(WebKitWebView* view, GParamSpec*, gpointer) {
    guardedCallback([&] {
        if (LoadState* state = loadStateOf(view)) state->progressed();
    });
}

// Shown and not minimised: a hidden window tries nothing until it shows again.
void onWindowState(GtkWidget* window, GdkEvent*, gpointer view) {
    guardedCallback([&] {
        LoadState* state = loadStateOf(WEBKIT_WEB_VIEW(view));
        if (!state) return;
        GdkWindow* native = gtk_widget_get_window(window);
        const bool iconified = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_ICONIFIED);
        state->visibilityChanged(gtk_widget_get_mapped(window) && !iconified);
    });
}

gboolean onWindowEvent(GtkWidget* window, GdkEvent* event, gpointer view) {
    onWindowState(window, event, view);
    return FALSE;
}

}  // namespace

GtkWidget* withLoadingIndicator(WebKitWebView* view) {
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_widget_set_halign(bar, GTK_ALIGN_FILL);
    gtk_widget_set_can_focus(bar, FALSE);
    gtk_widget_set_no_show_all(bar, TRUE);
    addChromeClass(bar, "wvs-loading");
    // Screen readers hear that the page is loading; the pointer goes through to the page.
    atk_object_set_name(gtk_widget_get_accessible(bar), "Loading");
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay), bar, TRUE);
    g_object_set_data(G_OBJECT(view), kIndicatorKey, bar);
    return overlay;
}

void watchPageLoads(GtkWindow* window, WebKitWebView* view, const std::string& productName) {
    auto state = std::make_unique<LoadState>();
    state->view = view;
    state->indicator = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(view), kIndicatorKey));
    state->productName = productName;
    LoadState* raw = state.get();
    state->networkListener = NetworkWatch::instance().listen([raw](bool available) { raw->networkChanged(available); });
    keepOn(view, kStateKey, std::move(state));
    NetworkWatch::instance().start();
    g_signal_connect(view, "resource-load-started", G_CALLBACK(onResourceLoadStarted), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(onTlsErrors), nullptr);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(view, "notify::estimated-load-progress", G_CALLBACK(onProgress), nullptr);
    g_signal_connect_object(window, "window-state-event", G_CALLBACK(onWindowEvent), view, GConnectFlags{});
    g_signal_connect_object(window, "map-event", G_CALLBACK(onWindowEvent), view, GConnectFlags{});
    g_signal_connect_object(window, "unmap-event", G_CALLBACK(onWindowEvent), view, GConnectFlags{});
}

}  // namespace wvs::gtk
