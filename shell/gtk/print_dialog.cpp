#include "print_dialog.hpp"

#include <gtk/gtkunixprint.h>

#include <memory>
#include <string>

#include "gobject_ptr.hpp"
#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kOpenDialogKey = "wvs-print-dialog";
constexpr const char* kLastChoicesKey = "wvs-print-choices";

// What the user chose at the last print, kept on the engine context that all windows share.
struct PrintChoices {
    GObjectPtr<GtkPrintSettings> settings;
    GObjectPtr<GtkPageSetup> pageSetup;
};

// A print operation and its web view: held by the open dialog until the user answers, then by the
// printing until the engine says it has ended (its signals come after the dialog has gone).
struct PrintJob {
    GObjectPtr<WebKitPrintOperation> operation;
    GObjectPtr<WebKitWebView> view;
};

PrintChoices& lastChoices(WebKitWebView* view) {
    GObject* context = G_OBJECT(webkit_web_view_get_context(view));
    auto* choices = static_cast<PrintChoices*>(g_object_get_data(context, kLastChoicesKey));
    if (!choices) {
        choices = std::make_unique<PrintChoices>().release();
        g_object_set_data_full(context, kLastChoicesKey, choices,
                               [](gpointer p) { std::unique_ptr<PrintChoices>(static_cast<PrintChoices*>(p)); });
    }
    return *choices;
}

GtkWindow* toplevelOf(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

void showFailure(WebKitWebView* view, const char* message) {
    GtkWidget* dialog = gtk_message_dialog_new(toplevelOf(view), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
                                               GTK_BUTTONS_CLOSE, "Printing failed: %s", message);
    gtk_window_set_title(GTK_WINDOW(dialog), "Print");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void onPrintFailed(WebKitPrintOperation*, GError* error, gpointer printing) {
    guardedCallback([&] {
        showFailure(static_cast<PrintJob*>(printing)->view.get(),
                    error && error->message ? error->message : "unknown error");
    });
}

void onPrintFinished(WebKitPrintOperation* operation, gpointer printing) {
    guardedCallback([&] { g_signal_handlers_disconnect_by_data(operation, printing); });
}

void print(const PrintJob& job, GtkPrintUnixDialog* dialog) {
    auto settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_unix_dialog_get_settings(dialog));
    // The dialog's settings do not name the printer chosen in it.
    if (GtkPrinter* printer = gtk_print_unix_dialog_get_selected_printer(dialog))
        gtk_print_settings_set_printer(settings.get(), gtk_printer_get_name(printer));
    GtkPageSetup* pageSetup = gtk_print_unix_dialog_get_page_setup(dialog);
    WebKitPrintOperation* operation = job.operation.get();
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_set_page_setup(operation, pageSetup);
    PrintChoices& last = lastChoices(job.view.get());
    last.settings = GObjectPtr<GtkPrintSettings>::adopt(gtk_print_settings_copy(settings.get()));
    last.pageSetup = GObjectPtr<GtkPageSetup>::adopt(gtk_page_setup_copy(pageSetup));

    auto* printing = std::make_unique<PrintJob>(GObjectPtr<WebKitPrintOperation>::retain(operation),
                                                GObjectPtr<WebKitWebView>::retain(job.view.get()))
                         .release();
    g_signal_connect(operation, "failed", G_CALLBACK(onPrintFailed), printing);
    // Owns `printing`: released once this handler is disconnected, after the engine has finished.
    g_signal_connect_data(operation, "finished", G_CALLBACK(onPrintFinished), printing,
                          [](gpointer p, GClosure*) { std::unique_ptr<PrintJob>(static_cast<PrintJob*>(p)); },
                          GConnectFlags{});
    webkit_print_operation_print(operation);
}

void onResponse(GtkDialog* dialog, int response, gpointer data) {
    guardedCallback([&] {
        auto* pending = static_cast<PrintJob*>(data);
        if (response == GTK_RESPONSE_OK) print(*pending, GTK_PRINT_UNIX_DIALOG(dialog));
        gtk_widget_destroy(GTK_WIDGET(dialog));
    });
}

void onDialogGone(gpointer data, GClosure*) {
    std::unique_ptr<PrintJob> pending(static_cast<PrintJob*>(data));
    guardedCallback([&] { g_object_set_data(G_OBJECT(pending->view.get()), kOpenDialogKey, nullptr); });
}

}  // namespace

void showPrintDialog(WebKitWebView* view, WebKitPrintOperation* operation) {
    if (auto* open = static_cast<GtkWindow*>(g_object_get_data(G_OBJECT(view), kOpenDialogKey))) {
        gtk_window_present(open);
        return;
    }
    auto pending = std::make_unique<PrintJob>();
    pending->view = GObjectPtr<WebKitWebView>::retain(view);
    pending->operation = operation ? GObjectPtr<WebKitPrintOperation>::retain(operation)
                                   : GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view));

    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, toplevelOf(view));
    auto* choices = GTK_PRINT_UNIX_DIALOG(dialog);
    // What the engine's own dialog offers: it lays out pages itself.
    gtk_print_unix_dialog_set_manual_capabilities(
        choices, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_PAGE_SET |
                                                GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE |
                                                GTK_PRINT_CAPABILITY_NUMBER_UP |
                                                GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    gtk_print_unix_dialog_set_embed_page_setup(choices, TRUE);
    const PrintChoices& last = lastChoices(view);
    GtkPrintSettings* settings =
        last.settings ? last.settings.get() : webkit_print_operation_get_print_settings(pending->operation.get());
    GtkPageSetup* pageSetup =
        last.pageSetup ? last.pageSetup.get() : webkit_print_operation_get_page_setup(pending->operation.get());
    if (settings) gtk_print_unix_dialog_set_settings(choices, settings);
    if (pageSetup) gtk_print_unix_dialog_set_page_setup(choices, pageSetup);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);

    g_object_set_data(G_OBJECT(view), kOpenDialogKey, dialog);
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), pending.release(), onDialogGone, GConnectFlags{});
    gtk_widget_show(dialog);
}

}  // namespace wvs::gtk
