// The web view behaviour's parts, shared by its files (each a duty): the wiring
// (web_view_behaviour.cpp), the navigation rule and the resend of forms (web_view_navigation.cpp),
// permission requests (web_view_permissions.cpp), the pages' notifications
// (web_view_notifications.cpp), recovery from a dead web process (web_view_recovery.cpp) and
// popups (web_view_popups.cpp). Nothing here is seen outside the behaviour.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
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

// Names a popup for what runs later, which finds it by that name: ids are never reused, where a
// new popup's window may take a closed one's address.
using PopupId = std::uint64_t;

// The popups of one window, its page's and theirs, held by the window's own web view: they close
// with it (web_view_popups.cpp).
class WindowPopups {
public:
    WindowPopups() = default;
    WindowPopups(const WindowPopups&) = delete;
    WindowPopups& operator=(const WindowPopups&) = delete;
    ~WindowPopups() { closeAll(); }

    PopupId add(GtkWidget* window);
    // The popup's window while it is open.
    GtkWidget* find(PopupId id) const;
    // Its window was destroyed.
    void forget(PopupId id);
    void closeAll();

private:
    PopupId made_ = 0;
    std::map<PopupId, GtkWidget*> windows_;  // each the toolkit's until destroyed
};

// A web view's state of the behaviour (as PageLink is on Windows), owned by the web view through
// its data.
struct PageLink {
    std::string label;
    std::string firstPage;  // its window's
    // The shell's, which outlives every window; held weakly all the same, so that a view that
    // outlives the shell's state finds none.
    std::weak_ptr<const BehaviourHost> host;
    int popupsOpened = 0;  // numbers its popups' labels
    // The window's popups: held by the window's own view, found through it by its popups' views.
    std::shared_ptr<WindowPopups> ownPopups;
    std::weak_ptr<WindowPopups> windowPopups;
    std::optional<PopupId> popup;  // the view's, in a popup
    // A document of the view's committed: a popup's first navigation that turns out to be a
    // download leaves it without one.
    bool hasDocument = false;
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
inline PageLink* linkOf(WebKitWebView* view) { return findKept<PageLink>(view, kBehaviourKey); }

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
void hangDocumentReplaced(PageLink& state);

// web_view_popups.cpp
GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction* action, gpointer);
// The view's download started: a popup whose first navigation it was closes, and the window the
// download is reported near is returned (the opener's then, else the view's).
GtkWindow* popupDownloadStarted(WebKitWebView* view);

// web_view_behaviour.cpp
// The behaviour of a popup's view, whose window's popups are `popups`.
void installPopupBehaviour(WebKitWebView* popup, const std::string& label, const std::string& firstPage,
                           const std::weak_ptr<const BehaviourHost>& host, const std::weak_ptr<WindowPopups>& popups, PopupId id);

}  // namespace wvs::gtk
