#include "downloads.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include "webview_shell/guard.hpp"

namespace wvs::gtk {
namespace {

GtkWindow* toplevelOf(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

// Runs in a signal handler: the file system is asked with the non-throwing forms.
std::string uniqueDestination(const std::filesystem::path& folder, std::string name) {
    // Only the last component of a suggested name, never a path of the page's choosing.
    name = std::filesystem::path(name).filename().string();
    if (name.empty() || name == "." || name == "..") name = "download";
    std::filesystem::path candidate = folder / name;
    const std::filesystem::path stem = std::filesystem::path(name).stem(), ext = std::filesystem::path(name).extension();
    std::error_code ec;
    for (int n = 1; std::filesystem::exists(candidate, ec) && n < 10000; ++n)
        candidate = folder / (stem.string() + " (" + std::to_string(n) + ")" + ext.string());
    return candidate.string();
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    return guardedCallbackOr(
        [&]() -> gboolean {
            const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
            std::filesystem::path folder =
                downloads ? downloads : (std::filesystem::path(g_get_home_dir()) / "Downloads");
            std::error_code ec;
            std::filesystem::create_directories(folder, ec);
            const std::string destination = uniqueDestination(folder, suggested ? suggested : "");
            gchar* uri = g_filename_to_uri(destination.c_str(), nullptr, nullptr);
            if (uri) {
                webkit_download_set_allow_overwrite(download, FALSE);
                webkit_download_set_destination(download, uri);
                g_free(uri);
            } else {
                webkit_download_cancel(download);
            }
            return TRUE;
        },
        // No destination could be chosen: cancelled rather than left to the engine's default.
        [&]() -> gboolean {
            webkit_download_cancel(download);
            return TRUE;
        });
}

void showDownloadEnd(WebKitDownload* download, const std::string& text, GtkMessageType type) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* dialog = gtk_message_dialog_new(view ? toplevelOf(view) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Download");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
    guardedCallback([&] {
        g_object_set_data(G_OBJECT(download), "wvs-failed", GINT_TO_POINTER(1));
        if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
        showDownloadEnd(download, std::string("The download failed: ") + error->message, GTK_MESSAGE_ERROR);
    });
}

void onDownloadFinished(WebKitDownload* download, gpointer) {
    guardedCallback([&] {
        if (g_object_get_data(G_OBJECT(download), "wvs-failed")) return;  // the failure handler has said how it ended
        const char* destination = webkit_download_get_destination(download);
        gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
        std::unique_ptr<gchar, decltype(&g_free)> owned(path, g_free);
        showDownloadEnd(download, std::string("Downloaded ") + (path ? path : "the file") + ".", GTK_MESSAGE_INFO);
    });
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    guardedCallback([&] {
        g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
        g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
        g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), nullptr);
    });
}

}  // namespace

void installDownloadHandling(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace wvs::gtk
