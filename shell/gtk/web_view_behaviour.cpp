#include "web_view_behaviour.hpp"

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "browser_keys.hpp"
#include "context_menu.hpp"
#include "gobject_ptr.hpp"
#include "page_close.hpp"
#include "print_dialog.hpp"
#include "question.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/origin_bar.hpp"
#include "webview_shell/permission_answers.hpp"
#include "webview_shell/popup_window.hpp"
#include "webview_shell/recovery_budget.hpp"
#include "webview_shell/url.hpp"

namespace wvs::gtk {
namespace {

// Per-view state, owned by the web view through its data.
struct ViewState {
    std::string label;
    const BehaviourHost* host = nullptr;
    int popups = 0;
    // The origin of the main frame's committed document, the one whose script runs: while a
    // navigation is on its way the web view's address already names where it goes.
    std::optional<std::string> documentOrigin;
    RecoveryBudget recoveries;
    // The page is being loaded again after its web process died: a form it came from is not sent again.
    bool recovering = false;
    // A load that would send a form again waits for the user's word, one question per view.
    GObjectPtr<WebKitPolicyDecision> resend;
    GtkWidget* resendQuestion = nullptr;  // owned by the toolkit until answered
    // The open permission prompts, by their question (the site and what it asks for), each with
    // the engine's requests it answers.
    PermissionPrompts<GObjectPtr<WebKitPermissionRequest>> prompts;
};

constexpr const char* kStateKey = "wvs-behaviour";

ViewState* stateOf(WebKitWebView* view) {
    return static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

GtkWindow* toplevelOf(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// At most one prompt per window, site and kind: a request while one is open waits for its answer.
// The prompt holds the requests until the user answers; one closed unanswered (or gone with its
// window) denies and is remembered as no answer.
void askUser(WebKitWebView* view, ViewState& state, WebKitPermissionRequest* request, const std::string& question,
             std::function<void(bool)> remember) {
    if (!state.prompts.ask(question, GObjectPtr<WebKitPermissionRequest>::retain(request))) return;
    ask(toplevelOf(view),
        Question{.title = std::string(kPermissionPromptTitle),
                 .text = question,
                 .decline = "_" + std::string(kDenyPermission),
                 .accept = "_" + std::string(kAllowPermission)},
        [view = GObjectPtr<WebKitWebView>::retain(view), question, remember = std::move(remember)](Answer answer) {
            ViewState* state = stateOf(view.get());
            if (!state) return;
            if (answer != Answer::Dismissed && remember) remember(answer == Answer::Accepted);
            for (const auto& request : state->prompts.settled(question)) {
                if (answer == Answer::Accepted) webkit_permission_request_allow(request.get());
                else webkit_permission_request_deny(request.get());
            }
        });
}

PermissionRequest describe(WebKitPermissionRequest* request) {
    using Type = PermissionRequest::Type;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) return {Type::Location};
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) return {Type::Notifications};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        return {Type::Media, webkit_user_media_permission_is_for_video_device(media) != FALSE,
                webkit_user_media_permission_is_for_audio_device(media) != FALSE,
                webkit_user_media_permission_is_for_display_device(media) != FALSE};
    }
    return {Type::Other};
}

// Notifications, location, camera, microphone and screen sharing are denied unless the user
// agrees; anything else a page asks for is denied. The answers that browsers remember
// (notifications, camera, microphone) are kept per origin: a page that has had its answer is not
// asked again. The origin is the asking document's.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            const auto question = permissionQuestion(describe(request));
            if (!question) {
                webkit_permission_request_deny(request);
                return TRUE;
            }
            ViewState* state = stateOf(view);
            if (!state) return FALSE;
            const std::optional<std::string>& origin = state->documentOrigin;
            PermissionMemory* memory = state->host ? state->host->permissions : nullptr;
            const std::vector<PermissionKind>& kinds = question->remembered;
            if (memory && origin && !kinds.empty()) {
                if (const auto known = memory->lookUp(*origin, kinds)) {
                    if (*known) webkit_permission_request_allow(request);
                    else webkit_permission_request_deny(request);
                    return TRUE;
                }
            }
            std::function<void(bool)> remember;
            if (memory && origin && !kinds.empty())
                remember = [memory, origin = *origin, kinds](bool granted) { memory->remember(origin, kinds, granted); };
            askUser(view, *state, request, permissionPromptText(origin.value_or("This page"), *question), std::move(remember));
            return TRUE;
        },
        gboolean{FALSE});  // unhandled: the engine denies
}

const NavigationRule& navigationRule() {
    static const NavigationRule rule(kSchemeLocalOrigin.origin);
    return rule;
}

// A window.open() without an address opens about:blank.
bool allowsTopLevel(const char* uri) {
    const std::string_view address = uri && *uri ? uri : "about:blank";
    return navigationRule().allows(NavigationRequest{address, NavigationTarget::TopLevel});
}

