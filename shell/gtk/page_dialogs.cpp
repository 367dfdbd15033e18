/*
 * Shows a page's alert, confirm and prompt in a GTK dialog and gives the engine the user's answer.
 * onScriptDialog asks the pacing whether to show one; show() then keeps a reference to the
 * engine's dialog and builds the window. The window's response, its destruction or leavingPage
 * ends in closeShown, which answers the engine and takes the window down. One state per view holds
 * all of this, for one dialog at a time: another raised meanwhile is answered at once.
 */
#include "page_dialogs.hpp"

#include <memory>
#include <string>
#include <utility>

#include "browser_keys.hpp"
#include "gobject_ptr.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/host_display.hpp"
#include "webview_shell/page_dialogs.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/wait_clock.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kStateKey = "wvs-page-dialogs";

struct DialogsState {
    GtkWindow* window = nullptr;
    ScriptDialogPacing pacing;
    // The dialog the page waits on, and the program's window that shows it.
    WebKitScriptDialog* dialog = nullptr;
    // Set while the dialog's window is up. `entry` and `stop` are children of it, null where the
    // dialog has none, and must not be used once it is gone.
    GtkWidget* shown = nullptr;
    GtkWidget* entry = nullptr;
    GtkWidget* stop = nullptr;

    // The field goes with the window, but a declined answer does not read it. If the dialog was
    // answered already, the second call does nothing.
    ~DialogsState() {
        if (shown) gtk_widget_destroy(shown);
        answer(false);
    }

    // Tells the engine the user's answer and lets the page go on.
    void answer(bool accepted) {
        if (!dialog) return;
        // Taken out before the engine is called, so that each dialog is closed and its reference
        // given back once, however many ways lead here.
        WebKitScriptDialog* answered = std::exchange(dialog, nullptr);
        switch (webkit_script_dialog_get_dialog_type(answered)) {
            case WEBKIT_SCRIPT_DIALOG_CONFIRM: webkit_script_dialog_confirm_set_confirmed(answered, accepted); break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT:
                // A declined prompt gets no text, which the page sees as null.
                if (accepted && entry) webkit_script_dialog_prompt_set_text(answered, gtk_entry_get_text(GTK_ENTRY(entry)));
                break;
            default: break;
        }
        webkit_script_dialog_close(answered);
        webkit_script_dialog_unref(answered);
    }

    void closeShown(bool accepted) {
        // The tick and the field's text are read while the widgets live. `shown` is emptied before
        // the destroy, so the "destroy" handler this sets off no longer finds its window there and
        // does not come back here.
        const bool stopAsked = stop && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(stop));
        answer(accepted);
        pacing.closed(WaitClock::now(), stopAsked);
        entry = nullptr;
        stop = nullptr;
        if (GtkWidget* widget = std::exchange(shown, nullptr)) gtk_widget_destroy(widget);
    }
};

DialogsState* dialogsOf(WebKitWebView* view) { return findKept<DialogsState>(view, kStateKey); }

std::string siteOf(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    const auto url = Url::parse(uri ? uri : "");
    return url && !url->host().empty() ? showHost(url->host()).text() : std::string("This page");
}

void onResponse(GtkDialog*, int response, gpointer view) {
    guardedCallback([&] {
        // Escape and the title bar's close button send responses other than ACCEPT, and so count
        // as cancel.
        if (DialogsState* state = dialogsOf(WEBKIT_WEB_VIEW(view))) state->closeShown(response == GTK_RESPONSE_ACCEPT);
    });
}

// The window's navigation keys reach the view from the dialog too: the page waits on the dialog, so
// the dialog is answered as cancelled first.
gboolean onDialogKey(GtkWidget*, GdkEventKey* event, gpointer view) {
    return guardedCallback(
        [&]() -> gboolean { return actOnNavigationKey(WEBKIT_WEB_VIEW(view), event) ? TRUE : FALSE; },
        gboolean{FALSE});
}

