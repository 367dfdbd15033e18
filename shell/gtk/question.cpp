/*
 * Shows a two-button message dialog and reports its outcome through a callback. A response only
 * stores the answer and destroys the dialog; the report itself comes from the release of the
 * signal handler's data. Every way the dialog can go therefore ends in the same place.
 */
#include "question.hpp"

#include <memory>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

// Owned by the dialog's response handler: released when the dialog goes.
struct Asking {
    std::move_only_function<void(Answer)> answered;
    // Stands unless a button is pressed, so a dialog that goes with its parent reports this.
    Answer answer = Answer::Dismissed;
};

void onResponse(GtkDialog* dialog, int response, gpointer data) {
    guardedCallback([&] {
        auto* asking = static_cast<Asking*>(data);
        // Other responses, such as the one from the window's close button, match neither branch
        // and leave Dismissed.
        if (response == GTK_RESPONSE_ACCEPT) asking->answer = Answer::Accepted;
        else if (response == GTK_RESPONSE_REJECT) asking->answer = Answer::Declined;
        gtk_widget_destroy(GTK_WIDGET(dialog));
    });
}

// Whatever took the dialog down (an answer, its close button, its window), the asker hears once.
void onGone(gpointer data, GClosure*) {
    // Taken over outside the guard, so the state is freed even if the callback throws.
    std::unique_ptr<Asking> asking(static_cast<Asking*>(data));
    guardedCallback([&] {
        if (asking->answered) asking->answered(asking->answer);
    });
}

}  // namespace

GtkWidget* ask(GtkWindow* parent, const Question& question, std::move_only_function<void(Answer)> answered) {
    // The text is passed as an argument to "%s", so a percent sign in it is shown and not read as
    // a format.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.text.c_str());
    if (!question.detail.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", question.detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), question.decline.c_str(), GTK_RESPONSE_REJECT, question.accept.c_str(),
                           GTK_RESPONSE_ACCEPT, nullptr);
    // Pressing Enter straight away declines.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    auto asking = std::make_unique<Asking>();
    asking->answered = std::move(answered);
    // From here the connection owns the state, and onGone takes it back.
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), asking.release(), onGone, GConnectFlags{});
    gtk_widget_show(dialog);
    return dialog;
}

}  // namespace wvs::gtk