// A load that would send a form's data again (a reload of the page a form's POST gave, or a step
// back to it): the user says whether. A later attempt while the question is open takes the place of
// the one it held.
void askToResend(WebKitWebView* view, ViewState& state, WebKitPolicyDecision* decision) {
    if (state.resend) webkit_policy_decision_ignore(state.resend.get());
    state.resend = GObjectPtr<WebKitPolicyDecision>::retain(decision);
    if (state.resendQuestion) {
        gtk_window_present(GTK_WINDOW(state.resendQuestion));
        return;
    }
    const Question question{
        .title = "Reload",
        .text = "Send the form again?",
        .detail = "This page is the answer to a form. Loading it again sends the form's data again, which repeats "
                  "what the form did (an order, a payment, a message).",
        .decline = "_Cancel",
        .accept = "_Send again",
    };
    state.resendQuestion = ask(toplevelOf(view), question, [view = GObjectPtr<WebKitWebView>::retain(view)](Answer answer) {
        ViewState* state = stateOf(view.get());
        if (!state) return;
        state->resendQuestion = nullptr;
        const auto decision = std::move(state->resend);
        if (!decision) return;
        if (answer == Answer::Accepted) webkit_policy_decision_use(decision.get());
        else webkit_policy_decision_ignore(decision.get());
    });
}

// The main frame's document before it commits: its response is the first moment the engine says
// that a load is the main frame's. One the top-level rule refuses (a page sending its window to a
// blob: document of its own making) is ignored there, so none of its script runs. What the view
// cannot show is no document, and is left to the engine as before.
gboolean refuseMainDocument(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision) ||
        !webkit_response_policy_decision_is_mime_type_supported(decision))
        return FALSE;
    if (allowsTopLevel(webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision)))) return FALSE;
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    return guardedCallbackOr(
        [&]() -> gboolean {
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
                return refuseMainDocument(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
                return FALSE;
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = webkit_uri_request_get_uri(request);
            ViewState* state = stateOf(view);
            // The first navigation after a dead web process is the recovery's reload.
            const bool recovery = type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && state &&
                                  std::exchange(state->recovering, false);
            // A new window is a top-level document. For the others the engine does not say here
            // whether they load into the main frame or into a frame: the frame rule decides, and the
            // main frame's documents are held to the top-level rule at their response
            // (refuseMainDocument) and, for those that have none, when they commit (onLoadChanged).
            const bool allowed = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                                     ? allowsTopLevel(uri)
                                     : navigationRule().allows(NavigationRequest{uri ? uri : "", NavigationTarget::Frame});
            // Sending a form's data again: what the engine calls a resubmission (a reload or a step in
            // history to the page a form's POST gave), and a POST that is no form's submission (the
            // engine's own reload after its web process died).
            const WebKitNavigationType kind = webkit_navigation_action_get_navigation_type(action);
            const bool posts = g_strcmp0(webkit_uri_request_get_http_method(request), "POST") == 0;
            const bool resubmits = kind == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED ||
                                   (posts && kind != WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED);
            if (allowed && !resubmits) return FALSE;
            if (allowed && state && !recovery) {
                askToResend(view, *state, decision);
                return TRUE;
            }
            webkit_policy_decision_ignore(decision);
            // A recovery never sends a form again: the page's address is loaded without it.
            if (allowed && recovery) webkit_web_view_load_uri(view, uri);
            return TRUE;
        },
        // A decision that could not be made refuses.
        [&]() -> gboolean {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        });
}

// The main frame's document. The engine asks for navigation decisions without saying which frame
// navigates; a document whose response it asks about is held to the top-level rule there, before
// it commits. One that commits without that question and that the rule refuses is replaced at
// once by the page before it. (Top-level data: documents the engine refuses itself, before they
// load.)
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guardedCallback([&] {
        if (event != WEBKIT_LOAD_COMMITTED) return;
        const char* uri = webkit_web_view_get_uri(view);
        ViewState* state = stateOf(view);
        if (state) {
            // The question was about the page this document replaced.
            if (state->resendQuestion) gtk_widget_destroy(state->resendQuestion);
            state->recovering = false;
            state->recoveries.documentCommitted();
        }
        if (allowsTopLevel(uri)) {
            if (state) state->documentOrigin = documentOrigin(uri ? uri : "");
            return;
        }
        if (state) state->documentOrigin.reset();
        webkit_web_view_stop_loading(view);
        if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
        else webkit_web_view_load_uri(view, "about:blank");
    });
}

gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            ViewState* state = stateOf(view);
            DesktopNotifications* desktop = state && state->host ? state->host->notifications : nullptr;
            return desktop && desktop->show(notification);
        },
        gboolean{FALSE});
}

const char* terminationReason(WebKitWebProcessTerminationReason reason) {
    switch (reason) {
        case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
        case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "used more memory than it may";
        case WEBKIT_WEB_PROCESS_TERMINATED_BY_API: return "was ended";
    }
    return "ended";
}

