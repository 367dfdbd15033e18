// The engine's floor for the start-up and memory benchmarks: the least WebKitGTK program that does
// the program's job. One GTK window holding one WebKit view, on a persistent profile kept as the
// program keeps it (a website data manager on the profile folder, SQLite cookies), trusting the same
// development certificate, loading one address; nothing else.
// Usage: floor_window URL PROFILE-FOLDER [PEM-CERTIFICATE HOST]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    gtk_init(&argc, &argv);
    const std::string profile = argv[2];
    const std::string cache = profile + "/cache";
    const std::string cookies = profile + "/cookies.sqlite";
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", profile.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    if (argc >= 5) {
        GError* error = nullptr;
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[3], &error);
        if (!certificate) g_printerr("floor_window: %s\n", error->message);
        if (certificate) {
            webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[4]);
            g_object_unref(certificate);
        }
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
