// The web view behaviour's parts, shared by its files (each a duty): the wiring
// (web_view_behaviour.cpp), the navigation rule and the resend of forms (web_view_navigation.cpp),
// permission requests (web_view_permissions.cpp), the pages' notifications
// (web_view_notifications.cpp), recovery from a dead web process (web_view_recovery.cpp) and
// popups (web_view_popups.cpp). Nothing here is seen outside the behaviour.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <optional>
#include <string>

#include "gobject_ptr.hpp"
#include "loop_timer.hpp"
#include "web_view_behaviour.hpp"
#include "webview_shell/navigation_rule.hpp"
#include "webview_shell/permission_answers.hpp"
#include "webview_shell/recovery_budget.hpp"
#include "webview_shell/unresponsive_renderer.hpp"

namespace wvs::gtk {

// Per-view state, owned by the web view through its data.
struct ViewState {
    std::string label;
    std::string firstPage;  // its window's
    const BehaviourHost* host = nullptr;
    int popups = 0;
    // The origin of the main frame's committed document, the one whose script runs: while a
    // navigation is on its way the web view's address already names where it goes.
    std::optional<std::string> documentOrigin;
    RecoveryBudget recoveries;
    // The page is being loaded again after its web process died: a form it came from is not sent again.
    bool recovering = false;
    // A web process that stopped responding: the engine says so once (is-web-process-responsive),
    // so the hang is reported again at the rule's pace while it lasts, and the user is asked about
    // a page with typed work.
    UnresponsiveRenderer hang;
    std::unique_ptr<LoopTimer> hangReports;
    GtkWidget* hangQuestion = nullptr;  // owned by the toolkit until answered
    // A load that would send a form again waits for the user's word, one question per view.
    GObjectPtr<WebKitPolicyDecision> resend;
    GtkWidget* resendQuestion = nullptr;  // owned by the toolkit until answered
    // The open permission prompts, by their question (the site and what it asks for), each with
    // the engine's requests it answers.
    PermissionPrompts<GObjectPtr<WebKitPermissionRequest>> prompts;
};

inline constexpr const char* kBehaviourKey = "wvs-behaviour";

// The behaviour's state of `view`, once it is installed.
inline ViewState* behaviourOf(WebKitWebView* view) { return findKept<ViewState>(view, kBehaviourKey); }

// web_view_navigation.cpp
// The same navigation rule as on every platform, with this engine's private origin.
const NavigationRule& navigationRule();
// Whether a top-level document may load `uri`; a window.open() without an address opens about:blank.
bool allowsTopLevel(const char* uri);
gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer);
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer);

// web_view_permissions.cpp
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);

// web_view_notifications.cpp
gboolean onShowNotification(WebKitWebView* view, WebKitNotification* notification, gpointer);

// web_view_recovery.cpp
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer);
// Follows the engine's word on whether the web process responds, and the shell's page script's
// report of the user's typing (through the script message handler `kTypedWorkHandler`).
void watchResponsiveness(WebKitWebView* view);
// A new document committed: nothing typed into it, and a question about the one before goes.
void hangDocumentReplaced(ViewState& state);

// web_view_popups.cpp
GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer);

}  // namespace wvs::gtk