void show(WebKitWebView* view, DialogsState& state, WebKitScriptDialog* dialog, bool offerToStop) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
    // The reference keeps the page waiting after the signal handler returns; answer() closes the
    // dialog and gives the reference back.
    state.dialog = webkit_script_dialog_ref(dialog);
    GtkWidget* window = gtk_dialog_new();
    state.shown = window;
    gtk_window_set_title(GTK_WINDOW(window), siteOf(view).c_str());
    gtk_window_set_transient_for(GTK_WINDOW(window), state.window);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(window), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 360, -1);
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(window), "_Cancel", GTK_RESPONSE_REJECT);
    gtk_dialog_add_button(GTK_DIALOG(window), "_OK", GTK_RESPONSE_ACCEPT);
    gtk_dialog_set_default_response(GTK_DIALOG(window), GTK_RESPONSE_ACCEPT);

    GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(window));
    gtk_box_set_spacing(GTK_BOX(area), 12);
    // The page's words, as text.
    GtkWidget* message = gtk_label_new(webkit_script_dialog_get_message(dialog));
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
    gtk_label_set_selectable(GTK_LABEL(message), TRUE);
    gtk_label_set_xalign(GTK_LABEL(message), 0);
    gtk_widget_set_margin_top(message, 12);
    // The page's text, a prompt's field and the offer to stop stand off the window's edges.
    auto inset = [](GtkWidget* widget) {
        gtk_widget_set_margin_start(widget, 12);
        gtk_widget_set_margin_end(widget, 12);
    };
    inset(message);
    gtk_box_pack_start(GTK_BOX(area), message, FALSE, FALSE, 0);
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        state.entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(state.entry), webkit_script_dialog_prompt_get_default_text(dialog));
        gtk_entry_set_activates_default(GTK_ENTRY(state.entry), TRUE);
        inset(state.entry);
        gtk_box_pack_start(GTK_BOX(area), state.entry, FALSE, FALSE, 0);
    }
    if (offerToStop) {
        // Alt+D ticks it.
        state.stop = gtk_check_button_new_with_mnemonic(("_" + std::string(kStopDialogs)).c_str());
        inset(state.stop);
        gtk_box_pack_start(GTK_BOX(area), state.stop, FALSE, FALSE, 0);
    }
    // Tied to the view: the handlers are disconnected when it goes, so the pointer they get is a
    // live view.
    g_signal_connect_object(window, "response", G_CALLBACK(onResponse), view, GConnectFlags{});
    g_signal_connect_object(window, "key-press-event", G_CALLBACK(onDialogKey), view, GConnectFlags{});
    // Gone with its window (the page's window closed): answered as cancelled.
    g_signal_connect_object(window, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                                guardedCallback([&] {
                                    DialogsState* state = dialogsOf(WEBKIT_WEB_VIEW(data));
                                    // Holds only when something other than closeShown destroyed
                                    // the window, since that empties `shown` first. It is emptied
                                    // here as well, or closeShown would destroy a window already
                                    // on its way out.
                                    if (state && state->shown == gone) {
                                        state->shown = nullptr;
                                        state->closeShown(false);
                                    }
                                });
                            }),
                            view, GConnectFlags{});
    gtk_widget_show_all(window);
    // The message is selectable and so can take the focus, which a prompt wants in its field.
    if (state.entry) gtk_widget_grab_focus(state.entry);
}

gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
            if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;  // the leave question's
            DialogsState* state = dialogsOf(view);
            if (!state) return FALSE;
            // Asked before the check for an open dialog, so the pacing hears of one refused for
            // that reason too.
            const auto decision = state->pacing.opening(WaitClock::now());
            if (!decision.show || state->dialog) {
                // Stopped (or one is shown already): answered at once, as cancelled.
                if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
                // No reference was taken, so the engine ends the dialog on return; an alert or a
                // prompt needs no more than that.
                return TRUE;
            }
            show(view, *state, dialog, decision.offerToStop);
            return TRUE;
        },
        gboolean{FALSE});
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guardedCallback([&] {
        // On commit, not on start: until then the old document is still in the view and may raise
        // dialogs of its own.
        if (DialogsState* state = dialogsOf(view); state && event == WEBKIT_LOAD_COMMITTED) state->pacing.documentCommitted();
    });
}

}  // namespace

void watchPageDialogs(GtkWindow* window, WebKitWebView* view) {
    auto state = std::make_unique<DialogsState>();
    state->window = window;
    keepOn(view, kStateKey, std::move(state));
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
}

bool pageDialogOpen(WebKitWebView* view) {
    DialogsState* state = dialogsOf(view);
    return state && state->dialog;
}

void leavingPage(WebKitWebView* view) {
    DialogsState* state = dialogsOf(view);
    if (!state) return;
    // The pacing is told before the dialog is answered: once answered, the page runs on and may
    // raise another, which has to find the pacing already set for leaving.
    state->pacing.leaving();
    if (state->shown) state->closeShown(false);
}

bool pageDialogsStopped(WebKitWebView* view) {
    DialogsState* state = dialogsOf(view);
    return state && state->pacing.stopped();
}

}  // namespace wvs::gtk
