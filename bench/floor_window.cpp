// The engine's floor for the start-up and memory benchmarks: a GTK window holding one WebKit view,
// loading one address, with nothing else. Usage: floor_window URL [PEM-CERTIFICATE HOST]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    gtk_init(&argc, &argv);
    WebKitWebContext* context = webkit_web_context_get_default();
    if (argc >= 4) {
        GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[2], nullptr);
        if (certificate) {
            webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[3]);
            g_object_unref(certificate);
        }
    }
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
