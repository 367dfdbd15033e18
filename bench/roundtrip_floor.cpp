// The engine's floor for the bridge round trip: a page served from a custom scheme POSTs to the same
// scheme, whose handler answers a constant. Usage: roundtrip_floor PAGE REMOTE CERT HOST
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string gPage;

void answer(WebKitURISchemeRequest* request, const std::string& body, const char* type) {
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()), body.size(), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_content_type(response, type);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void onRequest(WebKitURISchemeRequest* request, gpointer) {
    const std::string path = webkit_uri_scheme_request_get_path(request);
    if (path == "/echo") answer(request, R"({"ok":"Hello, Ada! You've been greeted from C++!"})", "application/json");
    else answer(request, gPage, "text/html");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) return 2;
    gtk_init(&argc, &argv);
    std::ifstream in(argv[1]);
    std::stringstream text;
    text << in.rdbuf();
    gPage = text.str();
    WebKitWebContext* context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(context, "floor", onRequest, nullptr, nullptr);
    // Results are reported to the loopback stand-in, whose certificate the program also trusts.
    if (GTlsCertificate* certificate = g_tls_certificate_new_from_file(argv[3], nullptr)) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, argv[4]);
        g_object_unref(certificate);
    }
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "floor");
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    const std::string uri = std::string("floor://localhost/roundtrip.html?mode=floor&remote=") + argv[2];
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
