#include "page_close.hpp"

#include <memory>
#include <string>
#include <utility>

#include "gobject_ptr.hpp"
#include "loop_timer.hpp"
#include "page_dialogs.hpp"
#include "print_dialog.hpp"
#include "question.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/page_closing.hpp"
#include "webview_shell/url.hpp"
#include "webview_shell/wait_clock.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kStateKey = "wvs-page-close";
constexpr const char* kWindowKey = "wvs-page-close-view";

struct CloseState;
CloseState* closeStateOf(WebKitWebView* view);

struct CloseState {
    WebKitWebView* view = nullptr;  // the owner
    GtkWindow* window = nullptr;
    bool pageMayClose = false;
    std::function<void()> close;
    PageClosing closing;
    // The page's leave question while the program's own asks it, and that question's dialog.
    WebKitScriptDialog* dialog = nullptr;
    GtkWidget* question = nullptr;
    // The page let the window go: it is on its way to a blank document, then the window goes.
    bool leaving = false;
    LoopTimer patience{[this] {
        if (closing.patienceEnded(WaitClock::now())) leave(false);
    }};
    // After "Leave", the engine says the page agrees; a page that never does goes all the same.
    LoopTimer agreement{[this] { leave(true); }};
    LoopTimer unloadLimit{[this] { end(); }};

    // A question on screen holds the view, so none is left when this goes.
    ~CloseState() { answerDialog(true); }

    // Tells the engine the page's question is answered; `leave` lets the page go.
    void answerDialog(bool leave) {
        if (!dialog) return;
        WebKitScriptDialog* answered = std::exchange(dialog, nullptr);
        webkit_script_dialog_confirm_set_confirmed(answered, leave);
        webkit_script_dialog_close(answered);
        webkit_script_dialog_unref(answered);
    }

    void requested() {
        if (leaving) return;
        // A page that waits in its print() cannot answer: its dialog is cancelled as the window goes.
        if (waitingPrintDialog()) {
            leave(false);
            return;
        }
        // A page waiting on its dialog could not answer either: the dialog is answered as cancelled.
        leavingPage(view);
        switch (closing.requested(WaitClock::now())) {
            case PageClosing::Step::AskPage:
                webkit_web_view_try_close(view);
                patience.set(closing.due());
                break;
            case PageClosing::Step::Close: leave(true); break;
            case PageClosing::Step::Nothing: break;
        }
    }

    // The window goes. A page that answers gets to run its pagehide and unload first, on its way to
    // a blank document (any beforeunload it has then is answered at once); one that does not answer
    // goes now.
    void leave(bool unload) {
        if (leaving) return;
        leaving = true;
        patience.stop();
        agreement.stop();
        answerDialog(true);
        if (question) gtk_widget_destroy(std::exchange(question, nullptr));
        gtk_widget_hide(GTK_WIDGET(window));
        if (!unload) {
            end();
            return;
        }
        unloadLimit.set(WaitClock::now() + PageClosing::kUnloadLimit);
        webkit_web_view_load_uri(view, "about:blank");
    }

    void end() {
        unloadLimit.stop();
        // `close` may take the view, and this state with it.
        auto closeWindow = std::move(close);
        close = nullptr;
        if (closeWindow) closeWindow();
    }

    void ask(WebKitScriptDialog* asked) {
        if (question) {
            // One question at a time: a page that asks again while it is shown is told to stay.
            webkit_script_dialog_confirm_set_confirmed(asked, FALSE);
            return;
        }
        dialog = webkit_script_dialog_ref(asked);
        closing.pageAsked();
        patience.stop();
        const char* uri = webkit_web_view_get_uri(view);
        auto url = Url::parse(uri ? uri : "");
        const std::string site = url && !url->host().empty() ? url->host() : std::string("This page");
        question = gtk::ask(window,
                            Question{.title = site,
                                     .text = std::string(kLeavePageQuestion),
                                     .detail = std::string(kLeavePageDetail),
                                     .decline = "_" + std::string(kStayOnPage),
                                     .accept = "_" + std::string(kLeavePage)},
                            [view = GObjectPtr<WebKitWebView>::retain(view)](Answer answer) {
                                CloseState* state = closeStateOf(view.get());
                                if (state) state->answered(answer == Answer::Accepted);
                            });
    }

    void answered(bool leaveThePage) {
        question = nullptr;
        answerDialog(leaveThePage);
        if (closing.answered(leaveThePage) == PageClosing::Step::Close)
            agreement.set(WaitClock::now() + PageClosing::kPatience);
    }
};

CloseState* closeStateOf(WebKitWebView* view) { return findKept<CloseState>(view, kStateKey); }

// The engine's "close": the page let its window go (after try_close), or closed it itself.
void onClose(WebKitWebView* view, gpointer) {
    guardedCallback([&] {
        CloseState* state = closeStateOf(view);
        if (!state || state->leaving) return;
        if (state->closing.closing()) {
            state->closing.pageAgreed();
            state->leave(true);
        } else if (state->pageMayClose) {
            state->leaving = true;
            state->end();
        }
    });
}

// Only the leave question is the program's here; the page's other dialogs stay the engine's.
gboolean onScriptDialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer) {
    return guardedCallback(
        [&]() -> gboolean {
            if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
            CloseState* state = closeStateOf(view);
            if (!state) return FALSE;
            // The blank document a leaving page goes to: it has been let go already. A page whose
            // dialogs the user stopped asks nothing either.
            if (state->leaving || pageDialogsStopped(view)) {
                webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                return TRUE;
            }
            state->ask(dialog);
            return TRUE;
        },
        gboolean{FALSE});
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    guardedCallback([&] {
        // The blank document is in: the page's pagehide and unload have run.
        if (CloseState* state = closeStateOf(view); state && state->leaving && event == WEBKIT_LOAD_FINISHED) state->end();
    });
}

}  // namespace

void watchPageClose(GtkWindow* window, WebKitWebView* view, bool pageMayClose, std::function<void()> close) {
    auto state = std::make_unique<CloseState>();
    state->view = view;
    state->window = window;
    state->pageMayClose = pageMayClose;
    state->close = std::move(close);
    keepOn(view, kStateKey, std::move(state));
    // The window finds its view for a close request while the view lives.
    keepOn(window, kWindowKey, std::make_unique<WeakObject>(view));
    g_signal_connect(view, "close", G_CALLBACK(onClose), nullptr);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), nullptr);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
}

bool requestPageClose(GdkWindow* target) {
    gpointer widget = nullptr;
    if (target) gdk_window_get_user_data(target, &widget);
    if (!widget || !GTK_IS_WINDOW(widget)) return false;
    auto* weak = findKept<WeakObject>(widget, kWindowKey);
    auto view = weak ? weak->get() : GObjectPtr<GObject>();
    CloseState* state = view ? closeStateOf(WEBKIT_WEB_VIEW(view.get())) : nullptr;
    if (!state) return false;
    state->requested();
    return true;
}

}  // namespace wvs::gtk