// The engine's web process ended (crash, out of memory, killed): the page is loaded again, in a new
// process, unless that has happened too often of late; then the program's own page says so and
// lets the user try again.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
    guardedCallback([&] {
        ViewState* state = stateOf(view);
        const char* uri = webkit_web_view_get_uri(view);
        const std::string address = uri ? uri : "";
        // A print dialog of the page that was has nothing left to print.
        cancelWaitingPrint(view);
        const auto decision =
            state ? state->recoveries.processGone(RecoveryBudget::Clock::now()) : RecoveryBudget::Decision{};
        std::fprintf(stderr, "the web process of %s %s; %s\n", address.c_str(), terminationReason(reason),
                     decision.reload ? "loading the page again" : "not loading it again, it failed too often");
        if (decision.reload) {
            if (state) state->recovering = true;
            webkit_web_view_reload(view);
            return;
        }
        const std::string page = recoveryFailedPage(address, decision.errorPageReason);
        // Shown in the page's place, under its address, so that going back and forth stays as it was.
        webkit_web_view_load_alternate_html(view, page.c_str(), address.c_str(), nullptr);
    });
}

void onPopupReadyToShow(WebKitWebView* popup, gpointer) {
    guardedCallback([&] {
        GtkWindow* window = toplevelOf(popup);
        if (!window) return;
        GdkRectangle geometry{};
        webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
        if (geometry.width > 0 && geometry.height > 0) gtk_window_resize(window, geometry.width, geometry.height);
        gtk_widget_show_all(GTK_WIDGET(window));
        gtk_widget_grab_focus(GTK_WIDGET(popup));
    });
}

// A popup's title names its site before its page's title, so that a page cannot pose as another.
void onPopupTitle(WebKitWebView* popup, GParamSpec*, gpointer) {
    guardedCallback([&] {
        const char* uri = webkit_web_view_get_uri(popup);
        const char* title = webkit_web_view_get_title(popup);
        if (GtkWindow* window = toplevelOf(popup))
            gtk_window_set_title(window, popupTitle(uri ? uri : "", title ? title : "").c_str());
    });
}

// A popup that prints and closes (print(); close()) goes once its print has been handed over.
void closePopup(WebKitWebView* popup) {
    GtkWindow* window = toplevelOf(popup);
    if (!window) return;
    gtk_widget_hide(GTK_WIDGET(window));
    whenPrinted(popup, [window = GObjectPtr<GtkWidget>::retain(GTK_WIDGET(window))] {
        destroyWhenNoPrintWaits(window.get());
    });
}

void onPopupDestroyed(GtkWidget*, gpointer data) {
    guardedCallback([&] {
        auto* popup = static_cast<WebKitWebView*>(data);
        if (ViewState* state = stateOf(popup); state && state->host && state->host->detachPopup)
            state->host->detachPopup(popup);
    });
}

// A popup shares the opener's profile, process and page scripts, and keeps window.opener. A new
// window is a top-level document: an address the navigation rule refuses opens none.
GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer) {
    return guardedCallback(
        [&]() -> GtkWidget* {
            ViewState* state = stateOf(opener);
            if (!state) return nullptr;
            if (!allowsTopLevel(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
                return nullptr;
            auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
            GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
            if (GtkWindow* parent = toplevelOf(opener)) gtk_window_set_transient_for(GTK_WINDOW(window), parent);
            const char* requested = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            gtk_window_set_title(GTK_WINDOW(window), popupTitle(requested && *requested ? requested : "about:blank", "").c_str());
            gtk_window_set_default_size(GTK_WINDOW(window), kDefaultPopupWidth, kDefaultPopupHeight);
            gtk_container_add(GTK_CONTAINER(window), windowContent(GTK_WINDOW(window), popup, *state->host->chrome, true));
            const std::string label = popupLabel(state->label, ++state->popups);
            installWebViewBehaviour(popup, label, *state->host);
            if (state->host->attachPopup) state->host->attachPopup(popup, label);
            g_signal_connect(popup, "ready-to-show", G_CALLBACK(onPopupReadyToShow), nullptr);
            watchPageClose(GTK_WINDOW(window), popup, true, [popup] { closePopup(popup); });
            g_signal_connect(popup, "notify::title", G_CALLBACK(onPopupTitle), nullptr);
            g_signal_connect(popup, "notify::uri", G_CALLBACK(onPopupTitle), nullptr);
            g_signal_connect(window, "destroy", G_CALLBACK(onPopupDestroyed), popup);
            return GTK_WIDGET(popup);
        },
        static_cast<GtkWidget*>(nullptr));
}

}  // namespace

void installWebViewBehaviour(WebKitWebView* webView, const std::string& label, const BehaviourHost& host) {
    auto state = std::make_unique<ViewState>();
    state->label = label;
    state->host = &host;
    keepOn(webView, kStateKey, std::move(state));
    // Top-level data: documents stay the engine's to refuse too, whatever its default becomes.
    webkit_settings_set_allow_top_navigation_to_data_urls(webkit_web_view_get_settings(webView), FALSE);
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(webView, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    g_signal_connect(webView, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
    g_signal_connect(webView, "show-notification", G_CALLBACK(onShowNotification), nullptr);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
    g_signal_connect(webView, "create", G_CALLBACK(onCreate), nullptr);
    watchDownloads(webView);
    watchContextMenu(webView);
}

}  // namespace wvs::gtk
