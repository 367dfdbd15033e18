#include "print_dialog.hpp"

#include <gtk/gtkunixprint.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gobject_ptr.hpp"
#include "view_window.hpp"
#include "webview_shell/guard.hpp"
#include "webview_shell/print_pacing.hpp"

namespace wvs::gtk {
namespace {

constexpr const char* kPrintStateKey = "wvs-print";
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

// What a web view's printing keeps between its dialogs.
struct PrintState {
    GtkWidget* dialog = nullptr;  // the open dialog, Ctrl+P's or the page's
    PrintPacing pacing;           // of the page's print() calls
    int printing = 0;             // prints the engine has not finished
    std::vector<std::move_only_function<void()>> whenPrinted;
};

PrintState& printStateOf(WebKitWebView* view) { return keptOn<PrintState>(view, kPrintStateKey); }

PrintChoices& lastChoices(WebKitWebView* view) {
    return keptOn<PrintChoices>(webkit_web_view_get_context(view), kLastChoicesKey);
}

void showFailure(WebKitWebView* view, const char* message) {
    GtkWidget* dialog = gtk_message_dialog_new(windowOf(view), GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_ERROR,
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

// What waited for the print runs once the engine has finished with it (a popup's close()).
void onPrintFinished(WebKitPrintOperation* operation, gpointer printing) {
    guardedCallback([&] {
        const auto view = GObjectPtr<WebKitWebView>::retain(static_cast<PrintJob*>(printing)->view.get());
        g_signal_handlers_disconnect_by_data(operation, printing);
        PrintState& state = printStateOf(view.get());
        if (--state.printing > 0) return;
        for (auto& then : std::exchange(state.whenPrinted, {})) then();
    });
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
    ++printStateOf(job.view.get()).printing;
    webkit_print_operation_print(operation);
}

GtkWidget* makeDialog(const PrintJob& job) {
    GtkWidget* dialog = gtk_print_unix_dialog_new(nullptr, windowOf(job.view.get()));
    auto* choices = GTK_PRINT_UNIX_DIALOG(dialog);
    // What the engine's own dialog offers: it lays out pages itself.
    gtk_print_unix_dialog_set_manual_capabilities(
        choices, static_cast<GtkPrintCapabilities>(GTK_PRINT_CAPABILITY_GENERATE_PDF | GTK_PRINT_CAPABILITY_PAGE_SET |
                                                GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                                                GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE |
                                                GTK_PRINT_CAPABILITY_NUMBER_UP |
                                                GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    gtk_print_unix_dialog_set_embed_page_setup(choices, TRUE);
    const PrintChoices& last = lastChoices(job.view.get());
    GtkPrintSettings* settings =
        last.settings ? last.settings.get() : webkit_print_operation_get_print_settings(job.operation.get());
    GtkPageSetup* pageSetup =
        last.pageSetup ? last.pageSetup.get() : webkit_print_operation_get_page_setup(job.operation.get());
    if (settings) gtk_print_unix_dialog_set_settings(choices, settings);
    if (pageSetup) gtk_print_unix_dialog_set_page_setup(choices, pageSetup);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    printStateOf(job.view.get()).dialog = dialog;
    return dialog;
}

void onResponse(GtkDialog* dialog, int response, gpointer data) {
    guardedCallback([&] {
        auto* pending = static_cast<PrintJob*>(data);
        if (response == GTK_RESPONSE_OK) {
            print(*pending, GTK_PRINT_UNIX_DIALOG(dialog));
            printStateOf(pending->view.get()).pacing.printed();
        }
        gtk_widget_destroy(GTK_WIDGET(dialog));
    });
}

void onDialogGone(gpointer data, GClosure*) {
    std::unique_ptr<PrintJob> pending(static_cast<PrintJob*>(data));
    guardedCallback([&] { printStateOf(pending->view.get()).dialog = nullptr; });
}

// The dialog of a page's print() while its loop runs. There is at most one: a page's print() while
// it waits is ignored.
struct PageWait {
    PrintJob job;
    GMainLoop* loop = nullptr;
    GtkWidget* dialog = nullptr;  // until it is destroyed
    int response = GTK_RESPONSE_CANCEL;

    // However the wait ends, the dialog goes with it and holds nothing of it.
    ~PageWait() {
        if (!dialog) return;
        g_signal_handlers_disconnect_by_data(dialog, this);
        printStateOf(job.view.get()).dialog = nullptr;
        gtk_widget_destroy(dialog);
    }
};
PageWait* waiting = nullptr;

void onPageResponse(GtkDialog*, int response, gpointer data) {
    guardedCallback([&] {
        auto* wait = static_cast<PageWait*>(data);
        wait->response = response;
        g_main_loop_quit(wait->loop);
    });
}

// Gone with its window, or taken down by a close request: the page's print() returns, unprinted.
void onPageDialogDestroyed(GtkWidget*, gpointer data) {
    guardedCallback([&] {
        auto* wait = static_cast<PageWait*>(data);
        printStateOf(wait->job.view.get()).dialog = nullptr;
        wait->dialog = nullptr;
        wait->response = GTK_RESPONSE_CANCEL;
        g_main_loop_quit(wait->loop);
    });
}

}  // namespace

void showPrintDialog(WebKitWebView* view) {
    if (GtkWidget* open = printStateOf(view).dialog) {
        gtk_window_present(GTK_WINDOW(open));
        return;
    }
    auto pending = std::make_unique<PrintJob>(
        GObjectPtr<WebKitPrintOperation>::adopt(webkit_print_operation_new(view)), GObjectPtr<WebKitWebView>::retain(view));
    GtkWidget* dialog = makeDialog(*pending);
    g_signal_connect_data(dialog, "response", G_CALLBACK(onResponse), pending.release(), onDialogGone, GConnectFlags{});
    gtk_widget_show(dialog);
}

void printForPage(WebKitWebView* view, WebKitPrintOperation* operation) {
    PrintState& state = printStateOf(view);
    if (GtkWidget* open = state.dialog) {
        gtk_window_present(GTK_WINDOW(open));
        return;
    }
    if (waiting || !state.pacing.allow(PrintPacing::Clock::now())) return;

    const auto loop = std::unique_ptr<GMainLoop, decltype(&g_main_loop_unref)>(g_main_loop_new(nullptr, FALSE),
                                                                               g_main_loop_unref);
    PageWait wait{.job = {GObjectPtr<WebKitPrintOperation>::retain(operation), GObjectPtr<WebKitWebView>::retain(view)},
                  .loop = loop.get()};
    wait.dialog = makeDialog(wait.job);
    g_signal_connect(wait.dialog, "response", G_CALLBACK(onPageResponse), &wait);
    g_signal_connect(wait.dialog, "destroy", G_CALLBACK(onPageDialogDestroyed), &wait);
    gtk_widget_show(wait.dialog);
    waiting = &wait;
    g_main_loop_run(loop.get());  // C all the way: every callback it runs is guarded
    waiting = nullptr;
    // Printed here, while the page still waits: the pages are drawn as the page stood at its call.
    if (wait.dialog && wait.response == GTK_RESPONSE_OK) {
        print(wait.job, GTK_PRINT_UNIX_DIALOG(wait.dialog));
        state.pacing.printed();
    } else {
        state.pacing.cancelled(PrintPacing::Clock::now());
    }
}

GtkWindow* waitingPrintDialog() { return waiting && waiting->dialog ? GTK_WINDOW(waiting->dialog) : nullptr; }

void cancelWaitingPrint(WebKitWebView* view) {
    if (!waiting || (view && waiting->job.view.get() != view)) return;
    waiting->response = GTK_RESPONSE_CANCEL;
    g_main_loop_quit(waiting->loop);
}

void destroyWhenNoPrintWaits(GtkWidget* window) {
    if (!waiting) {
        gtk_widget_destroy(window);
        return;
    }
    cancelWaitingPrint();
    // An idle source added now runs after this iteration of the waiting loop, in the loop around it.
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) -> gboolean {
            guardedCallback([&] { gtk_widget_destroy(GTK_WIDGET(data)); });
            return G_SOURCE_REMOVE;
        },
        g_object_ref(window), g_object_unref);
}

void whenPrinted(WebKitWebView* view, std::move_only_function<void()> then) {
    PrintState& state = printStateOf(view);
    if (state.printing > 0) state.whenPrinted.push_back(std::move(then));
    else then();
}

}  // namespace wvs::gtk
