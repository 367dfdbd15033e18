#include "web_view_parts.hpp"

#include <string_view>
#include <utility>

#include "question.hpp"
#include "view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/local_origin.hpp"
#include "webview_shell/url.hpp"

namespace wvs::gtk {
namespace {

// A load that would send a form's data again (a reload of the page a form's POST gave, or a step
// back to it): the user says whether. A later attempt while the question is open takes the place of
// the one it held.
void askToResend(WebKitWebView* view, PageLink& state, WebKitPolicyDecision* decision) {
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
    state.resendQuestion = ask(windowOf(view), question, [view = GObjectPtr<WebKitWebView>::retain(view)](Answer answer) {
        PageLink* state = linkOf(view.get());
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

}  // namespace

const NavigationRule& navigationRule() {
    static const NavigationRule rule(kSchemeLocalOrigin.origin);
    return rule;
}

// A window.open() without an address opens about:blank.
bool allowsTopLevel(const char* uri) {
    const std::string_view address = uri && *uri ? uri : "about:blank";
    return navigationRule().allows(NavigationRequest{address, NavigationTarget::TopLevel});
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
            PageLink* state = linkOf(view);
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
        PageLink* state = linkOf(view);
        if (state) {
            // The question was about the page this document replaced.
            if (state->resendQuestion) gtk_widget_destroy(state->resendQuestion);
            hangDocumentReplaced(*state);
            state->recovering = false;
            state->recoveries.documentCommitted();
            state->hasDocument = true;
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

}  // namespace wvs::gtk
