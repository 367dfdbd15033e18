#include "web_view_behaviour.hpp"

#include <filesystem>
#include <memory>
#include <string_view>

#include "webview_shell/local_origin.hpp"
#include "webview_shell/url.hpp"

namespace wvs::gtk {
namespace {

// Per-view state, owned by the web view through its data.
struct ViewState {
    std::string label;
    const BehaviourHost* host = nullptr;
    int popups = 0;
};

constexpr const char* kStateKey = "wvs-behaviour";

ViewState* stateOf(WebKitWebView* view) {
    return static_cast<ViewState*>(g_object_get_data(G_OBJECT(view), kStateKey));
}

GtkWindow* toplevelOf(WebKitWebView* view) {
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    return GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr;
}

bool askUser(WebKitWebView* view, const std::string& question) {
    GtkWidget* dialog = gtk_message_dialog_new(toplevelOf(view), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", question.c_str());
    gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Deny", GTK_RESPONSE_REJECT, "_Allow", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    const int response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return response == GTK_RESPONSE_ACCEPT;
}

std::string pageOrigin(WebKitWebView* view) {
    const char* uri = webkit_web_view_get_uri(view);
    auto url = uri ? Url::parse(uri) : std::unexpected(std::string());
    return url ? url->origin() : std::string("this page");
}

// Notifications, location, camera and microphone are denied unless the user agrees.
gboolean onPermissionRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* what = nullptr;
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) what = "know your location";
    else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) what = "show notifications";
    else if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        const bool camera = webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
        what = camera ? "use your camera and microphone" : "use your microphone";
    }
    if (what && askUser(view, pageOrigin(view) + " wants to " + what + "."))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!isAllowedTopLevelAddress(uri ? uri : "")) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

// The engine's web process ended (crash, out of memory, killed): load the page again.
void onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
    webkit_web_view_reload(view);
}

void onPopupReadyToShow(WebKitWebView* popup, gpointer) {
    GtkWindow* window = toplevelOf(popup);
    if (!window) return;
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
    if (geometry.width > 0 && geometry.height > 0) gtk_window_resize(window, geometry.width, geometry.height);
    gtk_widget_show_all(GTK_WIDGET(window));
    gtk_widget_grab_focus(GTK_WIDGET(popup));
}

void onPopupTitle(WebKitWebView* popup, GParamSpec*, gpointer) {
    const char* title = webkit_web_view_get_title(popup);
    if (GtkWindow* window = toplevelOf(popup); window && title && *title) gtk_window_set_title(window, title);
}

void onPopupClose(WebKitWebView* popup, gpointer) {
    if (GtkWindow* window = toplevelOf(popup)) gtk_widget_destroy(GTK_WIDGET(window));
}

void onPopupDestroyed(GtkWidget*, gpointer data) {
    auto* popup = static_cast<WebKitWebView*>(data);
    if (ViewState* state = stateOf(popup); state && state->host && state->host->detachPopup) state->host->detachPopup(popup);
}

// A popup shares the opener's profile, process and page scripts, and keeps window.opener.
GtkWidget* onCreate(WebKitWebView* opener, WebKitNavigationAction*, gpointer) {
    ViewState* state = stateOf(opener);
    if (!state) return nullptr;
    auto* popup = WEBKIT_WEB_VIEW(webkit_web_view_new_with_related_view(opener));
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (GtkWindow* parent = toplevelOf(opener)) {
        gtk_window_set_transient_for(GTK_WINDOW(window), parent);
        gtk_window_set_title(GTK_WINDOW(window), gtk_window_get_title(parent));
    }
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(popup));
    const std::string label = state->label + "-popup-" + std::to_string(++state->popups);
    installWebViewBehaviour(popup, label, *state->host);
    if (state->host->attachPopup) state->host->attachPopup(popup, label);
    g_signal_connect(popup, "ready-to-show", G_CALLBACK(onPopupReadyToShow), nullptr);
    g_signal_connect(popup, "close", G_CALLBACK(onPopupClose), nullptr);
    g_signal_connect(popup, "notify::title", G_CALLBACK(onPopupTitle), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(onPopupDestroyed), popup);
    return GTK_WIDGET(popup);
}

std::string uniqueDestination(const std::filesystem::path& folder, std::string name) {
    // Only the last component of a suggested name, never a path of the page's choosing.
    name = std::filesystem::path(name).filename().string();
    if (name.empty() || name == "." || name == "..") name = "download";
    std::filesystem::path candidate = folder / name;
    const std::filesystem::path stem = std::filesystem::path(name).stem(), ext = std::filesystem::path(name).extension();
    for (int n = 1; std::filesystem::exists(candidate) && n < 10000; ++n)
        candidate = folder / (stem.string() + " (" + std::to_string(n) + ")" + ext.string());
    return candidate.string();
}

gboolean onDecideDestination(WebKitDownload* download, gchar* suggested, gpointer) {
    const char* downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
    std::filesystem::path folder = downloads ? downloads : (std::filesystem::path(g_get_home_dir()) / "Downloads");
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
}

void showDownloadEnd(WebKitDownload* download, const std::string& text, GtkMessageType type) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    GtkWidget* dialog = gtk_message_dialog_new(view ? toplevelOf(view) : nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_CLOSE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Download");
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_widget_show(dialog);
}

void onDownloadFinished(WebKitDownload* download, gpointer failed) {
    if (failed) return;  // the failure handler has said how it ended
    const char* destination = webkit_download_get_destination(download);
    gchar* path = destination ? g_filename_from_uri(destination, nullptr, nullptr) : nullptr;
    showDownloadEnd(download, std::string("Downloaded ") + (path ? path : "the file") + ".", GTK_MESSAGE_INFO);
    g_free(path);
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
    g_object_set_data(G_OBJECT(download), "wvs-failed", GINT_TO_POINTER(1));
    if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) return;
    showDownloadEnd(download, std::string("The download failed: ") + error->message, GTK_MESSAGE_ERROR);
}

void onDownloadFinishedChecked(WebKitDownload* download, gpointer) {
    onDownloadFinished(download, g_object_get_data(G_OBJECT(download), "wvs-failed"));
}

void onDownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDecideDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinishedChecked), nullptr);
}

}  // namespace

bool isAllowedTopLevelAddress(std::string_view uri) {
    auto url = Url::parse(uri);
    if (!url) return false;
    const std::string& scheme = url->scheme();
    if (scheme == "http" || scheme == "https") return true;
    if (scheme == kLocalScheme && url->host() == kLocalHost && !url->port()) return true;
    // The engine asks the same question for frames, whose documents may be about:blank, srcdoc,
    // data: or blob:; it refuses top-level data: navigations from pages itself.
    return scheme == "about" || scheme == "data" || scheme == "blob";
}

void installWebViewBehaviour(WebKitWebView* webView, const std::string& label, const BehaviourHost& host) {
    auto* state = new ViewState{label, &host, 0};
    g_object_set_data_full(G_OBJECT(webView), kStateKey, state, [](gpointer p) { delete static_cast<ViewState*>(p); });
    g_signal_connect(webView, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(webView, "permission-request", G_CALLBACK(onPermissionRequest), nullptr);
    g_signal_connect(webView, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
    g_signal_connect(webView, "create", G_CALLBACK(onCreate), nullptr);
}

void installDownloadHandling(WebKitWebContext* context) {
    g_signal_connect(context, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
}

}  // namespace wvs::gtk
